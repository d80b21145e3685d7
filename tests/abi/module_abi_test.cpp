// The built module as any host sees it: its ELF interface and PKG_Init.
#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "hostsim/module.h"

namespace {

// Holds what ReadElf takes from a shared object's dynamic section and dynamic symbol table. The
// tests compare it against the expected exports, dependencies and soname.
struct ElfInterface {
  std::set<std::string> definedSymbols;  // exported dynamic symbols with a definition
  // DT_NEEDED names in the order the dynamic section lists them, duplicates kept.
  std::vector<std::string> needed;
  // Stays empty when the dynamic section has no DT_SONAME entry.
  std::string soname;
};

// Reads the whole file into memory and walks every section header as 64-bit ELF. A missing or
// short file reads as fewer bytes than an ELF header and yields an empty result, so the
// comparisons in the tests fail instead of reading past the buffer.
ElfInterface ReadElf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
  ElfInterface result;
  if (image.size() < sizeof(Elf64_Ehdr)) return result;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& section = sections[i];
    // For the dynamic symbol table and the dynamic section, sh_link indexes the string table that
    // their st_name and d_val offsets point into.
    const char* strings = image.data() + sections[section.sh_link].sh_offset;
    if (section.sh_type == SHT_DYNSYM) {
      const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + section.sh_offset);
      // Entry 0 of a symbol table is the reserved null symbol, so counting starts at 1.
      for (std::size_t s = 1; s < section.sh_size / sizeof(Elf64_Sym); ++s) {
        const bool global = ELF64_ST_BIND(symbols[s].st_info) != STB_LOCAL;
        // Undefined globals are imports; only symbols tied to a section are the module's own
        // exports. Weak symbols count too, since only STB_LOCAL is excluded.
        if (global && symbols[s].st_shndx != SHN_UNDEF) {
          result.definedSymbols.insert(strings + symbols[s].st_name);
        }
      }
    } else if (section.sh_type == SHT_DYNAMIC) {
      const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.data() + section.sh_offset);
      for (std::size_t d = 0; d < section.sh_size / sizeof(Elf64_Dyn); ++d) {
        if (entries[d].d_tag == DT_NEEDED) result.needed.push_back(strings + entries[d].d_un.d_val);
        if (entries[d].d_tag == DT_SONAME) result.soname = strings + entries[d].d_un.d_val;
      }
    }
  }
  return result;
}

