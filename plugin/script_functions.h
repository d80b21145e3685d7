// The seven script functions the module registers.
#pragma once

#include <cstdint>

#include "host/host_services.h"

namespace vyx::plugin {

// Returns 0 when there is no argument or the host rejects the first one, and 1 after storing the
// formatted text in result.
std::int32_t fmt(HostContext context, ValueCell* arguments, std::int32_t count, ValueCell* result);
std::int32_t print(HostContext context, ValueCell* arguments, std::int32_t count, ValueCell* result);
std::int32_t println(HostContext context, ValueCell* arguments, std::int32_t count,
                     ValueCell* result);
std::int32_t vprint(HostContext context, ValueCell* arguments, std::int32_t count,
                    ValueCell* result);
std::int32_t vprintln(HostContext context, ValueCell* arguments, std::int32_t count,
                      ValueCell* result);
// Returns 0 unless the first argument passes the host's string check; unhex throws Boost's hex
// exceptions for a non-digit or an odd digit count.
std::int32_t hex(HostContext context, ValueCell* arguments, std::int32_t count, ValueCell* result);
std::int32_t unhex(HostContext context, ValueCell* arguments, std::int32_t count,
                   ValueCell* result);

}  // namespace vyx::plugin
