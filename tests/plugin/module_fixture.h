// The built module, loaded once through PKG_Init, and a host for each test.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "hostsim/control.h"
#include "hostsim/module.h"

namespace vyx::testing {

class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!module_) module_ = std::make_unique<hostsim::Module>(hostsim::Module::DefaultPath());
  }
  void SetUp() override { liveBefore_ = hostsim::Allocator().liveBlocks; }
  void TearDown() override { EXPECT_EQ(hostsim::Allocator().liveBlocks, liveBefore_); }

  hostsim::CallResult Call(std::string_view name, std::vector<ValueCell> arguments) {
    return module_->Call(host_, name, std::move(arguments));
  }
  // The text a function stored, checking that it stored one.
  std::string Result(std::string_view name, std::vector<ValueCell> arguments) {
    const auto call = Call(name, std::move(arguments));
    EXPECT_EQ(call.code, 1) << name;
    EXPECT_EQ(KindOf(call.result), ValueKind::String) << name;
    return hostsim::Host::Text(call.result);
  }

  static inline std::unique_ptr<hostsim::Module> module_;
  hostsim::Host host_;
  std::uint64_t liveBefore_ = 0;
};

}  // namespace vyx::testing
