// A scratch directory for each file test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform_test {

class Files : public testing::Test {
 protected:
  void SetUp() override { dir_ = platform::create_temp_dir().value(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    platform::remove_dir_all(dir_);
  }
  std::string at(std::string_view name) const { return platform::join_path(dir_, name); }
  std::string dir_;
};

}  // namespace platform_test
