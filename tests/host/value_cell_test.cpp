// Cell readers at odd offsets.
#include "host/value_cell.h"

#include <gtest/gtest.h>

#include "hostsim/host.h"
#include "tests/format/format_cells_string.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

TEST(ValueCellReaders, ReadPackedFieldsAtTheirOffsets) {
  // Two cells back to back: cell 1 starts at byte 18, its payload at byte 19.
  unsigned char bytes[36] = {};
  bytes[18] = 11;  // Binary
  const unsigned char* data = reinterpret_cast<const unsigned char*>(0x1122334455667788);
  std::memcpy(bytes + 19, &data, 8);
  const std::int32_t length = -5;
  std::memcpy(bytes + 27, &length, 4);
  const auto* cells = reinterpret_cast<const ValueCell*>(bytes);
  const ValueCell& second = cells[1];
  EXPECT_EQ(KindOf(second), ValueKind::Binary);
  EXPECT_EQ(PointerOf(second), data);
  EXPECT_EQ(BinaryLengthOf(second), -5);  // signed, right after the pointer

  const ValueCell ref = hostsim::Host::FieldRefTo(cells);
  EXPECT_EQ(FieldRefOf(ref), cells);
  EXPECT_EQ(ref.bytes[9], reinterpret_cast<std::uintptr_t>(cells) & 0xFF);
}

TEST(ValueCellReaders, ScalarsRoundTripThroughBuilders) {
  EXPECT_EQ(IntOf(hostsim::Host::Int(-2147483647 - 1)), -2147483647 - 1);
  EXPECT_EQ(Int64Of(hostsim::Host::Int64(-(1LL << 62) - 3)), -(1LL << 62) - 3);
  EXPECT_EQ(DoubleOf(hostsim::Host::Double(-0.1)), -0.1);
  const ValueCell cell = hostsim::Host::Int(0x01020304);
  EXPECT_EQ(cell.bytes[1], 0x04);  // little-endian from byte 1
  EXPECT_EQ(cell.bytes[4], 0x01);
}

// A kind byte of 0x80 and up names no kind, even when its low bits would, and whatever
// the payload: the notation and the format driver both treat it as kind 3.
TEST(ValueCellReaders, HighKindBytesNameNoKind) {
  hostsim::Host h;
  const ValueCell kindThree = hostsim::Host::Raw(3);
  std::string unknownField;
  FormatCells("{}", &kindThree, 1, unknownField);
  const ValueCell payloads[] = {hostsim::Host::Int(7), hostsim::Host::Double(0.5), h.Str("s"),
                                h.Array({hostsim::Host::Int(1)}), hostsim::Host::Int64(9)};
  for (const ValueCell& payload : payloads) {
    for (int high : {0x80, 0xC0, 0xFF}) {
      ValueCell cell = payload;
      cell.bytes[0] = static_cast<unsigned char>(cell.bytes[0] | high);
      SCOPED_TRACE(static_cast<int>(cell.bytes[0]));
      EXPECT_EQ(testing::Render(cell), R"("N/A")");
      std::string field;
      FormatCells("{}", &cell, 1, field);
      EXPECT_EQ(field, unknownField);
    }
  }
}

}  // namespace
}  // namespace vyx
