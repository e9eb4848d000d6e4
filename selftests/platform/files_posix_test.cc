// Files on POSIX: '/' paths, symbolic links in tree removal, permissions
// and /dev/full.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/platform/files_fixture.h"
#include "selftests/platform/process_helper.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::join_path;
using platform_test::Files;

TEST(JoinPath, AddsOneSeparator) {
  struct Case {
    const char *base, *component, *joined;
  } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"", "b", "b"}, {"/", "b", "/b"}, {"a", "", "a/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_path(c.base, c.component), c.joined) << c.base << " + " << c.component;
  EXPECT_EQ(platform::path_separator(), '/');
}

TEST(IsAbsolute, OnlyALeadingSlash) {
  EXPECT_TRUE(platform::is_absolute("/"));
  EXPECT_TRUE(platform::is_absolute("/tmp/x"));
  EXPECT_FALSE(platform::is_absolute(""));
  EXPECT_FALSE(platform::is_absolute("tmp"));
  EXPECT_FALSE(platform::is_absolute("./tmp"));
}

TEST_F(Files, ErrorsSayTheSystemsText) {
  const std::string missing = at("missing/f");
  auto w = platform::write_file(missing, "x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().describe(), "open " + missing + ": No such file or directory (os error 2)");
  auto d = platform::read_file(dir_);  // a directory opens but cannot be read
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().call, "read");
}

TEST_F(Files, ExistsFollowsLinks) {
  ASSERT_TRUE(platform::write_file(at("f"), "").ok());
  fs::create_symlink(at("f"), at("good-link"));
  fs::create_symlink(at("gone"), at("dangling-link"));
  fs::create_symlink("self", at("self"));
  fs::create_symlink("pong", at("ping"));
  fs::create_symlink("ping", at("pong"));
  const std::string loop = ": Too many levels of symbolic links (os error 40)";
  const struct {
    std::string path, answer;
  } cases[] = {
      {at("f"), "there"},
      {dir_, "there"},
      {at("good-link"), "there"},
      // Nothing at the end of the link: not there.
      {at("dangling-link"), "absent"},
      {at("gone"), "absent"},
      {at("f/below-a-file"), "absent"},
      // Links that lead only to themselves cannot be looked up at all.
      {at("self"), "stat " + at("self") + loop},
      {at("ping"), "stat " + at("ping") + loop},
      {at("self/below"), "stat " + at("self/below") + loop},
      // A name longer than the system allows cannot be looked up either.
      {at(std::string(300, 'x')),
       "stat " + at(std::string(300, 'x')) + ": File name too long (os error 36)"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform_test::lookup(c.path), c.answer) << c.path;
}

// A read that fails while listing fails the listing; it never passes for
// the end of the names (the child's every directory read fails with EIO).
TEST_F(Files, ListDirFailsOnAFailedRead) {
  ASSERT_TRUE(platform::write_file(at("f"), "").ok());
  const auto out =
      platform_test::run_ok(platform_test::helper_cmd({"list_dir_failing_reads", dir_}));
  if (out.out == "unsupported") GTEST_SKIP() << "directory reads cannot be made to fail here";
  EXPECT_EQ(out.out, "readdir " + dir_ + ": Input/output error (os error 5)");
  EXPECT_EQ(out.code, 0);
}

TEST_F(Files, RemoveDirAllRemovesTheTreeButNothingOutsideIt) {
  // Outside the tree: a directory and a file that links point at.
  const std::string outside = at("outside");
  ASSERT_TRUE(platform::create_dir_all(join_path(outside, "keep-dir")).ok());
  ASSERT_TRUE(platform::write_file(join_path(outside, "keep.txt"), "keep").ok());

  const std::string tree = at("tree");
  ASSERT_TRUE(platform::create_dir_all(join_path(tree, "a/b/c")).ok());
  ASSERT_TRUE(platform::write_file(join_path(tree, "a/b/c/f"), "x").ok());
  ASSERT_TRUE(platform::write_file(join_path(tree, "top"), "x").ok());
  fs::create_directory_symlink(outside, join_path(tree, "a/link-to-dir"));
  fs::create_symlink(join_path(outside, "keep.txt"), join_path(tree, "link-to-file"));
  fs::create_symlink(join_path(tree, "nowhere"), join_path(tree, "dangling"));

  platform::remove_dir_all(tree);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::is_directory(join_path(outside, "keep-dir")));
  EXPECT_EQ(platform::read_file(join_path(outside, "keep.txt")).value(), "keep");
}

