// Every host allocation and every process-heap allocation of the sample calls, failed
// one at a time.
#include <gtest/gtest.h>

#include "tests/reliability/heap_control.h"
#include "tests/reliability/sample_calls.h"

namespace vyx::reliability {
namespace {

using hostsim::Host;

// Each sample from SampleCalls() runs both sweeps below.
class FailEveryAllocation : public ::testing::TestWithParam<SampleCall> {};

// A failed run ends with the expected error and leaves nothing behind: no live host
// block, no stored result, no output.
void ExpectCleanFailure(const Outcome& outcome, Ending expected, std::uint64_t liveBefore) {
  EXPECT_EQ(outcome.ending, expected) << Describe(outcome);
  if (expected == Ending::HostOutOfMemory) {
    // A host out-of-memory ending is expected to carry the thrown int 255.
    EXPECT_EQ(outcome.thrownInt, 255);
  }
  EXPECT_EQ(outcome.storedKind, ValueKind::Nil);
  EXPECT_TRUE(outcome.output.empty());
  // Read after the run: live blocks must be back to the count before the call, and no free may
  // have hit an unknown block.
  const hostsim::AllocatorStats stats = hostsim::Allocator();
  EXPECT_EQ(stats.liveBlocks, liveBefore);
  EXPECT_EQ(stats.badFrees, 0u);
}

// After one failure-free reference run, points counts up from 0, failing host allocation number
// points each time; e.g. a call making 3 host allocations fails cleanly at 0, 1 and 2, and at 3
// the armed allocation never comes, so that run must match the reference.
TEST_P(FailEveryAllocation, HostAllocatorThrows255AndLeavesNothing) {
  const SampleCall& sample = GetParam();
  Host host;
  std::vector<ValueCell> arguments = sample.arguments(host);
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
  const Outcome reference = Invoke(sample.function, arguments);
  // The sweep needs a known ending to compare its last run against.
  ASSERT_NE(reference.ending, Ending::Other) << Describe(reference);
  ASSERT_EQ(hostsim::Allocator().liveBlocks, liveBefore);

  int points = 0;
  for (;; ++points) {
    SCOPED_TRACE(::testing::Message() << "failing host allocation " << points);
    // The log is reset so that the allocation count below covers only this run.
    hostsim::ResetAllocatorLog();
    const Outcome outcome = Invoke(sample.function, arguments,
                                   [&] { hostsim::FailAllocation(points); },
                                   [] { hostsim::FailAllocation(-1); });
    const std::uint64_t made = hostsim::Allocator().allocations;
    if (made <= static_cast<std::uint64_t>(points)) {  // the armed allocation never came
      EXPECT_EQ(outcome, reference) << Describe(outcome);
      EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
      break;
    }
    ExpectCleanFailure(outcome, Ending::HostOutOfMemory, liveBefore);
    // Stops a call that keeps making new allocations from looping forever.
    ASSERT_LT(points, 100000) << "the sweep does not end";
  }
  // Samples that render into host memory must have at least one failure point; the rest must make
  // no host allocation at all.
  if (sample.rendersIntoHostMemory) {
    EXPECT_GT(points, 0);
  } else {
    EXPECT_EQ(points, 0);
  }
  RecordProperty("host_allocation_points", points);
}

TEST_P(FailEveryAllocation, ProcessHeapThrowsBadAllocAndLeavesNothing) {
  const SampleCall& sample = GetParam();
  Host host;
  std::vector<ValueCell> arguments = sample.arguments(host);
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;
  // The first call may make the run-time's one-time allocations; count a later one.
  const Outcome reference = Invoke(sample.function, arguments);
  ASSERT_NE(reference.ending, Ending::Other) << Describe(reference);
  std::uint64_t counted = 0;
  // The second run counts the operator new calls between StartCounting and StopCounting; counted
  // is the number of failure points to try.
  const Outcome counting = Invoke(sample.function, arguments, StartCounting,
                                  [&] { counted = StopCounting(); });
  // Counting must not change the result, or the points found would not belong to the reference
  // run.
  ASSERT_EQ(counting, reference) << Describe(counting);
  ASSERT_GT(counted, 0u);

  std::uint64_t points = 0;
  for (; points < counted; ++points) {
    SCOPED_TRACE(::testing::Message() << "failing operator new " << points);
    const Outcome outcome = Invoke(
        sample.function, arguments,
        [&] {
          StartCounting();
          FailHeapAllocation(static_cast<std::int64_t>(points));
        },
        [] { StopCounting(); });
    ExpectCleanFailure(outcome, Ending::HeapExhausted, liveBefore);
    if (::testing::Test::HasFailure()) break;  // one broken point says enough
  }
  // Past the last allocation the call runs through as before.
  const Outcome after = Invoke(
      sample.function, arguments,
      [&] {
        StartCounting();
        // Arming index counted, one past the last allocation, must not fire; the run then equals
        // the reference, which shows counted covered every allocation.
        FailHeapAllocation(static_cast<std::int64_t>(counted));
      },
      [] { StopCounting(); });
  EXPECT_EQ(after, reference) << Describe(after);
  // points equals counted unless a broken point ended the loop early.
  RecordProperty("heap_allocation_points", static_cast<int>(points));
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_',
// e.g. "fmt {}" gives "fmt___".
std::string TestName(const ::testing::TestParamInfo<SampleCall>& call) {
  std::string name;
  for (const char* p = call.param.name; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(SampleCalls, FailEveryAllocation, ::testing::ValuesIn(SampleCalls()),
                         TestName);

}  // namespace
}  // namespace vyx::reliability
