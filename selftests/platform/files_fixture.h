// A scratch directory for each file test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform_test {

// What exists answers, as one value a check can compare and show: "there",
// "absent", or the description of the error.
inline std::string lookup(const std::string& path) {
  const platform::Result<bool> there = platform::exists(path);
  if (!there.ok()) return there.error().describe();
  return there.value() ? "there" : "absent";
}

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
