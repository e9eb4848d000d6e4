/*
 * Checks how a terminal name becomes a compiled entry read from disk: which directories are
 * searched, which file in them is picked, and what a load reports when the pick is unusable.
 * Variables are served from a map through env_of. The search order is compared against a table
 * without touching any file, while find_file and load mostly run against a temporary tree that the
 * TempTree fixture builds for each test and removes after it. The last test uses the system
 * database instead and skips itself where that has nothing to offer.
 */
#include "runner/term/terminfo_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <variant>

#include "compiled_entry.h"
#include "fixture_dir.h"

namespace {

using runner::terminfo::EnvLookup;
using runner::terminfo::find_file;
using runner::terminfo::load;
using runner::terminfo::search_dirs;
using Vars = std::map<std::string, std::string>;

// The returned function owns its copy of the map, so it stays usable after the argument is gone. A
// name missing from the map gives nullopt, which differs from a variable that is set to the empty
// string; the table below has cases for both.
EnvLookup env_of(Vars vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct DirsCase {
  const char* what;
  Vars vars;
  std::vector<std::string> dirs;
};

// In "/a::/b:" the colons give "/a", "", "/b" and "", and both empty elements become
// /usr/share/terminfo. TERMINFO still comes first there, but the home directory and the usual
// places drop out. A TERMINFO_DIRS that is set but empty counts as one empty element, hence the
// single directory in the last case.
const DirsCase kDirs[] = {
    {"nothing set",
     {},
     {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}},
    {"TERMINFO first, then the home directory",
     {{"TERMINFO", "/ti"}, {"HOME", "/home/u"}},
     {"/ti", platform::join_path("/home/u", ".terminfo"), "/etc/terminfo", "/lib/terminfo",
      "/usr/share/terminfo", "/boot/system/data/terminfo"}},
    {"USERPROFILE when HOME is unset",
     {{"USERPROFILE", "/profile"}},
     {platform::join_path("/profile", ".terminfo"), "/etc/terminfo", "/lib/terminfo",
      "/usr/share/terminfo", "/boot/system/data/terminfo"}},
    {"TERMINFO_DIRS replaces the usual places; empty elements are the default",
     {{"TERMINFO", "/ti"}, {"TERMINFO_DIRS", "/a::/b:"}, {"HOME", "/home/u"}},
     {"/ti", "/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"}},
    {"empty TERMINFO_DIRS", {{"TERMINFO_DIRS", ""}}, {"/usr/share/terminfo"}},
};

TEST(TerminfoLookup, SearchOrder) {
  for (const DirsCase& c : kDirs) EXPECT_EQ(search_dirs(env_of(c.vars)), c.dirs) << c.what;
}

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = term_test::make_fixture_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().describe();
    root_ = dir.value();
  }
  void TearDown() override {
    // root_ stays empty when SetUp failed to make the directory, and then there is nothing to
    // remove.
    if (!root_.empty()) platform::remove_dir_all(root_);
  }
  // Writes `bytes` at root/<rel> (components separated by '/').
  std::string put(const std::string& rel, const std::string& bytes) {
    std::string path = root_;
    std::string dir;
    std::size_t start = 0;
    for (;;) {
      std::size_t slash = rel.find('/', start);
      // At the last component slash is npos, and the huge count simply makes substr take the rest.
      // For "b/78/xfix" the rounds make b, then b/78, and the third leaves the loop with the full
      // file path.
      path = platform::join_path(path, rel.substr(start, slash - start));
      // Leaving before create_dir_all keeps the last component from being made as a directory,
      // which would block the file write.
      if (slash == std::string::npos) break;
      EXPECT_TRUE(platform::create_dir_all(path).ok());
      start = slash + 1;
    }
    EXPECT_TRUE(platform::write_file(path, bytes).ok());
    return path;
  }
  // Only joins the path and creates nothing, so dir("missing") names a directory that does not
  // exist.
  std::string dir(const std::string& name) { return platform::join_path(root_, name); }

  std::string root_;
};

// The sgr0 text acts as a label: after a load it tells which of several files was read.
std::string sound_entry(const std::string& sgr0) {
  return term_test::make_entry({}, {}, {{"sgr0", sgr0}}).bytes();
}

TEST_F(TempTree, FindsTheLetterThenTheHexSubdirectoryInTheFirstDirectoryThatHasOne) {
  // 78 is the hexadecimal code of 'x', the other spelling of the subdirectory besides the letter
  // itself.
  std::string only_hex = put("b/78/xfix", sound_entry("B"));
  put("c/x/xfix", sound_entry("C"));
  // The search meets missing, a, b and c in this order; the first does not exist and must be
  // passed over without an error.
  EnvLookup env = env_of({{"TERMINFO", dir("missing")},
                          {"TERMINFO_DIRS", dir("a") + ":" + dir("b") + ":" + dir("c")}});
  put("a/x/other", sound_entry("A"));  // a exists but lacks the name
  // The order of directories counts before the form of the subdirectory: b has only the hex form
  // and c has the letter form, yet b wins.
  EXPECT_EQ(find_file("xfix", env), only_hex);

  // Now b holds both forms, and the letter is tried before the hex code.
  std::string letter = put("b/x/xfix", sound_entry("B2"));
  EXPECT_EQ(find_file("xfix", env), letter);
  auto entry = load("xfix", env);
  ASSERT_TRUE(entry.ok()) << entry.error().describe();
  EXPECT_EQ(*entry.value().string("sgr0"), "B2");
}

