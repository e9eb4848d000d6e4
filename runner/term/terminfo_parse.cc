// The compiled terminfo format: a header of six little-endian 16-bit values,
// names, booleans, numbers, string offsets, string table, then optionally the
// extended section. Every count and offset is checked against the data.
#include <algorithm>
#include <cstring>

#include "runner/term/cap_names.h"
#include "runner/term/terminfo_entry.h"

namespace runner::terminfo {
namespace {

constexpr int magic_16bit = 0432;   // numbers stored as 16-bit values
constexpr int magic_32bit = 01036;  // numbers stored as 32-bit values
constexpr int absent = -1;
constexpr int cancelled = -2;

platform::Error bad(std::string message) {
  return platform::Error{
      platform::ErrorKind::invalid_data, "read terminfo entry", {}, 0, std::move(message)};
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  std::size_t left() const { return data_.size() - pos_; }

  bool take(std::size_t n, std::string_view& out) {
    if (n > left()) return false;
    out = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool i16(int& out) {
    std::string_view b;
    if (!take(2, b)) return false;
    out = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[1]) << 8));
    return true;
  }
  bool i32(std::int32_t& out) {
    std::string_view b;
    if (!take(4, b)) return false;
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(b[i]);
    out = static_cast<std::int32_t>(u);
    return true;
  }
  // Numbers after the booleans start at an even offset from the file start.
  bool align() {
    std::string_view pad;
    return pos_ % 2 == 0 || take(1, pad);
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

bool read_number(Reader& in, bool wide, std::int32_t& out) {
  if (wide) return in.i32(out);
  int v = 0;
  if (!in.i16(v)) return false;
  out = v;
  return true;
}

// The string at `offset` in `table`; nullopt for absent or cancelled, an
// error for any other negative offset, an offset outside the table or a
// string without its terminating NUL.
platform::Result<std::optional<std::string_view>> string_at(std::string_view table, int offset,
                                                            const char* section) {
  if (offset == absent || offset == cancelled) return std::optional<std::string_view>{};
  if (offset < 0) return bad(std::string("negative string offset in ") + section);
  if (static_cast<std::size_t>(offset) >= table.size())
    return bad(std::string("string offset beyond the string table in ") + section);
  std::string_view rest = table.substr(static_cast<std::size_t>(offset));
  std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos)
    return bad(std::string("string without terminating NUL in ") + section);
  return std::optional<std::string_view>{rest.substr(0, nul)};
}

bool read_offsets(Reader& in, int count, std::vector<int>& out) {
  out.resize(static_cast<std::size_t>(count));
  for (int& v : out)
    if (!in.i16(v)) return false;
  return true;
}

std::vector<std::string> split_names(std::string_view field) {
  field = field.substr(0, field.find('\0'));
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = field.find('|', start);
    names.emplace_back(field.substr(start, bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return names;
}

platform::Status read_extended(Reader& in, bool wide, Entry& entry) {
  int bools = 0, nums = 0, strs = 0, items = 0, table_size = 0;
  if (!in.i16(bools) || !in.i16(nums) || !in.i16(strs) || !in.i16(items) || !in.i16(table_size))
    return bad("truncated extended header");
  if (bools < 0 || nums < 0 || strs < 0 || items < 0 || table_size < 0)
    return bad("negative count in extended header");

  std::string_view flags;
  if (!in.take(static_cast<std::size_t>(bools), flags)) return bad("truncated extended booleans");
  if (!in.align()) return bad("truncated extended booleans");
  std::vector<std::int32_t> values(static_cast<std::size_t>(nums));
  for (auto& v : values)
    if (!read_number(in, wide, v)) return bad("truncated extended numbers");
  // One offset per string value, then one per capability name. The item
  // count only says how many of them are present; the offsets decide.
  std::vector<int> offsets;
  if (!read_offsets(in, strs + bools + nums + strs, offsets))
    return bad("truncated extended string offsets");
  std::string_view table;
  if (!in.take(static_cast<std::size_t>(table_size), table))
    return bad("truncated extended string table");

  // The names follow the last value string in the table.
  std::vector<std::optional<std::string_view>> str_values;
  std::size_t names_base = 0;
  for (int i = 0; i < strs; ++i) {
    auto s = string_at(table, offsets[static_cast<std::size_t>(i)], "extended strings");
    if (!s) return s.error();
    if (s.value()) {
      auto end = static_cast<std::size_t>(s.value()->data() - table.data()) + s.value()->size() + 1;
      names_base = std::max(names_base, end);
    }
    str_values.push_back(s.value());
  }
  std::string_view name_table = table.substr(std::min(names_base, table.size()));
  std::vector<std::string_view> names;
  for (std::size_t i = static_cast<std::size_t>(strs); i < offsets.size(); ++i) {
    auto name = string_at(name_table, offsets[i], "extended names");
    if (!name) return name.error();
    if (!name.value()) return bad("extended capability without name");
    names.push_back(*name.value());
  }

  std::size_t n = 0;
  for (int i = 0; i < bools; ++i, ++n)
    if (flags[static_cast<std::size_t>(i)] == 1) entry.booleans.emplace(names[n]);
  for (int i = 0; i < nums; ++i, ++n) {
    std::int32_t v = values[static_cast<std::size_t>(i)];
    if (v == absent || v == cancelled) continue;
    if (v < 0) return bad("negative extended number");
    entry.numbers.insert_or_assign(std::string(names[n]), v);
  }
  for (int i = 0; i < strs; ++i, ++n)
    if (str_values[static_cast<std::size_t>(i)])
      entry.strings.insert_or_assign(std::string(names[n]),
                                     std::string(*str_values[static_cast<std::size_t>(i)]));
  return {};
}

}  // namespace

std::optional<std::int32_t> Entry::number(std::string_view name) const {
  auto it = numbers.find(name);
  if (it == numbers.end()) return std::nullopt;
  return it->second;
}

const std::string* Entry::string(std::string_view name) const {
  auto it = strings.find(name);
  return it == strings.end() ? nullptr : &it->second;
}

platform::Result<Entry> parse(std::string_view bytes) {
  Reader in(bytes);
  int magic = 0, name_size = 0, bools = 0, nums = 0, strs = 0, table_size = 0;
  if (!in.i16(magic) || !in.i16(name_size) || !in.i16(bools) || !in.i16(nums) || !in.i16(strs) ||
      !in.i16(table_size))
    return bad("truncated header");
  if (magic != magic_16bit && magic != magic_32bit) return bad("not a compiled terminfo entry");
  const bool wide = magic == magic_32bit;
  if (name_size < 0 || bools < 0 || nums < 0 || strs < 0 || table_size < 0)
    return bad("negative count in header");

  Entry entry;
  std::string_view names;
  if (!in.take(static_cast<std::size_t>(name_size), names)) return bad("truncated names");
  entry.names = split_names(names);

  std::string_view flags;
  if (!in.take(static_cast<std::size_t>(bools), flags) || !in.align())
    return bad("truncated booleans");
  for (std::size_t i = 0; i < flags.size() && i < boolean_names.size(); ++i)
    if (flags[i] == 1) entry.booleans.emplace(boolean_names[i]);

  for (int i = 0; i < nums; ++i) {
    std::int32_t v = 0;
    if (!read_number(in, wide, v)) return bad("truncated numbers");
    if (v == absent || v == cancelled) continue;
    if (v < 0) return bad("negative number");
    if (static_cast<std::size_t>(i) < number_names.size())
      entry.numbers.emplace(number_names[static_cast<std::size_t>(i)], v);
  }

  std::vector<int> offsets;
  if (!read_offsets(in, strs, offsets)) return bad("truncated string offsets");
  std::string_view table;
  if (!in.take(static_cast<std::size_t>(table_size), table)) return bad("truncated string table");
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    auto s = string_at(table, offsets[i], "strings");
    if (!s) return s.error();
    if (s.value() && i < string_names.size())
      entry.strings.emplace(string_names[i], std::string(*s.value()));
  }

  // Anything after the standard part (past one pad byte) is the extended
  // section written by ncurses. One that is not well formed is left out as a
  // whole: the standard part still holds the colours of an entry that was cut
  // or padded after its string table.
  (void)in.align();  // a missing pad byte just means there is no extended section
  if (in.left() > 0) {
    Entry extended = entry;
    if (read_extended(in, wide, extended)) entry = std::move(extended);
  }
  return entry;
}

}  // namespace runner::terminfo