// What loading runs: the functions that .init_array and .ctors list, by their names in
// .symtab (the addresses the loader adds the base to are the relocations' addends).
std::vector<std::string> LoadTimeFunctions(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), {});
  std::vector<std::string> names;
  // Failures come back as names containing '<', so the test's find('<') check fails and
  // SCOPED_TRACE shows the reason.
  if (image.size() < sizeof(Elf64_Ehdr)) return {"<not an ELF file>"};
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  // e_shstrndx names the section whose strings hold every section's name, which the loop below
  // compares.
  const char* sectionNames = image.data() + sections[header->e_shstrndx].sh_offset;
  std::vector<const Elf64_Shdr*> lists;
  const Elf64_Shdr* symtab = nullptr;
  std::vector<const Elf64_Shdr*> relocations;
  for (int i = 0; i < header->e_shnum; ++i) {
    const std::string name = sectionNames + sections[i].sh_name;
    // Matching by name also finds .ctors, which has no section type of its own, alongside
    // .init_array.
    if (name == ".init_array" || name == ".ctors") lists.push_back(&sections[i]);
    if (sections[i].sh_type == SHT_SYMTAB) symtab = &sections[i];
    if (sections[i].sh_type == SHT_RELA) relocations.push_back(&sections[i]);
  }
  // Without a static symbol table, as in a stripped module, no address can be given a name.
  if (symtab == nullptr) return {"<no .symtab to name the functions>"};
  const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + symtab->sh_offset);
  const std::size_t symbolCount = symtab->sh_size / sizeof(Elf64_Sym);
  const char* strings = image.data() + sections[symtab->sh_link].sh_offset;
  // Linear search for a function symbol whose value equals the address; the first match wins. A
  // miss returns a '<' marker so the test fails on it.
  const auto nameAt = [&](std::uint64_t address) -> std::string {
    for (std::size_t s = 1; s < symbolCount; ++s) {
      if (ELF64_ST_TYPE(symbols[s].st_info) == STT_FUNC && symbols[s].st_value == address) {
        return strings + symbols[s].st_name;
      }
    }
    return "<unnamed function>";
  };
  for (const Elf64_Shdr* list : lists) {
    // Each slot is an 8-byte pointer. at walks virtual addresses so it can be matched against
    // r_offset, and the file position is sh_offset + (at - sh_addr). For example, with sh_addr
    // 0x3df0, sh_offset 0x2df0 and at 0x3df8, the word is read from file offset 0x2df8.
    for (std::uint64_t at = list->sh_addr; at < list->sh_addr + list->sh_size; at += 8) {
      std::uint64_t address = 0;
      std::memcpy(&address, image.data() + list->sh_offset + (at - list->sh_addr), 8);
      // A matching relocation's addend replaces whatever word the file holds in the slot. Every
      // RELA section is searched, and the last match wins.
      for (const Elf64_Shdr* rela : relocations) {
        const auto* r = reinterpret_cast<const Elf64_Rela*>(image.data() + rela->sh_offset);
        for (std::size_t k = 0; k < rela->sh_size / sizeof(Elf64_Rela); ++k) {
          if (r[k].r_offset == at && ELF64_R_TYPE(r[k].r_info) == R_X86_64_RELATIVE) {
            address = static_cast<std::uint64_t>(r[k].r_addend);
          }
        }
      }
      // .ctors is framed by -1 and 0 markers.
      if (address != 0 && address != ~std::uint64_t{0}) names.push_back(nameAt(address));
    }
  }
  return names;
}

// A translation unit with a dynamic initializer gets a _GLOBAL__sub_I_ function; what
// else loading runs is the compiler's run-time (frame_dummy, the processor probe).
TEST(ModuleInterface, LoadingRunsNoneOfTheModulesOwnCode) {
  // {fmt} 10 and later define their locale facet's id in every unit that includes them,
  // each behind a guarded initializer of its own; 9.x, the module's own, has none.
  if (FMT_VERSION / 10000 != 9) GTEST_SKIP() << "{fmt} " << FMT_VERSION << " adds initializers";
  const std::vector<std::string> names = LoadTimeFunctions(VYX_MODULE_PATH);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A '<' means an entry could not be read or named, which counts as a failure.
    EXPECT_EQ(name.find('<'), std::string::npos);
    // rfind(prefix, 0) == 0 is a starts-with test. Any such function means some translation unit
    // of the module has a dynamic initializer.
    EXPECT_NE(name.rfind("_GLOBAL__sub_I_", 0), 0u);
  }
}

TEST(ModuleInterface, ExportsPkgInitAlone) {
  const ElfInterface elf = ReadElf(VYX_MODULE_PATH);
  // Set equality: PKG_Init must be exported, and nothing else may be.
  EXPECT_EQ(elf.definedSymbols, std::set<std::string>{"PKG_Init"});
}

TEST(ModuleInterface, NeedsTheHostLibrariesAndTheRuntimeOnly) {
  const ElfInterface elf = ReadElf(VYX_MODULE_PATH);
  const std::set<std::string> needed(elf.needed.begin(), elf.needed.end());
  EXPECT_TRUE(needed.count("libVYXkrnl.so"));
  EXPECT_TRUE(needed.count("libcorkrnl.so"));
  // The C, C++, math and gcc runtimes, plus the sanitizer runtimes that instrumented builds add.
  const std::set<std::string> runtime = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                         "libc.so.6", "libasan.so.8", "libubsan.so.1",
                                         "libtsan.so.2"};
  for (const auto& library : needed) {
    // The host libraries were required above; every other entry must be a runtime library.
    if (library == "libVYXkrnl.so" || library == "libcorkrnl.so") continue;
    EXPECT_TRUE(runtime.count(library)) << "unexpected dependency " << library;
  }
}

