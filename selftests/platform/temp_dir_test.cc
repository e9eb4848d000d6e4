// Temporary directories: shape, mode, uniqueness and the retry rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "platform/files_internal.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using platform::ErrorKind;
using platform::detail::TempDirSteps;

// Exactly ten characters: ".tmp" and then six ASCII letters or digits. rfind with position 0 can
// match only at the start, so it works as a prefix test. ".tmpA1b2C3" passes, while ".tmpA1b2C"
// fails on length and ".tmpA1b2-3" on the dash.
bool has_temp_name_shape(const std::string& name) {
  if (name.size() != 10 || name.rfind(".tmp", 0) != 0) return false;
  for (std::size_t i = 4; i < name.size(); ++i) {
    char c = name[i];
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// A scratch directory for one test, removed afterwards.
class Scratch {
 public:
  Scratch() : path_(platform::create_temp_dir().value()) {}
  ~Scratch() { platform::remove_dir_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(CreateTempDir, MakesADirectoryWithARandomName) {
  Scratch base;
  auto made = platform::create_temp_dir(base.path());
  ASSERT_TRUE(made.ok()) << made.error().describe();
  fs::path p = made.value();
  EXPECT_EQ(p.parent_path(), fs::path(base.path()));
  EXPECT_TRUE(has_temp_name_shape(p.filename().string())) << p;
  EXPECT_TRUE(fs::is_directory(p));
}

TEST(CreateTempDir, DefaultsToTheSystemTempDir) {
  auto made = platform::create_temp_dir();
  ASSERT_TRUE(made.ok()) << made.error().describe();
  // The temp directory may be given with a trailing separator.
  auto system = platform::temp_dir();
  ASSERT_TRUE(system.ok()) << system.error().describe();
  // Appending an empty component gives a path a trailing separator if it lacks one and changes
  // nothing if it has one, so "/tmp" and "/tmp/" both become "/tmp/" and compare equal.
  EXPECT_EQ(fs::path(made.value()).parent_path() / "", fs::path(system.value()) / "");
  platform::remove_dir_all(made.value());
}

TEST(CreateTempDir, JoinsARelativeBaseOntoTheCurrentDirectory) {
  Scratch cwd;
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process, so the change is kept as short as the test
  // allows.
  fs::current_path(cwd.path());
  ASSERT_TRUE(platform::create_dir("rel").ok());
  auto made = platform::create_temp_dir("rel");
  // Restored before `made` is checked: a failed check returns at once, and cwd's destructor then
  // removes the folder the process would still be standing in.
  fs::current_path(before);
  ASSERT_TRUE(made.ok()) << made.error().describe();
  EXPECT_TRUE(platform::is_absolute(made.value()));
  EXPECT_EQ(fs::path(made.value()).parent_path(), fs::path(cwd.path()) / "rel");
}

TEST(CreateTempDir, NamesThePathWhoseCreationFailed) {
  Scratch base;
  const std::string file = platform::join_path(base.path(), "file");
  ASSERT_TRUE(platform::write_file(file, "").ok());
  struct Case {
    std::string base;
    std::optional<ErrorKind> kind;  // none: the OS's own answer
  } cases[] = {
      {platform::join_path(base.path(), "missing"), ErrorKind::not_found},
      {file, std::nullopt},  // not a directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto made = platform::create_temp_dir(c.base);
    ASSERT_FALSE(made.ok());
    if (c.kind) {
      EXPECT_EQ(made.error().kind, *c.kind);
    }
    EXPECT_EQ(made.error().call, SELFTESTS_ON_WINDOWS ? "CreateDirectoryW" : "mkdir");
    // The path in the error is the directory that was to be made, not the base handed in, so its
    // parent is the base and its last part is a generated name.
    fs::path failed = made.error().path;
    EXPECT_EQ(failed.parent_path(), fs::path(c.base));
    EXPECT_TRUE(has_temp_name_shape(failed.filename().string())) << failed;
  }
}

TEST(CreateTempDirConcurrent, NamesAreUniqueAcrossThreads) {
  Scratch base;
  constexpr int threads = 8, per_thread = 50;
  // Guards `made` and `failures`, which the eight threads share.
  std::mutex lock;
  std::set<std::string> made;
  int failures = 0;
  std::vector<platform::Thread> workers;
  for (int t = 0; t < threads; ++t) {
    auto spawned = platform::spawn_thread("temp-" + std::to_string(t), 1 << 20, [&] {
      for (int i = 0; i < per_thread; ++i) {
        auto dir = platform::create_temp_dir(base.path());
        // Taken only after the directory has been made, so the creations themselves can overlap;
        // locking earlier would run them one by one and test nothing about concurrency.
        std::lock_guard<std::mutex> guard(lock);
        if (dir.ok()) made.insert(dir.value());
        else ++failures;
      }
    });
    ASSERT_TRUE(spawned.ok());
    workers.push_back(std::move(spawned).value());
  }
  // Joining first is what lets the checks below read `made` and `failures` without the lock.
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures, 0);
  // A name handed out twice would collapse into one entry of the set, so 8 * 50 = 400 distinct
  // paths means no repeats.
  EXPECT_EQ(made.size(), std::size_t{threads * per_thread});
  EXPECT_EQ(platform::list_dir(base.path()).value().size(), made.size());
}

TEST(TempDirNames, UseEveryLetterAndDigit) {
  // A skewed draw (e.g. a modulo slip) would leave characters out.
  platform::detail::SystemTempDirSteps steps;
  std::set<char> seen;
  // 2000 names of six drawn characters make 12,000 draws, about 190 for each of the 62 characters,
  // so an even draw has practically no chance of missing one.
  for (int i = 0; i < 2000; ++i) {
    std::string name = steps.next_name();
    ASSERT_TRUE(has_temp_name_shape(name)) << name;
    // Skips the fixed ".tmp", whose letters and dot would otherwise be counted as drawn.
    seen.insert(name.begin() + 4, name.end());
  }
  // 26 capitals, 26 small letters and 10 digits.
  EXPECT_EQ(seen.size(), 62u);
}

// Scripted steps: a fixed list of answers (an error kind, or none for
// success), then a default answer.
using Answer = std::optional<ErrorKind>;
// Lets create_temp_dir_with run its retry loop without touching the disk, and records what the
// loop did: the paths it tried, in order, and how many names had been drawn at each re-seed.
class ScriptedSteps : public TempDirSteps {
 public:
  ScriptedSteps(std::vector<Answer> answers, Answer then)
      : answers_(std::move(answers)), then_(then) {}
  // Names are numbered from 0, so the attempt with index 5 asks for ".tmp5" and a test can work
  // out the last path from the number of attempts.
  std::string next_name() override { return ".tmp" + std::to_string(names_++); }
  // names_ counts the names already drawn, which is also the index of the next one: a re-seed
  // after .tmp0, .tmp1 and .tmp2 records 3.
  void reseed() override { reseeds_at_.push_back(names_); }
  platform::Status make_dir(const std::string& path) override {
    tried_.push_back(path);
    // The path was pushed just above, so the first call sees size 1 and reads answers_[0]. With
    // {taken, in_use}, calls one and two use the list and call three falls through to then_.
    Answer answer = tried_.size() <= answers_.size() ? answers_[tried_.size() - 1] : then_;
    if (!answer) return platform::Status::success();
    platform::Error e;
    e.kind = *answer;
    e.call = "scripted_mkdir";
    e.path = path;
    return e;
  }
  // Public so that the tests can read the record after the run.
  std::vector<std::string> tried_;
  std::vector<unsigned> reseeds_at_;

 private:
  std::vector<Answer> answers_;
  Answer then_;
  unsigned names_ = 0;
};

// An empty Answer makes make_dir succeed; the other two are the error kinds the retry loop treats
// as a collision.
constexpr Answer ok = std::nullopt;
constexpr Answer taken = ErrorKind::already_exists;
constexpr Answer in_use = ErrorKind::addr_in_use;

TEST(TempDirRetry, RetriesOnlyCollisions) {
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    Answer then;
    bool ok;
    std::size_t attempts;
    // Compared only in rows that fail; successful rows leave it value-initialised.
    ErrorKind kind;
  } cases[] = {
      {"first name free", {}, ok, true, 1, {}},
      {"exists then in use then free", {taken, in_use}, ok, true, 3, {}},
      {"free at attempt index 5", {taken, taken, taken, taken, taken}, ok, true, 6, {}},
      {"denied stops at once",
       {taken, ErrorKind::permission_denied},
       ok,
       false,
       2,
       ErrorKind::permission_denied},
      {"missing base stops at once", {}, ErrorKind::not_found, false, 1, ErrorKind::not_found},
      {"other error stops at once", {ErrorKind::other}, ok, false, 1, ErrorKind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSteps steps(c.answers, c.then);
    auto made = platform::detail::create_temp_dir_with("/base", steps);
    ASSERT_EQ(made.ok(), c.ok);
    // Stops the test here on a mismatch, because back() below needs at least one recorded path.
    ASSERT_EQ(steps.tried_.size(), c.attempts);
    // Indexes start at 0, so three attempts end at "/base/.tmp2".
    const std::string last = platform::join_path("/base", ".tmp" + std::to_string(c.attempts - 1));
    EXPECT_EQ(steps.tried_.back(), last);
    if (c.ok) {
      EXPECT_EQ(made.value(), last);
    } else {
      EXPECT_EQ(made.error().kind, c.kind);
      EXPECT_EQ(made.error().path, last);
    }
    // The re-seed comes right before attempt index 3, and only if reached.
    EXPECT_EQ(steps.reseeds_at_,
              c.attempts > 3 ? std::vector<unsigned>{3} : std::vector<unsigned>{});
  }
}

// The empty list makes every attempt answer already_exists, so only the loop's own limit can end
// it.
TEST(TempDirRetry, GivesUpAfter65536Collisions) {
  ScriptedSteps steps({}, ErrorKind::already_exists);
  auto made = platform::detail::create_temp_dir_with("/base", steps);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(steps.tried_.size(), 65536u);
  // One re-seed for the whole run, not one for every three collisions.
  EXPECT_EQ(steps.reseeds_at_, std::vector<unsigned>{3});
  // The final error keeps the kind and call of the failed attempts but has its own message, and
  // its path is the base instead of the last name tried.
  EXPECT_EQ(made.error().kind, ErrorKind::already_exists);
  EXPECT_EQ(made.error().message, "too many temporary files exist");
  EXPECT_EQ(made.error().call, "scripted_mkdir");  // the call that kept finding names taken
  EXPECT_EQ(made.error().path, "/base");
}

TEST(TempDirRetry, RealCollisionsAreSkipped) {
  // The real generator, with every name it will draw taken in advance
  // except from the fourth on: the first three collide on disk.
  Scratch base;
  platform::detail::SystemTempDirSteps probe;
  // Copied before probe draws anything, so both start from the same generator state and yield the
  // same first names. Copied after the loop, steps would begin past the names made there and meet
  // no collision.
  platform::detail::SystemTempDirSteps steps = probe;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(platform::create_dir(platform::join_path(base.path(), probe.next_name())).ok());
  auto made = platform::detail::create_temp_dir_with(base.path(), steps);
  ASSERT_TRUE(made.ok()) << made.error().describe();
  // Three directories made in advance plus the one that create_temp_dir_with ended up making.
  EXPECT_EQ(platform::list_dir(base.path()).value().size(), 4u);
}

}  // namespace
