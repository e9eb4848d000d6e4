// Every entry of the machine's terminfo database, read by us and by ncurses'
// own tools (infocmp for the capabilities, tput for the expanded strings),
// must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "runner/term/terminfo_entry.h"
#include "runner/term/terminfo_writer.h"

namespace {

namespace fs = std::filesystem;
using runner::terminfo::Entry;

const char* const kDatabases[] = {"/usr/share/terminfo", "/lib/terminfo"};
constexpr int kJobs = 4;

struct Installed {
  std::string dir, name;
  Entry entry;
};

// Runs `tool` for each line of arguments, kJobs at a time, and returns each
// line's standard output (standard error for infocmp, which reports there).
// Each line is "<dir>\t<name>\t<args>"; TERMINFO is set to <dir>.
std::vector<std::string> run_each(const std::string& tool, const std::vector<std::string>& lines) {
  // The lists and the outputs share one temporary directory. Each output file is named after its
  // line's index, so results come back in input order whichever job finishes first.
  auto tmp = platform::create_temp_dir();
  EXPECT_TRUE(tmp.ok());
  if (!tmp.ok()) return {};
  const std::string& dir = tmp.value();
  std::vector<std::string> chunks(kJobs);
  for (std::size_t k = 0; k < lines.size(); ++k)
    chunks[k % kJobs] += std::to_string(k) + "\t" + lines[k] + "\n";
  for (int j = 0; j < kJobs; ++j)
    EXPECT_TRUE(
        platform::write_file(platform::join_path(dir, "list." + std::to_string(j)), chunks[j])
            .ok());
  // In the script $1 is the directory and $2 the tool; the "sh" argument only fills $0. IFS is a
  // tab for read alone, so the unquoted $args later splits at spaces and "setaf 3" reaches tput as
  // two arguments. The final wait returns 0 even if a tool failed, so a nonzero exit code points
  // to the script itself, such as a failed cd.
  const std::string script =
      "cd \"$1\" || exit 1\n"
      "for c in list.*; do\n"
      "  ( while IFS='\t' read -r k d n args; do\n"
      "      if [ \"$2\" = infocmp ]; then infocmp -1 -x -A \"$d\" \"$n\" > out.$k 2>&1\n"
      "      else TERMINFO=\"$d\" tput -T \"$n\" $args > out.$k; fi\n"
      "    done < \"$c\" ) &\n"
      "done\n"
      "wait\n";
  auto res = platform::run_process({"/bin/sh", {"-c", script, "sh", dir, tool}, {}}, "");
  std::vector<std::string> outs;
  if (res) {
    EXPECT_EQ(res.value().code, 0) << res.value().err;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      auto text = platform::read_file(platform::join_path(dir, "out." + std::to_string(k)));
      // A placeholder keeps outs[k] matched to lines[k] when an output file can't be read.
      outs.push_back(text.ok() ? text.value() : "<no output>");
    }
  } else {
    // The result stays empty here, so the size check in the calling test stops it before it
    // indexes into missing output.
    ADD_FAILURE() << "sh: " << res.error().error.describe();
  }
  platform::remove_dir_all(dir);
  return outs;
}

bool have_tools() {
  auto res =
      platform::run_process({"/bin/sh", {"-c", "command -v infocmp && command -v tput"}, {}}, "");
  return res && res.value().code == 0;
}

// Capability strings as infocmp prints them (terminfo source escapes).
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // infocmp leaves the ^ of the %^ operator unescaped.
    if (c == '^' && i + 1 < s.size() && !(i > 0 && s[i - 1] == '%')) {
      char n = s[++i];
      out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1F);
      continue;
    }
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 >= s.size()) {
      out += c;
      continue;
    }
    char n = s[++i];
    switch (n) {
      case 'E':
      case 'e': out += '\x1b'; break;
      case 'n':
      case 'l': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 's': out += ' '; break;
      case 'a': out += '\a'; break;
      default:
        if (n >= '0' && n <= '7') {
          int v = 0, digits = 0;
          // Stepping back first lets the loop take the digit already read along with up to two
          // more. For "\033" it reads 0, 3, 3 and gets 27; a fourth digit would be ordinary text.
          for (--i; digits < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++digits)
            v = v * 8 + (s[++i] - '0');
          out += v == 0 ? '\x80' : static_cast<char>(v);  // NUL is stored as \200
        } else {
          out += n;  // \\ \^ \, \:
        }
    }
  }
  return out;
}

