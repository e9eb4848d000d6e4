// run_process on Windows: command line quoting, the environment block,
// exit codes as the full signed 32 bits, and batch files refused.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/platform.h"
#include "platform/testing.h"
#include "platform/win32_internal.h"
#include "selftests/platform/process_helper.h"
#include "selftests/wait_until.h"

namespace {

using platform::ChildOutput;
using platform::Command;
using platform::ProcessError;
using platform::ProcessStage;
using platform_test::helper_cmd;
using platform_test::length_prefixed;
using platform_test::run_err;
using platform_test::run_ok;

// Both parsers the child may use must give back every argument exactly:
// CommandLineToArgvW (the platform's args) and the C runtime's argv.
TEST(CommandLineWin32, EveryArgumentComesBackExactly) {
  const std::vector<std::string> rows = {
      "",
      " ",
      "plain",
      "two words",
      "tab\there",
      "\"",
      "\"\"",
      "a\"b",
      "\"quoted\"",
      "\\",
      "\\\\",
      "trailing\\",
      "trailing blank\\",
      "trailing two\\\\",
      "C:\\dir with blank\\",
      "back\\\"quote",
      "back\\\\\"quote",
      "\\\"",
      "a\\\\b",
      "^&|<>%PATH%",
      "line\nfeed",
  };
  for (const char* mode : {"args", "crt_args"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> argv = {mode};
    argv.insert(argv.end(), rows.begin(), rows.end());
    ChildOutput out = run_ok(helper_cmd(argv));
    EXPECT_EQ(out.out, length_prefixed(rows));
    EXPECT_EQ(out.code, 0);
  }
  // Text outside the ANSI code page comes back through the UTF-16 line only.
  const std::vector<std::string> wide = {
      "gr\xC3\xBC\xC3\x9F", "\xE6\x97\xA5\xE6\x9C\xAC \"\xE8\xAA\x9E\"\\", "\xF0\x9F\x98\x80"};
  std::vector<std::string> argv = {"args"};
  argv.insert(argv.end(), wide.begin(), wide.end());
  EXPECT_EQ(run_ok(helper_cmd(argv)).out, length_prefixed(wide));
}

TEST(EnvironmentWin32, NamesAreOneVariableWhateverTheirCase) {
  // PATH is there under some spelling; any spelling replaces it.
  ChildOutput out = run_ok(helper_cmd({"env", "PATH"}, {{"pAtH", "replaced"}}));
  EXPECT_EQ(out.out, "=replaced");
  out = run_ok(helper_cmd({"env", "hookrun_test_case"},
                          {{"HOOKRUN_TEST_CASE", "1"}, {"Hookrun_Test_Case", "2"}}));
  EXPECT_EQ(out.out, "=2") << "the later spelling wins";
}

TEST(EnvironmentWin32, BlockIsMergedSortedAndDoubleNulEnded) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::wstring parent;
    std::vector<std::pair<std::string, std::string>> changes;
    std::wstring block;
  } cases[] = {
      {"empty", L""s, {}, L"\0\0"s},
      {"added to nothing", L""s, {{"A", "1"}}, L"A=1\0\0"s},
      {"sorted without regard to case", L"b=2\0C=3\0"s, {{"a", "1"}}, L"a=1\0b=2\0C=3\0\0"s},
      {"replaced whatever the case",
       L"Home=old\0PATH=p\0"s,
       {{"HOME", "new"}},
       L"HOME=new\0PATH=p\0\0"s},
      {"later change wins", L""s, {{"x", "1"}, {"X", "2"}}, L"X=2\0\0"s},
      {"a prefix is another name", L"PATH=p\0"s, {{"PAT", "x"}}, L"PAT=x\0PATH=p\0\0"s},
      // Upper-cased before comparing, so '_' (after 'Z') sorts after letters.
      {"underscore after letters", L"_X=1\0z=2\0"s, {}, L"z=2\0_X=1\0\0"s},
      {"drive directories kept first", L"=C:=C:\\dir\0A=1\0"s, {}, L"=C:=C:\\dir\0A=1\0\0"s},
      {"value with equals", L""s, {{"K", "a=b"}}, L"K=a=b\0\0"s},
      {"UTF-8 value to UTF-16",
       L""s,
       {{"U", "\xC3\xBC\xF0\x9F\x98\x80"}},
       L"U=\u00FC\U0001F600\0\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::win32::environment_block(c.parent, c.changes), c.block);
  }
}

TEST(RunProcessWin32, ExitCodesAreTheFullSigned32Bits) {
  struct Case {
    const char* given;
    int code;
  } cases[] = {
      {"-1073741819", -1073741819},  // 0xC0000005, an access violation
      {"-1", -1},                    // 0xFFFFFFFF
      {"2147483647", 2147483647},
      {"256", 256},
  };
  for (const auto& c : cases) {
    ChildOutput out = run_ok(helper_cmd({"exit", c.given}));
    EXPECT_EQ(out.code, c.code) << c.given;
  }
}

// A crash ends the child at once with its status, with no dialog or
// debugger waiting for someone to answer: on Windows the error mode and the
// job's limit see to that, under Wine the prefix's setting (ShowCrashDialog
// off, which scripts/wine_env.sh writes).
TEST(RunProcessWin32, ACrashEndsTheChildWithItsStatus) {
  ChildOutput out = run_ok(helper_cmd({"crash"}));
  EXPECT_EQ(out.code, -1073741819);  // 0xC0000005, an access violation
}

// SEM_FAILCRITICALERRORS, SEM_NOGPFAULTERRORBOX, SEM_NOOPENFILEERRORBOX
constexpr std::uint32_t no_error_dialogs = 0x0001 | 0x0002 | 0x8000;
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION
constexpr std::uint32_t job_limits = 0x2000 | 0x0400;

// No error dialog for a process once set up, nor for its children, and a
// job that ends a child on an unhandled exception and whatever is left in it
// when the job is closed. The helper sets itself up and asks its own child,
// since this test program has the error mode that GoogleTest sets. Wine 8
// neither passes the error mode on nor reports a job's limits (it answers 0
// for both), so there the children's side is not checked.
TEST(RunProcessWin32, NoErrorDialogsAndChildrenDieOnUnhandledExceptions) {
  ChildOutput modes = run_ok(helper_cmd({"error_modes", platform_test::helper}));
  ASSERT_EQ(modes.code, 0) << modes.err;
  unsigned long own = 0, inherited = 0;
  std::istringstream words(modes.out);
  ASSERT_TRUE(words >> own >> inherited) << modes.out;
  EXPECT_EQ(own & no_error_dialogs, no_error_dialogs) << own;
  ChildOutput limits = run_ok(helper_cmd({"job_limits"}));
  ASSERT_EQ(limits.code, 0) << limits.err;
  if (platform::testing::under_wine() && inherited == 0 && limits.out == "0")
    GTEST_SKIP() << "Wine 8 passes no error mode on and reports no job limits";
  EXPECT_EQ(inherited & no_error_dialogs, no_error_dialogs) << inherited;
  EXPECT_EQ(std::stoul(limits.out) & job_limits, job_limits) << limits.out;
}

// A zero-length write reaches a pipe's reader as a read of 0 bytes, which
// is not the end of the stream: that is ERROR_BROKEN_PIPE. Wine 8 does not
// pass a zero-length write on, so there this holds either way; it stands
// for Windows.
TEST(RunProcessWin32, AZeroLengthWriteDoesNotEndTheOutput) {
  ChildOutput out = run_ok(helper_cmd({"zero_write"}));
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, "ab");
}

