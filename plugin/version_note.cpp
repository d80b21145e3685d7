// The module's version and that of the {fmt} compiled into it, as ELF notes.
#include <fmt/core.h>

#include <cstddef>
#include <cstdint>

#include "host/version_note.h"

namespace vyx::plugin {
namespace {

constexpr std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

// The layout of an ELF note: the sizes, the type, then owner and description, each padded
// to 4 bytes. Readers step from note to note by those sizes, so nothing may follow.
template <std::size_t N>
struct Note {
  std::uint32_t ownerSize;
  std::uint32_t descriptionSize;
  std::uint32_t type;
  char owner[Padded(sizeof kVersionNoteOwner)];
  char description[Padded(N)];
};

template <std::size_t N>
constexpr Note<N> MakeNote(std::uint32_t type, const char (&text)[N]) {
  Note<N> note{sizeof kVersionNoteOwner, N, type, {}, {}};
  for (std::size_t i = 0; i < sizeof kVersionNoteOwner; ++i) note.owner[i] = kVersionNoteOwner[i];
  for (std::size_t i = 0; i < N; ++i) note.description[i] = text[i];
  return note;
}

// FMT_VERSION is major * 10000 + minor * 100 + patch.
#ifdef VYX_FMT_VERSION
// Another {fmt}'s headers ahead of those CMake found would build the module unnoticed.
static_assert(FMT_VERSION == VYX_FMT_VERSION, "the {fmt} headers are those of the {fmt} found");
#endif
constexpr int kFmtParts[] = {FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100};
constexpr std::size_t FmtTextSize() {
  std::size_t size = 0;
  for (int part : kFmtParts) size += part >= 10 ? 3 : 2;  // digits, then a point or the zero
  return size;
}
struct FmtText {
  char text[FmtTextSize()];
};
constexpr FmtText MakeFmtText() {
  FmtText result{};
  std::size_t at = 0;
  for (int part : kFmtParts) {
    if (part >= 10) result.text[at++] = static_cast<char>('0' + part / 10);
    result.text[at++] = static_cast<char>('0' + part % 10);
    result.text[at++] = '.';
  }
  result.text[at - 1] = '\0';
  return result;
}
constexpr FmtText kFmtText = MakeFmtText();

// Both notes in one object, so the module's comes first wherever the linker places them.
struct VersionNotes {
  decltype(MakeNote(0, VYX_VERSION)) module;
  decltype(MakeNote(0, kFmtText.text)) fmt;
};
static_assert(sizeof(VersionNotes) == sizeof(VersionNotes::module) + sizeof(VersionNotes::fmt),
              "notes follow one another without a gap");

// SHT_NOTE by their section name, kept by --gc-sections, and mapped into the PT_NOTE
// segment, so a host finds them in the loaded image as well as in the file. Aligned to 4
// as notes are: the compiler would align a larger object to 16 and leave a gap.
__attribute__((section(".note.vyx"), used, aligned(4))) constexpr VersionNotes kVersionNotes{
    MakeNote(kModuleVersionNote, VYX_VERSION), MakeNote(kFmtVersionNote, kFmtText.text)};

}  // namespace
}  // namespace vyx::plugin
