// TextBuffer growth, hand-over and failure.
#include "render/text_buffer.h"

#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "render/quote.h"
#include "tests/test_support.h"

namespace vyx {
namespace {

using testing::LiveBlocks;

class TextBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsim::ResetAllocatorLog();
    before_ = LiveBlocks();
  }
  void TearDown() override { EXPECT_EQ(LiveBlocks(), before_); }
  std::uint64_t before_ = 0;
};

TEST_F(TextBufferTest, GrowsFrom256ByDoubling) {
  struct Case {
    std::vector<std::uint64_t> writes;
    std::vector<std::uint64_t> sizes;  // what the host allocator is asked for
  };
  const Case cases[] = {
      {{0}, {}},                  // nothing written, nothing allocated
      {{3}, {256}},
      {{300}, {512}},
      {{250, 10}, {256, 512}},    // 260 no longer fits 256
      {{256}, {256}},             // exactly full
      {{1000, 1, 2000}, {1024, 4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.writes));
    hostsim::ResetAllocatorLog();
    TextBuffer buffer;
    std::uint64_t total = 0;
    for (std::uint64_t n : c.writes) {
      const std::string bytes(n, 'x');
      buffer.Append(bytes.data(), n);
      total += n;
    }
    EXPECT_EQ(buffer.length(), total);
    EXPECT_EQ(hostsim::RequestedSizes(), c.sizes);
  }
}

TEST_F(TextBufferTest, TakeBlockTerminatesAndHandsOver) {
  TextBuffer empty;
  HostBlock block = empty.TakeBlock();
  EXPECT_EQ(hostsim::RequestedSizes(), std::vector<std::uint64_t>{256});
  EXPECT_EQ(block.get()[0], '\0');

  TextBuffer buffer;
  buffer.Append("abc");
  buffer.PutChar(',');
  buffer.StepBack();
  buffer.PutChar(')');  // overwrites the comma
  EXPECT_EQ(buffer.length(), 4u);
  HostBlock text = buffer.TakeBlock();
  EXPECT_STREQ(text.get(), "abc)");
  EXPECT_EQ(buffer.length(), 0u);
  EXPECT_EQ(buffer.data(), nullptr);
  const auto frees = hostsim::Allocator().frees;
  buffer.Release();  // owns nothing any more
  EXPECT_EQ(hostsim::Allocator().frees, frees);
}

TEST_F(TextBufferTest, ContentsSurviveGrowth) {
  TextBuffer buffer;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = std::to_string(i) + ';';
    buffer.Append(piece);
    expected += piece;
  }
  EXPECT_EQ(buffer.view(), expected);
}

TEST_F(TextBufferTest, FailedAllocationThrows255AndLeaksNothing) {
  for (int failAt : {0, 1, 2}) {
    SCOPED_TRACE(failAt);
    hostsim::FailAllocation(failAt);
    TextBuffer buffer;
    try {
      for (int i = 0; i < 10; ++i) buffer.Append(std::string(200, 'x'));
      ADD_FAILURE() << "no throw";
    } catch (int code) {
      EXPECT_EQ(code, kHostOutOfMemory);
    }
    hostsim::FailAllocation(-1);
  }
  EXPECT_EQ(hostsim::Allocator().badFrees, 0u);
}

// Writing in place: a claim gives at least the room asked for, a commit inside it keeps
// what was written; a commit outside the room, after another change of the buffer or a
// second time is refused before the length moves.
TEST_F(TextBufferTest, ClaimAndCommit) {
  TextBuffer buffer;
  buffer.Append("ab");
  TextBuffer::Room room = buffer.Claim(300);
  ASSERT_GE(room.limit - room.begin, 300);
  std::memcpy(room.begin, "cde", 3);
  buffer.Commit(room.begin + 3);
  EXPECT_EQ(buffer.view(), "abcde");

  room = buffer.Claim(0);
  EXPECT_EQ(room.begin, buffer.data() + 5);
  buffer.Commit(room.begin);  // nothing written
  EXPECT_EQ(buffer.view(), "abcde");

  const auto refused = [&](auto misuse) {
    const std::uint64_t length = buffer.length();
    EXPECT_THROW(misuse(), std::logic_error);
    EXPECT_EQ(buffer.length(), length);
  };
  room = buffer.Claim(4);
  refused([&] { buffer.Commit(room.limit + 1); });
  refused([&] { buffer.Commit(room.begin - 1); });
  buffer.PutChar('f');
  refused([&] { buffer.Commit(room.begin + 1); });  // the text moved on since the claim
  room = buffer.Claim(4);
  buffer.Commit(room.begin);
  refused([&] { buffer.Commit(room.begin); });  // the claim is spent
  room = buffer.Claim(1000);  // grows: the old block is gone
  TextBuffer::Room stale = room;
  buffer.Append(std::string(2000, 'x'));
  refused([&] { buffer.Commit(stale.begin); });
  TextBuffer empty;
  refused([&] { empty.StepBack(); });
}

// Sizes near 2^64 are refused as too long, not wrapped into a small room.
TEST_F(TextBufferTest, RefusesWhatPassesTheLengthLimit) {
  TextBuffer buffer;
  buffer.Append("abc");
  for (const std::uint64_t n : {~std::uint64_t{0}, ~std::uint64_t{0} - 2, std::uint64_t{1} << 63,
                                std::uint64_t{kMaxTextLength}}) {
    SCOPED_TRACE(n);
    EXPECT_THROW(buffer.Claim(n), std::length_error);
    EXPECT_THROW(buffer.Reserve(n), std::length_error);
  }
  EXPECT_EQ(buffer.view(), "abc");
  EXPECT_EQ(buffer.capacity(), 256u);
}

// A literal fits when its text fits, whatever its worst case: 22 bytes short of the limit,
// "abc" quoted takes 5. The block of 2^31 bytes is claimed, never touched, so it costs no
// memory.
TEST_F(TextBufferTest, QuotedTextFitsUpToTheLimit) {
  TextBuffer buffer;
  const std::uint64_t filled = kMaxTextLength - 22;
  buffer.Commit(buffer.Claim(filled).begin + filled);
  AppendQuotedBytes(buffer, "abc", 3);
  EXPECT_EQ(buffer.length(), filled + 5);
  EXPECT_EQ(std::string_view(buffer.data() + filled, 5), "\"abc\"");
  AppendQuotedBytes(buffer, "0123456789abcde", 15);  // 17 bytes: up to the limit
  EXPECT_EQ(buffer.length(), std::uint64_t{kMaxTextLength});
  EXPECT_THROW(AppendQuotedBytes(buffer, "x", 1), std::length_error);
  EXPECT_EQ(buffer.length(), std::uint64_t{kMaxTextLength});
}

}  // namespace
}  // namespace vyx