// The entry as infocmp -1 -x prints it.
Entry from_infocmp(const std::string& text) {
  Entry e;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == '#') continue;
    // The comma that ends each item has to go first, or it would become part of the last name or
    // of the value.
    if (line.back() == ',') line.pop_back();
    // A line without a leading tab holds the names, separated by '|': "a|b|some text" gives three,
    // the last being whatever follows the final bar.
    if (line[0] != '\t') {
      std::size_t start = 0;
      for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        e.names.push_back(line.substr(start, bar - start));
      e.names.push_back(line.substr(start));
      continue;
    }
    line.erase(0, 1);
    // The first mark decides the kind, since a string value may itself contain '#' or '@'. An item
    // marked '@' is cancelled and matches no branch below, so it is left out of the entry.
    std::size_t mark = line.find_first_of("=#@");
    if (mark == std::string::npos) {
      e.booleans.insert(line);
    } else if (line[mark] == '#') {
      // Base 0 makes stol accept both decimal and hexadecimal, so "0x100" is read as 256.
      e.numbers[line.substr(0, mark)] =
          static_cast<std::int32_t>(std::stol(line.substr(mark + 1), nullptr, 0));
    } else if (line[mark] == '=') {
      e.strings[line.substr(0, mark)] = unescape(std::string_view(line).substr(mark + 1));
    }
  }
  return e;
}

// infocmp prints the acsc pairs sorted; the file keeps them as written.
void sort_acsc(Entry& e) {
  auto it = e.strings.find("acsc");
  if (it == e.strings.end()) return;
  std::vector<std::string> pairs;
  // acsc is a list of two-character pairs, so sorting must move whole pairs: "qqaa" becomes
  // "aaqq".
  for (std::size_t i = 0; i < it->second.size(); i += 2) pairs.push_back(it->second.substr(i, 2));
  std::sort(pairs.begin(), pairs.end());
  it->second.clear();
  for (const auto& p : pairs) it->second += p;
}

std::vector<Installed> installed_entries() {
  std::vector<Installed> all;
  for (const char* db : kDatabases) {
    // The error code overloads keep a missing or unreadable database directory from throwing here;
    // it simply adds no entries.
    std::error_code ec;
    if (!fs::is_directory(db, ec)) continue;
    for (const auto& f : fs::recursive_directory_iterator(db, ec)) {
      if (f.is_symlink() || !f.is_regular_file()) continue;  // links are aliases of the same file
      auto bytes = platform::read_file(f.path().string());
      EXPECT_TRUE(bytes.ok()) << f.path();
      if (!bytes.ok()) continue;
      auto entry = runner::terminfo::parse(bytes.value());
      EXPECT_TRUE(entry.ok()) << f.path() << ": " << entry.error().describe();
      // An entry that fails to parse is reported as a failure and left out, so the tests go on
      // with the others.
      if (entry.ok()) all.push_back({db, f.path().filename().string(), std::move(entry).value()});
    }
  }
  return all;
}

// tput applies the $<..> padding of a string instead of printing it.
std::string without_padding(const std::string& s) {
  static const std::regex padding(R"(\$<[0-9.]*[*/]*[0-9.]*[*/]*>)");
  return std::regex_replace(s, padding, "");
}

struct Written {
  std::string bytes;
  platform::Status status;
};

