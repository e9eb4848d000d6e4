// Process facts, clocks, random bytes, the temp-path query, stack
// backtraces and demangled names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "selftests/platform/abi_names.h"
#include "thread_helper.h"

// A function the backtrace names: outside any anonymous namespace, so it is
// among the program's dynamic symbols.
namespace platform_test {
int named_for_backtrace(int x, const char* y);
int named_for_backtrace(int x, const char* y) { return x + (y ? 1 : 0); }
}  // namespace platform_test

namespace {

using platform_test::closing_brackets_joined;
using platform_test::exception_type_name;
using platform_test::names_demangled;

// A variable as the C library reads it, to hold get_env against. MSVC's CRT
// marks getenv deprecated and offers getenv_s, which copies the value out.
std::optional<std::string> crt_env(const char* name) {
#ifdef _MSC_VER
  std::size_t size = 0;
  if (getenv_s(&size, nullptr, 0, name) != 0 || size == 0) return std::nullopt;
  std::string value(size, '\0');  // size counts the closing NUL
  if (getenv_s(&size, value.data(), value.size(), name) != 0) return std::nullopt;
  value.resize(size - 1);
  return value;
#else
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

TEST(ProcessFacts, MatchWhatTheSystemSays) {
  // The processors this process may run on: at least one, at most all online.
  EXPECT_GE(platform::logical_processors(), 1u);
  if (const unsigned online = std::thread::hardware_concurrency(); online != 0) {
    EXPECT_LE(platform::logical_processors(), online);
  }
  // Set where the test runs under a narrowed affinity (taskset): exactly that.
  if (const auto narrowed = crt_env("PLATFORM_TEST_PROCESSORS")) {
    EXPECT_EQ(std::to_string(platform::logical_processors()), *narrowed);
  }
  EXPECT_FALSE(platform::get_env("HOOKRUN_TEST_SURELY_UNSET").has_value());
  const std::optional<std::string> path = crt_env("PATH");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(platform::get_env("PATH"), path);
}

TEST(ProcessFacts, ThreadIdsDifferBetweenThreads) {
  std::uint64_t other = 0;
  auto t = platform::spawn_thread("id", 0, [&] { other = platform::current_thread_id(); });
  t.value().join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, platform::current_thread_id());
}

TEST(ProcessFacts, ArgsAreKeptAsGiven) {
  char a0[] = "prog", a1[] = "", a2[] = "two words";
  char* argv[] = {a0, a1, a2, nullptr};
  platform::init_args(3, argv);
  if (platform::arg_units() == platform::ArgUnits::utf16) {
    GTEST_SKIP() << "arguments come from the process's own UTF-16 command line here";
  }
  EXPECT_EQ(platform::args(), (std::vector<std::string>{"prog", "", "two words"}));
}

TEST(WallClock, MatchesTheSystemClock) {
  auto before = std::chrono::system_clock::now();
  auto now = platform::wall_clock();
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(now.ok());
  EXPECT_LT(now.value().nanoseconds, 1'000'000'000u);
  auto as_nanos = [](auto t) {
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  const auto nanos = static_cast<std::int64_t>(now.value().nanos_low64());
  // system_clock may be coarser; allow a microsecond either way.
  EXPECT_GE(nanos + 1000, as_nanos(before));
  EXPECT_LE(nanos, as_nanos(after) + 1000);
}

TEST(WallTime, NanosecondsInDecimalAndCutTo64Bits) {
  const struct {
    platform::WallTime time;
    std::string decimal;
    std::uint64_t low64;
  } cases[] = {
      {{0, 0}, "0", 0},
      {{0, 999999999}, "999999999", 999999999},
      {{1, 7}, "1000000007", 1000000007},
      {{1700000000, 123456789}, "1700000000123456789", 1700000000123456789u},
      // 2^64 + 1234 nanoseconds: the decimal keeps every digit, the cut wraps.
      {{18446744073u, 709552850}, "18446744073709552850", 1234},
      {{18446744073709551615u, 999999999},
       "18446744073709551615999999999",
       18446744073709551615u * 1000000000u + 999999999u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.time.nanos_decimal(), c.decimal);
    EXPECT_EQ(c.time.nanos_low64(), c.low64) << c.decimal;
  }
}

TEST(OsRandom, FillsTheWholeBuffer) {
  std::vector<unsigned char> a(4096, 0), b(4096, 0);
  ASSERT_TRUE(platform::os_random(a.data(), a.size()).ok());
  ASSERT_TRUE(platform::os_random(b.data(), b.size()).ok());
  EXPECT_NE(a, b);
  // Every 64-byte block was written (an all-zero block would be a 2^-512 fluke).
  for (std::size_t i = 0; i < a.size(); i += 64)
    EXPECT_NE(std::count(a.begin() + i, a.begin() + i + 64, 0), 64) << i;
  EXPECT_TRUE(platform::os_random(nullptr, 0).ok());
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TEST(Backtrace, EndsWhereTheThreadStarted) {
  std::vector<platform::StackFrame> on_thread;
  platform_test::spawn("backtrace", [&] { on_thread = platform::capture_backtrace(0); }).join();
  std::vector<platform::StackFrame> on_main = platform::capture_backtrace(0);
  for (const auto& [what, frames] :
       {std::pair{"started thread", &on_thread}, std::pair{"main thread", &on_main}}) {
    ASSERT_FALSE(frames->empty()) << what;
    for (const platform::StackFrame& f : *frames) {
      EXPECT_NE(f.address, 0u) << what;
      if (f.module_offset) {
        EXPECT_LE(*f.module_offset, f.address) << what << ": " << f.module;
      }
    }
    // Every thread starts in ntdll; the stack walk may read on past it.
    if (SELFTESTS_ON_WINDOWS) {
      EXPECT_TRUE(lower(frames->back().module).ends_with("\\ntdll.dll")) << what;
    }
  }
}

TEST(Backtrace, AnAddressOutsideEveryModuleIsOnlyItself) {
  const auto heap = std::make_unique<int>(0);
  for (const std::uintptr_t outside :
       {std::uintptr_t{0}, reinterpret_cast<std::uintptr_t>(heap.get())}) {
    const platform::StackFrame f = platform::frame_at(outside);
    EXPECT_EQ(f.address, outside);
    EXPECT_EQ(f.module, "") << outside;
    EXPECT_FALSE(f.module_offset) << outside;
    EXPECT_EQ(f.function, "") << outside;
  }
  // An address in this program's code lies in this program.
  const auto code = reinterpret_cast<std::uintptr_t>(&lower);
  const platform::StackFrame f = platform::frame_at(code);
  EXPECT_NE(lower(f.module).find("platform_tests"), std::string::npos) << f.module;
  if (f.module_offset) {
    EXPECT_LT(*f.module_offset, code);
  }
}

TEST(Demangle, ReadableNamesAndTheRestAsGiven) {
  struct Case {
    const char* mangled;
    const char* expected;  // with a demangler; without one the name stays as given
  };
  for (const Case& c : {
           Case{"_Z3fooi", "foo(int)"},
           Case{"_ZN2ns5Outer5innerEPKcRKSt6vectorIiSaIiEE",
                "ns::Outer::inner(char const*, std::vector<int, std::allocator<int>> const&)"},
           Case{"St12out_of_range", "std::out_of_range"},  // a type's name
           Case{"main", "main"},                           // a C symbol
           Case{"_Z", "_Z"},                               // cut short
           Case{"_Z3foo@@@", "_Z3foo@@@"},                 // not a mangled name
           Case{"", ""},
       }) {
    EXPECT_EQ(closing_brackets_joined(platform::demangle(c.mangled)),
              names_demangled ? c.expected : c.mangled)
        << c.mangled;
  }
}

struct LocalError {};

TEST(Demangle, CurrentExceptionTypeName) {
  EXPECT_EQ(platform::current_exception_type_name(), "<unknown>");  // none is handled
  const auto name_of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return platform::current_exception_type_name();
    }
  };
  EXPECT_EQ(name_of(std::out_of_range("x")), exception_type_name("std::out_of_range"));
  EXPECT_EQ(name_of(42), exception_type_name("int"));
  EXPECT_EQ(name_of(LocalError{}), exception_type_name("(anonymous namespace)::LocalError"));
  EXPECT_EQ(name_of("text"), exception_type_name("char const*"));
}

TEST(Backtrace, FunctionsAreNamedDemangled) {
  if (SELFTESTS_ON_WINDOWS)
    GTEST_SKIP() << "the Windows stack walk names functions from its own symbols";
  const auto code = reinterpret_cast<std::uintptr_t>(&platform_test::named_for_backtrace);
  EXPECT_EQ(platform::frame_at(code).function,
            "platform_test::named_for_backtrace(int, char const*)");
}

}  // namespace
