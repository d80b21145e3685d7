// The module's one export.
#include "host/host_services.h"
#include "plugin/script_functions.h"

namespace vyx::plugin {
namespace {
constexpr FunctionTableEntry FunctionTable[] = {
    {"fmt", &fmt},     {"print", &print},   {"println", &println},  {"hex", &hex},
    {"unhex", &unhex}, {"vprint", &vprint}, {"vprintln", &vprintln}};
// Each entry is two 8-byte pointers, a name and a function, so seven entries make 112 bytes; an
// added field or entry fails this check.
static_assert(sizeof FunctionTable == 7 * 16, "host reads 7 pairs of pointers");
}  // namespace
}  // namespace vyx::plugin

extern "C" __attribute__((visibility("default"))) std::int32_t PKG_Init(
    void* host, vyx::RegistrationCallback registerFunctions, void* /*unused*/, void* hostData) {
  // The count 7 must match FunctionTable's length, which the static_assert above also pins.
  registerFunctions(host, 7, vyx::plugin::FunctionTable, hostData);  // result ignored
  return 1;
}
