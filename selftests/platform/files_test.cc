// Files, directories and tree removal: the contract every OS keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/platform/files_fixture.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::join_path;
using platform_test::Files;

// The system's name of the call that opens a file, which an error names.
constexpr const char* open_call = SELFTESTS_ON_WINDOWS ? "CreateFileW" : "open";

// Three writes go to one path, each shorter than the last: 200000 bytes, then 5, then none. A
// write that did not truncate would leave the tail of the longer contents, and the read after it
// would differ.
TEST_F(Files, WriteThenReadKeepsEveryByteAndTruncates) {
  const std::string path = at("f.bin");
  const std::string long_bytes(200000, 'L');
  // The length 5 is needed because the text holds a NUL: built from the literal alone, the string
  // would end there and be just "a". The bytes are 'a', NUL, 'b', 0xFF and a newline, so a
  // text-mode or NUL-terminated write would show up as a difference.
  const std::string short_bytes("a\0b\xFF\n", 5);
  ASSERT_TRUE(platform::write_file(path, long_bytes).ok());
  EXPECT_EQ(platform::read_file(path).value(), long_bytes);
  ASSERT_TRUE(platform::write_file(path, short_bytes).ok());
  EXPECT_EQ(platform::read_file(path).value(), short_bytes);
  ASSERT_TRUE(platform::write_file(path, "").ok());
  EXPECT_EQ(platform::read_file(path).value(), "");
}

TEST_F(Files, ErrorsNameTheCallAndPath) {
  // The parent folder is what is absent. Were only the file absent, the write would create it and
  // there would be no error to look at.
  const std::string missing = join_path(at("missing"), "f");
  auto w = platform::write_file(missing, "x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, ErrorKind::not_found);
  EXPECT_EQ(w.error().call, open_call);
  EXPECT_EQ(w.error().path, missing);

  auto r = platform::read_file(at("missing"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::not_found);

  auto d = platform::read_file(dir_);  // a directory is no file to read
  ASSERT_FALSE(d.ok());
  // Only the path is compared here, neither kind nor call, so a system may refuse a directory at
  // the open or at the read.
  EXPECT_EQ(d.error().path, dir_);
}

// Each row's raw bytes are written, then read back as text. The rows sit on both sides of the
// UTF-8 limits: F4 8F BF BF is U+10FFFF and passes, while F4 90 80 80 would be 0x110000 and fails.
// E0 80 AF spells '/' (0x2F) in three bytes instead of one, and ED A0 80 is the surrogate U+D800.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = at("text");
    ASSERT_TRUE(platform::write_file(path, c.bytes).ok());
    auto read = platform::read_file_utf8(path);
    // A fatal check, since the branches below take value() or error() according to c.valid and the
    // result must hold that one.
    ASSERT_EQ(read.ok(), c.valid);
    if (c.valid) {
      EXPECT_EQ(read.value(), c.bytes);
    } else {
      EXPECT_EQ(read.error().kind, ErrorKind::invalid_data);
      EXPECT_EQ(read.error().path, path);
    }
  }
}

// The largest limit has no byte past it: the whole file is read, not nothing.
TEST_F(Files, ReadRegularFileWithTheLargestLimitReadsAll) {
  ASSERT_TRUE(platform::write_file(at("f"), "whole").ok());
  // A reader that asks for limit + 1 bytes to notice an oversized file would wrap to 0 at SIZE_MAX
  // and return nothing, so the five bytes of "whole" show that the sum does not overflow.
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
  // With '/' as separator this is "a/b//c/": a doubled separator inside and one at the end,
  // neither of which may count as an empty component.
  const std::string deep = at(std::string("a") + sep + "b" + sep + sep + "c" + sep);
  ASSERT_TRUE(platform::create_dir_all(deep).ok());
  EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "a" / "b" / "c"));
  // The same path once more: folders that already exist are success for create_dir_all, where
  // create_dir gave already_exists.
  EXPECT_TRUE(platform::create_dir_all(deep).ok());
  EXPECT_TRUE(platform::create_dir_all(at("one")).ok());

  // A file in the way is an error naming that component.
  ASSERT_TRUE(platform::write_file(at("file"), "").ok());
  auto blocked = platform::create_dir_all(join_path(at("file"), "sub"));
  ASSERT_FALSE(blocked.ok());
  // The error carries the component that stopped the walk, "file", and not the longer path that
  // was asked for.
  EXPECT_EQ(blocked.error().path, at("file"));
  EXPECT_FALSE(platform::create_dir_all("").ok());
}