TEST_F(TempTree, AnInvalidFirstMatchEndsTheSearch) {
  std::string bad = put("a/x/xfix", "not an entry");
  put("b/x/xfix", sound_entry("B"));
  auto entry = load("xfix", env_of({{"TERMINFO_DIRS", dir("a") + ":" + dir("b")}}));
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().kind, platform::ErrorKind::invalid_data);
  // The path shows that the load stopped at the bad file in a, although b holds a sound entry of
  // the same name.
  EXPECT_EQ(entry.error().path, bad);
}

TEST_F(TempTree, NothingFound) {
  put("a/x/xfix", sound_entry("A"));
  EnvLookup env = env_of({{"TERMINFO", dir("a")}, {"TERMINFO_DIRS", dir("a")}});
  // An empty name has no first letter from which a subdirectory could be formed.
  EXPECT_EQ(find_file("", env), std::nullopt);
  EXPECT_EQ(find_file("xnone", env), std::nullopt);
  auto entry = load("xnone", env);
  ASSERT_FALSE(entry.ok());
  EXPECT_EQ(entry.error().kind, platform::ErrorKind::not_found);
}

// TERM is only a name: one that would lead out of the directories finds
// nothing, though a file lies where the joined path points.
TEST_F(TempTree, ANameThatIsAPathFindsNothing) {
  // A plain join puts the name's first character between directory and name, so "x/xfix" would
  // reach a/x/x/xfix and "../b/x/xfix" would go through a/./.. to b/x/xfix. On Windows the
  // backslash also separates, and the directory a/x/x which that file then needs was made by the
  // case before it, so the order of these two matters.
  const struct {
    std::string name;
    std::string file;  // made under the root, where the plain join would look
  } cases[] = {
      {"x/xfix", "a/x/x/xfix"},
      {"x\\xfix", "a/x/x\\xfix"},
      {"../b/x/xfix", "b/x/xfix"},
      {".", ""},   // the letter directory itself
      {"..", ""},  // the search directory
  };
  ASSERT_TRUE(platform::create_dir_all(dir("a")).ok());
  EnvLookup env = env_of({{"TERMINFO_DIRS", dir("a")}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two dot names need no file, because the directories they point at exist already.
    if (!c.file.empty()) put(c.file, sound_entry("X"));
    EXPECT_EQ(find_file(c.name, env), std::nullopt);
    auto entry = load(c.name, env);
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().kind, platform::ErrorKind::not_found);
  }
}

// Only a regular file no larger than any entry is read; anything else that
// the name finds is a failed lookup at once, never a wait or a huge read.
TEST_F(TempTree, OnlyARegularFileOfEntrySizeIsRead) {
  // Fills an entry up to exactly max_entry_size, so xfull lies on the limit and must load, while
  // xlarge is one byte over and must be refused.
  const std::string padding(runner::terminfo::max_entry_size - sound_entry("A").size(), '\0');
  put("a/x/xfull", sound_entry("A") + padding);
  put("a/x/xlarge", sound_entry("A") + padding + '\0');
  ASSERT_TRUE(platform::create_dir_all(dir("a/x/xdir")).ok());
  // A device and a FIFO by name are POSIX things.
  std::error_code error;
  bool have_device = false;
  if (!SELFTESTS_ON_WINDOWS) {
    // The error_code overload reports a failed link without throwing; the device case is then left
    // out below.
    std::filesystem::create_symlink("/dev/zero", dir("a/x/xzero"), error);
    have_device = !error && platform::exists("/dev/zero").value();
  }
  const std::string mkfifo = "/usr/bin/mkfifo";
  bool have_fifo = false;
  if (!SELFTESTS_ON_WINDOWS && platform::exists(mkfifo).value()) {
    auto made = platform::run_process({mkfifo, {dir("a/x/xfifo")}, {}}, "");
    // A missing or failing mkfifo only drops the FIFO case, it does not fail the test.
    have_fifo = made.ok() && made.value().code == 0;
  }
  EnvLookup env = env_of({{"TERMINFO_DIRS", dir("a")}});

  auto full = load("xfull", env);
  ASSERT_TRUE(full.ok()) << full.error().describe();
  EXPECT_EQ(*full.value().string("sgr0"), "A");

  // Reading /dev/zero would never reach an end, and opening a FIFO that has no writer would
  // normally block, so a lookup that opened these carelessly would hang here instead of failing.
  for (const char* name : {"xlarge", "xdir", "xzero", "xfifo"}) {
    SCOPED_TRACE(name);
    if ((std::string_view(name) == "xzero" && !have_device) ||
        (std::string_view(name) == "xfifo" && !have_fifo))
      continue;
    auto entry = load(name, env);
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().kind, platform::ErrorKind::invalid_data) << entry.error().describe();
    EXPECT_EQ(entry.error().path, platform::join_path(platform::join_path(dir("a"), "x"), name));
  }
}

TEST(TerminfoLookup, EmptyDirsElementMeansTheSystemDatabase) {
  // Takes whatever name the system lists first under x, since no particular entry can be relied
  // on.
  auto names = platform::list_dir("/usr/share/terminfo/x");
  if (!names.ok() || names.value().empty())
    GTEST_SKIP() << "no entries under /usr/share/terminfo/x";
  const std::string& name = names.value().front();
  // ":" splits into two empty elements, and each stands for the system directory.
  EXPECT_EQ(find_file(name, env_of({{"TERMINFO_DIRS", ":"}})),
            platform::join_path(platform::join_path("/usr/share/terminfo", "x"), name));
}

}  // namespace
