// Selection, the shuffle and its hash, and the settings read at run start.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "runner/engine/run_settings.h"
#include "runner/engine/selection.h"
#include "runner/engine/siphash.h"

namespace {

using runner::RunIgnored;
using runner::RunOptions;
using runner::TestDescriptor;
using namespace runner::engine;

// Builds the message 00, 01, 02 and so on; n = 3 gives the bytes 00 01 02. The first byte is a
// zero, so the string must be handled by its length and not as a C string.
std::string bytes_upto(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(SipHash, MatchesReferenceVectors) {
  constexpr std::uint64_t k0 = 0x0706050403020100ULL;
  constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  // Expected hashes for one message length: SipHash-2-4 and SipHash-1-3 with the key above, then
  // siphash13, which is called without a key.
  struct Row {
    std::size_t len;
    std::uint64_t sip24, sip13, sip13_zero;
  };
  // SipHash reads words of eight bytes and packs the remainder into a last block with the length.
  // The lengths cover no input, a short remainder, one byte less than a word, exactly one word,
  // and a word with the longest remainder.
  const Row rows[] = {
      {0, 0x726fdb47dd0e0e31ULL, 0xabac0158050fc4dcULL, 0xd1fba762150c532cULL},
      {1, 0x74f839c593dc67fdULL, 0xc9f49bf37d57ca93ULL, 0x68a914128e01e473ULL},
      {7, 0xab0200f58b01d137ULL, 0xd3927d989bb11140ULL, 0x2f098ab0c751325aULL},
      {8, 0x93f5f5799a932462ULL, 0x369095118d299a8eULL, 0xead411e67ebe2eeaULL},
      {15, 0xa129ca6149be45e5ULL, 0xd320d86d2a519956ULL, 0xf30eb725bb91c9eaULL},
  };
  for (const Row& r : rows) {
    const std::string m = bytes_upto(r.len);
    EXPECT_EQ(siphash(2, 4, k0, k1, m), r.sip24) << "length " << r.len;
    EXPECT_EQ(siphash(1, 3, k0, k1, m), r.sip13) << "length " << r.len;
    EXPECT_EQ(siphash13(m), r.sip13_zero) << "length " << r.len;
  }
}

// The registry of the suite's shape: names in byte order.
struct Registry {
  // Several tests compare a sorted list with this order, so a new name has to be put in its sorted
  // place. A changed name also changes the pinned shuffles.
  std::vector<TestDescriptor> tests;
  Registry() {
    for (const char* n :
         {"full_hook_chain_deliver_check_idle", "hook_check_clears_idle_ready",
          "hook_check_drains_pending_message", "hook_check_no_messages_returns_empty",
          "hook_idle_leaves_messages_for_poll", "hook_idle_sets_idle_ready",
          "session_cache_populated_on_lookup"}) {
      TestDescriptor d;
      d.name = n;
      tests.push_back(d);
    }
  }
};

// Copies the names in their present order, so the result does not depend on the life of the
// descriptors.
std::vector<std::string> names_of(const std::vector<TestDescriptor>& tests) {
  std::vector<std::string> out;
  out.reserve(tests.size());
  for (const auto& t : tests) out.push_back(t.name);
  return out;
}

TEST(Selection, FiltersSkipsAndExactness) {
  Registry r;
  struct Case {
    const char* what;
    std::vector<std::string> filters, skip;
    bool exact;
    std::vector<std::string> want;
  };
  // Several filters are alternatives: a test stays if one of them matches. Skips then take away
  // from what is left: hook_check keeps three names, and skipping drains and clears leaves one.
  const std::vector<Case> cases = {
      {"no filter keeps all", {}, {}, false, names_of(r.tests)},
      {"substring",
       {"hook_check"},
       {},
       false,
       {"hook_check_clears_idle_ready", "hook_check_drains_pending_message",
        "hook_check_no_messages_returns_empty"}},
      {"exact needs the whole name", {"hook_check"}, {}, true, {}},
      {"exact whole name", {"hook_idle_sets_idle_ready"}, {}, true, {"hook_idle_sets_idle_ready"}},
      {"registry order, not filter order",
       {"cache", "deliver"},
       {},
       false,
       {"full_hook_chain_deliver_check_idle", "session_cache_populated_on_lookup"}},
      {"skip",
       {},
       {"idle"},
       false,
       {"hook_check_drains_pending_message", "hook_check_no_messages_returns_empty",
        "session_cache_populated_on_lookup"}},
      {"exact applies to skip", {}, {"idle"}, true, names_of(r.tests)},
      {"filter then skip",
       {"hook_check"},
       {"drains", "clears"},
       false,
       {"hook_check_no_messages_returns_empty"}},
      {"case-sensitive", {"HOOK_CHECK"}, {}, false, {}},
      {"empty filter matches everything as a substring", {""}, {}, false, names_of(r.tests)},
  };
  for (const Case& c : cases) {
    RunOptions opts;
    opts.filters = c.filters;
    opts.skip = c.skip;
    opts.exact = c.exact;
    EXPECT_EQ(names_of(select_tests(opts, r.tests)), c.want) << c.what;
  }
}

// An ignored test stays selected by default and keeps its flag, so it can be reported without
// being run. The other two modes clear the flag on the selected copies, and only additionally
// drops the tests that were not ignored.
TEST(Selection, IgnoredModesAndExpectedFailures) {
  std::vector<TestDescriptor> tests(3);
  tests[0].name = "a_plain";
  tests[1].name = "b_ignored";
  tests[1].ignore = true;
  tests[2].name = "c_must_fail";
  tests[2].expect_failure = runner::ExpectFailure::yes;

  struct Case {
    RunIgnored mode;
    bool exclude_should_fail;
    std::vector<std::string> want;
    // The ignore flag of each selected test, in the same order as want.
    std::vector<bool> ignore_flags;
  };
  const Case cases[] = {
      {RunIgnored::no, false, {"a_plain", "b_ignored", "c_must_fail"}, {false, true, false}},
      {RunIgnored::yes, false, {"a_plain", "b_ignored", "c_must_fail"}, {false, false, false}},
      {RunIgnored::only, false, {"b_ignored"}, {false}},
      {RunIgnored::no, true, {"a_plain", "b_ignored"}, {false, true}},
  };
  for (const Case& c : cases) {
    RunOptions opts;
    opts.run_ignored = c.mode;
    // Drops tests that expect a failure altogether, instead of marking them as ignored.
    opts.exclude_should_panic = c.exclude_should_fail;
    auto selected = select_tests(opts, tests);
    EXPECT_EQ(names_of(selected), c.want);
    std::vector<bool> flags;
    flags.reserve(selected.size());
    for (const auto& t : selected) flags.push_back(t.ignore);
    EXPECT_EQ(flags, c.ignore_flags);
  }
  EXPECT_TRUE(tests[1].ignore) << "the registry itself is never changed";
}

// Shuffles entries that point into tests, leaving the vector itself in place, and returns the
// names as copies in the new order.
std::vector<std::string> shuffled(const std::vector<TestDescriptor>& tests, std::uint64_t seed) {
  std::vector<TestEntry> entries;
  entries.reserve(tests.size());
  // Pairs each test with its place in the registry, which is how a test keeps its number when the
  // shuffle moves it.
  for (std::size_t i = 0; i < tests.size(); ++i) entries.push_back({i, &tests[i]});
  shuffle_tests(entries, seed);
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.desc->name);
  return out;
}

TEST(Shuffle, SameSeedSameOrderAndAPermutation) {
  Registry r;
  const auto first = shuffled(r.tests, 42);
  EXPECT_EQ(first, shuffled(r.tests, 42));
  // Sorting the shuffled names must give back the registry, which is in byte order; a lost or
  // doubled test would show here.
  auto sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names_of(r.tests));
  // Over a handful of seeds the orders differ from each other and from the
  // registry order.
  std::map<std::vector<std::string>, int> seen;
  // The orders are the keys of the map, so its size is the number of different orders among the
  // eight seeds.
  for (std::uint64_t seed = 0; seed < 8; ++seed) ++seen[shuffled(r.tests, seed)];
  // Leaves room for two of the eight orders to repeat, since different seeds may lead to the same
  // permutation.
  EXPECT_GE(seen.size(), 6u);
}

