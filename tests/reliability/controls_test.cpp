// The stand-in host's and the heap's controls as the format fuzzer reads them: it tells
// each ending of a call by its cause, so a count that misses or overcounts would turn
// into false findings or hide real ones.
#include <gtest/gtest.h>

#include <new>

#include "host/host_services.h"
#include "hostsim/control.h"
#include "tests/reliability/heap_control.h"

namespace vyx::reliability {
namespace {

TEST(Controls, InjectedHostFailuresAreCountedApartFromRefusedSizes) {
  const hostsim::AllocatorStats before = hostsim::Allocator();
  hostsim::FailAllocation(1);
  void* first = VYX_ReallocNoLeak(nullptr, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(VYX_ReallocNoLeak(first, 16), nullptr);  // the failed grow frees the block
  EXPECT_NE(first = VYX_ReallocNoLeak(nullptr, 8), nullptr);  // fires once only
  hostsim::LimitBlockSize(64);
  EXPECT_EQ(VYX_ReallocNoLeak(nullptr, 65), nullptr);
  hostsim::LimitBlockSize(~std::uint64_t{0});
  VYX_Free(first);

  const hostsim::AllocatorStats after = hostsim::Allocator();
  EXPECT_EQ(after.injected - before.injected, 1u);
  EXPECT_EQ(after.refused - before.refused, 1u);
  EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(Controls, CountOnlyCaptureCountsOutputWithoutAllocating) {
  StartCounting();
  {
    hostsim::OutputCapture output{hostsim::OutputCapture::CountOnly{}};
    constexpr char kText[] = "a text longer than any small-string buffer holds";
    VyxCgiWrite(kText, sizeof kText - 1);
    VyxCgiWrite("", 0);
    VyxCgiWrite(nullptr, 0);
    EXPECT_EQ(output.Writes(), 2);
    EXPECT_EQ(output.Flushes(), 1);
    EXPECT_EQ(output.Bytes(), sizeof kText - 1);
    EXPECT_TRUE(output.Events().empty());
  }
  EXPECT_EQ(StopCounting(), 0u);

  hostsim::OutputCapture kept;
  VyxCgiWrite("ab", 2);
  VyxCgiWrite(nullptr, 0);
  EXPECT_EQ(kept.Writes(), 1);
  EXPECT_EQ(kept.Flushes(), 1);
  EXPECT_EQ(kept.Text(), "ab");
}

TEST(Controls, HeapCapCountsWhatItRefuses) {
  const std::uint64_t before = HeapCapRefusals();
  bool refused = false;
  {
    HeapCap cap(LiveHeapBytes() + 1024);
    try {
      ::operator delete(::operator new(4096));  // a call, which no compiler elides
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    ::operator delete(::operator new(16));
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(HeapCapRefusals() - before, 1u);
}

}  // namespace
}  // namespace vyx::reliability