template <class F>
Written written(const Entry& e, F op) {
  // Collects what op makes the writer emit, together with op's own status. The inner block ends
  // the writer before w is returned, because its sink refers to w, and flush passes on any bytes
  // still held back before they are compared.
  Written w;
  {
    runner::TerminfoWriter writer(e, [&w](std::string_view b) {
      w.bytes += b;
      return platform::Status{};
    });
    w.status = op(writer);
    EXPECT_TRUE(writer.flush().ok());
  }
  return w;
}

// Entries whose sgr0 holds a '%' that starts no code ("\E%!1" reads as an
// operator on an empty stack, "\E%" ends in a bare '%'). ncurses reads an
// empty stack as 0 and drops the '%'; for us the string cannot be expanded,
// so reset fails as an output error.
const std::set<std::string> kUnexpandableReset = {"tek4107", "tek4207-s", "tvi9065"};

// Picks the first capability present, in the order sgr0, sgr, op, which the test expects reset()
// to follow as well. With none of them the result is null and the expected output is empty.
const char* reset_cap(const Entry& e) {
  for (const char* cap : {"sgr0", "sgr", "op"})
    if (e.string(cap)) return cap;
  return nullptr;
}

// The databases are read once for the whole suite and shared by its tests through entries_, which
// is allocated before the first test and freed after the last. Tests must therefore leave the
// entries unchanged. A skip in SetUp keeps the test body from running.
class TerminfoDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { entries_ = new std::vector<Installed>(installed_entries()); }
  static void TearDownTestSuite() {
    delete entries_;
    entries_ = nullptr;
  }
  void SetUp() override {
    if (entries_->empty()) GTEST_SKIP() << "no terminfo database installed";
    if (!have_tools()) GTEST_SKIP() << "infocmp or tput missing";
  }
  static std::vector<Installed>* entries_;
};
std::vector<Installed>* TerminfoDatabase::entries_ = nullptr;

TEST_F(TerminfoDatabase, EveryEntryReadsAsInfocmpShowsIt) {
  std::vector<std::string> lines;
  for (const auto& e : *entries_) lines.push_back(e.dir + "\t" + e.name + "\t");
  std::vector<std::string> shown = run_each("infocmp", lines);
  ASSERT_EQ(shown.size(), entries_->size());
  int mismatches = 0;
  // Stopping after 20 differing entries keeps a systematic error from flooding the log.
  for (std::size_t k = 0; k < shown.size() && mismatches < 20; ++k) {
    // Works on a copy, since sort_acsc rewrites the string and the entries are shared with the
    // other test.
    Entry ours = (*entries_)[k].entry;
    Entry theirs = from_infocmp(shown[k]);
    sort_acsc(ours);
    sort_acsc(theirs);
    std::string where = (*entries_)[k].dir + "/" + (*entries_)[k].name;
    bool same = ours.names == theirs.names && ours.booleans == theirs.booleans &&
                ours.numbers == theirs.numbers && ours.strings == theirs.strings;
    if (same) continue;
    ++mismatches;
    ADD_FAILURE() << where << " differs from infocmp:\n" << shown[k];
    for (const auto& [name, value] : theirs.strings)
      if (!ours.string(name) || *ours.string(name) != value)
        ADD_FAILURE() << where << " string " << name;
    // The loop above finds strings that are missing or different on our side; this one finds those
    // only we have. Differences in names or booleans show up just through the general failure with
    // infocmp's text.
    for (const auto& [name, value] : ours.strings)
      if (!theirs.string(name)) ADD_FAILURE() << where << " extra string " << name;
    for (const auto& [name, value] : theirs.numbers)
      if (ours.number(name) != value) ADD_FAILURE() << where << " number " << name;
  }
}

