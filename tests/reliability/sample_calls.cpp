// Representative calls of all seven script functions.
#include "tests/reliability/sample_calls.h"

#include <boost/algorithm/hex.hpp>
#include <new>
#include <sstream>
#include <stdexcept>

namespace vyx::reliability {
namespace {

using hostsim::Host;
using Cells = std::vector<ValueCell>;

// Quotes, backslashes, control bytes and lead-byte pairs: every kind of escape.
std::string MixedText(std::size_t n) {
  std::string text;
  const char pattern[] = "ab\"c\\\x01\n\t'\x81\x5c\xb0\xa1z";
  // Cycles through the 14 pattern bytes, leaving out the array's terminating NUL, until the text
  // is exactly n long; n = 20 gives the pattern once and then its first 6 bytes again.
  for (std::size_t i = 0; text.size() < n; ++i) text += pattern[i % (sizeof pattern - 1)];
  return text;
}

// A single value that nests arrays, a table keyed by string, integer and boxed cells, a wide
// string and binary data. The binary is built with an explicit length of 3 so its NUL byte is
// kept, where the const char* constructor would stop.
ValueCell Nested(Host& h) {
  return h.Array({h.Int(1),
                  h.Array({h.Str("two"), h.Table({{h.Str("k"), h.Double(2.5)},
                                                  {h.Int(7), h.Int64(-8)},
                                                  {h.Boxed("box"), h.Array({h.Nil()})}})}),
                  h.Wide(u"wide \u4e2d\u6587"), h.Binary(std::string("\0\x01\xff", 3))});
}

ValueCell SampleMatrix(Host& h) {
  return h.Matrix(2, 2, {h.Str("a"), h.Str("b"), h.Int(1), h.Double(2.0), h.Nil(),
                         h.Array({h.Int(3), h.Str("x")})});
}

// first and last are each passed to both Graph and GraphGroup, so those two values share cells.
// The eleven values returned match the eleven placeholders of the "fmt of eleven rendered values"
// call.
Cells Rendered(Host& h) {
  const ValueCell first = h.Array({h.Int(1)});
  const ValueCell last = h.Table({{h.Str("n"), h.Int(2)}});
  return {h.Nil(),
          Nested(h),
          h.Wide(u"\u00e9t\u00e9"),
          h.Binary("bin\"ary"),
          h.Object("Widget", 42),
          h.Graph(3, "graph", first, last),
          h.GraphGroup(first, last),
          h.FieldRef(h.Array({h.Str("field")})),
          Host::Self(),
          Host::Closure(),
          SampleMatrix(h)};
}

std::string Digits(std::size_t bytes) {
  std::string raw;
  // Bytes run from 1 to 255 and repeat, never 0; each byte becomes two hex digits, so Digits(300)
  // is 600 characters long.
  for (std::size_t i = 0; i < bytes; ++i) raw += static_cast<char>(1 + i % 255);
  std::string digits;
  boost::algorithm::hex(raw, std::back_inserter(digits));
  return digits;
}

}  // namespace

const std::vector<SampleCall>& SampleCalls() {
  // Built once, on first use. The lambdas build their cells afresh in whatever Host they are
  // given, so each run gets its own cells.
  static const std::vector<SampleCall> calls = {
      {"fmt of nested tables", "fmt",
       [](Host& h) -> Cells {
         return {h.Str("{} | {:>60} | {}"), Nested(h), h.Table({{h.Str("name"), h.Boxed("b")}}),
                 h.Array({})};
       },
       true},
      {"fmt of a matrix", "fmt",
       [](Host& h) -> Cells { return {h.Str("[{}]"), SampleMatrix(h)}; }, true},
      {"fmt of eleven rendered values", "fmt",
       [](Host& h) -> Cells {
         Cells cells = {h.Str("{}{}{}{}{}{}{}{}{}{}{}")};
         for (const ValueCell& cell : Rendered(h)) cells.push_back(cell);
         return cells;
       },
       true},
      {"fmt of long strings", "fmt",
       [](Host& h) -> Cells {
         // The field widths and precision are set against texts both longer and shorter than them:
         // 9000 against 5000 bytes, and 100 against 3000.
         return {h.Str("{:>9000}|{}|{:.100}"), h.Str(MixedText(5000)),
                 h.Array({h.Str(MixedText(5000)), h.Boxed(MixedText(700))}),
                 h.Boxed(MixedText(3000))};
       },
       true},
      {"fmt of GB18030 fields", "fmt",  // fills of two bytes in every kind of field, debug
       [](Host& h) -> Cells {
         return {h.Str("\x90{{}|{:\xd6\xd0>6}|{:\xa9\xa4^9.2f}|{:T\xa9\xa4>22}|{:?}|{:\xb0}<40}"),
                 h.Int(1), h.Int64(-42), h.Double(2.5), h.Double(44197.5), h.Str("\xd6\xd0\t\x80"),
                 Nested(h)};
       },
       true},
      {"fmt with a format error", "fmt",
       [](Host& h) -> Cells { return {h.Str("{} {:d} {"), Nested(h), h.Nil()}; }, true},
      {"fmt of dates and reals", "fmt",
       [](Host& h) -> Cells {
         return {h.Str("{:T} {:.3f} {:T>25} {:e}"), h.Double(44197.5), h.Double(3.14159),
                 h.Double(45000.123), h.Double(-1e300)};
       },
       false},
      {"print", "print",
       [](Host& h) -> Cells {
         // -9000000000 is outside 32 bits, so it takes an Int64 cell.
         return {h.Str("{}|{}|{}|{:x}"), Nested(h), h.Int64(-9000000000), h.Str("s"), h.Int(255)};
       },
       true},
      {"println with a format error", "println",
       [](Host& h) -> Cells { return {h.Str("{name} {}"), Nested(h)}; }, true},
      {"vprint", "vprint",
       [](Host& h) -> Cells {
         return {Nested(h), h.Str("{}"), h.Double(1.5), SampleMatrix(h), h.Int(-3)};
       },
       true},
      {"vprintln", "vprintln",
       [](Host& h) -> Cells { return Rendered(h); }, true},
      {"hex", "hex", [](Host& h) -> Cells { return {h.Str(MixedText(300))}; }, false},
      {"unhex", "unhex", [](Host& h) -> Cells { return {h.Str(Digits(300))}; }, false},
      {"unhex of a bad digit", "unhex",
       [](Host& h) -> Cells { return {h.Str(Digits(40) + "G1")}; }, false},
  };
  return calls;
}

const hostsim::Module& LoadedModule() {
  // Loaded once, on first use, and shared by every Invoke.
  static const hostsim::Module module(hostsim::Module::DefaultPath());
  return module;
}

bool Outcome::operator==(const Outcome& other) const {
  // The size comparison comes first so the loop below never indexes past the end of other.output.
  if (ending != other.ending || code != other.code || thrownInt != other.thrownInt ||
      storedKind != other.storedKind || stored != other.stored ||
      output.size() != other.output.size()) {
    return false;
  }
  // Output events match on their text and flush flag alone.
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i].text != other.output[i].text || output[i].flush != other.output[i].flush) {
      return false;
    }
  }
  return true;
}

