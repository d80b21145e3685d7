// A format string and a run of host cells, nested values, shared values, deep chains and
// cycles included, through fmt or one of print and println, then vprint or vprintln, with
// host and heap allocations failed at points the input chooses. The process heap is capped
// at 1 MB more per input and host blocks at 32 KiB, and widths and precisions have at most
// five digits, so no input asks for much: the fuzz build takes the notation's length bound
// at 16 KiB, and a text passing it grows into a block of 32 KiB, so deep shared values
// still end in a length error, in microseconds, after writing no more than the bound needs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/records.h"
#include "hostsim/control.h"
#include "hostsim/host.h"
#include "hostsim/table_store.h"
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

// Where a call's host and heap allocations are failed on purpose; negative: none.
struct FailurePoints {
  std::int64_t host = -1;
  std::int64_t heap = -1;
};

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

// Text shaped as GB18030 from a few input bytes a character, so that mutations land on
// well-formed sequences that may still decode to nothing: four-byte sequences past the
// last character or in the gaps between runs, two-byte pairs without a character, and
// sequences cut short.
std::string Gb18030Text(vyx::fuzz::ByteReader& in) {
  std::string text;
  for (int n = in.Read<std::uint8_t>() % 16; n > 0; --n) {
    const auto shape = in.Read<std::uint8_t>();
    const auto a = in.Read<std::uint8_t>();
    const auto b = in.Read<std::uint8_t>();
    const auto lead = static_cast<char>(0x81 + a % 126);
    switch (shape % 4) {
      case 0:  // four bytes: 81-FE 30-39 81-FE 30-39
      case 1: {
        const auto c = in.Read<std::uint8_t>();
        text += {lead, static_cast<char>(0x30 + b % 10), static_cast<char>(0x81 + c % 126),
                 static_cast<char>(0x30 + (c >> 4) % 10)};
        if (shape & 4) text.pop_back();  // cut short
        break;
      }
      case 2:  // two bytes: 81-FE 40-7E 80-FE
        text += {lead, static_cast<char>(0x40 + b % 190 + (b % 190 >= 0x3F ? 1 : 0))};
        break;
      default:  // a control or ASCII byte
        text += static_cast<char>(b & 0x7F);
        break;
    }
  }
  return text;
}

// A chain of `depth` nested records around `inner`, the record kind of each level taken
// in turn from `pattern`.
ValueCell Chain(Host& host, ValueCell inner, int depth, std::uint8_t pattern) {
  for (int level = 0; level < depth; ++level) {
    switch ((pattern >> (2 * (level % 4))) % 4 + (pattern & 0x80 ? 2 : 0)) {
      case 0: inner = host.Array({inner}); break;
      case 1: inner = host.Table({{host.Str("k"), inner}}); break;
      case 2: inner = host.FieldRef(inner); break;
      case 3: inner = host.Matrix(1, 0, {inner}); break;
      case 4: inner = host.Graph(level, "g", host.Array({inner}), Host::Nil()); break;
      default: inner = host.GraphGroup(Host::Nil(), host.Array({inner})); break;
    }
  }
  return inner;
}