TEST_F(Files, RemoveDirAllOnALinkRemovesOnlyTheLink) {
  const std::string target = at("target");
  ASSERT_TRUE(platform::create_dir(target).ok());
  ASSERT_TRUE(platform::write_file(join_path(target, "keep"), "").ok());
  fs::create_directory_symlink(target, at("link"));
  platform::remove_dir_all(at("link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("link"))));
  EXPECT_TRUE(fs::exists(join_path(target, "keep")));
  platform::remove_dir_all(at("never-there"));  // no error, nothing happens
}

TEST_F(Files, RemoveDirAllGoesOnPastAnUnreadableDirectory) {
  const std::string tree = at("tree");
  const std::string locked = join_path(tree, "locked");
  ASSERT_TRUE(platform::create_dir_all(locked).ok());
  ASSERT_TRUE(platform::write_file(join_path(locked, "inner"), "").ok());
  for (const char* name : {"a", "m", "z"})
    ASSERT_TRUE(platform::write_file(join_path(tree, name), "").ok());
  fs::permissions(locked, fs::perms::none);

  platform::remove_dir_all(tree);
  // Everything else goes; the locked directory stays unless we are
  // privileged enough to read it anyway.
  for (const char* name : {"a", "m", "z"}) EXPECT_FALSE(fs::exists(join_path(tree, name))) << name;
  std::error_code ec;
  fs::permissions(locked, fs::perms::owner_all, ec);
  platform::remove_dir_all(tree);
  EXPECT_FALSE(fs::exists(tree));
}

TEST_F(Files, FileWriterNamesTheFileAWriteFailedOn) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  auto created = platform::FileWriter::create("/dev/full");
  ASSERT_TRUE(created.ok());
  const platform::Status written = created.value().write("lost");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().call, "write");
  EXPECT_EQ(written.error().path, "/dev/full");
  EXPECT_NE(written.error().os_code, 0);
}

// Below a root on POSIX, by the kernel and by hand alike: a FIFO is refused
// at once (never opened for reading, so no writer is waited for), an
// absolute link is refused even when it leads back in (as RESOLVE_BENEATH
// refuses it), a link to a device out of the root is never opened, and a
// loop of links is the system's own error.
TEST_F(Files, BelowARootPosixRefusals) {
  const std::string root = at("root");
  ASSERT_TRUE(platform::create_dir(root).ok());
  ASSERT_TRUE(platform::write_file(join_path(root, "f"), "inside").ok());
  ASSERT_TRUE(platform::testing::make_fifo(join_path(root, "fifo")).ok());
  fs::create_symlink(join_path(root, "f"), join_path(root, "abs"));
  fs::create_symlink("../../../../../../../../../../dev/zero", join_path(root, "zero"));
  fs::create_symlink("self", join_path(root, "self"));
  const std::string loop = ": Too many levels of symbolic links (os error 40)";
  for (bool by_hand : {false, true}) {
    SCOPED_TRACE(by_hand ? "by hand" : "by the kernel");
    ASSERT_TRUE(platform::testing::look_beneath_by_hand(by_hand).ok());
    const std::string looped =
        std::string(by_hand ? "openat " : "openat2 ") + join_path(root, "self") + loop;
    const struct {
      const char* name;
      std::string answer;
    } cases[] = {
        {"fifo", "open " + join_path(root, "fifo") + ": not a regular file"},
        {"abs", "open " + join_path(root, "abs") + ": leads out of " + root},
        {"zero", "open " + join_path(root, "zero") + ": leads out of " + root},
        {"self", looped},
    };
    for (const auto& c : cases) {
      auto read = platform::read_regular_file_beneath(root, c.name, 100);
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error().describe(), c.answer);
    }
  }
  ASSERT_TRUE(platform::testing::look_beneath_by_hand(false).ok());
}

}  // namespace
