// A format string and a run of host cells, nested values, shared values and cycles
// included, through fmt, vprint and println. The process heap is capped at 1 MB more per
// input and host blocks at 6 MiB (past the 4 MiB at which a notation's length is bounded),
// and widths and precisions have at most five digits, so no input asks for gigabytes:
// deep shared values, the costliest per byte, stay within seconds under the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "hostsim/control.h"
#include "hostsim/host.h"
#include "plugin/script_functions.h"
#include "tests/reliability/heap_control.h"

namespace {

using vyx::ValueCell;
using vyx::ValueKind;
using vyx::hostsim::Host;

constexpr std::size_t kMaxCells = 64;

const double kSpecialReals[] = {0.0,
                                -0.0,
                                1.0,
                                1e-8,
                                0.1,
                                44197.5,
                                -693594.0,
                                2958465.99999999,
                                2958466.0,
                                1e300,
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max()};

ValueCell Pop(std::vector<ValueCell>& stack) {
  if (stack.empty()) return Host::Nil();
  const ValueCell cell = stack.back();
  stack.pop_back();
  return cell;
}

// A table built here, or a cell whose pointer reads as no table.
ValueCell PopTable(std::vector<ValueCell>& stack) {
  const ValueCell cell = Pop(stack);
  return vyx::KindOf(cell) == ValueKind::Table ? cell : Host::Nil();
}

// Each operation consumes the cells it nests; the values form trees, plus the cycles
// made on purpose and the shared values that the copy operation makes, whose notation
// grows exponentially with the input: past 2^31 - 1 bytes, it must end in a length error.
void Decode(vyx::fuzz::ByteReader& in, Host& host, std::vector<ValueCell>& stack) {
  while (!in.empty() && stack.size() < kMaxCells) {
    const auto op = in.Read<std::uint8_t>();
    switch (op % 21) {
      case 0: stack.push_back(Host::Int(in.Read<std::int32_t>())); break;
      case 1: stack.push_back(Host::Int64(in.Read<std::int64_t>())); break;
      case 2: stack.push_back(Host::Double(in.Read<double>())); break;
      case 3: stack.push_back(host.Str(in.Text())); break;
      case 4: stack.push_back(host.Boxed(in.Text())); break;
      case 5: stack.push_back(host.Wide(in.Units())); break;
      case 6: stack.push_back(host.Binary(in.Text())); break;
      case 7:  // every kind byte with a zero payload: null records, null texts
        stack.push_back(Host::Raw(in.Read<std::int8_t>()));
        break;
      case 8: {
        std::vector<ValueCell> items(in.Read<std::uint8_t>() % 8);
        for (auto& item : items) item = Pop(stack);
        stack.push_back(host.Array(items));
        break;
      }
      case 9: {
        std::vector<std::pair<ValueCell, ValueCell>> entries(in.Read<std::uint8_t>() % 6);
        for (auto& [key, value] : entries) {
          value = Pop(stack);
          key = Pop(stack);
        }
        stack.push_back(host.Table(entries));
        break;
      }
      case 10: {  // a table put into itself under an Int or a String key
        const ValueCell table = PopTable(stack);
        if (vyx::PointerOf(table) == nullptr) break;
        const auto key = in.Read<std::int8_t>();
        host.Put(table, key < 0 ? host.Str("self") : Host::Int(key), table);
        stack.push_back(table);
        break;
      }
      case 11: {
        const int header = in.Read<std::uint8_t>() % 4;
        const int second = in.Read<std::uint8_t>() % 4;
        std::vector<ValueCell> cells(static_cast<std::size_t>(header + header * second));
        for (auto& cell : cells) cell = Pop(stack);
        stack.push_back(host.Matrix(header, second, cells));
        break;
      }
      case 12: {
        const auto number = in.Read<std::int32_t>();
        const std::string text = in.Text();
        const ValueCell last = PopTable(stack);
        stack.push_back(host.Graph(number, text, PopTable(stack), last));
        break;
      }
      case 13: {
        const ValueCell last = PopTable(stack);
        stack.push_back(host.GraphGroup(PopTable(stack), last));
        break;
      }
      case 14: {
        const std::string name = in.Text();
        const auto identity = in.Read<std::uintptr_t>();
        stack.push_back(name.empty() ? host.ObjectWithoutClass(identity)
                                     : host.Object(name.c_str(), identity));
        break;
      }
      case 15: stack.push_back(host.FieldRef(Pop(stack))); break;
      case 16: {  // a field reference to itself
        ValueCell* cell = host.NewCell();
        *cell = Host::FieldRefTo(cell);
        stack.push_back(*cell);
        break;
      }
      case 17: stack.push_back(Host::Double(kSpecialReals[in.Read<std::uint8_t>() % 14])); break;
      case 18: stack.push_back(Host::FieldRefTo(nullptr)); break;
      case 19:  // the same cell again: a later table holds it twice
        if (!stack.empty()) stack.push_back(stack.back());
        break;
      default: stack.push_back(op & 0x20 ? Host::Closure() : Host::Self()); break;
    }
  }
}

// Longer runs of digits keep their last five: a width or precision of 2^31 - 1 is a
// legitimate request for gigabytes, which the fuzzer would only spend its time on.
std::string FiveDigitNumbers(const std::string& text) {
  std::string out;
  std::size_t run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 5) out.erase(out.size() - 5, 1);
    out += c;
  }
  return out;
}

