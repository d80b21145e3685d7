// Faults the sweeps and fuzzers found, kept from coming back.
#include <gtest/gtest.h>

#include "host/host_services.h"
#include "hostsim/control.h"
#include "tests/reliability/heap_control.h"
#include "tests/reliability/sample_calls.h"

namespace vyx::reliability {
namespace {

// The stand-in allocator once kept its books on the process heap: a failed operator new
// inside VYX_ReallocNoLeak threw out of the C service after the block was made,
// stranding it and the block the module still held.
TEST(HostAllocatorBooks, ProcessHeapFailureNeverReachesTheService) {
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
  for (std::int64_t failAt = 0; failAt < 4; ++failAt) {
    SCOPED_TRACE(failAt);
    void* block = nullptr;
    StartCounting();
    FailHeapAllocation(failAt);
    EXPECT_NO_THROW({
      block = VYX_ReallocNoLeak(nullptr, 64);
      block = VYX_ReallocNoLeak(block, 4096);
    });
    EXPECT_EQ(StopCounting(), 0u);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore + 1);
    VYX_Free(block);
    EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
    EXPECT_EQ(hostsim::Allocator().badFrees, 0u);
  }
}

// Found by fuzz_format_cells: days beyond about 2e300 overflow the millisecond count to
// infinity, and its remainder (NaN) was converted to an integer. Beyond 2^63 ms the
// time of day comes from the value's fraction, as for any other date out of range.
TEST(DatesBeyondTheMillisecondRange, ShowTheClampedDateAndTheirOwnTime) {
  struct Case {
    double days;
    const char* text;
  };
  const Case cases[] = {
      {1e305, "9999-12-31"},
      {-1e305, "0000-00-00"},
      {1.7976931348623157e308, "9999-12-31"},
      {1e16, "9999-12-31"},
      {200000000000.5, "9999-12-31 12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    hostsim::Host host;
    std::vector<ValueCell> arguments = {host.Str("{:T}"), host.Double(c.days)};
    const Outcome outcome = Invoke("fmt", arguments);
    EXPECT_EQ(outcome.stored, c.text) << Describe(outcome);
  }
}

}  // namespace
}  // namespace vyx::reliability
