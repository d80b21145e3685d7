// Ownership of a block of host memory.
#pragma once

#include <memory>

#include "host/host_services.h"

namespace vyx {

// Thrown when VYX_ReallocNoLeak returns null.
constexpr int kHostOutOfMemory = 255;

struct HostFree {
  void operator()(char* block) const noexcept { VYX_Free(block); }
};
using HostBlock = std::unique_ptr<char, HostFree>;

}  // namespace vyx