TEST(RunProcessWin32, RefusesBatchFiles) {
  const std::string dir = platform::create_temp_dir().value();
  for (const char* name : {"run.bat", "run.CMD", "run.bat.", "run.cmd. ."}) {
    SCOPED_TRACE(name);
    const std::string program = platform::join_path(dir, name);
    ASSERT_TRUE(platform::write_file(platform::join_path(dir, name), "@exit 5\r\n").ok());
    ProcessError e = run_err(Command{program, {}, {}});
    EXPECT_EQ(e.stage, ProcessStage::spawn);
    EXPECT_EQ(e.error.call, "CreateProcessW");
    EXPECT_EQ(e.error.path, program);
  }
  platform::remove_dir_all(dir);
}

TEST(RunProcessWin32, ReportsANonProgramAsSpawnError) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string text = platform::join_path(dir, "plain.txt");
  ASSERT_TRUE(platform::write_file(text, "echo hi\r\n").ok());
  for (const std::string& program : {text, dir}) {
    SCOPED_TRACE(program);
    ProcessError e = run_err(Command{program, {}, {}});
    EXPECT_EQ(e.stage, ProcessStage::spawn);
    EXPECT_EQ(e.error.call, "CreateProcessW");
    EXPECT_EQ(e.error.path, program);
    EXPECT_NE(e.error.os_code, 0);
  }
  platform::remove_dir_all(dir);
}

// A child that ends without waiting for its own child: the grandchild is
// ended with it, since every child goes into a job object that ends its
// members when its last handle (the starting process's) closes. A running
// program's file cannot be deleted, so the grandchild's copy of the helper
// goes only once the grandchild has ended; left running, it would wait
// about ten seconds for a file nobody makes.
TEST(RunProcessWin32, NoChildOutlivesTheProcessThatStartedIt) {
  const std::string dir = platform::create_temp_dir().value();
  const std::string grandchild = platform::join_path(dir, "grandchild.exe");
  ASSERT_TRUE(
      platform::write_file(grandchild, platform::read_file(platform_test::helper).value()).ok());
  const std::string started = platform::join_path(dir, "started");
  ChildOutput out = run_ok(helper_cmd({"orphan", grandchild, started}));
  ASSERT_EQ(out.code, 0) << out.err;
  ASSERT_TRUE(platform::exists(started).value());
  const bool gone = selftest::wait_until([&] {
    platform::remove_dir_all(grandchild);
    return !platform::exists(grandchild).value();
  });
  EXPECT_TRUE(gone) << "the grandchild still runs after its parent ended";
  platform::remove_dir_all(dir);
}

}  // namespace
