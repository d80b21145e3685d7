// Faults the sweeps and fuzzers found, kept from coming back.
#include <gtest/gtest.h>

#include "host/host_services.h"
#include "hostsim/control.h"
#include "tests/reliability/heap_control.h"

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

}  // namespace
}  // namespace vyx::reliability
