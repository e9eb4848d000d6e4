/*
 * Follows coloured output from the writer calls down to the bytes and console changes they cause.
 * OutBuffer holds text until a line is complete, TerminfoWriter sends expanded capability strings
 * through such buffering, and ConsoleWriter changes attributes through hooks instead of writing
 * escapes. make_terminal_writer picks between them from the variables and the console's answer.
 * The sinks and hooks here only record, and since several tests compare the recorded events as a
 * list, the order of flushes and colour changes is checked along with the content.
 */
#include <gtest/gtest.h>

#include <map>

#include "compiled_entry.h"
#include "fixture_dir.h"
#include "runner/term/console_writer.h"
#include "runner/term/term.h"
#include "runner/term/terminfo_writer.h"
#include "runner/term/writer_choice.h"

namespace {

using runner::ByteSink;
using runner::OutBuffer;
using runner::TerminfoWriter;
using runner::terminfo::Entry;

// out joins all bytes, while events keeps the borders between sink calls. The sink captures this,
// so a Recorder must stay in place and outlive the writer or buffer that uses it.
struct Recorder {
  std::string out;
  std::vector<std::string> events;  // writes and attribute changes, in order
  ByteSink sink() {
    return [this](std::string_view b) {
      out += b;
      events.push_back("write " + std::string(b));
      return platform::Status{};
    };
  }
};

// Every call fails, so a test can tell from the returned status whether the sink was reached at
// all.
ByteSink failing_sink() {
  return [](std::string_view) {
    return platform::Status(
        platform::Error{platform::ErrorKind::broken_pipe, "write", {}, 32, "Broken pipe"});
  };
}

TEST(OutBuffer, PassesOnCompleteLinesAndHoldsTheRest) {
  Recorder rec;
  {
    OutBuffer buf(rec.sink());
    ASSERT_TRUE(buf.write("abc").ok());
    EXPECT_EQ(rec.out, "");
    // Everything up to the last newline goes out together with the held "abc", and only "g" stays
    // behind.
    ASSERT_TRUE(buf.write("d\nef\ng").ok());
    EXPECT_EQ(rec.out, "abcd\nef\n");
    ASSERT_TRUE(buf.flush().ok());
    EXPECT_EQ(rec.out, "abcd\nef\ng");
    // No flush follows: the end of this block destroys the buffer, and that must deliver "tail".
    ASSERT_TRUE(buf.write("tail").ok());
  }
  EXPECT_EQ(rec.out, "abcd\nef\ngtail");  // what is left goes out at the end
}

TEST(OutBuffer, SinkErrorsComeBackFromWriteAndFlush) {
  OutBuffer buf(failing_sink());
  // Without a newline the text is only held, so the failing sink is not called and the write
  // succeeds.
  ASSERT_TRUE(buf.write("held").ok());
  auto st = buf.write("line\n");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, platform::ErrorKind::broken_pipe);
  // An earlier failure does not stick: this write is merely held again, and the error returns with
  // the flush.
  ASSERT_TRUE(buf.write("more").ok());
  EXPECT_FALSE(buf.flush().ok());
}

Entry entry(std::map<std::string, std::string, std::less<>> strings, std::optional<int> colors) {
  Entry e;
  e.strings = std::move(strings);
  // Without a count the key is left out altogether, which is a different entry from one that says
  // 0 colours.
  if (colors) e.numbers["colors"] = *colors;
  return e;
}

const std::string setaf8 = "\x1b[3%p1%dm";
const std::string setaf16 = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";

// The bytes that fg(c), a word and reset() produce.
std::string coloured(Entry e, std::uint8_t c) {
  Recorder rec;
  {
    // The writer lives in its own block so that it is gone, with anything it still held, before
    // the bytes are returned.
    TerminfoWriter w(std::move(e), rec.sink());
    EXPECT_TRUE(w.fg(c).ok());
    EXPECT_TRUE(w.write("w").ok());
    EXPECT_TRUE(w.reset().ok());
    EXPECT_TRUE(w.flush().ok());
  }
  return rec.out;
}

struct ColourCase {
  const char* what;
  Entry entry;
  std::uint8_t colour;
  std::string out;
};

