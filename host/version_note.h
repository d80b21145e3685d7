// The version notes a module carries, for a host to read without calling the module.
#pragma once

#include <cstdint>

namespace vyx {

// ELF notes (readelf -n lists them) of owner "VYX" in a loaded segment of the module, each
// description a zero-terminated text.
constexpr char kVersionNoteOwner[] = "VYX";
constexpr std::uint32_t kModuleVersionNote = 1;  // the module's version, "1.0.0"
constexpr std::uint32_t kFmtVersionNote = 2;     // the {fmt} compiled into it, "9.1.0"

}  // namespace vyx