TEST(Shuffle, OrderDependsOnTheSelectedNames) {
  Registry r;
  std::vector<TestDescriptor> renamed = r.tests;
  // Only the last name changes, and the longer one still sorts last, so the two registries differ
  // in nothing but the text that is hashed.
  renamed[6].name = "session_cache_populated_on_lookup_2";
  // Positions, not names, are compared: the same seed over other names
  // gives another permutation.
  auto positions = [](const std::vector<std::string>& order,
                      const std::vector<TestDescriptor>& tests) {
    // Turns an order of names into registry indexes: the order c, a, b over the registry a, b, c
    // becomes 2, 0, 1. Without this the renamed test alone would make any two orders differ.
    std::vector<std::size_t> p;
    for (const auto& name : order) {
      for (std::size_t i = 0; i < tests.size(); ++i) {
        if (name == tests[i].name) p.push_back(i);
      }
    }
    return p;
  };
  int differing = 0;
  for (std::uint64_t seed = 0; seed < 8; ++seed) {
    if (positions(shuffled(r.tests, seed), r.tests) !=
        positions(shuffled(renamed, seed), renamed)) {
      ++differing;
    }
  }
  // Two of the eight seeds may happen to give the same permutation for both sets of names.
  EXPECT_GE(differing, 6);
}

