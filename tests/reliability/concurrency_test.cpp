// Eight threads calling all seven functions at once on the same read-only cells.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/reliability/sample_calls.h"

namespace vyx::reliability {
namespace {

// The expected outcome of each sample comes from one single-threaded run on the shared host; then
// eight threads run every sample 60 times and count any outcome that differs.
TEST(ConcurrentCalls, EightThreadsGiveTheResultsOfOne) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 60;
  hostsim::Host shared;
  std::vector<std::vector<ValueCell>> arguments;
  std::vector<Outcome> expected;
  for (const SampleCall& sample : SampleCalls()) {
    arguments.push_back(sample.arguments(shared));
    expected.push_back(Invoke(sample.function, arguments.back()));
  }
  const std::uint64_t liveBefore = hostsim::Allocator().liveBlocks;

  // All threads wait on go so that they start together once all are created, making calls overlap.
  std::atomic<bool> go{false};
  // Atomic because every thread increments the same counters.
  std::atomic<int> calls{0}, mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the calls from its own starting point, so different
        // functions overlap.
        for (std::size_t i = 0; i < arguments.size(); ++i) {
          // With n samples, thread t starts at index t mod n and wraps around.
          const std::size_t k = (i + static_cast<std::size_t>(t)) % arguments.size();
          if (!(Invoke(SampleCalls()[k].function, arguments[k]) == expected[k])) ++mismatches;
          ++calls;
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  // The total shows every thread finished every round, so the zero mismatch count covers all
  // calls.
  EXPECT_EQ(calls.load(), kThreads * kRounds * static_cast<int>(arguments.size()));
  EXPECT_EQ(mismatches.load(), 0);
  // liveBefore is taken after the expected runs, so these checks cover only the threaded calls.
  EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore);
  EXPECT_EQ(hostsim::Allocator().badFrees, 0u);
}

}  // namespace
}  // namespace vyx::reliability
