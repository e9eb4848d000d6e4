// Builds compiled terminfo entries byte by byte, so tests can make both
// sound entries and every kind of damaged one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace term_test {

struct Extended {
  std::vector<std::pair<std::string, bool>> booleans;
  std::vector<std::pair<std::string, std::int32_t>> numbers;
  std::vector<std::pair<std::string, std::optional<std::string>>> strings;  // nullopt: absent
};

struct Compiled {
  int magic = 0432;  // 01036 for 32-bit numbers
  std::string names = "fixture|test entry";
  std::string booleans;               // one byte each
  std::vector<std::int32_t> numbers;  // -1 absent, -2 cancelled
  std::vector<int> offsets;           // into `table`
  std::string table;
  std::optional<std::string> extended;  // raw bytes after the pad
  // Header values that disagree with the data, when set.
  std::optional<int> name_size, boolean_count, number_count, string_count, table_size;

  std::string bytes() const;
};

// An entry with the given capabilities by name, laid out as tic does.
Compiled make_entry(const std::set<std::string>& booleans,
                    const std::map<std::string, std::int32_t>& numbers,
                    const std::map<std::string, std::string>& strings, bool wide = false);

std::string extended_bytes(const Extended& ext, bool wide = false);
std::string le16(int v);

}  // namespace term_test