TEST(ModuleInterface, HostLibrariesCarryTheirSonames) {
  // The linker copies a library's soname into the DT_NEEDED entries of what links against it, so
  // these must equal the names the previous test requires.
  EXPECT_EQ(ReadElf(VYX_KRNL_PATH).soname, "libVYXkrnl.so");
  EXPECT_EQ(ReadElf(VYX_CORKRNL_PATH).soname, "libcorkrnl.so");
}

// Filled in by Record. PKG_Init receives a pointer to this struct as its host argument, and that
// is how Record finds it again.
struct Registration {
  int calls = 0;
  void* host = nullptr;
  void* host2 = nullptr;
  std::int32_t count = 0;
  std::vector<std::string> names;
  std::vector<vyx::ScriptFunction> functions;
  // What Record returns to the module, varied to show that PKG_Init's result does not depend on
  // it.
  std::int32_t answer = 0;
};

// Stands in for the host's registration callback. It copies each table entry's name into a
// std::string so the names outlive the call, counts the calls, and returns the preset answer.
std::int32_t Record(void* host, std::int32_t count, const vyx::FunctionTableEntry* table,
                    void* host2) {
  auto* r = static_cast<Registration*>(host);
  ++r->calls;
  r->host = host;
  r->host2 = host2;
  r->count = count;
  for (std::int32_t i = 0; i < count; ++i) {
    r->names.emplace_back(table[i].name);
    r->functions.push_back(table[i].function);
  }
  return r->answer;
}

using PkgInit = std::int32_t (*)(void*, vyx::RegistrationCallback, void*, void*);

TEST(PkgInit, RegistersSevenFunctionsOnceWhateverTheCallbackAnswers) {
  // RTLD_NOW resolves every undefined symbol during dlopen, so a host symbol the module cannot
  // find fails here and not at the first call.
  void* handle = dlopen(VYX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto init = reinterpret_cast<PkgInit>(dlsym(handle, "PKG_Init"));
  ASSERT_NE(init, nullptr);
  for (std::int32_t answer : {0, 1, -7}) {
    Registration r;
    r.answer = answer;
    int cookie = 0;
    void* third = answer == 0 ? nullptr : &cookie;  // the unused argument may be anything
    // PKG_Init must pass its first and fourth arguments through to the callback unchanged; the
    // next checks compare them to &r and &cookie.
    EXPECT_EQ(init(&r, &Record, third, &cookie), 1);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.host, &r);
    EXPECT_EQ(r.host2, &cookie);
    EXPECT_EQ(r.count, 7);
    // Both the count and the registration order of the seven names are fixed.
    EXPECT_EQ(r.names, (std::vector<std::string>{"fmt", "print", "println", "hex", "unhex",
                                                 "vprint", "vprintln"}));
    for (auto function : r.functions) EXPECT_NE(function, nullptr);
  }
  dlclose(handle);
}

TEST(PkgInit, TheModuleUsesTheHostsOwnServices) {
  // The loader's host libraries are the ones the module resolves against: a string the
  // module stores lands in this host.
  vyx::hostsim::Module module(VYX_MODULE_PATH);
  vyx::hostsim::Host host;
  // "AB" is the bytes 0x41 0x42, so hex must give "4142". The returned string was stored through
  // the host's services and is read back from this host.
  const auto call = module.Call(host, "hex", {host.Str("AB")});
  EXPECT_EQ(call.code, 1);
  EXPECT_EQ(vyx::hostsim::Host::Text(call.result), "4142");
}

}  // namespace