using Function = std::int32_t (*)(vyx::HostContext, ValueCell*, std::int32_t, ValueCell*);

// One call: it returns 1, or ends with 255 when a host allocation was failed on
// purpose, or with std::bad_alloc at the heap cap. Either way no host block stays alive
// and a failed call stores nothing. Anything else is a finding.
void Call(Function function, Host& host, std::vector<ValueCell>& arguments, int failHostAt,
          bool expectStore) {
  const std::uint64_t liveBefore = vyx::hostsim::Allocator().liveBlocks;
  const std::uint64_t refusedBefore = vyx::hostsim::Allocator().refused;
  ValueCell result = Host::Nil();
  vyx::hostsim::OutputCapture capture;
  bool failed = false;
  vyx::hostsim::FailAllocation(failHostAt);
  try {
    vyx::reliability::HeapCap cap(vyx::reliability::LiveHeapBytes() + (std::int64_t{1} << 20));
    if (function(&host, arguments.data(), static_cast<std::int32_t>(arguments.size()),
                 &result) != 1) {
      std::abort();
    }
  } catch (int code) {
    const bool refused = vyx::hostsim::Allocator().refused != refusedBefore;
    if (code != 255 || (failHostAt < 0 && !refused)) std::abort();
    failed = true;
  } catch (const std::bad_alloc&) {
    failed = true;
  } catch (const std::length_error&) {
    failed = true;
  }
  vyx::hostsim::FailAllocation(-1);
  if (vyx::hostsim::Allocator().liveBlocks != liveBefore) std::abort();
  if (vyx::hostsim::Allocator().badFrees != 0) std::abort();
  if (failed && (vyx::KindOf(result) != ValueKind::Nil || !capture.Events().empty())) {
    std::abort();
  }
  if (!failed && expectStore && vyx::KindOf(result) != ValueKind::String) std::abort();
  if (!failed && !expectStore && capture.Flushes() != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vyx::fuzz::ByteReader in(data, size);
  const auto mode = in.Read<std::uint8_t>();
  // Odd modes fail one host allocation of each call.
  const int failHostAt = (mode & 1) != 0 ? mode >> 1 : -1;
  vyx::hostsim::LimitBlockSize(std::uint64_t{6} << 20);
  Host host;
  const std::string format = FiveDigitNumbers(in.Text());
  std::vector<ValueCell> values;
  Decode(in, host, values);

  std::vector<ValueCell> arguments = {host.Str(format)};
  arguments.insert(arguments.end(), values.begin(), values.end());
  Call(&vyx::plugin::fmt, host, arguments, failHostAt, true);
  Call(&vyx::plugin::println, host, arguments, failHostAt, false);
  if (!values.empty()) Call(&vyx::plugin::vprint, host, values, failHostAt, false);
  return 0;
}
