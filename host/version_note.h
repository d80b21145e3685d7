// The version notes a module carries, for a host to read without calling the module.
#pragma once

#include <cstdint>

namespace vyx {

// ELF notes in a loaded segment of the module (section .note.vyx), each description a
// zero-terminated text. The owner is the module's own name, and the types stay clear of
// the generic NT_ numbers, which readers such as readelf -n name for any unknown owner.
// No byte of a type is a printable character, so a string dump of the section
// (readelf -p .note.vyx) shows the owner and the two versions alone.
constexpr char kVersionNoteOwner[] = "fmt_corkrnl_plugin";
constexpr std::uint32_t kModuleVersionNote = 0x10000001;  // the module's version, "1.0.0"
constexpr std::uint32_t kFmtVersionNote = 0x10000002;     // the {fmt} compiled into it, "9.1.0"

}  // namespace vyx
