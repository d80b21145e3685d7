// Representative calls of all seven script functions, and one call made through the
// module's function table with its result and output captured.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "hostsim/control.h"
#include "hostsim/host.h"
#include "hostsim/module.h"

namespace vyx::reliability {

struct SampleCall {
  const char* name;
  const char* function;
  std::function<std::vector<ValueCell>(hostsim::Host&)> arguments;
  bool rendersIntoHostMemory;  // at least one host block is made, so there is a point to fail
};

// Test names and failure messages show the call by its name.
inline void PrintTo(const SampleCall& call, std::ostream* os) { *os << call.name; }

// Nested tables, a matrix, eleven rendered arguments, long strings, format errors, dates,
// every output function, hex and unhex (a decoding error among them).
const std::vector<SampleCall>& SampleCalls();

const hostsim::Module& LoadedModule();

enum class Ending { Returned, HostOutOfMemory, HeapExhausted, HexDecodeError, Other, LengthError };

struct Outcome {
  Ending ending = Ending::Other;
  std::int32_t code = -1;
  int thrownInt = 0;
  ValueKind storedKind = ValueKind::Nil;
  std::string stored;  // the text of a stored String
  std::vector<hostsim::OutputEvent> output;

  bool operator==(const Outcome& other) const;
};
std::string Describe(const Outcome& outcome);

// Calls `function` with a new host context that keeps the result. arm() runs right
// before the call and disarm() right after it, so nothing the harness does is counted
// or failed.
Outcome Invoke(const char* function, std::vector<ValueCell>& arguments,
               const std::function<void()>& arm = {}, const std::function<void()>& disarm = {});

}  // namespace vyx::reliability