TEST(Shuffle, PinnedOrders) {
  // Orders worked out by hand-written SipHash-1-3 outside this code base;
  // they guard the exact byte layout of the hashed strings.
  Registry r;
  EXPECT_EQ(shuffled(r.tests, 42),
            (std::vector<std::string>{
                "hook_idle_sets_idle_ready", "session_cache_populated_on_lookup",
                "hook_check_no_messages_returns_empty", "hook_idle_leaves_messages_for_poll",
                "full_hook_chain_deliver_check_idle", "hook_check_clears_idle_ready",
                "hook_check_drains_pending_message"}));
  // The largest 64-bit seed, which would come out differently if the seed were cut short or
  // treated as signed on its way into the hash.
  EXPECT_EQ(shuffled(r.tests, 18446744073709551615ULL),
            (std::vector<std::string>{
                "session_cache_populated_on_lookup", "hook_check_no_messages_returns_empty",
                "hook_idle_leaves_messages_for_poll", "hook_check_clears_idle_ready",
                "hook_idle_sets_idle_ready", "hook_check_drains_pending_message",
                "full_hook_chain_deliver_check_idle"}));
  std::vector<TestDescriptor> abc(3);
  abc[0].name = "a";
  abc[1].name = "b";
  abc[2].name = "c";
  // The scheduler's shuffle test relies on this same order for seed 1 and these three names.
  EXPECT_EQ(shuffled(abc, 1), (std::vector<std::string>{"b", "c", "a"}));
  std::vector<TestDescriptor> none;
  // An empty list must come through the shuffle without an access to a first or last entry.
  EXPECT_TRUE(shuffled(none, 7).empty());
}

