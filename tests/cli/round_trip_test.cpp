// Any value the module writes reads back into a value the module writes the same way.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/notation_reader.h"
#include "hostsim/module.h"

namespace {

using vyx::ValueCell;
using vyx::hostsim::Host;
using vyx::hostsim::Module;

// The function-local static loads the module once, on the first call, and that one instance serves
// every seed.
const Module& TheModule() {
  static const Module module(Module::DefaultPath());
  return module;
}

// Formats the value alone with the pattern "{}" through the module's fmt and returns the result as
// text; both sides of the comparison go through here, so they are compared in the same form.
std::string Written(Host& host, const ValueCell& value) {
  return Host::Text(TheModule().Call(host, "fmt", {host.Str("{}"), value}).result);
}

// Random value trees over every kind the stand-in host builds, with the bytes that make
// quoting hard: escapes, control bytes, GB18030 pairs, lone lead bytes, 0x5C seconds.
class TreeMaker {
 public:
  TreeMaker(std::uint64_t seed, Host& host) : random_(seed), host_(host) {}
  // Set by Real and never cleared, so it is true if a real went anywhere into the tree, however
  // deep.
  bool madeReals = false;

  ValueCell Root() {
    std::vector<ValueCell> values(Pick(1, 4));
    for (auto& v : values) v = Value(0);
    return host_.Array(values);
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string Bytes(int maxLength, bool zeros = true) {
    // sizeof counts the null that ends the literal, so Pick(0, sizeof kSpecial - 2) stops at the
    // last listed byte; the leading \0 is a listed byte of its own.
    static const char kSpecial[] = "\0\a\b\t\n\v\f\r\"'\\\x1b\x7f\xff\x80";
    std::string bytes;
    // The length is drawn first and bytes are added until it is reached; case 2 adds two, so the
    // result can pass it by one: with n of 4 and three bytes made, a case 2 gives five.
    for (int n = Pick(0, maxLength); static_cast<int>(bytes.size()) < n;) {
      switch (Pick(0, 5)) {
        case 0: bytes += kSpecial[Pick(0, sizeof kSpecial - 2)]; break;
        case 1: bytes += static_cast<char>(Pick(0x81, 0xFE)); break;  // lead, alone or not
        case 2: bytes += static_cast<char>(Pick(0x81, 0xFE)), bytes += '\\'; break;
        case 3: bytes += static_cast<char>(Pick(0, 255)); break;
        default: bytes += static_cast<char>(Pick(0x20, 0x7E)); break;
      }
    }
    // Only the graph name asks for no zero bytes; removing them can leave the string shorter than
    // drawn.
    if (!zeros) bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    return bytes;
  }

  std::u16string Units() {
    std::u16string units;
    for (int n = Pick(0, 6); n > 0; --n) {
      // Single units stay at or below 0xD7FF, under the surrogate range, so surrogates come only
      // as a high unit followed by a low one.
      const int c = Pick(0, 3) == 0 ? Pick(0, 0x7F) : Pick(0x80, 0xD7FF);
      if (Pick(0, 4) == 0) {  // a pair for a character beyond the first plane
        units += static_cast<char16_t>(Pick(0xD800, 0xDBFF));
        units += static_cast<char16_t>(Pick(0xDC00, 0xDFFF));
      } else {
        units += static_cast<char16_t>(c);
      }
    }
    return units;
  }

  double Real() {
    madeReals = true;
    switch (Pick(0, 4)) {
      case 0: {
        const double special[] = {0.0, -0.0, 1.0, -1.0, 1e-8, -1e-8, 0.5, 1e16, 1e300,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min()};
        return special[Pick(0, sizeof special / sizeof special[0] - 1)];
      }
      case 1: return std::uniform_real_distribution<double>(-1, 1)(random_);  // the fixed band
      // Multiples of one eighth from -12500 to 12500, which binary holds exactly: a pick of 3
      // gives 0.375.
      case 2: return Pick(-100000, 100000) / 8.0;
      default: {
        // Any 64-bit pattern read as a double, so NaNs with payloads, subnormals and infinities
        // can all come; memcpy copies the bits without aliasing.
        const std::uint64_t bits = random_();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
    }
  }

  ValueCell Table(int depth) {
    std::vector<std::pair<ValueCell, ValueCell>> entries;
    // One table in three is a list keyed 0 to n-1; the rest mix small integers and short byte
    // strings, so a key can repeat, as when Pick(-3, 6) gives 2 twice.
    const bool list = Pick(0, 2) == 0;
    for (int i = 0, n = Pick(0, 4); i < n; ++i) {
      const ValueCell key = list ? Host::Int(i)
                            : Pick(0, 1) == 0 ? Host::Int(Pick(-3, 6))
                                              : host_.Str(Bytes(4));
      entries.emplace_back(key, Value(depth + 1));
    }
    return host_.Table(entries);
  }

  ValueCell Value(int depth) {
    const int leaves = 14, all = 21;
    // Cases 0 to 13 make no child value, and from depth 4 only they are drawn, which bounds the
    // nesting; cases 14 to 16 give tables three draws of the 21.
    switch (Pick(0, depth >= 4 ? leaves - 1 : all - 1)) {
      case 0: return Host::Int(static_cast<std::int32_t>(random_()));
      case 1: return Host::Int64(static_cast<std::int64_t>(random_()));
      case 2: return Host::Double(Real());
      case 3: return host_.Str(Bytes(12));
      case 4: return host_.Boxed(Bytes(6));
      case 5: return host_.Wide(Units());
      case 6: return host_.Binary(Bytes(12));
      case 7: return Host::Nil();
      case 8: return Host::Self();
      case 9: return Host::Closure();
      case 10: return Host::FuncPtr();
      case 11: return Host::Raw(3);  // a kind the module does not know
      case 12: {
        std::string name;
        for (int n = Pick(0, 8); n > 0; --n) name += "AZaz09_:.#"[Pick(0, 9)];
        // One object in six carries a null pointer instead of a name and an address.
        return Pick(0, 5) == 0 ? Host::WithPointer(vyx::ValueKind::Object, nullptr)
                               : host_.Object(name.c_str(), static_cast<std::uintptr_t>(random_()));
      }
      case 13: return Host::FieldRefTo(nullptr);
      case 14: case 15: case 16: return Table(depth);
      case 17: return host_.FieldRef(Value(depth + 1));
      case 18:
        return host_.Graph(static_cast<std::int32_t>(random_()), Bytes(35, false),
                           Table(depth + 1), Table(depth + 1));
      case 19: return host_.GraphGroup(Table(depth + 1), Table(depth + 1));
      default: {
        const int header = Pick(0, 3), second = Pick(0, 3);
        // A header of 2 and a second of 1 give 2*(1+1) = 4 cells; a header of 0 gives none.
        std::vector<ValueCell> cells(static_cast<std::size_t>(header * (1 + second)));
        for (auto& cell : cells) cell = Value(depth + 1);
        return host_.Matrix(header, second, cells);
      }
    }
  }

  std::mt19937_64 random_;
  Host& host_;
};

TEST(NotationRoundTrip, ModuleTextReadBackIsWrittenAlike) {
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    SCOPED_TRACE(seed);
    Host host;
    TreeMaker maker(seed, host);
    const std::string first = Written(host, maker.Root());
    std::string second;
    try {
      second = Written(host, vyx::cli::ReadValue(first, host));
    } catch (const vyx::cli::SyntaxError& e) {
      // A reader failure is recorded with its offset and the text it met, and the next seed still
      // runs.
      ADD_FAILURE() << e.what() << " at " << e.offset() << " in " << first;
      continue;
    }
    if (!maker.madeReals) {
      EXPECT_EQ(second, first);
      continue;
    }
    // Sixteen digits may not name one real exactly; the text settles after one round.
    EXPECT_EQ(Written(host, vyx::cli::ReadValue(second, host)), second) << first;
  }
}

}  // namespace
