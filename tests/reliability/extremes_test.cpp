// Extreme inputs: deep nesting, cycles, a 100 MB string, widths and precisions near
// the largest int.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "render/text_buffer.h"
#include "tests/reliability/heap_control.h"
#include "tests/reliability/sample_calls.h"

namespace vyx::reliability {
namespace {

using hostsim::Host;

TEST(ExtremeNesting, TableHundredThousandDeepStopsAtLevelThousandAndOne) {
  Host host;
  ValueCell deep = host.Array({host.Int(7)});
  for (int level = 1; level < 100000; ++level) deep = host.Array({deep});
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
  // The outer table carries the keyword; the 1000 rendered levels are all tables.
  const std::string expected =
      "array(" + std::string(999, '(') + "<...>" + std::string(1000, ')');

  std::vector<ValueCell> fmtArguments = {host.Str("{}"), deep};
  const Outcome formatted = Invoke("fmt", fmtArguments);
  EXPECT_EQ(formatted.ending, Ending::Returned) << Describe(formatted);
  EXPECT_EQ(formatted.stored, expected);

  std::vector<ValueCell> printArguments = {deep, deep};
  const Outcome printed = Invoke("vprintln", printArguments);
  ASSERT_EQ(printed.output.size(), 2u) << Describe(printed);
  EXPECT_EQ(printed.output[0].text, expected + " " + expected + "\n");
  EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
}

// Runs `work` on a thread whose whole stack is `bytes`, as a host's thread pool may give.
void OnSmallStack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Tables holding tables, `levels` deep, the innermost holding 7: the text shows 1000
// levels, the value at level 1001 as "<...>".
ValueCell TableChain(Host& host, int levels) {
  ValueCell deep = host.Array({host.Int(7)});
  for (int level = 1; level < levels; ++level) deep = host.Array({deep});
  return deep;
}
std::string TableChainText(int levels) {
  const int shown = std::min(levels, 1000);
  return "array(" + std::string(shown - 1, '(') + (levels < 1000 ? "7" : "<...>") +
         std::string(shown, ')');
}

// Graphs whose first table holds the next graph; a graph and its tables are one level.
ValueCell GraphChain(Host& host, int levels) {
  ValueCell deep = host.Array({host.Int(7)});
  for (int level = levels - 1; level >= 0; --level) {
    deep = host.Graph(level % 10, "g", level == levels - 1 ? deep : host.Array({deep}),
                      host.Array({}));
  }
  return deep;
}
std::string GraphChainText(int levels) {
  std::string text;
  const int shown = std::min(levels, 1000);
  for (int level = 0; level < shown; ++level) {
    text += "encodeGraph(" + std::to_string(level % 10) + ",\"g\",array(";
  }
  text += levels < 1000 ? "7" : "<...>";
  for (int level = 0; level < shown; ++level) text += "),array())";
  return text;
}

// Every composite kind in turn: table, graph, graph group, matrix, field reference.
ValueCell MixedChain(Host& host, int levels) {
  ValueCell deep = host.Int(7);
  const ValueCell empty = host.Array({});
  for (int level = 0; level < levels; ++level) {
    switch (level % 5) {
      case 0: deep = host.Array({deep}); break;
      case 1: deep = host.Graph(1, "g", host.Array({deep}), empty); break;
      case 2: deep = host.GraphGroup(host.Array({deep}), empty); break;
      case 3: deep = host.Matrix(1, 1, {host.Int(0), deep}); break;
      default: deep = host.FieldRef(deep); break;
    }
  }
  return deep;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr std::size_t kSmallStack = 128 * 1024;

TEST(ExtremeNesting, DeepValuesRenderOnA128KilobyteStack) {
  struct Case {
    const char* name;
    ValueCell (*make)(Host&, int);
    int levels;
    std::string text;  // empty: checked by its parts
  };
  const Case cases[] = {
      {"tables 999 deep: the innermost value shows", TableChain, 999, TableChainText(999)},
      {"tables 1000 deep", TableChain, 1000, TableChainText(1000)},
      {"graphs and tables 1000 deep", GraphChain, 1000, GraphChainText(1000)},
      {"graphs and tables 100,000 deep", GraphChain, 100000, GraphChainText(100000)},
      {"tables 100,000 deep", TableChain, 100000, TableChainText(100000)},
      {"every composite kind, 100,000 deep", MixedChain, 100000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    std::vector<ValueCell> arguments = {host.Str("{}"), c.make(host, c.levels)};
    const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
    Outcome outcome;
    OnSmallStack(kSmallStack, [&] { outcome = Invoke("fmt", arguments); });
    ASSERT_EQ(outcome.ending, Ending::Returned) << Describe(outcome);
    if (!c.text.empty()) {
      EXPECT_EQ(outcome.stored, c.text);
    } else {
      EXPECT_EQ(Count(outcome.stored, "<...>"), 1u);
      EXPECT_EQ(Count(outcome.stored, "encodeGraphGroup("), 200u);
      EXPECT_EQ(Count(outcome.stored, "<ClassFieldRef:"), 200u);
    }
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
  }
}

TEST(ExtremeCycles, CyclesThroughEveryKindOnA128KilobyteStack) {
  Host host;
  // A table at the bottom of a 100,000-deep mixed chain holds the chain's top.
  const ValueCell bottom = host.Array({host.Int(1)});
  ValueCell top = bottom;
  for (int level = 0; level < 100000; ++level) {
    top = level % 2 == 0 ? host.Array({top}) : host.Graph(2, "c", host.Array({top}), bottom);
  }
  host.Put(bottom, host.Int(1), top);
  std::vector<ValueCell> arguments = {host.Str("{}"), top};
  Outcome outcome;
  OnSmallStack(kSmallStack, [&] { outcome = Invoke("fmt", arguments); });
  ASSERT_EQ(outcome.ending, Ending::Returned) << Describe(outcome);
  // Each graph's last table is the bottom one, which holds the top, open all along.
  EXPECT_GT(Count(outcome.stored, "array(1,<cycle>)"), 400u);
  EXPECT_GT(Count(outcome.stored, "<...>"), 0u);
}

struct CycleCase {
  const char* name;
  std::function<ValueCell(Host&)> make;
  const char* text;
};

TEST(ExtremeCycles, TableMetAgainWhileWrittenIsACycle) {
  const CycleCase cases[] = {
      {"holds itself",
       [](Host& h) {
         const ValueCell t = h.Array({h.Int(1)});
         h.Put(t, h.Int(1), t);
         return t;
       },
       "array(1,<cycle>)"},
      {"holds itself under a string key",
       [](Host& h) {
         const ValueCell t = h.Table({{h.Str("a"), h.Int(1)}});
         h.Put(t, h.Str("me"), t);
         return t;
       },
       "array(\"a\":1,\"me\":<cycle>)"},
      {"two tables hold each other",
       [](Host& h) {
         const ValueCell a = h.Array({h.Int(1)});
         const ValueCell b = h.Array({a});
         h.Put(a, h.Int(1), b);
         return a;
       },
       "array(1,(<cycle>))"},
      {"the same table twice side by side is no cycle",
       [](Host& h) {
         const ValueCell t = h.Array({h.Int(2)});
         return h.Array({t, t});
       },
       "array((2),(2))"},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    std::vector<ValueCell> arguments = {host.Str("{}"), c.make(host)};
    const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
    const Outcome outcome = Invoke("fmt", arguments);
    EXPECT_EQ(outcome.stored, c.text) << Describe(outcome);
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
  }
}

class ExtremeLength : public ::testing::Test {
 protected:
  static constexpr std::size_t kSize = std::size_t{100} << 20;
  static std::string Big() {
    std::string text(kSize, 'x');
    text[kSize / 2] = '"';  // one escape in the middle
    return text;
  }
};

// The process heap holds a few copies of the text at most, never more.
constexpr std::int64_t kCopies = 6;

TEST_F(ExtremeLength, HundredMegabyteStringFormatsWhole) {
  Host host;
  const std::string big = Big();
  std::vector<ValueCell> arguments = {host.Str("<{}>"), host.Str(big)};
  ResetPeak();
  const std::int64_t before = LiveHeapBytes();
  const Outcome outcome = Invoke("fmt", arguments);
  ASSERT_EQ(outcome.ending, Ending::Returned) << Describe(outcome);
  EXPECT_EQ(outcome.stored.size(), kSize + 2);
  EXPECT_TRUE(outcome.stored == "<" + big + ">");
  EXPECT_LE(PeakHeapBytes() - before, kCopies * static_cast<std::int64_t>(kSize));
}

TEST_F(ExtremeLength, HundredMegabyteStringInATableRendersInBoundedHostMemory) {
  Host host;
  const std::string big = Big();
  std::vector<ValueCell> arguments = {host.Array({host.Str(big)})};
  hostsim::ResetAllocatorLog();
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
  ResetPeak();
  const std::int64_t before = LiveHeapBytes();
  const Outcome outcome = Invoke("vprint", arguments);
  ASSERT_EQ(outcome.output.size(), 2u) << Describe(outcome);
  std::string expected = "array(\"" + big + "\")";
  expected.replace(7 + kSize / 2, 1, "\\\"");
  EXPECT_TRUE(outcome.output[0].text == expected);
  EXPECT_LE(PeakHeapBytes() - before, kCopies * static_cast<std::int64_t>(kSize));
  // Doubling from 256 bytes: the largest block is less than twice the notation.
  std::uint64_t largest = 0;
  for (std::uint64_t size : hostsim::RequestedSizes()) largest = std::max(largest, size);
  EXPECT_GE(largest, expected.size() + 1);
  EXPECT_LT(largest, 2 * (expected.size() + 1));
  EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
}

// A table holding the same table twice, k levels down: 2^k copies of the innermost.
ValueCell SharedTables(Host& host, int k) {
  ValueCell shared = host.Array({host.Int(12345)});
  for (int level = 0; level < k; ++level) shared = host.Array({shared, shared});
  return shared;
}

TEST(LengthLimit, SharedTablesBeyondTheLimitEndAtOnceWithALengthError) {
  struct Case {
    int k;
    const char* function;
  };
  // 2^28 copies of "(12345)" with their separators pass 2^31 - 1 bytes, and 2^40 by far.
  const Case cases[] = {{28, "fmt"}, {40, "vprintln"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    Host host;
    std::vector<ValueCell> arguments = {host.Str("{}"), SharedTables(host, c.k)};
    if (std::string(c.function) == "vprintln") arguments.erase(arguments.begin());
    const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
    hostsim::ResetAllocatorLog();
    const Outcome outcome = Invoke(c.function, arguments);
    EXPECT_EQ(outcome.ending, Ending::LengthError) << Describe(outcome);
    EXPECT_EQ(outcome.storedKind, ValueKind::Nil);
    EXPECT_TRUE(outcome.output.empty());
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
    // Stopped long before the limit: no block beyond 16 MiB was asked for.
    for (std::uint64_t size : hostsim::RequestedSizes()) EXPECT_LE(size, std::uint64_t{16} << 20);
  }
}

TEST(LengthLimit, SharedTablesWithinTheLimitAreWrittenInFull) {
  Host host;
  std::vector<ValueCell> arguments = {host.Str("{}"), SharedTables(host, 20)};
  const Outcome outcome = Invoke("fmt", arguments);
  ASSERT_EQ(outcome.ending, Ending::Returned) << Describe(outcome);
  EXPECT_EQ(Count(outcome.stored, "(12345)"), std::size_t{1} << 20);
  EXPECT_EQ(outcome.stored.size(), 10u * (1u << 20) - 3 + 5);  // 2L + 3 a level, "array"
}

// root = array(T4), T0 = (a 40,000-byte string, root), Tk = (T(k-1) sixteen times, root):
// every table leads back to root, and 16^4 copies of the string pass the limit.
ValueCell SharedOnACycle(Host& host) {
  const ValueCell root = host.Array({});
  ValueCell t = host.Array({host.Str(std::string(40000, 's')), root});
  for (int k = 1; k <= 4; ++k) {
    std::vector<ValueCell> elements(17, t);
    elements[16] = root;
    t = host.Array(elements);
  }
  host.Put(root, host.Int(0), t);
  return root;
}

// ("s" * 1000) shared 2^21 times beside a string that brings the text one byte past
// the limit.
ValueCell OneBytePastTheLimit(Host& host) {
  ValueCell shared = host.Array({host.Str(std::string(1000, 's'))});
  for (int level = 0; level < 21; ++level) shared = host.Array({shared, shared});
  const std::size_t sharedLength = (std::size_t{1} << 21) * 1007 - 3;
  return host.Array({shared, host.Str(std::string(kMaxTextLength + 1 - sharedLength - 10, 'p'))});
}

// 150,000 tables of one number, all of them shared 2^12 times: too many records to count
// at the first bound, which is taken again once the text has doubled.
ValueCell ManyRecordsShared(Host& host) {
  std::vector<ValueCell> rows;
  for (int i = 0; i < 150000; ++i) rows.push_back(host.Array({host.Int(i)}));
  ValueCell shared = host.Array(rows);
  for (int level = 0; level < 12; ++level) shared = host.Array({shared, shared});
  return shared;
}

TEST(LengthLimit, SharedValuesPastTheLimitEndEarlyWithALengthError) {
  struct Case {
    ValueCell (*make)(Host&);
    std::uint64_t largestBlock;  // no block beyond this was asked for
  };
  const Case cases[] = {{SharedOnACycle, std::uint64_t{16} << 20},
                        {OneBytePastTheLimit, std::uint64_t{16} << 20},
                        {ManyRecordsShared, std::uint64_t{64} << 20}};
  for (const Case& c : cases) {
    Host host;
    std::vector<ValueCell> arguments = {host.Str("{}"), c.make(host)};
    const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
    hostsim::ResetAllocatorLog();
    const Outcome outcome = Invoke("fmt", arguments);
    EXPECT_EQ(outcome.ending, Ending::LengthError) << Describe(outcome);
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
    for (std::uint64_t size : hostsim::RequestedSizes()) EXPECT_LE(size, c.largestBlock);
  }
}

// A host string of `length` bytes that costs no memory: a first page that holds the
// length where the host keeps it, then one page of 'x' mapped over and over, then zeros.
class HugeText {
 public:
  explicit HugeText(std::size_t length) {
    const std::size_t chunk = 1 << 16;
    size_ = (length / chunk + 2) * chunk;
    const int fd = memfd_create("huge_text", 0);
    if (fd < 0 || ftruncate(fd, chunk) != 0) return;
    base_ = static_cast<char*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    char* text = base_ + chunk;
    void* fill = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    std::memset(fill, 'x', chunk);
    munmap(fill, chunk);
    for (std::size_t at = 0; at + chunk <= length; at += chunk) {
      mmap(text + at, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    }
    close(fd);
    std::memset(text + length / chunk * chunk, 'x', length % chunk);
    text[length] = '\0';
    const auto stored = static_cast<std::int32_t>(length);
    std::memcpy(text - hostsim::kLengthHeader, &stored, sizeof stored);
  }
  ~HugeText() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  const char* data() const { return base_ == nullptr ? nullptr : base_ + (1 << 16); }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
};

TEST(LengthLimit, HexOfMoreThanHalfTheLimitThrowsALengthErrorBeforeAnyWork) {
  const std::size_t length = (kMaxTextLength + 1) / 2;  // 2^30 bytes: 2^31 digits
  const HugeText text(length);
  ASSERT_NE(text.data(), nullptr);
  Host host;
  ValueCell cell = Host::WithPointer(ValueKind::String, text.data());
  std::vector<ValueCell> arguments = {cell};
  const std::int64_t heapBefore = LiveHeapBytes();
  ResetPeak();
  const Outcome outcome = Invoke("hex", arguments);
  EXPECT_EQ(outcome.ending, Ending::LengthError) << Describe(outcome);
  EXPECT_EQ(outcome.storedKind, ValueKind::Nil);
  EXPECT_LT(PeakHeapBytes() - heapBefore, std::int64_t{1} << 20);
}

struct WidthCase {
  const char* format;
  std::function<std::vector<ValueCell>(Host&)> values;
  Ending ending;
  const char* text;  // what is stored when the call returns
};

// Widths and precisions near INT_MAX with a process heap of 64 MB: {fmt} either rejects
// the number or asks for the whole padded text, which the small heap refuses. Either
// way the call ends cleanly with nothing left behind.
TEST(ExtremeWidths, NearTheLargestIntGiveTextOrACleanError) {
  const WidthCase cases[] = {
      {"{:2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Int(1)}; },
       Ending::HeapExhausted, ""},
      {"{:2147483648}", [](Host& h) { return std::vector<ValueCell>{h.Int(1)}; },
       Ending::Returned, "*** fmt {:2147483648} error: number is too big ***"},
      {"{:>2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Nil()}; },
       Ending::HeapExhausted, ""},
      {"{:.2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Str("abc")}; },
       Ending::Returned, "abc"},
      {"{:.2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Array({h.Int(1)})}; },
       Ending::Returned, "array(1)"},
      {"{:.2147483647f}", [](Host& h) { return std::vector<ValueCell>{h.Double(1.5)}; },
       Ending::Returned, "*** fmt {:.2147483647f} error: number is too big ***"},
      {"{:.2147483647e}", [](Host& h) { return std::vector<ValueCell>{h.Double(1.5)}; },
       Ending::Returned, "*** fmt {:.2147483647e} error: number is too big ***"},
      {"{:T2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Double(44197.5)}; },
       Ending::HeapExhausted, ""},
      {"{:T.2147483647}", [](Host& h) { return std::vector<ValueCell>{h.Double(44197.5)}; },
       Ending::Returned, "2021-01-01 12:00:00"},
      {"{:{}}", [](Host& h) { return std::vector<ValueCell>{h.Int(1), h.Int(INT_MAX)}; },
       Ending::HeapExhausted, ""},
      {"{:{}}",
       [](Host& h) { return std::vector<ValueCell>{h.Int(1), h.Int64(std::int64_t{INT_MAX} + 1)}; },
       Ending::Returned, "*** fmt {:{}} error: number is too big ***"},
      {"{:.{}}", [](Host& h) { return std::vector<ValueCell>{h.Str("abc"), h.Int(INT_MAX)}; },
       Ending::Returned, "abc"},
      {"{:{}}", [](Host& h) { return std::vector<ValueCell>{h.Int(1), h.Int(INT_MIN)}; },
       Ending::Returned, "*** fmt {:{}} error: negative width ***"},
      // Ten GB18030 characters escaped: 2,147,483,638 bytes, which fit.
      {"{:{}?}x",
       [](Host& h) {
         std::string text;
         for (int i = 0; i < 10; ++i) text += "\xD6\xD0";
         return std::vector<ValueCell>{h.Str(text), h.Int(INT_MAX)};
       },
       Ending::HeapExhausted, ""},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.format);
    Host host;
    std::vector<ValueCell> arguments = {host.Str(c.format)};
    for (const ValueCell& value : c.values(host)) arguments.push_back(value);
    const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
    Outcome outcome;
    {
      HeapCap cap(std::int64_t{64} << 20);
      outcome = Invoke("fmt", arguments);
    }
    EXPECT_EQ(outcome.ending, c.ending) << Describe(outcome);
    EXPECT_EQ(outcome.stored, c.text);
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
  }
}

}  // namespace
}  // namespace vyx::reliability