// Works in two passes. The first collects the tput calls needed, and the maps remember which
// output line belongs to which string; the second goes through the entries again and compares the
// writer's bytes with those outputs. Both passes must build the same keys, or at() throws.
TEST_F(TerminfoDatabase, ColourAndResetBytesMatchTput) {
  // tput runs once per distinct capability string and value.
  std::map<std::pair<std::string, int>, std::size_t> setaf_index;  // (setaf, colour) -> line
  std::map<std::pair<std::string, std::string>, std::size_t> reset_index;  // (cap, string) -> line
  std::vector<std::string> lines;
  for (const auto& e : *entries_) {
    std::string where = e.dir + "\t" + e.name + "\t";
    // The emplace succeeds only for a new pair, and lines.size() is then the index of the line
    // about to be added. Entries that share a setaf string thus share its 16 calls.
    if (const std::string* setaf = e.entry.string("setaf"))
      for (int c = 0; c < 16; ++c)
        if (setaf_index.emplace(std::pair(*setaf, c), lines.size()).second)
          lines.push_back(where + "setaf " + std::to_string(c));
    if (const char* cap = reset_cap(e.entry)) {
      // tput prints a string given without parameters as it stands; one
      // (ignored) parameter makes it expand the string as we do. sgr gets
      // its nine attributes off.
      std::string args =
          std::string(cap) == "sgr" ? "sgr 0 0 0 0 0 0 0 0 0" : std::string(cap) + " 0";
      if (reset_index.emplace(std::pair(std::string(cap), *e.entry.string(cap)), lines.size())
              .second)
        lines.push_back(where + args);
    }
  }
  std::vector<std::string> shown = run_each("tput", lines);
  ASSERT_EQ(shown.size(), lines.size());

  int mismatches = 0;
  for (const auto& e : *entries_) {
    if (mismatches >= 20) break;
    const std::string where = e.dir + "/" + e.name;
    const Entry& entry = e.entry;
    // Colours count only if both setaf and setab exist; otherwise, or without a colors number, the
    // writer is expected to report 0.
    std::int32_t count =
        entry.string("setaf") && entry.string("setab") ? entry.number("colors").value_or(0) : 0;
    EXPECT_EQ(runner::TerminfoWriter(entry, {}).colour_count(), count) << where;
    for (int c = 0; c < 16; ++c) {
      // Bright colours fall back to their base colour when the terminal has too few: with 8
      // colours, 12 becomes 4, and with 16 it stays 12. If the result is still not below count, as
      // with no colours at all, no output is expected. That test also guards the setaf lookup, as
      // a count above 0 means the string exists.
      int used = c >= count && c >= 8 ? c - 8 : c;
      std::string expected =
          used < count ? shown[setaf_index.at({*entry.string("setaf"), used})] : std::string();
      Written ours = written(
          entry, [c](runner::TerminfoWriter& w) { return w.fg(static_cast<std::uint8_t>(c)); });
      EXPECT_TRUE(ours.status.ok()) << where << ": " << ours.status.error().describe();
      if (without_padding(ours.bytes) != expected) {
        ++mismatches;
        ADD_FAILURE() << where << " setaf " << c << ": ours " << testing::PrintToString(ours.bytes)
                      << ", tput " << testing::PrintToString(expected);
      }
    }
    const char* cap = reset_cap(entry);
    std::string expected = cap ? shown[reset_index.at({cap, *entry.string(cap)})] : std::string();
    Written ours = written(entry, [](runner::TerminfoWriter& w) { return w.reset(); });
    // These entries are checked for a failed status and no output at all, so the comparison with
    // tput is skipped.
    if (kUnexpandableReset.count(e.name)) {
      EXPECT_FALSE(ours.status.ok()) << where;
      EXPECT_EQ(ours.bytes, "") << where;
      continue;
    }
    EXPECT_TRUE(ours.status.ok()) << where << ": " << ours.status.error().describe();
    if (without_padding(ours.bytes) != expected) {
      ++mismatches;
      ADD_FAILURE() << where << " reset (" << (cap ? cap : "none") << "): ours "
                    << testing::PrintToString(ours.bytes) << ", tput "
                    << testing::PrintToString(expected);
    }
  }
}

}  // namespace
