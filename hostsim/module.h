// Stand-in host loader: opens the module, calls PKG_Init, calls functions by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_services.h"
#include "hostsim/host.h"

namespace vyx::hostsim {

struct CallResult {
  std::int32_t code = 0;
  ValueCell result{};  // Nil unless the function stored a value
  bool stored() const { return KindOf(result) != ValueKind::Nil; }
};

class Module {
 public:
  // Throws std::runtime_error with the loader's message when the module cannot be used.
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::vector<FunctionTableEntry>& Functions() const { return functions_; }
  ScriptFunction Find(std::string_view name) const;  // null when not registered
  // Calls a registered function with host as its context; throws std::invalid_argument for
  // an unknown name. Exceptions of the function pass through.
  CallResult Call(Host& host, std::string_view name, std::vector<ValueCell> arguments) const;

  // The module's version notes as the loaded image carries them; empty texts when it has
  // none. Read from memory, without calling into the module.
  struct Versions {
    std::string module, fmt;
  };
  Versions ReadVersions() const;

  // Where the build put the module, for tests and tools that run from the build tree: in
  // the library hostsim_build_tree only, which no installed program links.
  static std::string DefaultPath();

 private:
  void* handle_ = nullptr;
  std::vector<FunctionTableEntry> functions_;
};

}  // namespace vyx::hostsim
