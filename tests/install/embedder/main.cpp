// Loads the installed module, registers its functions and formats values with them.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_services.h"

std::string& ScriptOutput();

namespace {

std::vector<vyx::FunctionTableEntry> functions;

std::int32_t Register(void*, std::int32_t count, const vyx::FunctionTableEntry* table, void*) {
  functions.assign(table, table + count);
  return 1;
}

template <typename T>
vyx::ValueCell Cell(vyx::ValueKind kind, T payload) {
  vyx::ValueCell cell{};
  cell.bytes[0] = static_cast<unsigned char>(kind);
  std::memcpy(cell.bytes + 1, &payload, sizeof payload);
  return cell;
}

vyx::ScriptFunction Find(const char* name) {
  for (const auto& entry : functions) {
    if (std::strcmp(entry.name, name) == 0) return entry.function;
  }
  return nullptr;
}

}  // namespace

int main() {
  void* module = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "embedder: %s\n", dlerror());
    return 1;
  }
  using PkgInit = std::int32_t (*)(void*, vyx::RegistrationCallback, void*, void*);
  const auto init = reinterpret_cast<PkgInit>(dlsym(module, "PKG_Init"));
  if (init == nullptr || init(nullptr, &Register, nullptr, nullptr) != 1 || functions.size() != 7) {
    std::fprintf(stderr, "embedder: PKG_Init did not register seven functions\n");
    return 1;
  }
  const vyx::ScriptFunction fmt = Find("fmt"), println = Find("println");
  if (fmt == nullptr || println == nullptr) return 1;

  const char* format = "[{:>6}|{:.3f}|{:T}]";
  std::vector<vyx::ValueCell> arguments = {Cell(vyx::ValueKind::String, format),
                                           Cell(vyx::ValueKind::Int, std::int32_t{42}),
                                           Cell(vyx::ValueKind::Double, 3.14159),
                                           Cell(vyx::ValueKind::Double, 44197.5)};
  vyx::ValueCell result = Cell(vyx::ValueKind::Nil, std::int32_t{0});
  if (fmt(nullptr, arguments.data(), 4, &result) != 1) return 1;
  const char* text;
  std::memcpy(&text, result.bytes + 1, sizeof text);
  const std::string expected = "[    42|3.142|2021-01-01 12:00:00]";
  std::printf("fmt: %s\n", text);
  if (result.bytes[0] != static_cast<unsigned char>(vyx::ValueKind::String) || text != expected) {
    std::fprintf(stderr, "embedder: expected %s\n", expected.c_str());
    return 1;
  }

  VYX_Free(const_cast<char*>(text));  // this host's string store allocates from its own heap

  arguments[0] = Cell(vyx::ValueKind::String, "{} and {}");
  if (println(nullptr, arguments.data(), 3, &result) != 1) return 1;
  std::printf("println: %s", ScriptOutput().c_str());
  if (ScriptOutput() != "42 and 3.14159\n") {
    std::fprintf(stderr, "embedder: println wrote the wrong text\n");
    return 1;
  }
  return 0;
}