TEST_F(Files, ListDirGivesNamesWithoutDots) {
  // A new folder lists as empty, which already shows that "." and ".." are left out.
  EXPECT_TRUE(platform::list_dir(dir_).value().empty());
  ASSERT_TRUE(platform::write_file(at("f"), "").ok());
  ASSERT_TRUE(platform::create_dir(at("d")).ok());
  ASSERT_TRUE(platform::write_file(at(".hidden"), "").ok());
  auto names = platform::list_dir(dir_).value();
  // The listing's order is not part of the contract, so the names are sorted first; '.' (0x2E)
  // sorts before the letters.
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
  // POSIX reports a path below a regular file as "not a directory" rather than "no such file".
  // Both must come out as absent, not as a failed lookup.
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
  // symlink_status looks at the name itself. A plain exists would follow a link, and a dangling
  // one left at this path would pass as removed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(platform::read_file(at("beside")).value(), "keep");
  platform::remove_dir_all(at("never-there"));  // no error, nothing happens
}

// Paths past Windows' classic 260-character limit, as a long temporary folder
// gives them: every call takes them, and "." "..", '/' still resolve.
TEST_F(Files, EveryCallTakesPathsPastTheClassicLimit) {
  // Each round adds 61 characters, a separator and a 60-character name. From a 40-character dir_
  // the sizes run 101, 162, 223, 284, 345, and the loop stops there. Only the whole path is long:
  // each added name stays well below the usual 255 limit on a single component.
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
    // The inner block ends the writer's life before the log is read and the tree removed, as an
    // open handle can keep Windows from deleting a file.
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
  // This spells sub/../sub/./log, with '/' on Windows too. The extended "\\?\" form switches off
  // the system's own handling of such parts, so they must be resolved before that prefix is put
  // on.
  auto regular = platform::read_regular_file(join_path(join_path(sub, ".."), "sub/./log"), 100);
  ASSERT_TRUE(regular.ok()) << regular.error().describe();
  EXPECT_EQ(regular.value(), "line\n");
  auto names = platform::list_dir(sub);
  ASSERT_TRUE(names.ok()) << names.error().describe();
  std::sort(names.value().begin(), names.value().end());
  EXPECT_EQ(names.value(), (std::vector<std::string>{"file.txt", "log"}));

  platform::remove_dir_all(home.value());
  EXPECT_FALSE(platform::exists(home.value()).value());
  // Removal ends at the folder it was given: the long parent stays.
  EXPECT_TRUE(platform::exists(deep).value());
}

TEST_F(Files, CurrentDirIsAbsolute) {
  auto cwd = platform::current_dir();
  ASSERT_TRUE(cwd.ok());
  EXPECT_TRUE(platform::is_absolute(cwd.value()));
  // Compared as fs::path, component by component, so a different spelling of the separators on
  // Windows does not fail the test.
  EXPECT_EQ(fs::path(cwd.value()), fs::current_path());
}

