// Files on Windows: '\' paths and drive roots, tree removal through
// read-only entries and junctions, names that cannot be looked up, bounded
// reads, and the UTF-16 form of the names the wide calls get.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "platform/testing.h"
#include "platform/win32_internal.h"
#include "selftests/platform/files_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::join_path;
using platform_test::Files;

TEST(JoinPathWin32, AddsOneBackslash) {
  struct Case {
    const char *base, *component, *joined;
  } cases[] = {
      {"C:\\a", "b", "C:\\a\\b"}, {"C:\\a\\", "b", "C:\\a\\b"},
      {"C:/a/", "b", "C:/a/b"},   {"", "b", "b"},
      {"C:\\", "b", "C:\\b"},     {"a", "", "a\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_path(c.base, c.component), c.joined) << c.base << " + " << c.component;
  EXPECT_EQ(platform::path_separator(), '\\');
}

TEST(IsAbsoluteWin32, ADriveRootOrAShare) {
  for (const char* path : {"C:\\", "c:\\x", "Z:/tmp/x", "\\\\server\\share\\x", "//server/share"})
    EXPECT_TRUE(platform::is_absolute(path)) << path;
  // Relative to a drive's current directory, or to the current drive.
  for (const char* path : {"", "x", ".\\x", "C:", "C:x", "\\x", "/tmp/x"})
    EXPECT_FALSE(platform::is_absolute(path)) << path;
}

// What SQLite is handed: a path past the classic limit in the form the
// system takes at any length, full and with '\' alone; a short one as it is.
TEST(PathForLibraryWin32, ALongPathInItsFullExtendedForm) {
  const std::string name(250, 'x');
  struct Case {
    std::string path, form;
  } cases[] = {
      {"C:\\short\\spool.db", "C:\\short\\spool.db"},
      {"C:\\" + name + "\\spool.db", "\\\\?\\C:\\" + name + "\\spool.db"},
      {"C:/" + name + "/./a/../spool.db", "\\\\?\\C:\\" + name + "\\spool.db"},
      {"\\\\server\\share\\" + name, "\\\\?\\UNC\\server\\share\\" + name},
      {"\\\\?\\C:\\" + name, "\\\\?\\C:\\" + name},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::path_for_library(c.path), c.form) << c.path;
}

void make_read_only(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Junctions where the file system makes them; Wine 8 makes none (and its
// own removal of a Unix symbolic link removes the link's empty target, not
// the link, so a Unix link is no stand-in there).
constexpr int not_supported = 50;  // ERROR_NOT_SUPPORTED

// A sandbox home as the suite makes one, holding read-only files and a
// read-only directory: all of it goes, and nothing beside it.
TEST_F(Files, RemoveDirAllTakesReadOnlyEntries) {
  ASSERT_TRUE(platform::write_file(at("beside.txt"), "keep").ok());
  make_read_only(at("beside.txt"));
  const std::string home = platform::create_temp_dir(dir_).value();
  const std::string deep = join_path(join_path(home, "a"), "b");
  ASSERT_TRUE(platform::create_dir_all(deep).ok());
  ASSERT_TRUE(platform::write_file(join_path(home, "read-only.txt"), "x").ok());
  make_read_only(join_path(home, "read-only.txt"));
  ASSERT_TRUE(platform::write_file(join_path(deep, "inner-read-only"), "x").ok());
  make_read_only(join_path(deep, "inner-read-only"));
  make_read_only(deep);

  platform::remove_dir_all(home);
  EXPECT_FALSE(platform::exists(home).value());
  EXPECT_EQ(platform::list_dir(dir_).value(), std::vector<std::string>{"beside.txt"});
  EXPECT_EQ(platform::read_file(at("beside.txt")).value(), "keep");
}

// A name with an unpaired surrogate has no UTF-8 form: the listing fails
// and names the entry as best it can, rather than leave it out.
TEST_F(Files, ListDirFailsOnANameThatIsNotValidUtf16) {
  const std::wstring odd_name{L'a', static_cast<wchar_t>(0xD800), L'b'};
  const fs::path odd = fs::path(platform::win32::to_wide(dir_)) / odd_name;
  std::ofstream(odd) << "x";
  std::error_code ec;
  if (!fs::exists(odd, ec)) GTEST_SKIP() << "the system keeps no such name";
  ASSERT_TRUE(platform::write_file(at("plain"), "x").ok());
  const auto listed = platform::list_dir(dir_);
  ASSERT_FALSE(listed.ok()) << listed.value().size() << " names";
  EXPECT_EQ(listed.error().kind, platform::ErrorKind::invalid_data);
  EXPECT_EQ(listed.error().path, dir_);
  EXPECT_NE(listed.error().message.find("a\xEF\xBF\xBD"
                                        "b"),
            std::string::npos)
      << listed.error().message;
}

// The same home with a junction that leads out of it: the junction goes,
// and nothing behind it is touched.
TEST_F(Files, RemoveDirAllNeverFollowsAJunctionOutOfTheTree) {
  const std::string outside = at("outside");
  ASSERT_TRUE(platform::create_dir_all(join_path(outside, "keep-dir")).ok());
  ASSERT_TRUE(platform::write_file(join_path(outside, "keep.txt"), "keep").ok());
  make_read_only(join_path(outside, "keep.txt"));
  const std::string home = platform::create_temp_dir(dir_).value();
  ASSERT_TRUE(platform::write_file(join_path(home, "read-only.txt"), "x").ok());
  make_read_only(join_path(home, "read-only.txt"));
  platform::Status junction =
      platform::testing::make_junction(join_path(home, "junction"), outside);
  if (!junction.ok() && junction.error().os_code == not_supported)
    GTEST_SKIP() << junction.error().describe();
  ASSERT_TRUE(junction.ok()) << junction.error().describe();
  ASSERT_TRUE(platform::exists(join_path(join_path(home, "junction"), "keep.txt")).value());

  platform::remove_dir_all(home);
  EXPECT_FALSE(platform::exists(home).value());
  EXPECT_EQ(platform::list_dir(dir_).value(), std::vector<std::string>{"outside"});
  EXPECT_EQ(platform::read_file(join_path(outside, "keep.txt")).value(), "keep");
  EXPECT_TRUE(fs::is_directory(join_path(outside, "keep-dir")));
  EXPECT_EQ(platform::list_dir(outside).value().size(), 2u);
}

TEST_F(Files, RemoveDirAllOnAJunctionRemovesOnlyTheJunction) {
  const std::string target = at("target");
  ASSERT_TRUE(platform::create_dir(target).ok());
  ASSERT_TRUE(platform::write_file(join_path(target, "keep"), "").ok());
  platform::Status junction = platform::testing::make_junction(at("link"), target);
  if (!junction.ok() && junction.error().os_code == not_supported)
    GTEST_SKIP() << junction.error().describe();
  ASSERT_TRUE(junction.ok()) << junction.error().describe();
  platform::remove_dir_all(at("link"));
  EXPECT_FALSE(platform::exists(at("link")).value());
  EXPECT_TRUE(platform::exists(join_path(target, "keep")).value());
}

struct WideCase {
  const char* what;
  std::string utf8;
  std::wstring wide;
};

// Every name, argument and environment entry the wide calls get: exact for
// valid text, U+FFFD for each maximal invalid part as the lossy decoder
// gives it.
TEST(WideTextWin32, Utf8BecomesUtf16WithEachInvalidPartReplacedOnce) {
  const WideCase cases[] = {
      {"empty", "", L""},
      {"one of each length", "a\xC3\xA9\xE2\x82\xAC", L"a\u00E9\u20AC"},
      {"outside the BMP: a surrogate pair", "\xF0\x9F\x98\x80",
       std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
      {"the largest code point", "\xF4\x8F\xBF\xBF",
       std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},
      {"a NUL stays", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"lone continuation byte",
       "a\x80"
       "b",
       L"a\uFFFDb"},
      {"truncated sequence counts once",
       "\xE2\x82"
       "x",
       L"\uFFFDx"},
      {"truncated at the end", "ok\xF0\x9F\x98", L"ok\uFFFD"},
      {"overlong form", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"surrogate half encoded", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a lead byte does not swallow the ASCII after it",
       "\xC3"
       "a",
       L"\uFFFDa"},
  };
  for (const WideCase& c : cases) EXPECT_EQ(platform::win32::to_wide(c.utf8), c.wide) << c.what;
}

TEST_F(Files, RemoveDirAllOnAReadOnlyFileRemovesIt) {
  ASSERT_TRUE(platform::write_file(at("f"), "x").ok());
  make_read_only(at("f"));
  platform::remove_dir_all(at("f"));
  EXPECT_FALSE(platform::exists(at("f")).value());
}

// A name the system refuses to look up (wildcards and the characters that
// no Windows name holds) is no answer that it is not there.
TEST_F(Files, ExistsCannotLookAtARefusedName) {
  constexpr int invalid_name = 123;  // ERROR_INVALID_NAME
  for (const char* name : {"a?b", "a*b", "a<b", "a|b"}) {
    const platform::Result<bool> there = platform::exists(at(name));
    ASSERT_FALSE(there.ok()) << name << ": " << there.value();
    EXPECT_EQ(there.error().call, "CreateFileW") << name;
    EXPECT_EQ(there.error().path, at(name)) << name;
    EXPECT_EQ(there.error().os_code, invalid_name) << there.error().describe();
  }
}

// A symbolic link that leads to itself cannot be resolved: an error, where
// the system makes such links at all.
TEST_F(Files, ExistsCannotLookThroughALinkToItself) {
  std::error_code made;
  fs::create_symlink("self", at("self"), made);
  if (made) GTEST_SKIP() << "no symbolic links here: " << made.message();
  const platform::Result<bool> there = platform::exists(at("self"));
  ASSERT_FALSE(there.ok()) << there.value();
  EXPECT_EQ(there.error().call, "CreateFileW");
  EXPECT_EQ(there.error().path, at("self"));
}

}  // namespace
