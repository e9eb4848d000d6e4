// Trees on POSIX: removal at any depth and with few descriptors, through
// folders a tool locked, never into a mount, naming what it could not
// remove; and what the copy of a home lists and never opens (FIFOs,
// sockets), with the modes of what it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/platform/files_fixture.h"
#include "selftests/platform/process_helper.h"

namespace {

namespace fs = std::filesystem;
using platform::join_path;
using platform_test::Files;

// A file's bytes, or what reading it answered.
std::string contents(const std::string& path) {
  const platform::Result<std::string> read = platform::read_file(path);
  return read.ok() ? read.value() : read.error().describe();
}

unsigned mode_of(const std::string& path) {
  return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
}

// A chain of folders deeper than any stack frame per level or descriptor
// per level allows: the smallest stack the runner takes with the descriptor
// limit of `ulimit -n 256`, and far fewer descriptors than levels.
TEST_F(Files, RemovalGoesToAnyDepth) {
  const struct {
    const char *what, *levels, *fds, *stack;
  } cases[] = {
      {"100,000 levels on a 64 KiB stack with 256 descriptors", "100000", "256", "65536"},
      {"2,000 levels with 16 descriptors", "2000", "16", "0"},
  };
  for (const auto& c : cases) {
#ifdef HOOK_CHAIN_SANITIZED
    if (std::string(c.stack) != "0") continue;
#endif
    const std::string root = at("deep");
    ASSERT_TRUE(platform::create_dir(root).ok());
    const auto out = platform_test::run_ok(
        platform_test::helper_cmd({"deep_tree_removal", root, c.levels, c.fds, c.stack}));
    EXPECT_EQ(out.out, std::string(c.levels) + " levels: removed") << c.what << out.err;
    EXPECT_EQ(out.code, 0) << c.what;
    EXPECT_EQ(platform_test::lookup(root), "absent") << c.what;
    platform::remove_dir_all(root);
  }
#ifdef HOOK_CHAIN_SANITIZED
  GTEST_SKIP() << "the 64 KiB stack is tried only in a build without sanitizers";
#endif
}

// Folders of mode 000 and 555, one inside another, as an ordinary user
// (whom permissions stop, where they do not stop root): each gets its
// owner's permissions back and goes.
TEST_F(Files, RemovalTakesFoldersATookLocked) {
  const std::string dir = at("open");
  ASSERT_TRUE(platform::create_dir(dir).ok());
  fs::permissions(dir, fs::perms::all);
  const auto out = platform_test::run_ok(platform_test::helper_cmd({"locked_tree_removal", dir}));
  if (out.code == 5) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(out.out, "removed") << out.err;
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(platform::list_dir(dir).value().empty());
}

// An immutable file stops even root: removal takes everything else and
// names it, relative to the root, cut to a readable length when deep.
TEST_F(Files, RemovalNamesAnImmutableFile) {
  const std::string home = at("home");
  const std::string chain = join_path(home, "a/b");
  ASSERT_TRUE(platform::create_dir_all(chain).ok());
  std::string deep = home;
  for (int i = 0; i < 200; ++i) deep = join_path(deep, "d");
  ASSERT_TRUE(platform::create_dir_all(deep).ok());
  const std::string near_file = join_path(chain, "f"), deep_file = join_path(deep, "f");
  const std::string deep_relative = deep_file.substr(home.size() + 1);
  const struct {
    std::string file;
    std::function<void(const std::string&)> check;
  } cases[] = {
      {near_file,
       [](const std::string& shown) {
         EXPECT_EQ(shown, "unlinkat a/b/f: Operation not permitted (os error 1)");
       }},
      {deep_file,
       [&](const std::string& shown) {
         const std::string prefix = "unlinkat ", suffix = ": Operation not permitted (os error 1)";
         ASSERT_TRUE(shown.starts_with(prefix) && shown.ends_with(suffix)) << shown;
         const std::string path =
             shown.substr(prefix.size(), shown.size() - prefix.size() - suffix.size());
         EXPECT_LE(path.size(), 240u);
         EXPECT_EQ(path.substr(0, 100), deep_relative.substr(0, 100));
         EXPECT_EQ(path.substr(path.size() - 100),
                   deep_relative.substr(deep_relative.size() - 100));
         EXPECT_NE(path.find("..."), std::string::npos) << path;
       }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::create_dir_all(chain).ok());
    ASSERT_TRUE(platform::create_dir_all(deep).ok());
    ASSERT_TRUE(platform::write_file(c.file, "x").ok());
    ASSERT_TRUE(platform::write_file(join_path(home, "z"), "x").ok());
    const platform::Status made = platform::testing::set_immutable(c.file, true);
    if (!made) GTEST_SKIP() << "no immutable files here: " << made.error().describe();
    // Mutable again however the case ends, so the fixture can remove it.
    struct Mutable {
      const std::string& file;
      ~Mutable() { (void)platform::testing::set_immutable(file, false); }
    } mutable_again{c.file};
    const platform::Status removed = platform::try_remove_dir_all(home);
    ASSERT_FALSE(removed.ok()) << c.file;
    c.check(removed.error().describe());
    EXPECT_EQ(platform_test::lookup(join_path(home, "z")), "absent");
    EXPECT_EQ(contents(c.file), "x");
  }
}

// A mount inside the home, made in a mount namespace of its own so that a
// failing run leaves no mount behind: a bind mount of an outside folder
// (the same device, told by its mount) and a tmpfs (another device). The
// walk never enters one, leaves it in place and names it.
TEST_F(Files, RemovalNeverEntersAMount) {
  const std::string outside = at("outside");
  ASSERT_TRUE(platform::create_dir_all(join_path(outside, "sub")).ok());
  ASSERT_TRUE(platform::write_file(join_path(outside, "keep"), "keep").ok());
  ASSERT_TRUE(platform::write_file(join_path(join_path(outside, "sub"), "inner"), "keep").ok());
  const struct {
    const char* what;
    std::string mount, point;
  } cases[] = {
      {"a bind mount", "mount --bind \"$1\" \"$2\"", "m"},
      {"a bind mount further down", "mount --bind \"$1\" \"$2\"", "a/b/m"},
      {"a tmpfs", "mount -t tmpfs none \"$2\" && echo x >\"$2/f\"", "t"},
  };
  for (const auto& c : cases) {
    const std::string home = at("home");
    ASSERT_TRUE(platform::create_dir_all(join_path(home, c.point)).ok());
    ASSERT_TRUE(platform::write_file(join_path(home, "f"), "x").ok());
    const platform::Command cmd{"/usr/bin/unshare",
                                {"-m", "--propagation", "private", "/bin/sh", "-c",
                                 c.mount + " || exit 99; exec \"$3\" remove_tree \"$4\" 0 0", "sh",
                                 outside, join_path(home, c.point), platform_test::helper, home},
                                {}};
    auto ran = platform::run_process(cmd, "");
    if (!ran || ran.value().code != 0)
      GTEST_SKIP() << "no mount namespace or mount here: "
                   << (ran ? ran.value().err : ran.error().error.describe());
    EXPECT_EQ(ran.value().out, "rmdir " + c.point +
                                   ": Device or resource busy, a mount point: not entered "
                                   "(os error 16)")
        << c.what;
    EXPECT_EQ(platform_test::lookup(join_path(home, "f")), "absent") << c.what;
    EXPECT_EQ(contents(join_path(outside, "keep")), "keep") << c.what;
    EXPECT_EQ(contents(join_path(join_path(outside, "sub"), "inner")), "keep") << c.what;
    platform::remove_dir_all(home);
  }
}

// A FIFO with no writer would hang a reader for good: it is listed, never
// opened; so is a socket. Everything made is owner-only.
TEST_F(Files, CopyListsWhatIsNotAFileAndNeverWaits) {
  const std::string home = at("home");
  ASSERT_TRUE(platform::create_dir(home).ok());
  ASSERT_TRUE(platform::testing::make_fifo(join_path(home, "fifo")).ok());
  ASSERT_TRUE(platform::testing::make_socket(join_path(home, "sock")).ok());
  ASSERT_TRUE(platform::write_file(join_path(home, "tool"), "#!/bin/sh\n").ok());
  fs::permissions(join_path(home, "tool"), fs::perms(0755));
  ASSERT_TRUE(platform::write_file(join_path(home, "data"), "d").ok());
  fs::permissions(join_path(home, "data"), fs::perms(0644));
  ASSERT_TRUE(platform::create_dir(join_path(home, "open")).ok());
  fs::permissions(join_path(home, "open"), fs::perms::all);

  auto records = platform::OwnedDir::create(at("records"));
  ASSERT_TRUE(records.ok()) << records.error().describe();
  auto copied = platform::copy_tree(home, records.value(), "home", {1 << 20, 100});
  ASSERT_TRUE(copied.ok()) << copied.error().describe();
  std::vector<std::string> left;
  for (const auto& entry : copied.value().not_copied) left.push_back(entry.path + ": " + entry.why);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"fifo: a FIFO", "sock: a socket"}));
  const std::string copy = join_path(at("records"), "home");
  EXPECT_EQ(mode_of(at("records")), 0700u);
  EXPECT_EQ(mode_of(copy), 0700u);
  EXPECT_EQ(mode_of(join_path(copy, "tool")), 0700u);
  EXPECT_EQ(mode_of(join_path(copy, "data")), 0600u);
  EXPECT_EQ(mode_of(join_path(copy, "open")), 0700u);
  auto run = records.value().create_dir("1");
  ASSERT_TRUE(run.ok());
  ASSERT_TRUE(run.value().write_new_file("f", "x").ok());
  EXPECT_EQ(mode_of(join_path(run.value().path(), "f")), 0600u);
}

}  // namespace