TEST_F(Files, FileWriterTruncatesThenAppendsEveryPiece) {
  const std::string path = at("log");
  ASSERT_TRUE(platform::write_file(path, "old contents that must go").ok());
  {
    auto created = platform::FileWriter::create(path);
    ASSERT_TRUE(created.ok());
    // The writer is moved out of its result, and the writes below go through the moved-to object,
    // so the open file must survive the move.
    platform::FileWriter writer = std::move(created).value();
    // Nothing has been written yet, so the old contents were dropped by create itself and not by
    // the first write.
    EXPECT_EQ(platform::read_file(path).value(), "");
    const std::string big(200000, 'z');
    // The empty piece must succeed and add nothing. The views do not own their text, so `big` has
    // to outlive the loop.
    const std::string_view pieces[] = {"one\n", "", big};
    for (std::string_view piece : pieces) ASSERT_TRUE(writer.write(piece).ok());
    // Each write reaches the OS at once, not when the writer closes.
    EXPECT_EQ(platform::read_file(path).value(), "one\n" + big);
  }
  // Read again once the writer is gone: 4 + 200000 bytes, so closing neither repeats nor loses a
  // piece.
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
  constexpr std::size_t limit = 1000;
  const std::string full(limit, 'F');
  ASSERT_TRUE(platform::write_file(at("full"), full).ok());
  // 1001 bytes, one past the limit, against exactly 1000 in "full": the limit itself is allowed.
  ASSERT_TRUE(platform::write_file(at("over"), full + "x").ok());
  ASSERT_TRUE(platform::write_file(at("empty"), "").ok());
  ASSERT_TRUE(platform::create_dir(at("dir")).ok());
  std::error_code ec;
  // The error_code form does not throw where links cannot be made; the link's row is then left out
  // and the others still run.
  fs::create_symlink(at("full"), at("link"), ec);
  const bool have_link = !ec;

  struct Case {
    std::string path;
    std::optional<std::string> bytes;  // nullopt: refused
    // The default covers the refusals for size and for type. Only the absent file overrides it,
    // with not_found.
    ErrorKind kind = ErrorKind::invalid_data;
  };
  std::vector<Case> cases = {
      {at("full"), full},
      {at("empty"), ""},
      {at("over"), std::nullopt},
      {at("dir"), std::nullopt},
      {at("missing"), std::nullopt, ErrorKind::not_found},
  };
  // A link to a regular file is followed here and judged by its target.
  if (have_link) cases.push_back({at("link"), full});
  // Reading /dev/null gives no bytes, just like an empty file, so only the refusal tells the two
  // apart.
  if (platform::exists("/dev/null").value()) cases.push_back({"/dev/null", std::nullopt});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = platform::read_regular_file(c.path, limit);
    // Tests whether bytes are expected, not whether there are some: the "empty" row holds "" and
    // must still succeed.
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

// ---------------------------------------------------------------- below a root

// A root with a file, a folder, links that stay in it and links that lead
// out, and a file and a folder outside it. Links are made where the system
// makes them: `links` says whether they were.
class Beneath : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    root_ = at("root");
    ASSERT_TRUE(platform::create_dir(root_).ok());
    ASSERT_TRUE(platform::create_dir(in("d")).ok());
    ASSERT_TRUE(platform::write_file(in("f"), "inside").ok());
    ASSERT_TRUE(platform::write_file(join_path(in("d"), "g"), "g").ok());
    // 101 bytes, one more than the limit of 100 that the reads below the root use.
    ASSERT_TRUE(platform::write_file(in("big"), std::string(101, 'b')).ok());
    ASSERT_TRUE(platform::create_dir(at("outdir")).ok());
    ASSERT_TRUE(platform::write_file(join_path(at("outdir"), "x"), "secret").ok());
    ASSERT_TRUE(platform::write_file(at("outside"), "secret").ok());
    const std::pair<std::string, const char*> links[] = {
        {in("in"), "f"},
        {in("dd"), "d"},
        {join_path(in("d"), "back"), "../f"},
        {in("up"), "../outside"},
        {in("updir"), "../outdir"},
    };
    // Relative targets resolve from the link's own folder: d/back with "../f" leads to f in the
    // root, while up with "../outside" leaves the root. The first failure is kept as the reason
    // and ends the loop.
    for (const auto& [link, target] : links) {
      const platform::Status made = platform::testing::make_symlink(link, target);
      if (!made) {
        no_links_ = made.error().describe();
        break;
      }
    }
    // Making a link is not enough: one is read through as a probe, and if that fails the tests
    // treat links as unavailable.
    if (no_links_.empty() && !platform::read_regular_file(in("in"), 100).ok())
      no_links_ = "a link was made but cannot be read through";
    links_ = no_links_.empty();
  }
  void TearDown() override {
    // Back to the kernel's way for the tests that follow.
    (void)platform::testing::look_beneath_by_hand(false);
    // The helper comes before the base class's cleanup because removal under Wine cannot tell a
    // Unix link from what it leads to.
    platform::testing::remove_tree_with_links(dir_);
    Files::TearDown();
  }
  std::string in(std::string_view name) const { return join_path(root_, name); }
  // The ways of looking below a root this system has: the kernel's, and on
  // POSIX the walk by hand as well.
  static std::vector<bool> ways() {
    // This call also acts: it switches back to the kernel's way, and its success shows that the
    // switch exists. The loops rely on both that reset and the order {false, true}, since they
    // only ever turn the walk by hand on.
    if (platform::testing::look_beneath_by_hand(false).ok()) return {false, true};
    return {false};
  }
  std::string root_;
  // True only when each link in SetUp was made and the probe read worked.
  bool links_ = false;
  std::string no_links_;  // why there are none
};

// Turns the '/' of the tables into the system's separator, for the calls and for the paths
// expected in errors. On POSIX nothing changes.
std::string sep_path(std::string_view path) {
  std::string joined(path);
  for (char& c : joined) {
    if (c == '/') c = platform::path_separator();
  }
  return joined;
}

