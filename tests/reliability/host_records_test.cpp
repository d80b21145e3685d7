// Host records as a hostile or careless host may hand them over: dimensions past 32
// bits, and services that rely on being given the host's own cells.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/records.h"
#include "tests/reliability/sample_calls.h"

namespace vyx::reliability {
namespace {

using hostsim::Host;

// Only the header cells exist: a body would be read from past the cell array.
TEST(MatrixDimensions, AProductOutsideOneTo2To31Minus1WritesNoBody) {
  struct Case {
    std::int32_t header, second;
    const char* why;
  };
  const Case cases[] = {
      {65536, 65536, "2^32: zero in 32 bits"},
      {65536, 32768, "2^31: one past the largest count"},
      {46341, 46341, "2^31 + 4281: negative in 32 bits"},
      {3, -1, "below 1"},
      {3, INT32_MIN, "the most negative dimension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Host host;
    const std::vector<ValueCell> header(static_cast<std::size_t>(c.header), Host::Int(1));
    std::vector<ValueCell> arguments = {host.Str("{}"), host.Matrix(c.header, c.second, header)};
    const Outcome outcome = Invoke("fmt", arguments);
    ASSERT_EQ(outcome.ending, Ending::Returned) << Describe(outcome);
    std::string expected = "CreateMatrix(" + std::to_string(c.header) + "," +
                           std::to_string(c.second) + ",array(1";
    for (std::int32_t i = 1; i < c.header; ++i) expected += ",1";
    EXPECT_EQ(outcome.stored, expected + "))");
  }
}

// The length services are handed the cells inside the host's table records, never
// copies of them.
TEST(HostServices, ReceiveTheCellsInsideTheHostsRecords) {
  Host host;
  const ValueCell keyed = host.Table({{host.Str("key"), host.Str("value")},
                                      {host.Int(5), host.Wide(u"wide")},
                                      {host.Boxed("boxed"), host.Array({host.Str("inner")})}});
  std::set<const void*> cells;  // every key and value cell of both tables' entries
  const auto collect = [&](const ValueCell& table) {
    using namespace records;
    const unsigned char* record = PointerOf(table);
    const auto* hashed = ReadAt<const unsigned char*>(record, kTableHashedEntries);
    for (std::int32_t i = 0; i < ReadAt<std::int32_t>(record, kTableHashedCount); ++i) {
      cells.insert(hashed + i * kHashedEntryStride);
      cells.insert(hashed + i * kHashedEntryStride + kEntryValue);
    }
    const auto* list = ReadAt<const unsigned char* const*>(record, kTableStringEntries);
    for (std::int32_t i = 0; i < ReadAt<std::int32_t>(record, kTableStringCount); ++i) {
      cells.insert(list[i]);
      cells.insert(list[i] + kEntryValue);
    }
  };
  collect(keyed);
  std::vector<ValueCell> arguments = {host.Str("{}"), keyed};
  Outcome outcome;
  std::vector<const void*> received;
  {
    hostsim::CellLog log;
    outcome = Invoke("fmt", arguments);
    received = log.Cells();
  }
  ASSERT_EQ(outcome.stored, "array(5:L\"wide\",\"key\":\"value\",\"boxed\":(\"inner\"))");
  // Two keys and a value of the string list, the wide value, the array's string.
  EXPECT_EQ(received.size(), 5u);
  for (const void* cell : received) {
    if (cells.count(cell) == 0) {
      // The inner array's element comes from VYX_HashGetInt, the host's own too.
      EXPECT_EQ(KindOf(*static_cast<const ValueCell*>(cell)), ValueKind::String);
      EXPECT_EQ(Host::Text(*static_cast<const ValueCell*>(cell)), "inner");
    }
  }
  std::size_t inRecords = 0;
  for (const void* cell : received) inRecords += cells.count(cell);
  EXPECT_EQ(inRecords, 4u);
}

}  // namespace
}  // namespace vyx::reliability
