// The longest text the module makes, stores or writes.
#pragma once

#include <cstddef>

namespace vyx {

// Host lengths are signed 32-bit.
constexpr std::size_t kMaxTextLength = 0x7FFFFFFF;

}  // namespace vyx
