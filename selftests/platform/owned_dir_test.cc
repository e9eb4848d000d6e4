// Folders written without links (OwnedDir) and the bounded copy of a tree
// into one, on every OS: each name is made by this process, exclusively, and
// a name someone else took first is refused and never written through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/platform/files_fixture.h"

namespace {

using platform::ErrorKind;
using platform::join_path;
using platform_test::Files;

// Makes `link` a symbolic link to `target`; the reason when none is made,
// since a link that is not there proves nothing. (Under Wine a Unix link,
// which Windows programs there see as what it leads to.)
std::string no_link(const std::string& target, const std::string& link) {
  const platform::Status made = platform::testing::make_symlink(link, target);
  return made.ok() ? "" : made.error().describe();
}

std::vector<std::string> sorted_names(const std::string& dir) {
  std::vector<std::string> names = platform::list_dir(dir).value();
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Files, OwnedDirWritesOnlyWhatItMakes) {
  auto made = platform::OwnedDir::create(at("records"));
  ASSERT_TRUE(made.ok()) << made.error().describe();
  platform::OwnedDir& records = made.value();
  EXPECT_EQ(records.path(), at("records"));
  auto run = records.create_dir("1");
  ASSERT_TRUE(run.ok()) << run.error().describe();
  EXPECT_EQ(run.value().path(), join_path(at("records"), "1"));
  ASSERT_TRUE(run.value().write_new_file("stdout", "out bytes").ok());
  ASSERT_TRUE(run.value().write_new_file("replay", "#!/bin/sh\n", true).ok());
  ASSERT_TRUE(records.write_new_file("empty", "").ok());
  EXPECT_EQ(platform::read_file(join_path(run.value().path(), "stdout")).value(), "out bytes");
  EXPECT_EQ(platform::read_file(join_path(at("records"), "empty")).value(), "");
  EXPECT_EQ(sorted_names(run.value().path()), (std::vector<std::string>{"replay", "stdout"}));
  // Owned as create_owned_dir's are: keep_dir takes it, and removal disowns.
  EXPECT_TRUE(platform::keep_dir(at("records")));
  platform::remove_dir_all(at("records"));
  EXPECT_FALSE(platform::keep_dir(at("records")));
  EXPECT_EQ(platform_test::lookup(at("records")), "absent");
}

// Every name that is there first, whatever it is, is refused with its path;
// what a link leads to is never written or made.
TEST_F(Files, OwnedDirRefusesANameTakenFirst) {
  // Wine's removal cannot see a Unix link as one: the links go by Wine's rm.
  struct Links {
    const std::string& dir;
    ~Links() { platform::testing::remove_tree_with_links(dir); }
  } links_go{dir_};
  const std::string outside = at("outside");
  ASSERT_TRUE(platform::create_dir(outside).ok());
  ASSERT_TRUE(platform::write_file(join_path(outside, "victim"), "keep").ok());
  auto records = platform::OwnedDir::create(at("records"));
  ASSERT_TRUE(records.ok()) << records.error().describe();
  const std::string in = records.value().path();
  ASSERT_TRUE(platform::write_file(join_path(in, "file"), "theirs").ok());
  ASSERT_TRUE(platform::create_dir(join_path(in, "folder")).ok());
  std::string why = no_link(join_path(outside, "victim"), join_path(in, "to-file"));
  if (why.empty()) why = no_link(outside, join_path(in, "to-folder"));
  // Under Wine a dangling link cannot be told from one not yet made.
  const bool dangling = !platform::testing::under_wine();
  if (why.empty() && dangling) why = no_link(join_path(outside, "made"), join_path(in, "dangling"));
  const bool links = why.empty();
  std::vector<std::string> taken = {"file", "folder"};
  if (links) taken.insert(taken.end(), {"to-file", "to-folder"});
  if (links && dangling) taken.push_back("dangling");
  for (const std::string& name : taken) {
    const std::string path = join_path(in, name);
    platform::Status file = records.value().write_new_file(name, "ours");
    ASSERT_FALSE(file.ok()) << name;
    EXPECT_EQ(file.error().kind, ErrorKind::already_exists) << file.error().describe();
    EXPECT_EQ(file.error().path, path);
    auto folder = records.value().create_dir(name);
    ASSERT_FALSE(folder.ok()) << name;
    EXPECT_EQ(folder.error().kind, ErrorKind::already_exists) << folder.error().describe();
    EXPECT_EQ(folder.error().path, path);
  }
  EXPECT_EQ(platform::read_file(join_path(in, "file")).value(), "theirs");
  EXPECT_EQ(sorted_names(outside), std::vector<std::string>{"victim"});
  EXPECT_EQ(platform::read_file(join_path(outside, "victim")).value(), "keep");
  // The folder itself: a second one at the same path, or at a link's.
  for (const std::string& name :
       links ? std::vector<std::string>{"records", "link"} : std::vector<std::string>{"records"}) {
    if (name == "link") {
      ASSERT_EQ(no_link(outside, at("link")), "");
    }
    auto again = platform::OwnedDir::create(at(name));
    ASSERT_FALSE(again.ok()) << name;
    EXPECT_EQ(again.error().kind, ErrorKind::already_exists) << again.error().describe();
    EXPECT_EQ(again.error().path, at(name));
  }
  EXPECT_EQ(sorted_names(outside), std::vector<std::string>{"victim"});
  if (!links) GTEST_SKIP() << "only the plain names were tried, as no link is made here: " << why;
}

TEST_F(Files, OwnedDirTakesOneNameOnly) {
  auto records = platform::OwnedDir::create(at("records"));
  ASSERT_TRUE(records.ok()) << records.error().describe();
  const std::string sep(1, platform::path_separator());
  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "a" + sep + "b", ".." + sep + "escape"}) {
    EXPECT_FALSE(records.value().write_new_file(name, "x").ok()) << name;
    EXPECT_FALSE(records.value().create_dir(name).ok()) << name;
  }
  EXPECT_TRUE(platform::list_dir(records.value().path()).value().empty());
  EXPECT_EQ(sorted_names(dir_), std::vector<std::string>{"records"});
}