TEST(ThreadCount, OptionSettingAndProcessorFallback) {
  struct Case {
    std::optional<std::size_t> option;
    std::optional<std::string> setting;
    unsigned processors;
    // Holds the thread count when one is expected, and otherwise the full error message.
    std::variant<std::size_t, std::string> want;
  };
  // The common end of the messages; each row puts the setting's value in front of it exactly as it
  // was given, even when that is empty.
  const std::string bad = "`, should be a positive integer.";
  // The order of precedence is option, setting, processor count, and a processor count of 0
  // becomes one thread. A setting that is readable but wrong is an error and does not fall back,
  // and a number too large for 64 bits is refused too.
  const Case cases[] = {
      {3, std::string("0"), 8, std::size_t{3}},  // the setting is not read
      {std::nullopt, std::string("5"), 8, std::size_t{5}},
      {std::nullopt, std::string("+2"), 8, std::size_t{2}},
      {std::nullopt, std::nullopt, 8, std::size_t{8}},
      {std::nullopt, std::nullopt, 0, std::size_t{1}},
      {std::nullopt, std::string("\xff"), 4, std::size_t{4}},  // not UTF-8: as if unset
      {std::nullopt, std::string("0"), 8, "HOOKRUN_TEST_THREADS is `0" + bad},
      {std::nullopt, std::string("abc"), 8, "HOOKRUN_TEST_THREADS is `abc" + bad},
      {std::nullopt, std::string(""), 8, "HOOKRUN_TEST_THREADS is `" + bad},
      {std::nullopt, std::string("-1"), 8, "HOOKRUN_TEST_THREADS is `-1" + bad},
      {std::nullopt, std::string("+"), 8, "HOOKRUN_TEST_THREADS is `+" + bad},
      {std::nullopt, std::string(" 2"), 8, "HOOKRUN_TEST_THREADS is ` 2" + bad},
      {std::nullopt, std::string("99999999999999999999"), 8,
       "HOOKRUN_TEST_THREADS is `99999999999999999999" + bad},
  };
  for (const Case& c : cases) {
    RunOptions opts;
    opts.test_threads = c.option;
    int reads = 0;
    // Stands in for the environment: it checks which variable is asked for and counts the reads.
    runner::EnvFn env = [&](const char* name) -> std::optional<std::string> {
      ++reads;
      EXPECT_STREQ(name, "HOOKRUN_TEST_THREADS");
      return c.setting;
    };
    auto got = effective_thread_count(opts, env, c.processors);
    if (auto* n = std::get_if<std::size_t>(&c.want)) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got.value(), *n);
    } else {
      ASSERT_FALSE(got.ok()) << c.setting.value_or("unset");
      EXPECT_EQ(got.error().message, std::get<std::string>(c.want));
    }
    if (c.option) {
      // With the option given, the setting must not even be looked up, so a wrong value there
      // cannot stop the run.
      EXPECT_EQ(reads, 0);
    }
  }
}

TEST(ShuffleSeed, GivenClockOrNone) {
  // 2^64 + 1234 nanoseconds.
  const platform::Result<platform::WallTime> clock(platform::WallTime{18446744073u, 709552850u});
  platform::Error before_epoch;
  before_epoch.call = "clock_gettime";
  before_epoch.message = "the clock stands before 1970";
  const platform::Result<platform::WallTime> broken(before_epoch);

  RunOptions opts;
  // Without shuffling there is no seed, and the failed clock must not turn into an error.
  EXPECT_EQ(shuffle_seed(opts, broken).value(), std::nullopt);
  opts.shuffle = true;
  EXPECT_EQ(shuffle_seed(opts, clock).value(), 1234u) << "low 64 bits of the nanoseconds";
  auto stop = shuffle_seed(opts, broken);
  ASSERT_FALSE(stop.ok());
  EXPECT_EQ(stop.error().message,
            "Failed to get system time: clock_gettime: the clock stands before 1970");
  opts.shuffle_seed = 9;
  // A given seed wins over the clock: shuffling is still on, yet the clock's error does not
  // matter.
  EXPECT_EQ(shuffle_seed(opts, broken).value(), 9u);
}

TEST(StackSize, SettingOrDefault) {
  // Text that is not a plain number gives the default of 2097152 bytes, while a number that is too
  // small is raised to 65536. So "abc" and "0" end at different sizes.
  const std::pair<std::optional<std::string>, std::size_t> cases[] = {
      {std::nullopt, 2097152},
      {std::string("65536"), 65536},
      {std::string("abc"), 2097152},
      {std::string(""), 2097152},
      {std::string("-5"), 2097152},
      {std::string("8388608"), 8388608},
      {std::string("+65536"), 2097152},  // no sign, unlike the thread count
      // Below the least a test needs: raised to it.
      {std::string("0"), 65536},
      {std::string("16384"), 65536},
      {std::string("65535"), 65536},
  };
  for (const auto& [value, want] : cases)
    EXPECT_EQ(parse_stack_size(value), want) << value.value_or("unset");
  // Read as every setting is: a value that is not UTF-8 counts as absent.
  for (const auto& [value, want] :
       {std::pair{"131072", 131072u}, std::pair{"131072\xFF", 2097152u}}) {
    const runner::EnvFn env =
        [value = std::string(value)](const char* name) -> std::optional<std::string> {
      // Compares the text and not the pointers. For other names the setting counts as absent, so a
      // lookup under a wrong name would give the default and fail the first row.
      if (std::string_view(name) == "HOOKRUN_MIN_STACK") return value;
      return std::nullopt;
    };
    EXPECT_EQ(test_stack_size(env), want) << value;
  }
}

}  // namespace