std::string Describe(const Outcome& outcome) {
  // Indexed by the value of Ending, so this order must follow that enumeration's order.
  static const char* const names[] = {"returned", "host out of memory", "heap exhausted",
                                      "hex decode error", "other exception",
                                      "length error"};
  std::ostringstream text;
  // Only the first 200 bytes of the stored text are shown; substr takes fewer when the text is
  // shorter.
  text << names[static_cast<int>(outcome.ending)] << " code=" << outcome.code
       << " thrown=" << outcome.thrownInt << " storedKind=" << static_cast<int>(outcome.storedKind)
       << " stored=" << outcome.stored.size() << " bytes, " << outcome.output.size()
       << " output events: " << outcome.stored.substr(0, 200);
  return text.str();
}

Outcome Invoke(const char* function, std::vector<ValueCell>& arguments,
               const std::function<void()>& arm, const std::function<void()>& disarm) {
  const ScriptFunction call = LoadedModule().Find(function);
  // An unknown function name is an error in the test itself, reported with the name rather than as
  // an Outcome.
  if (call == nullptr) throw std::invalid_argument(function);
  Outcome outcome;
  // A fresh store for the result, so every run asks the same of the heap.
  Host host;
  // Starts as nil, so a call that sets nothing or throws records the nil kind.
  ValueCell result = Host::Nil();
  // The capture's own list must not be what runs out of memory: room for the write and
  // the flush is made before the call.
  hostsim::OutputCapture capture;
  capture.Record("", 0);
  capture.Record(nullptr, 0);
  capture.Record(nullptr, 0);
  capture.Clear();
  // Arming comes after the host, the result and the capture are made, so whatever arm sets up
  // meets only the call and what it runs.
  if (arm) arm();
  try {
    outcome.code = call(&host, arguments.data(), static_cast<std::int32_t>(arguments.size()),
                        &result);
    outcome.ending = Ending::Returned;
  } catch (int code) {
    outcome.ending = Ending::HostOutOfMemory;
    outcome.thrownInt = code;
  } catch (const std::bad_alloc&) {
    outcome.ending = Ending::HeapExhausted;
  } catch (const boost::algorithm::hex_decode_error&) {
    outcome.ending = Ending::HexDecodeError;
  } catch (const std::length_error&) {
    outcome.ending = Ending::LengthError;
  } catch (...) {
    outcome.ending = Ending::Other;
  }
  // disarm runs before the result and output are read, so those reads happen outside whatever arm
  // set up.
  if (disarm) disarm();
  // The kind is recorded whatever the ending; the text is kept only for string results.
  outcome.storedKind = KindOf(result);
  if (outcome.storedKind == ValueKind::String) outcome.stored = Host::Text(result);
  outcome.output = capture.Events();
  return outcome;
}

}  // namespace vyx::reliability
