// Files, directories and tree removal: the contract every OS keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "selftests/platform/files_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::join_path;
using platform_test::Files;

// The system's name of the call that opens a file, which an error names.
constexpr const char* open_call = SELFTESTS_ON_WINDOWS ? "CreateFileW" : "open";

// The writes go from 200000 bytes to 5 to none, so a write that failed to truncate would leave a
// tail of the earlier contents and fail the next comparison.
TEST_F(Files, WriteThenReadKeepsEveryByteAndTruncates) {
  const std::string path = at("f.bin");
  const std::string long_bytes(200000, 'L');
  // The explicit length 5 is needed because the literal holds a zero byte; built from the bare
  // literal, the string would stop after "a". The final newline would show up any text mode
  // translation.
  const std::string short_bytes("a\0b\xFF\n", 5);
  ASSERT_TRUE(platform::write_file(path, long_bytes).ok());
  EXPECT_EQ(platform::read_file(path).value(), long_bytes);
  ASSERT_TRUE(platform::write_file(path, short_bytes).ok());
  EXPECT_EQ(platform::read_file(path).value(), short_bytes);
  ASSERT_TRUE(platform::write_file(path, "").ok());
  EXPECT_EQ(platform::read_file(path).value(), "");
}

// The parent directory is absent too, so this also holds write_file to not creating directories on
// the way. The path in the error must be the one passed in.
TEST_F(Files, ErrorsNameTheCallAndPath) {
  const std::string missing = join_path(at("missing"), "f");
  auto w = platform::write_file(missing, "x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, ErrorKind::not_found);
  EXPECT_EQ(w.error().call, open_call);
  EXPECT_EQ(w.error().path, missing);

  auto r = platform::read_file(at("missing"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::not_found);

  // Just the path is checked, because systems differ in which call refuses a directory: on POSIX
  // the open succeeds and the read fails.
  auto d = platform::read_file(dir_);  // a directory is no file to read
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().path, dir_);
}

// The valid cases include the highest code point and the invalid ones a sequence just above it, so
// the upper bound is tested from both sides. The empty file counts as valid text.
TEST_F(Files, ReadUtf8RejectsMalformedText) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii", "plain {\"a\":1}", true},
      {"two to four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "a\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated at end", "ok\xE2\x82", false},
      {"invalid lead", "\xFF", false},
  };
  // Each case overwrites the same file, which relies on write_file truncating; SCOPED_TRACE puts
  // the case's label in a failure message, since the bytes themselves may not print.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = at("text");
    ASSERT_TRUE(platform::write_file(path, c.bytes).ok());
    auto read = platform::read_file_utf8(path);
    // This has to be an ASSERT: going on after a mismatch would ask a failed result for its value,
    // or a good one for its error.
    ASSERT_EQ(read.ok(), c.valid);
    if (c.valid) {
      EXPECT_EQ(read.value(), c.bytes);
    } else {
      // The file opens and reads well here, so the error comes from checking the contents, yet it
      // must still carry the path.
      EXPECT_EQ(read.error().kind, ErrorKind::invalid_data);
      EXPECT_EQ(read.error().path, path);
    }
  }
}

// The largest limit has no byte past it: the whole file is read, not nothing.
TEST_F(Files, ReadRegularFileWithTheLargestLimitReadsAll) {
  ASSERT_TRUE(platform::write_file(at("f"), "whole").ok());
  // A reader that asks for limit + 1 bytes to notice an oversized file would compute SIZE_MAX + 1,
  // which wraps to 0, and would read nothing.
  auto got = platform::read_regular_file(at("f"), SIZE_MAX);
  ASSERT_TRUE(got.ok()) << got.error().describe();
  EXPECT_EQ(got.value(), "whole");
}

TEST_F(Files, CreateDirIsExclusiveAndCreateDirAllIsNot) {
  ASSERT_TRUE(platform::create_dir(at("one")).ok());
  auto again = platform::create_dir(at("one"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, ErrorKind::already_exists);

  const char sep = platform::path_separator();
  // With '/' this ends in "a/b//c/": the doubled and the trailing separator give empty components,
  // which must be passed over and not taken for names to create.
  const std::string deep = at(std::string("a") + sep + "b" + sep + sep + "c" + sep);
  ASSERT_TRUE(platform::create_dir_all(deep).ok());
  EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "a" / "b" / "c"));
  EXPECT_TRUE(platform::create_dir_all(deep).ok());
  EXPECT_TRUE(platform::create_dir_all(at("one")).ok());

  // A file in the way is an error naming that component.
  ASSERT_TRUE(platform::write_file(at("file"), "").ok());
  // The error names the existing file and not the longer path asked for, so a caller can see which
  // component stopped the creation.
  auto blocked = platform::create_dir_all(join_path(at("file"), "sub"));
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().path, at("file"));
  EXPECT_FALSE(platform::create_dir_all("").ok());
}

