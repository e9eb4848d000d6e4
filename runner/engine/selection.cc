/*
 * Narrows the registry to the entries that the options admit, and can put entries into a seeded
 * order. Selection copies descriptors and edits only the copies, so the registry stays as it was;
 * the shuffle moves small entries that point at descriptors. The order depends on the seed, the
 * names and the order they come in, so the same three give the same result again.
 */
#include "runner/engine/selection.h"

#include <algorithm>
#include <string>
#include <utility>

#include "runner/engine/siphash.h"

namespace runner::engine {
namespace {

bool any_matches(const std::vector<std::string>& filters, std::string_view name, bool exact) {
  return std::any_of(filters.begin(), filters.end(),
                     [&](const std::string& f) { return filter_matches(f, name, exact); });
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// An empty filter matches every name as a substring, since find gives 0 for it, but with exact it
// matches only an empty name.
bool filter_matches(std::string_view filter, std::string_view name, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

std::vector<TestDescriptor> select_tests(const RunOptions& opts,
                                         const std::vector<TestDescriptor>& registry) {
  std::vector<TestDescriptor> kept;
  for (const TestDescriptor& desc : registry) {
    if (!opts.filters.empty() && !any_matches(opts.filters, desc.name, opts.exact)) continue;
    // Skip is tested after the filters and wins: a name that matches both is dropped.
    if (!opts.skip.empty() && any_matches(opts.skip, desc.name, opts.exact)) continue;
    if (opts.exclude_should_panic && desc.expect_failure != ExpectFailure::no) continue;
    switch (opts.run_ignored) {
      case RunIgnored::yes:
        kept.push_back(desc);
        kept.back().ignore = false;
        break;
      case RunIgnored::only:
        if (desc.ignore) {
          kept.push_back(desc);
          kept.back().ignore = false;
        }
        break;
      case RunIgnored::no: kept.push_back(desc); break;
    }
  }
  return kept;
}

void shuffle_tests(std::vector<TestEntry>& tests, std::uint64_t seed) {
  const std::size_t n = tests.size();
  std::string names;
  put_u64(names, n);
  for (const TestEntry& t : tests) {
    // The bytes around each name keep its bounds in the hash, so "ab", "c" and "a", "bc" hash
    // different input.
    put_u64(names, 2);
    names += t.desc->name;
    names.push_back('\xff');
    put_u64(names, 0);
  }
  const std::uint64_t names_hash = siphash13(names);

  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    std::string block;
    put_u64(block, state);
    put_u64(block, names_hash);
    state = siphash13(block);
    // The remainder keeps j within i to n - 1: with n = 5, i = 3 and state = 7, 7 % 2 = 1 gives j
    // = 4.
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    std::swap(tests[i], tests[j]);
  }
}

}  // namespace runner::engine
