// Shared helpers of the unit tests.
#pragma once

#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "hostsim/control.h"
#include "hostsim/host.h"
#include "render/render_value.h"

// A test that holds the module to {fmt} itself holds only where that is 9.x, whose
// language the module speaks; a build with another {fmt} is held to the recorded outcomes
// of fuzz/golden instead.
#define VYX_SKIP_UNLESS_FMT9()                                                       \
  if (FMT_VERSION / 10000 != 9)                                                      \
  GTEST_SKIP() << "compares with {fmt} " << FMT_VERSION / 10000 << ".x; the module speaks 9.1's language"

namespace vyx::testing {

// The notation of a cell as RenderToBlock hands it over.
inline std::string Render(const ValueCell& cell) {
  std::size_t length = 0;
  HostBlock block = RenderToBlock(cell, &length);
  return std::string(block.get(), length);
}

// Live host blocks now; a test compares before and after.
inline std::uint64_t LiveBlocks() { return hostsim::Allocator().liveBlocks; }

// Fails host allocation n = 0, 1, ... of `run` until it runs through; each failing run
// must throw 255 and leave no block alive. Returns the number of allocation points.
template <typename Run, typename Check>
int SweepHostAllocations(Run run, Check checkAfterFailure) {
  for (int failAt = 0;; ++failAt) {
    const std::uint64_t before = LiveBlocks();
    hostsim::FailAllocation(failAt);
    bool failed = false;
    try {
      run();
    } catch (int code) {
      failed = true;
      if (code != 255) ADD_FAILURE() << "allocation " << failAt << " threw " << code;
    }
    hostsim::FailAllocation(-1);
    if (LiveBlocks() != before) ADD_FAILURE() << "allocation " << failAt << " leaked";
    if (!failed) return failAt;
    checkAfterFailure(failAt);
    if (failAt > 10000) {
      ADD_FAILURE() << "sweep does not end";
      return failAt;
    }
  }
}

}  // namespace vyx::testing
