// Cell readers at odd offsets.
#include "host/value_cell.h"

#include <gtest/gtest.h>

#include "hostsim/host.h"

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
  const ValueCell& second = *NextCell(cells);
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

TEST(ValueCellReaders, HighKindBytesReadNegative) {
  for (int byte : {0x80, 0xFF}) {
    const ValueCell cell = hostsim::Host::Raw(static_cast<std::int8_t>(byte));
    EXPECT_LT(static_cast<int>(KindOf(cell)), 0) << byte;
  }
}

}  // namespace
}  // namespace vyx
