// Common set-up for the human-readable report tests: a recorded writer, the
// descriptors of a small suite, and a check that every piece was flushed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "run_driver.h"
#include "selftests/reports/fake_writer.h"

namespace runner::testing {

// A file that cannot be read records a non-fatal failure and yields an empty string, so the
// calling test carries on with empty text.
inline std::string read_expected(const std::string& name) {
  auto text = platform::read_file(platform::join_path(HC_REPORTS_EXPECTED_DIR, name));
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a result that holds text.
  EXPECT_TRUE(text) << "missing expected file " << name << ": " << text.error().describe();
  return text ? std::move(text).value() : std::string();
}

class ReportTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_FALSE(rec->wrote_unflushed) << "a piece was written without a flush after it";
    // Once a failure is recorded, the last piece may stay pending; the check above applies either
    // way.
    if (!rec->failed) {
      EXPECT_FALSE(rec->pending) << "the last piece was not flushed";
    }
  }

  // The caller owns the writer, while the fixture keeps rec, which TearDown still reads.
  std::unique_ptr<TermWriter> writer() { return std::make_unique<FakeWriter>(*rec); }

  std::shared_ptr<Recording> rec = std::make_shared<Recording>();
  const TestDescriptor full = integration_test("full_hook_chain_deliver_check_idle");
  const TestDescriptor clears = integration_test("hook_check_clears_idle_ready");
  const TestDescriptor drains = integration_test("hook_check_drains_pending_message");
  const TestDescriptor sets = integration_test("hook_idle_sets_idle_ready");
  const TestDescriptor cache = integration_test("session_cache_populated_on_lookup");
};

}  // namespace runner::testing