// A colour needs both setaf and setab, although the text "B" of setab never shows in the output.
// With 8 colours, bright green 10 becomes 10-8=2, while 16 is no bright colour and writes nothing.
// A reset takes the first of sgr0, sgr and op that exists. In each of these cases the calls
// succeed, even where they write nothing.
const ColourCase kColours[] = {
    {"8 colours", entry({{"setaf", setaf8}, {"setab", "B"}, {"sgr0", "\x1b[m"}}, 8), 2,
     "\x1b[32mw\x1b[m"},
    {"bright falls back to normal on 8 colours",
     entry({{"setaf", setaf8}, {"setab", "B"}, {"sgr0", "0"}}, 8), 10, "\x1b[32mw0"},
    {"bright used when there are 16",
     entry({{"setaf", setaf16}, {"setab", "B"}, {"sgr0", "0"}}, 16), 10, "\x1b[92mw0"},
    {"beyond 15 and the count: nothing",
     entry({{"setaf", setaf8}, {"setab", "B"}, {"sgr0", "0"}}, 8), 16, "w0"},
    {"no setab: no colour, still a reset", entry({{"setaf", setaf8}, {"sgr0", "\x1b[m"}}, 8), 1,
     "w\x1b[m"},
    {"no colors number: count 0",
     entry({{"setaf", setaf8}, {"setab", "B"}, {"sgr0", "0"}}, std::nullopt), 1, "w0"},
    {"reset prefers sgr0", entry({{"sgr0", "0"}, {"sgr", "S"}, {"op", "P"}}, 8), 1, "w0"},
    {"then sgr, expanded without parameters",
     entry({{"sgr", "\x1b[0%?%p1%t;7%;m"}, {"op", "P"}}, 8), 1, "w\x1b[0m"},
    {"then op", entry({{"op", "\x1b[39;49m"}}, 8), 1, "w\x1b[39;49m"},
    {"no reset string: nothing", entry({}, 8), 1, "w"},
};

TEST(TerminfoWriter, ColourAndReset) {
  for (const ColourCase& c : kColours) EXPECT_EQ(coloured(c.entry, c.colour), c.out) << c.what;
}

TEST(TerminfoWriter, ExpansionFailureIsAnError) {
  Recorder rec;
  // The one parameter is used up by the first %d, so the second finds an empty stack. setab has to
  // be present, because without it fg would write nothing and report success.
  TerminfoWriter w(entry({{"setaf", "%p1%d%d"}, {"setab", "B"}, {"sgr0", "%;"}}, 8), rec.sink());
  auto st = w.fg(1);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, platform::ErrorKind::invalid_data);
  EXPECT_NE(st.error().describe().find("setaf"), std::string::npos) << st.error().describe();
  EXPECT_NE(st.error().describe().find("stack underflow"), std::string::npos);
  st = w.reset();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().describe().find("sgr0"), std::string::npos);
  EXPECT_TRUE(w.flush().ok());
  // The "1" that setaf produced before it failed must not reach the output.
  EXPECT_EQ(rec.out, "");
}

// Chooses a writer for the given variables, colours a green word with it and
// returns what reached the output.
std::string green_word(const std::map<std::string, std::string>& vars,
                       const runner::TermWriter** kind = nullptr) {
  Recorder rec;
  runner::TermEnv in{[vars](const char* name) -> std::optional<std::string> {
                       auto it = vars.find(name);
                       if (it == vars.end()) return std::nullopt;
                       return it->second;
                     },
                     rec.sink(),
                     {[] { return std::optional<std::uint16_t>(0x07); }, [](std::uint16_t) {}}};
  {
    auto w = runner::make_terminal_writer(in);
    // Null unless the choice fell on a ConsoleWriter. The writer dies at the end of this block, so
    // the caller may compare the pointer with null but must not follow it.
    if (kind) *kind = dynamic_cast<const runner::ConsoleWriter*>(w.get());
    EXPECT_TRUE(w->fg(runner::colour::green).ok());
    EXPECT_TRUE(w->write("ok").ok());
    EXPECT_TRUE(w->reset().ok());
    EXPECT_TRUE(w->flush().ok());
  }
  return rec.out;
}

class WriterChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = term_test::make_fixture_dir();
    ASSERT_TRUE(dir.ok()) << dir.error().describe();
    root_ = dir.value();
    // Both names installed here begin with f, so they share this one subdirectory.
    std::string sub = platform::join_path(root_, "f");
    ASSERT_TRUE(platform::create_dir(sub).ok());
    // This sgr0 differs from the reset in the mintty output, so the bytes alone tell which of the
    // two writers was chosen.
    auto bytes =
        term_test::make_entry(
            {}, {{"colors", 8}},
            {{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b(B\x1b[m"}})
            .bytes();
    ASSERT_TRUE(platform::write_file(platform::join_path(sub, "fixture"), bytes).ok());
    // Found by name but rejected by the parser, which has to lead to the same choice as a missing
    // entry.
    ASSERT_TRUE(platform::write_file(platform::join_path(sub, "fbroken"), "junk").ok());
  }
  void TearDown() override {
    if (!root_.empty()) platform::remove_dir_all(root_);
  }
  std::string root_;
};

TEST_F(WriterChoice, TerminfoEntryThenMinttyThenConsole) {
  const std::string mintty = "\x1b[32mok\x1b[0m";
  // MSYSCON counts only when no entry could be loaded and TERM is set to valid text. An empty TERM
  // still counts as set and gives the mintty writer, while an unset one goes to the console even
  // under mintty.
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::string out;
    bool console;
  } cases[] = {
      {"installed entry", {{"TERM", "fixture"}}, "\x1b[32mok\x1b(B\x1b[m", false},
      {"installed entry wins over mintty",
       {{"TERM", "fixture"}, {"MSYSCON", "mintty.exe"}},
       "\x1b[32mok\x1b(B\x1b[m",
       false},
      {"no entry, mintty", {{"TERM", "fnone"}, {"MSYSCON", "mintty.exe"}}, mintty, false},
      {"broken entry, mintty", {{"TERM", "fbroken"}, {"MSYSCON", "mintty.exe"}}, mintty, false},
      {"empty TERM, mintty", {{"TERM", ""}, {"MSYSCON", "mintty.exe"}}, mintty, false},
      {"no entry, another console", {{"TERM", "fnone"}, {"MSYSCON", "sh.exe"}}, "ok", true},
      {"TERM unset", {{"MSYSCON", "mintty.exe"}}, "ok", true},
      {"TERM not UTF-8", {{"TERM", "f\xff"}, {"MSYSCON", "mintty.exe"}}, "ok", true},
  };
  for (auto& c : cases) {
    // Points the lookup at the fixture's own tree, so entries installed on the machine cannot
    // change the choice.
    c.vars["TERMINFO_DIRS"] = root_;
    const runner::TermWriter* console = nullptr;
    EXPECT_EQ(green_word(c.vars, &console), c.out) << c.what;
    EXPECT_EQ(console != nullptr, c.console) << c.what;
  }
}

// On a Windows console the escapes show as colours only while its escape
// processing is on: a terminfo writer turns it on for its life and gives it
// back after its last bytes; a console that refuses gets the attribute writer.
TEST_F(WriterChoice, OnAConsoleEscapesNeedItsEscapeProcessing) {
  using platform::ConsoleEscapes;
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    // What the begin hook replies when it is asked to turn on escape processing.
    ConsoleEscapes answer;
    // "end" is expected only after the answer on, since in the other cases nothing was switched
    // that would need giving back. Green is attribute 2, and the reset returns to the 7 reported
    // at the start.
    std::vector<std::string> events;
  } cases[] = {
      {"no console",
       {{"TERM", "fixture"}},
       ConsoleEscapes::no_console,
       {"begin", "write \x1b[32mok\x1b(B\x1b[m"}},
      {"console takes it",
       {{"TERM", "fixture"}},
       ConsoleEscapes::on,
       {"begin", "write \x1b[32mok\x1b(B\x1b[m", "end"}},
      {"console refuses it",
       {{"TERM", "fixture"}},
       ConsoleEscapes::refused,
       {"begin", "attr 2", "write ok", "attr 7"}},
      {"mintty's entry, console refuses it",
       {{"TERM", "fnone"}, {"MSYSCON", "mintty.exe"}},
       ConsoleEscapes::refused,
       {"begin", "attr 2", "write ok", "attr 7"}},
      {"no TERM: the mode is left alone", {}, ConsoleEscapes::on, {"attr 2", "write ok", "attr 7"}},
  };
  for (auto& c : cases) {
    c.vars["TERMINFO_DIRS"] = root_;
    std::vector<std::string> events;
    runner::TermEnv in{
        [&c](const char* name) -> std::optional<std::string> {
          auto it = c.vars.find(name);
          if (it == c.vars.end()) return std::nullopt;
          return it->second;
        },
        [&events](std::string_view b) {
          events.push_back("write " + std::string(b));
          return platform::Status{};
        },
        {[] { return std::optional<std::uint16_t>(0x07); },
         [&events](std::uint16_t a) { events.push_back("attr " + std::to_string(a)); },
         [&events, &c] {
           events.push_back("begin");
           return c.answer;
         },
         [&events] { events.push_back("end"); }}};
    {
      // No flush is called: the held bytes go out when the writer is destroyed at the end of the
      // block, and "end" has to come after them, or the console would show the last escapes as
      // text.
      auto w = runner::make_terminal_writer(in);
      EXPECT_TRUE(w->fg(runner::colour::green).ok());
      EXPECT_TRUE(w->write("ok").ok());
      EXPECT_TRUE(w->reset().ok());
    }
    EXPECT_EQ(events, c.events) << c.what;
  }
}

TEST(ConsoleWriter, AttributeBits) {
  // index -> bits: red is bit 2, blue bit 0, intensity bit 3.
  const std::uint16_t bits[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (std::uint8_t i = 0; i < 16; ++i) {
    EXPECT_EQ(runner::colour_to_bits(i), bits[i]) << int(i);
    EXPECT_EQ(runner::bits_to_colour(bits[i]), i) << int(i);
  }
}

// The hooks and the sink of the writer append to this object's events, so it must outlive the
// writer; the tests declare it first for that reason.
struct ConsoleRun {
  std::vector<std::string> events;
  // nullopt as the initial attribute stands for output without a console.
  std::unique_ptr<runner::ConsoleWriter> writer(std::optional<std::uint16_t> initial) {
    runner::ConsoleHooks hooks{
        [initial] { return initial; },
        [this](std::uint16_t a) { events.push_back("attr " + std::to_string(a)); }};
    return std::make_unique<runner::ConsoleWriter>(hooks, [this](std::string_view b) {
      events.push_back("write " + std::string(b));
      return platform::Status{};
    });
  }
};

TEST(ConsoleWriter, FlushesBeforeEachChangeAndResetsToTheConsolesOwnColours) {
  ConsoleRun run;
  // 0x1F is 31, foreground 15 and background 1. Red replaces only the foreground bits, so the
  // background 16 plus 4 makes the expected 20, and the reset goes back to 31.
  auto w = run.writer(0x1F);  // bright white on blue
  ASSERT_TRUE(w->write("test x ... ").ok());
  ASSERT_TRUE(w->fg(runner::colour::red).ok());
  ASSERT_TRUE(w->write("FAILED").ok());
  ASSERT_TRUE(w->reset().ok());
  ASSERT_TRUE(w->write("\n").ok());
  // The first text has no newline and would stay held, so it must be flushed before attribute 20
  // is set, or it would appear in red.
  EXPECT_EQ(run.events, (std::vector<std::string>{"write test x ... ", "attr 20", "write FAILED",
                                                  "attr 31", "write \n"}));
}

TEST(ConsoleWriter, WithoutAConsoleDefaultsToWhiteOnBlackAndWritesNoEscapes) {
  ConsoleRun run;
  auto w = run.writer(std::nullopt);
  // Yellow has bits 6 on the assumed black background. No text is pending, so the changes cause no
  // write at all.
  ASSERT_TRUE(w->fg(runner::colour::yellow).ok());
  ASSERT_TRUE(w->reset().ok());
  EXPECT_EQ(run.events, (std::vector<std::string>{"attr 6", "attr 7"}));
}

TEST(ColourDecision, OptionAndNoCapture) {
  using runner::ColorConfig;
  // An explicit always or never decides alone; the second argument, true when output is not
  // captured, turns colour off for auto_color.
  EXPECT_TRUE(runner::colour_enabled(ColorConfig::always, true));
  EXPECT_TRUE(runner::colour_enabled(ColorConfig::always, false));
  EXPECT_FALSE(runner::colour_enabled(ColorConfig::never, false));
  EXPECT_FALSE(runner::colour_enabled(ColorConfig::auto_color, true));
}

}  // namespace
