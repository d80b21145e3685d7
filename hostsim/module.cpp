// Stand-in host loader.
#include "hostsim/module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace vyx::hostsim {
namespace {

using PkgInit = std::int32_t (*)(void*, RegistrationCallback, void*, void*);

std::int32_t Register(void* host, std::int32_t count, const FunctionTableEntry* table, void*) {
  auto* functions = static_cast<std::vector<FunctionTableEntry>*>(host);
  functions->assign(table, table + (count > 0 ? count : 0));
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

std::string Module::DefaultPath() { return VYX_MODULE_PATH; }

}  // namespace vyx::hostsim