// The home as a tool left it, copied into a record.
class Copy : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    home_ = at("home");
    ASSERT_TRUE(platform::create_dir_all(join_path(join_path(home_, "a"), "b")).ok());
    ASSERT_TRUE(platform::create_dir(join_path(home_, "empty")).ok());
    ASSERT_TRUE(platform::write_file(join_path(home_, "top"), "top bytes").ok());
    ASSERT_TRUE(platform::write_file(join_path(join_path(home_, "a"), "mid"), "").ok());
    ASSERT_TRUE(
        platform::write_file(join_path(join_path(join_path(home_, "a"), "b"), "deep"), big_).ok());
    auto records = platform::OwnedDir::create(at("records"));
    ASSERT_TRUE(records.ok()) << records.error().describe();
    records_.emplace_back(std::move(records).value());
  }
  platform::OwnedDir& records() { return records_.front(); }
  std::string copy_at() { return join_path(at("records"), "home"); }

  std::string home_;
  const std::string big_ = std::string(100000, 'x') + "end";  // past one read
  std::vector<platform::OwnedDir> records_;
};

TEST_F(Copy, CopiesFilesAndFoldersExactly) {
  auto copied = platform::copy_tree(home_, records(), "home", {1 << 20, 100});
  ASSERT_TRUE(copied.ok()) << copied.error().describe();
  const platform::CopyReport& report = copied.value();
  EXPECT_EQ(report.stopped, "");
  EXPECT_TRUE(report.not_copied.empty());
  EXPECT_EQ(report.entries, 6u);  // a, a/b, empty, top, a/mid, a/b/deep
  EXPECT_EQ(report.bytes, 9u + big_.size());
  const std::string a = join_path(copy_at(), "a");
  EXPECT_EQ(sorted_names(copy_at()), (std::vector<std::string>{"a", "empty", "top"}));
  EXPECT_EQ(sorted_names(a), (std::vector<std::string>{"b", "mid"}));
  EXPECT_TRUE(platform::list_dir(join_path(copy_at(), "empty")).value().empty());
  EXPECT_EQ(platform::read_file(join_path(copy_at(), "top")).value(), "top bytes");
  EXPECT_EQ(platform::read_file(join_path(a, "mid")).value(), "");
  EXPECT_EQ(platform::read_file(join_path(join_path(a, "b"), "deep")).value(), big_);
  // The source is as it was.
  EXPECT_EQ(platform::read_file(join_path(home_, "top")).value(), "top bytes");
}

