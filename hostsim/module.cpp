// Stand-in host loader.
#include "hostsim/module.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <stdexcept>

#include "host/version_note.h"

namespace vyx::hostsim {
namespace {

using PkgInit = std::int32_t (*)(void*, RegistrationCallback, void*, void*);

std::int32_t Register(void* host, std::int32_t count, const FunctionTableEntry* table, void*) {
  auto* functions = static_cast<std::vector<FunctionTableEntry>*>(host);
  functions->assign(table, table + (count > 0 ? count : 0));
  return 1;
}

struct NoteSearch {
  ElfW(Addr) base;
  Module::Versions versions;
};

constexpr std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

// Walks the PT_NOTE segments of the loaded object at search->base.
int FindNotes(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<NoteSearch*>(data);
  if (info->dlpi_addr != search->base) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
    const unsigned char* end = at + segment.p_memsz;
    while (end - at >= static_cast<std::ptrdiff_t>(sizeof(ElfW(Nhdr)))) {
      ElfW(Nhdr) header;
      std::memcpy(&header, at, sizeof header);
      const unsigned char* owner = at + sizeof header;
      const unsigned char* description = owner + Padded(header.n_namesz);
      const unsigned char* next = description + Padded(header.n_descsz);
      if (next > end) break;
      const bool ours = header.n_namesz == sizeof kVersionNoteOwner &&
                        std::memcmp(owner, kVersionNoteOwner, sizeof kVersionNoteOwner) == 0;
      if (ours && header.n_descsz > 0) {
        const std::string text(reinterpret_cast<const char*>(description),
                               strnlen(reinterpret_cast<const char*>(description), header.n_descsz));
        if (header.n_type == kModuleVersionNote) search->versions.module = text;
        if (header.n_type == kFmtVersionNote) search->versions.fmt = text;
      }
      at = next;
    }
  }
  return 1;
}

}  // namespace

Module::Module(const std::string& path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(dlerror());
  auto init = reinterpret_cast<PkgInit>(dlsym(handle_, "PKG_Init"));
  if (init == nullptr) {
    dlclose(handle_);
    throw std::runtime_error(path + ": no PKG_Init");
  }
  init(&functions_, &Register, nullptr, nullptr);
}

Module::~Module() { dlclose(handle_); }

ScriptFunction Module::Find(std::string_view name) const {
  for (const auto& entry : functions_) {
    if (name == entry.name) return entry.function;
  }
  return nullptr;
}

CallResult Module::Call(Host& host, std::string_view name, std::vector<ValueCell> arguments) const {
  const ScriptFunction function = Find(name);
  if (function == nullptr) throw std::invalid_argument("no function " + std::string(name));
  CallResult call;
  call.result = Host::Nil();
  call.code = function(&host, arguments.data(), static_cast<std::int32_t>(arguments.size()),
                       &call.result);
  return call;
}

Module::Versions Module::ReadVersions() const {
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  NoteSearch search{map->l_addr, {}};
  dl_iterate_phdr(&FindNotes, &search);
  return search.versions;
}

}  // namespace vyx::hostsim