TEST_F(Files, ListDirGivesNamesWithoutDots) {
  EXPECT_TRUE(platform::list_dir(dir_).value().empty());
  ASSERT_TRUE(platform::write_file(at("f"), "").ok());
  ASSERT_TRUE(platform::create_dir(at("d")).ok());
  ASSERT_TRUE(platform::write_file(at(".hidden"), "").ok());
  auto names = platform::list_dir(dir_).value();
  // Directory order is up to the file system, so the names are sorted before comparing; '.' sorts
  // ahead of letters, which puts ".hidden" first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "d", "f"}));
  auto missing = platform::list_dir(at("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST_F(Files, ExistsIsTrueOnlyForWhatIsThere) {
  ASSERT_TRUE(platform::write_file(at("f"), "").ok());
  EXPECT_EQ(platform_test::lookup(at("f")), "there");
  EXPECT_EQ(platform_test::lookup(dir_), "there");
  EXPECT_EQ(platform_test::lookup(at("gone")), "absent");
  // Looking below a regular file fails on POSIX with a different error code from a missing name;
  // both must come out as a plain "absent" and not as an error.
  EXPECT_EQ(platform_test::lookup(join_path(at("f"), "below-a-file")), "absent");
  EXPECT_EQ(platform_test::lookup(join_path(at("gone"), "below")), "absent");
}

TEST_F(Files, RemoveDirAllRemovesATreeAndIgnoresAMissingOne) {
  const std::string tree = at("tree");
  ASSERT_TRUE(platform::create_dir_all(join_path(join_path(join_path(tree, "a"), "b"), "c")).ok());
  ASSERT_TRUE(platform::write_file(join_path(tree, "top"), "x").ok());
  ASSERT_TRUE(platform::write_file(join_path(join_path(tree, "a"), "f"), "x").ok());
  ASSERT_TRUE(platform::write_file(at("beside"), "keep").ok());
  platform::remove_dir_all(tree);
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // still existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(platform::read_file(at("beside")).value(), "keep");
  platform::remove_dir_all(at("never-there"));  // no error, nothing happens
}

// Paths past Windows' classic 260-character limit, as a long temporary folder
// gives them: every call takes them, and "." "..", '/' still resolve.
TEST_F(Files, EveryCallTakesPathsPastTheClassicLimit) {
  // Each round adds a separator and 60 characters, so the loop ends with a path of at least 300
  // while each added name stays well within usual limits for a single component.
  std::string deep = dir_;
  while (deep.size() < 300) deep = join_path(deep, std::string(60, 'd'));
  ASSERT_TRUE(platform::create_dir_all(deep).ok());
  auto home = platform::create_temp_dir(deep);
  ASSERT_TRUE(home.ok()) << home.error().describe();
  const std::string sub = join_path(home.value(), "sub");
  ASSERT_TRUE(platform::create_dir(sub).ok());
  const std::string file = join_path(sub, "file.txt");
  ASSERT_TRUE(platform::write_file(file, "text").ok());
  {
    // The inner block destroys the writer before the file is read and the tree removed; on Windows
    // an open handle can keep a file from being deleted.
    auto log = platform::FileWriter::create(join_path(sub, "log"));
    ASSERT_TRUE(log.ok()) << log.error().describe();
    ASSERT_TRUE(log.value().write("line\n").ok());
  }
  EXPECT_TRUE(platform::exists(file).value());
  auto read = platform::read_file(file);
  ASSERT_TRUE(read.ok()) << read.error().describe();
  EXPECT_EQ(read.value(), "text");
  auto utf8 = platform::read_file_utf8(file);
  ASSERT_TRUE(utf8.ok()) << utf8.error().describe();
  EXPECT_EQ(utf8.value(), "text");
  // Windows does not resolve "." and "..", or accept '/', in paths given with its extended-length
  // prefix, so a platform layer using that prefix must normalise first. The 100 byte limit leaves
  // room for the 5 bytes written.
  auto regular = platform::read_regular_file(join_path(join_path(sub, ".."), "sub/./log"), 100);
  ASSERT_TRUE(regular.ok()) << regular.error().describe();
  EXPECT_EQ(regular.value(), "line\n");
  auto names = platform::list_dir(sub);
  ASSERT_TRUE(names.ok()) << names.error().describe();
  std::sort(names.value().begin(), names.value().end());
  EXPECT_EQ(names.value(), (std::vector<std::string>{"file.txt", "log"}));

  platform::remove_dir_all(home.value());
  EXPECT_FALSE(platform::exists(home.value()).value());
  // Removal must stop at the directory it was given and leave the long parent path in place.
  EXPECT_TRUE(platform::exists(deep).value());
}

TEST_F(Files, CurrentDirIsAbsolute) {
  auto cwd = platform::current_dir();
  ASSERT_TRUE(cwd.ok());
  EXPECT_TRUE(platform::is_absolute(cwd.value()));
  // Comparing as fs::path goes component by component, so a difference in separator style alone
  // does not fail the test.
  EXPECT_EQ(fs::path(cwd.value()), fs::current_path());
}

TEST_F(Files, FileWriterTruncatesThenAppendsEveryPiece) {
  const std::string path = at("log");
  ASSERT_TRUE(platform::write_file(path, "old contents that must go").ok());
  {
    auto created = platform::FileWriter::create(path);
    ASSERT_TRUE(created.ok());
    // The writer is moved out of its result, and the writes below go through the new object while
    // the moved-from one is still alive; the move must hand over the open file.
    platform::FileWriter writer = std::move(created).value();
    // The old contents are gone as soon as the writer is created, before anything is written.
    EXPECT_EQ(platform::read_file(path).value(), "");
    const std::string big(200000, 'z');
    // The empty piece must succeed and add nothing, so the total is 4 + 0 + 200000 bytes. The last
    // view points into big, which therefore has to outlive the loop.
    const std::string_view pieces[] = {"one\n", "", big};
    for (std::string_view piece : pieces) ASSERT_TRUE(writer.write(piece).ok());
    // Each write reaches the OS at once, not when the writer closes.
    EXPECT_EQ(platform::read_file(path).value(), "one\n" + big);
  }
  EXPECT_EQ(platform::read_file(path).value().size(), 4u + 200000u);

  const std::string unreachable = join_path(at("no-such-dir"), "log");
  auto missing = platform::FileWriter::create(unreachable);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_EQ(missing.error().call, open_call);
  EXPECT_EQ(missing.error().path, unreachable);
}

// A bounded read of a file that must be a regular one: what is not, or is
// larger, is refused without being read.
TEST_F(Files, ReadRegularFileReadsOnlyARegularFileWithinTheLimit) {
  // The limit is inclusive: the file of exactly 1000 bytes is read whole, and the one of 1001 is
  // refused instead of being cut short.
  constexpr std::size_t limit = 1000;
  const std::string full(limit, 'F');
  ASSERT_TRUE(platform::write_file(at("full"), full).ok());
  ASSERT_TRUE(platform::write_file(at("over"), full + "x").ok());
  ASSERT_TRUE(platform::write_file(at("empty"), "").ok());
  ASSERT_TRUE(platform::create_dir(at("dir")).ok());
  std::error_code ec;
  // Creating a link can need a privilege on Windows, so the overload that reports through ec is
  // used and the link case is left out on failure.
  fs::create_symlink(at("full"), at("link"), ec);
  const bool have_link = !ec;

  struct Case {
    std::string path;
    std::optional<std::string> bytes;  // nullopt: refused
    ErrorKind kind = ErrorKind::invalid_data;
  };
  std::vector<Case> cases = {
      {at("full"), full},
      {at("empty"), ""},
      {at("over"), std::nullopt},
      {at("dir"), std::nullopt},
      {at("missing"), std::nullopt, ErrorKind::not_found},
  };
  // The link leads to a regular file, so it is followed and read like its target.
  if (have_link) cases.push_back({at("link"), full});
  // This device exists but is not a regular file, so it must be refused even though reading it
  // would give zero bytes, within the limit.
  if (platform::exists("/dev/null").value()) cases.push_back({"/dev/null", std::nullopt});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = platform::read_regular_file(c.path, limit);
    if (c.bytes) {
      ASSERT_TRUE(read.ok()) << read.error().describe();
      EXPECT_EQ(read.value(), *c.bytes);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().kind, c.kind) << read.error().describe();
      EXPECT_EQ(read.error().path, c.path);
    }
  }
}

}  // namespace