// Past a bound the copy stops and keeps nothing; at the bound it is whole.
TEST_F(Copy, StopsPastABoundAndKeepsNoCopy) {
  const std::uint64_t bytes = 9 + big_.size();
  const struct {
    platform::CopyBounds bounds;
    std::string stopped;
  } cases[] = {
      {{bytes, 6}, ""},
      {{bytes, 5}, "more than 5 entries"},
      {{bytes - 1, 6}, "more than " + std::to_string(bytes - 1) + " bytes"},
      {{0, 6}, "more than 0 bytes"},
      {{bytes, 0}, "more than 0 entries"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "copy" + std::to_string(n++);
    auto copied = platform::copy_tree(home_, records(), name, c.bounds);
    ASSERT_TRUE(copied.ok()) << copied.error().describe();
    EXPECT_EQ(copied.value().stopped, c.stopped) << name;
    EXPECT_EQ(platform_test::lookup(join_path(at("records"), name)),
              c.stopped.empty() ? "there" : "absent")
        << name;
  }
}

// Links are listed, never followed: what they lead to is neither copied
// nor changed.
TEST_F(Copy, ListsLinksAndNeverFollowsThem) {
  const std::string outside = at("outside");
  ASSERT_TRUE(platform::create_dir(outside).ok());
  ASSERT_TRUE(platform::write_file(join_path(outside, "secret"), "outside bytes").ok());
  if (platform::testing::under_wine())
    GTEST_SKIP() << "Wine shows a Unix link as what it leads to, and no other link is made there";
  std::string why = no_link(join_path(outside, "secret"), join_path(home_, "to-file"));
  if (why.empty()) why = no_link(outside, join_path(join_path(home_, "a"), "to-folder"));
  if (!why.empty()) GTEST_SKIP() << "no link is made here: " << why;
  auto copied = platform::copy_tree(home_, records(), "home", {1 << 20, 100});
  ASSERT_TRUE(copied.ok()) << copied.error().describe();
  std::vector<std::string> left;
  for (const auto& entry : copied.value().not_copied) left.push_back(entry.path + ": " + entry.why);
  std::sort(left.begin(), left.end());
  const std::string sep(1, platform::path_separator());
  EXPECT_EQ(left, (std::vector<std::string>{"a" + sep + "to-folder: a link", "to-file: a link"}));
  EXPECT_EQ(platform_test::lookup(join_path(copy_at(), "to-file")), "absent");
  EXPECT_EQ(platform_test::lookup(join_path(join_path(copy_at(), "a"), "to-folder")), "absent");
  EXPECT_EQ(platform::read_file(join_path(join_path(copy_at(), "a"), "mid")).value(), "");
  EXPECT_EQ(sorted_names(outside), std::vector<std::string>{"secret"});
}

TEST_F(Copy, RefusesATakenNameAndAMissingSource) {
  ASSERT_TRUE(records().write_new_file("taken", "x").ok());
  auto taken = platform::copy_tree(home_, records(), "taken", {1 << 20, 100});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().kind, ErrorKind::already_exists) << taken.error().describe();
  EXPECT_EQ(platform::read_file(join_path(at("records"), "taken")).value(), "x");
  auto missing = platform::copy_tree(at("missing"), records(), "home", {1 << 20, 100});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found) << missing.error().describe();
  EXPECT_EQ(sorted_names(at("records")), std::vector<std::string>{"taken"});
}

// An early end removes an OwnedDir as it removes create_owned_dir's.
void end_early_removes_an_owned_dir() {
  auto temp = platform::create_temp_dir();
  if (!temp) std::_Exit(2);
  const std::string path = temp.value() + ".runs";
  {
    auto records = platform::OwnedDir::create(path);
    if (!records) std::_Exit(3);
    auto run = records.value().create_dir("1");
    if (!run || !run.value().write_new_file("stdout", "x")) std::_Exit(4);
    platform::end_early();
  }
  const platform::Result<bool> there = platform::exists(path);
  std::fputs(there.ok() && !there.value() ? "removed" : "left", stderr);
  std::_Exit(platform::OwnedDir::create(path + "2").ok() ? 5 : 0);
}

TEST(EndEarlyOwnedDir, RemovesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_early_removes_an_owned_dir(), ::testing::ExitedWithCode(0), "^removed$");
}

}  // namespace
