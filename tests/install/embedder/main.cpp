// Loads the installed module, registers its functions and calls them, catching what
// they throw.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/algorithm/hex.hpp>
#include <boost/exception/get_error_info.hpp>

#include "host/host_services.h"

namespace {

std::vector<vyx::FunctionTableEntry> functions;

// The table lives in the module: copy it, or use it only while the module stays loaded.
std::int32_t Register(void*, std::int32_t count, const vyx::FunctionTableEntry* table, void*) {
  functions.assign(table, table + count);
  return 1;
}

vyx::ScriptFunction Find(const char* name) {
  for (const auto& entry : functions) {
    if (std::strcmp(entry.name, name) == 0) return entry.function;
  }
  return nullptr;
}

template <typename T>
vyx::ValueCell Cell(vyx::ValueKind kind, T payload) {
  vyx::ValueCell cell{};
  cell.bytes[0] = static_cast<unsigned char>(kind);
  std::memcpy(cell.bytes + 1, &payload, sizeof payload);
  return cell;
}

// A script function's failures other than a return of 0 leave it as C++ exceptions; a
// host turns them into its own script errors. Returns the function's result, or -1.
int CallScript(vyx::ScriptFunction function, std::vector<vyx::ValueCell>& arguments,
               vyx::ValueCell& result, std::string& error) {
  try {
    return function(nullptr, arguments.data(), static_cast<std::int32_t>(arguments.size()),
                    &result);
  } catch (int code) {  // 255: the host allocator returned null
    error = "host memory exhausted (" + std::to_string(code) + ")";
  } catch (const boost::algorithm::non_hex_input& e) {
    const char* bad = boost::get_error_info<boost::algorithm::bad_char>(e);
    error = std::string("not a hexadecimal digit: ") + (bad != nullptr ? *bad : '?');
  } catch (const boost::algorithm::not_enough_input&) {
    error = "odd count of hexadecimal digits";
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::exception& e) {  // std::length_error: a text over 2^31 - 1 bytes
    error = e.what();
  }
  return -1;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "embedder: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main() {
  // The host libraries are loaded already, by this program's own link: the module binds
  // to them by their SONAMEs. RTLD_NOW makes a missing service fail here, not in a call.
  void* module = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Fail(std::string("dlopen: ") + dlerror());
  using PkgInit = std::int32_t (*)(void*, vyx::RegistrationCallback, void*, void*);
  const auto init = reinterpret_cast<PkgInit>(dlsym(module, "PKG_Init"));
  if (init == nullptr) return Fail("no PKG_Init");
  init(nullptr, &Register, nullptr, nullptr);
  const vyx::ScriptFunction fmt = Find("fmt"), println = Find("println"), unhex = Find("unhex");
  if (functions.size() != 7 || fmt == nullptr || println == nullptr || unhex == nullptr) {
    return Fail("PKG_Init did not register the seven functions");
  }

  std::string error;
  std::vector<vyx::ValueCell> arguments = {Cell(vyx::ValueKind::String, "[{:>6}|{:.3f}|{:T}]"),
                                           Cell(vyx::ValueKind::Int, std::int32_t{42}),
                                           Cell(vyx::ValueKind::Double, 3.14159),
                                           Cell(vyx::ValueKind::Double, 44197.5)};
  vyx::ValueCell result = Cell(vyx::ValueKind::Nil, std::int32_t{0});
  if (CallScript(fmt, arguments, result, error) != 1) return Fail("fmt: " + error);
  const char* text;
  std::memcpy(&text, result.bytes + 1, sizeof text);
  const std::string formatted = text;
  VYX_Free(const_cast<char*>(text));  // this host's string store copies into its own heap
  std::printf("fmt: %s\n", formatted.c_str());
  if (formatted != "[    42|3.142|2021-01-01 12:00:00]") return Fail("fmt gave the wrong text");

  // Written through this host's VyxCgiWrite, to standard output.
  arguments[0] = Cell(vyx::ValueKind::String, "println: {} and {}");
  if (CallScript(println, arguments, result, error) != 1) return Fail("println: " + error);

  std::vector<vyx::ValueCell> digits = {Cell(vyx::ValueKind::String, "4G")};
  if (CallScript(unhex, digits, result, error) != -1) return Fail("unhex(\"4G\") did not throw");
  std::printf("unhex: %s\n", error.c_str());
  if (error != "not a hexadecimal digit: G") return Fail("unhex threw the wrong error");
  return 0;
}
