// The versions a host reads from the module's notes without calling it.
#include <fmt/core.h>

#include <gtest/gtest.h>

#include "hostsim/module.h"

namespace {

TEST(ModuleVersionNotes, CarryTheProjectAndFmtVersions) {
  const vyx::hostsim::Module module(VYX_MODULE_PATH);
  const auto versions = module.ReadVersions();
  EXPECT_EQ(versions.module, VYX_VERSION);
  EXPECT_EQ(versions.fmt, fmt::format("{}.{}.{}", FMT_VERSION / 10000, FMT_VERSION / 100 % 100,
                                      FMT_VERSION % 100));
}

}  // namespace
