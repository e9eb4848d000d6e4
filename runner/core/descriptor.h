// What the runner knows of a test: a compile-time record, never changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace runner {

enum class TestKind { unit, integration, documentation, unknown };

// Whether a test passes only by failing.
enum class ExpectFailure { no, yes, yes_with_message };

class Bencher;
// nullopt is success; a text is a failure ("returned a failure text").
using TestFn = std::optional<std::string> (*)();
using BenchFn = std::optional<std::string> (*)(Bencher&);

struct TestDescriptor {
  const char* name;
  bool ignore = false;
  const char* ignore_message = nullptr;  // nullptr when absent
  const char* source_path = "";
  std::size_t start_line = 0;
  std::size_t start_col = 0;
  std::size_t end_line = 0;
  std::size_t end_col = 0;
  ExpectFailure expect_failure = ExpectFailure::no;
  const char* expected_message = nullptr;  // with ExpectFailure::yes_with_message
  // Accepted and kept, not acted on: every test of this runner is compiled
  // and run, so no step reads these two.
  bool compile_only = false;
  bool must_not_compile = false;
  TestKind kind = TestKind::unknown;
  TestFn test_fn = nullptr;    // set for a test
  BenchFn bench_fn = nullptr;  // set for a benchmark (then test_fn is nullptr)

  bool is_benchmark() const { return bench_fn != nullptr; }
};

// Handed to a benchmark function; it times the closure it is given.
class Bencher {
 public:
  virtual ~Bencher() = default;
  virtual void iter(void (*fn)(void*), void* ctx) = 0;
};

}  // namespace runner