// Each operation consumes the cells it nests; the values form trees, plus the cycles
// made on purpose and the shared values that the copy operation makes, whose notation
// grows exponentially with the input: past 2^31 - 1 bytes, it must end in a length error.
void Decode(vyx::fuzz::ByteReader& in, Host& host, std::vector<ValueCell>& stack,
            std::string& format, FailurePoints& fail) {
  bool chained = false;
  int copiesAfterChain = 0;
  while (!in.empty() && stack.size() < kMaxCells) {
    const auto op = in.Read<std::uint8_t>();
    switch (op % 32) {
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
        // Once a deep chain is built, only a few more: each copy is walked again.
        if (!stack.empty() && (!chained || copiesAfterChain++ < 3)) {
          stack.push_back(stack.back());
        }
        break;
      case 20: stack.push_back(op & 0x20 ? Host::Closure() : Host::Self()); break;
      case 21: {
        // Mostly shallow; one in sixteen past the depth limit of 1000 and around it, at
        // most one such an input: a walk checks each record against those open around
        // it, so a thousand levels cost what a thousand small inputs do.
        const auto size = in.Read<std::uint8_t>();
        const auto pattern = in.Read<std::uint8_t>();
        const bool deep = size >= 0xF0;
        if (deep && chained) break;
        chained = chained || deep;
        stack.push_back(Chain(host, Pop(stack), deep ? 960 + (size - 0xF0) * 8 : size % 64,
                              pattern));
        break;
      }
      case 22: {  // the top put into the table below it: a cycle when the top holds it
        const ValueCell value = Pop(stack);
        const ValueCell table = PopTable(stack);
        if (vyx::PointerOf(table) == nullptr) break;
        const auto key = in.Read<std::int8_t>();
        host.Put(table, key < 0 ? host.Str("up") : Host::Int(key), value);
        stack.push_back(table);
        break;
      }
      case 23: {  // a matrix that holds itself
        const ValueCell matrix = Pop(stack);
        const unsigned char* record = vyx::PointerOf(matrix);
        if (vyx::KindOf(matrix) != ValueKind::Matrix || record == nullptr) break;
        const auto header = vyx::ReadAt<std::int32_t>(record, vyx::records::kMatrixHeader);
        const auto second = vyx::ReadAt<std::int32_t>(record, vyx::records::kMatrixSecond);
        const std::int32_t cells = header + header * second;
        if (cells > 0) {
          auto* body = vyx::ReadAt<unsigned char*>(record, vyx::records::kMatrixCells);
          const auto at = in.Read<std::uint8_t>() % cells;
          std::memcpy(body + at * sizeof(ValueCell), &matrix, sizeof(ValueCell));
        }
        stack.push_back(matrix);
        break;
      }
      case 24: {  // a gap-free table whose host claims one key more than it holds
        const ValueCell table = PopTable(stack);
        const unsigned char* record = vyx::PointerOf(table);
        if (record == nullptr) break;
        auto* store = vyx::ReadAt<vyx::hostsim::TableStore*>(record, vyx::hostsim::kTableStoreLink);
        // In 64 bits: a table may hold the key INT32_MAX.
        if (store->intCount > 0 && store->lowest == 0 &&
            std::int64_t{store->highest} + 1 == store->intCount &&
            store->intCount < std::numeric_limits<std::int32_t>::max()) {
          ++store->intCount;
          ++store->highest;
        }
        stack.push_back(table);
        break;
      }
      case 25: stack.push_back(host.Str(Gb18030Text(in))); break;
      case 26: format += Gb18030Text(in); break;  // fills, literal text, field bodies
      case 27: format += "{:" + in.Text() + "}"; break;
      case 28: fail.host = in.Read<std::uint16_t>() % 512; break;
      case 29: fail.heap = in.Read<std::uint16_t>() % 2048; break;
      case 30: stack.push_back(Host::FuncPtr()); break;
      default: stack.push_back(Host::Raw(static_cast<std::int8_t>(op >> 5))); break;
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

enum class Ending { Returned, HostMemory, Heap, Length };

// How the calls ended, printed when the process exits, so that a run's log shows how
// often it took the paths only a failure or the length bound leads to: the format
// driver's rollback is a fmt, print or println call ended by a failed allocation.
struct Endings {
  std::uint64_t count[2][4] = {};  // format string calls, then vprint and vprintln
  ~Endings() {
    const char* const calls[2] = {"fmt/print/println", "vprint/vprintln"};
    for (int row = 0; row < 2; ++row) {
      std::fprintf(stderr,
                   "format_cells: %s calls returned %llu, ended by a failed host allocation "
                   "%llu, by a failed heap allocation %llu, by a length error %llu\n",
                   calls[row], static_cast<unsigned long long>(count[row][0]),
                   static_cast<unsigned long long>(count[row][1]),
                   static_cast<unsigned long long>(count[row][2]),
                   static_cast<unsigned long long>(count[row][3]));
    }
  }
} endings;

// Fails the process (a finding) when what a host relies on does not hold.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "format_cells: %s\n", what);
  std::abort();
}

// One call, and what a host relies on after it. It returns 1, or ends with 255 when a
// host allocation failed, std::bad_alloc when a heap allocation failed, or
// std::length_error for a text past a host length; a failure, on purpose or at a cap,
// must end the call so. Whatever the ending: no host block and no heap block left
// behind, the argument cells as they were; after a failure nothing stored or written.
void Call(Function function, Host& host, std::vector<ValueCell>& arguments,
          const FailurePoints& fail, bool storesResult, bool formats) {
  using vyx::hostsim::Allocator;
  namespace heap = vyx::reliability;
  const std::vector<ValueCell> cellsBefore = arguments;
  const vyx::hostsim::AllocatorStats hostBefore = Allocator();
  const std::int64_t heapBefore = heap::LiveHeapBytes();
  const std::uint64_t capRefusalsBefore = heap::HeapCapRefusals();
  ValueCell result = Host::Nil();
  Ending ending = Ending::Returned;
  std::uint64_t heapCounted = 0;
  {
    vyx::hostsim::OutputCapture output{vyx::hostsim::OutputCapture::CountOnly{}};
    vyx::hostsim::FailAllocation(fail.host);
    heap::StartCounting();
    heap::FailHeapAllocation(fail.heap);
    try {
      heap::HeapCap cap(heapBefore + (std::int64_t{1} << 20));
      Require(function(&host, arguments.data(), static_cast<std::int32_t>(arguments.size()),
                       &result) == 1,
              "a call returned other than 1");
    } catch (int code) {
      Require(code == 255, "an int other than 255 was thrown");
      ending = Ending::HostMemory;
    } catch (const std::bad_alloc&) {
      ending = Ending::Heap;
    } catch (const std::length_error&) {
      ending = Ending::Length;
    }
    heapCounted = heap::StopCounting();
    ++endings.count[formats ? 0 : 1][static_cast<int>(ending)];
    vyx::hostsim::FailAllocation(-1);
    if (ending != Ending::Returned) {
      Require(vyx::KindOf(result) == ValueKind::Nil, "a failed call stored a result");
      Require(output.Writes() == 0 && output.Flushes() == 0, "a failed call wrote output");
    } else if (storesResult) {
      Require(vyx::KindOf(result) == ValueKind::String, "fmt stored no string");
    } else {
      Require(output.Flushes() == 1, "output not flushed once");
    }
  }
  const vyx::hostsim::AllocatorStats hostAfter = Allocator();
  const bool hostFailed =
      hostAfter.injected != hostBefore.injected || hostAfter.refused != hostBefore.refused;
  const bool heapFailed = (fail.heap >= 0 && heapCounted > std::uint64_t(fail.heap)) ||
                          heap::HeapCapRefusals() != capRefusalsBefore;
  // Each ending has its cause, and a failed allocation is never passed over.
  Require(ending != Ending::HostMemory || hostFailed, "255 without a failed host allocation");
  Require(ending != Ending::Heap || heapFailed, "std::bad_alloc without a failed heap allocation");
  Require(ending != Ending::Returned || (!hostFailed && !heapFailed),
          "a failed allocation passed over");
  Require(hostAfter.liveBlocks == hostBefore.liveBlocks && hostAfter.badFrees == 0,
          "host blocks left behind or freed twice");
  // A stored result is the host's: only a call that stored nothing is held to the heap.
  if (ending != Ending::Returned || !storesResult) {
    Require(heap::LiveHeapBytes() == heapBefore, "heap blocks left behind");
  }
  Require(std::memcmp(arguments.data(), cellsBefore.data(),
                      arguments.size() * sizeof(ValueCell)) == 0,
          "argument cells changed");
}

}  // namespace

// The stand-in allocator logs every size it is asked for; over an hour of inputs the log
// held a gigabyte and halved the rate.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vyx::hostsim::RecordSizes(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vyx::fuzz::ByteReader in(data, size);
  const auto mode = in.Read<std::uint8_t>();
  FailurePoints fail;
  if ((mode & 1) != 0) fail.host = mode >> 1;  // odd modes fail one host allocation a call
  vyx::hostsim::LimitBlockSize(std::uint64_t{32} << 10);
  Host host;
  std::string format = in.Text();
  std::vector<ValueCell> values;
  Decode(in, host, values, format, fail);

  std::vector<ValueCell> arguments = {host.Str(FiveDigitNumbers(format))};
  arguments.insert(arguments.end(), values.begin(), values.end());
  // fmt or one of print and println: both format through the same driver, and calling
  // both made every input pay for it twice.
  if ((mode & 8) == 0) {
    Call(&vyx::plugin::fmt, host, arguments, fail, true, true);
  } else {
    Call((mode & 2) != 0 ? &vyx::plugin::print : &vyx::plugin::println, host, arguments, fail,
         false, true);
  }
  if (!values.empty()) {
    Call((mode & 4) != 0 ? &vyx::plugin::vprintln : &vyx::plugin::vprint, host, values, fail,
         false, false);
  }
  return 0;
}
