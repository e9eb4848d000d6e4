/*
 * Turns capabilities given by name into the raw bytes of a compiled terminfo entry. make_entry
 * places each capability at its position in the name tables and fills a Compiled, whose bytes()
 * then writes header, names, booleans, numbers, string offsets and string table in that order.
 * extended_bytes builds a separate block, which a caller can store in Compiled::extended before
 * calling bytes().
 */
#include "compiled_entry.h"

#include <algorithm>

#include "runner/term/cap_names.h"

namespace term_test {
namespace {

std::string le32(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8 & 0xFF),
          static_cast<char>(u >> 16 & 0xFF), static_cast<char>(u >> 24 & 0xFF)};
}

std::string number_bytes(std::int32_t v, bool wide) { return wide ? le32(v) : le16(v); }

template <class Names>
int index_of(const Names& names, const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

}  // namespace

std::string le16(int v) {
  // Only the low 16 bits are kept, so the absent mark -1 becomes FF FF.
  auto u = static_cast<std::uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

std::string Compiled::bytes() const {
  const bool wide = magic == 01036;
  std::string out;
  out += le16(magic);
  // The extra 1 counts the NUL written after the names: the default names have 18 characters, so
  // 19 is stored.
  out += le16(name_size.value_or(static_cast<int>(names.size()) + 1));
  out += le16(boolean_count.value_or(static_cast<int>(booleans.size())));
  out += le16(number_count.value_or(static_cast<int>(numbers.size())));
  out += le16(string_count.value_or(static_cast<int>(offsets.size())));
  out += le16(table_size.value_or(static_cast<int>(table.size())));
  out += names;
  out += '\0';
  out += booleans;
  // Numbers start at an even offset. With the 12-byte header, 19 name bytes and 2 booleans the
  // size is 33, so one pad byte follows.
  if (out.size() % 2) out += '\0';
  for (auto n : numbers) out += number_bytes(n, wide);
  for (int o : offsets) out += le16(o);
  out += table;
  if (extended) {
    if (out.size() % 2) out += '\0';
    out += *extended;
  }
  return out;
}

Compiled make_entry(const std::set<std::string>& booleans,
                    const std::map<std::string, std::int32_t>& numbers,
                    const std::map<std::string, std::string>& strings, bool wide) {
  using namespace runner::terminfo;
  Compiled c;
  c.magic = wide ? 01036 : 0432;
  for (const auto& b : booleans) {
    int i = index_of(boolean_names, b);
    if (c.booleans.size() <= static_cast<std::size_t>(i)) c.booleans.resize(i + 1, '\0');
    c.booleans[i] = 1;
  }
  for (const auto& [name, v] : numbers) {
    int i = index_of(number_names, name);
    if (c.numbers.size() <= static_cast<std::size_t>(i)) c.numbers.resize(i + 1, -1);
    c.numbers[i] = v;
  }
  for (const auto& [name, v] : strings) {
    int i = index_of(string_names, name);
    // Slots skipped while growing keep -1, which marks those strings absent.
    if (c.offsets.size() <= static_cast<std::size_t>(i)) c.offsets.resize(i + 1, -1);
    // The offset is taken before the value is appended: "ab" and then "c" get 0 and 3.
    c.offsets[i] = static_cast<int>(c.table.size());
    c.table += v;
    c.table += '\0';
  }
  return c;
}

std::string extended_bytes(const Extended& ext, bool wide) {
  std::string values, names;
  std::vector<int> value_offsets, name_offsets;
  for (const auto& [name, v] : ext.strings) {
    // An absent string gets offset -1 and adds nothing to the values, yet its name is still listed
    // below.
    value_offsets.push_back(v ? static_cast<int>(values.size()) : -1);
    if (v) values += *v + '\0';
  }
  auto add_name = [&](const std::string& name) {
    name_offsets.push_back(static_cast<int>(names.size()));
    names += name + '\0';
  };
  for (const auto& b : ext.booleans) add_name(b.first);
  for (const auto& n : ext.numbers) add_name(n.first);
  for (const auto& s : ext.strings) add_name(s.first);
  int present = static_cast<int>(
      std::count_if(value_offsets.begin(), value_offsets.end(), [](int o) { return o >= 0; }));

  std::string out;
  out += le16(static_cast<int>(ext.booleans.size()));
  out += le16(static_cast<int>(ext.numbers.size()));
  out += le16(static_cast<int>(ext.strings.size()));
  // Counts present values plus one name per capability: one boolean, one number and two strings,
  // one of them absent, give 1 + 4 = 5.
  out += le16(present + static_cast<int>(name_offsets.size()));
  out += le16(static_cast<int>(values.size() + names.size()));
  for (const auto& b : ext.booleans) out += static_cast<char>(b.second ? 1 : 0);
  if (ext.booleans.size() % 2) out += '\0';
  for (const auto& n : ext.numbers) out += number_bytes(n.second, wide);
  for (int o : value_offsets) out += le16(o);
  for (int o : name_offsets) out += le16(o);
  out += values + names;
  return out;
}

}  // namespace term_test