TEST_F(Beneath, ReadsOnlyARegularFileThatLiesBelowTheRoot) {
  struct Case {
    const char* relative;
    std::string answer;  // the bytes, or the error's message
    bool link = false;
  } cases[] = {
      {"f", "inside"},
      {"d/g", "g"},
      {"d/../f", "inside"},
      {"d", "not a regular file"},
      {"big", "larger than 100 bytes"},
      {"../outside", "leads out of " + root_},
      {"in", "inside", true},
      {"dd/g", "g", true},
      {"d/back", "inside", true},
      {"up", "leads out of " + root_, true},
      {"updir/x", "leads out of " + root_, true},
  };
  for (bool by_hand : ways()) {
    ASSERT_TRUE(!by_hand || platform::testing::look_beneath_by_hand(true).ok());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.relative) + (by_hand ? ", by hand" : ""));
      if (c.link && !links_) continue;
      auto read = platform::read_regular_file_beneath(root_, sep_path(c.relative), 100);
      // One `answer` serves both outcomes, so a wrong outcome fails as well: if "../outside" were
      // read, its bytes "secret" would not equal the "leads out of" message.
      if (read.ok()) {
        EXPECT_EQ(read.value(), c.answer);
      } else {
        EXPECT_EQ(read.error().message, c.answer) << read.error().describe();
        // The error keeps the path as it was asked for, with ".." and link names unresolved.
        EXPECT_EQ(read.error().path, join_path(root_, sep_path(c.relative)));
        EXPECT_EQ(read.error().kind, ErrorKind::invalid_data);
      }
    }
    auto missing = platform::read_regular_file_beneath(root_, "missing", 100);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::not_found) << missing.error().describe();
  }
  // Skipped only at the end, so that the rows without links have been checked by then.
  if (!links_) GTEST_SKIP() << "no link can be made here: " << no_links_;
}

// The path the system gives for what lies below: one path for a file and
// a link to it, unless the link itself is refused.
TEST_F(Beneath, ResolvesOnlyBelowTheRootAndRefusesAFinalLinkWhenAsked) {
  if (!links_) GTEST_SKIP() << "no link can be made here: " << no_links_;
  using platform::FinalLink;
  for (bool by_hand : ways()) {
    SCOPED_TRACE(by_hand ? "by hand" : "by the kernel");
    ASSERT_TRUE(!by_hand || platform::testing::look_beneath_by_hand(true).ok());
    auto file = platform::resolve_beneath(root_, "f", FinalLink::refuse);
    ASSERT_TRUE(file.ok()) << file.error().describe();
    EXPECT_TRUE(platform::is_absolute(file.value())) << file.value();
    auto through = platform::resolve_beneath(root_, "in");
    ASSERT_TRUE(through.ok()) << through.error().describe();
    // Compared with another resolved path and not with in("f"), because the system's own path may
    // differ from root_, for instance where the temporary folder is itself reached through a link.
    EXPECT_EQ(through.value(), file.value());
    auto dir = platform::resolve_beneath(root_, "dd");
    ASSERT_TRUE(dir.ok()) << dir.error().describe();
    EXPECT_EQ(dir.value(), platform::resolve_beneath(root_, "d").value());

    // The same name resolved above with the default; only the `refuse` argument turns it into an
    // error.
    auto link = platform::resolve_beneath(root_, "in", FinalLink::refuse);
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error().describe(), "open " + in("in") + ": is a link");
    // Three ways out: a link to a file, a link to a folder, and a plain ".." with no link at all.
    for (const char* out : {"up", "updir", "../outside"}) {
      auto led = platform::resolve_beneath(root_, sep_path(out));
      ASSERT_FALSE(led.ok()) << out;
      EXPECT_EQ(led.error().describe(),
                "open " + join_path(root_, sep_path(out)) + ": leads out of " + root_);
    }
    auto missing = platform::resolve_beneath(root_, "missing", FinalLink::refuse);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::not_found) << missing.error().describe();
  }
}

TEST_F(Beneath, ListsOnlyBelowTheRootAndNoMoreThanTheBound) {
  for (bool by_hand : ways()) {
    SCOPED_TRACE(by_hand ? "by hand" : "by the kernel");
    ASSERT_TRUE(!by_hand || platform::testing::look_beneath_by_hand(true).ok());
    const std::vector<std::string> in_d =
        links_ ? std::vector<std::string>{"back", "g"} : std::vector<std::string>{"g"};
    // With links, d holds exactly two names, so a bound of 2 is met but not passed.
    auto names = platform::list_dir_beneath(root_, "d", 2);
    ASSERT_TRUE(names.ok()) << names.error().describe();
    std::sort(names.value().begin(), names.value().end());
    EXPECT_EQ(names.value(), in_d);
    // One below the true count: 1 with links and 0 without, giving "more than 1 entries" or "more
    // than 0 entries".
    auto over = platform::list_dir_beneath(root_, "d", in_d.size() - 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().describe(),
              "list " + in("d") + ": more than " + std::to_string(in_d.size() - 1) + " entries");
    // Zero is a real bound, not a sign for unlimited.
    auto empty = platform::list_dir_beneath(root_, "d", 0);
    ASSERT_FALSE(empty.ok());
    if (!links_) continue;
    auto through = platform::list_dir_beneath(root_, "dd", 2);
    ASSERT_TRUE(through.ok()) << through.error().describe();
    EXPECT_EQ(through.value().size(), 2u);
    // The bound of 10 is well above the single entry in outdir, so the refusal can only come from
    // leaving the root.
    auto out = platform::list_dir_beneath(root_, "updir", 10);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().describe(), "open " + in("updir") + ": leads out of " + root_);
  }
}

}  // namespace
