/*
 * Builds compiled terminfo entries in memory and checks what parse makes of their bytes. Nearly
 * every test starts from the sound colour_entry, changes fields of the Compiled value and only
 * then calls bytes(), so a header count can be made to disagree with the data behind it. Two rules
 * are held apart: a fault in the standard part rejects the whole entry, while a fault in the
 * extended section drops that section and keeps the rest. The final test cuts an entry at each
 * length to cover the places where the data can end.
 */
#include <gtest/gtest.h>

#include <functional>

#include "compiled_entry.h"
#include "runner/term/terminfo_entry.h"

namespace {

using runner::terminfo::parse;
using term_test::Compiled;
using term_test::Extended;
using term_test::extended_bytes;
using term_test::make_entry;

// The damaged-extension test relies on this entry having exactly two booleans, two numbers and
// three strings; adding one here means changing its counts. With wide set, numbers take 32 bits
// instead of 16.
Compiled colour_entry(bool wide = false) {
  return make_entry({"am", "bce"}, {{"colors", 8}, {"cols", 80}},
                    {{"setaf", "\x1b[3%p1%dm"}, {"setab", "\x1b[4%p1%dm"}, {"sgr0", "\x1b[m"}},
                    wide);
}

TEST(TerminfoParse, ReadsNamesAndCapabilities) {
  // Both number widths must give the same result, as only the storage differs.
  for (bool wide : {false, true}) {
    Compiled c = colour_entry(wide);
    auto r = parse(c.bytes());
    ASSERT_TRUE(r.ok()) << r.error().describe();
    const auto& e = r.value();
    EXPECT_EQ(e.names, (std::vector<std::string>{"fixture", "test entry"}));
    EXPECT_EQ(e.booleans, (std::set<std::string, std::less<>>{"am", "bce"}));
    EXPECT_EQ(e.number("colors"), 8);
    EXPECT_EQ(e.number("cols"), 80);
    // Capabilities the entry lacks read as nullopt for a number and as a null pointer for a
    // string, so a string has to be checked before it is dereferenced.
    EXPECT_EQ(e.number("lines"), std::nullopt);
    ASSERT_NE(e.string("setaf"), nullptr);
    EXPECT_EQ(*e.string("setaf"), "\x1b[3%p1%dm");
    EXPECT_EQ(*e.string("sgr0"), "\x1b[m");
    EXPECT_EQ(e.string("op"), nullptr);
  }
}

TEST(TerminfoParse, ThirtyTwoBitNumbersAndCancelledCapabilities) {
  // 0x1000000 is 16777216, far too large for a 16-bit number, so this entry has to be wide. A
  // value of -2 marks a capability as cancelled.
  Compiled c =
      make_entry({}, {{"colors", 0x1000000}, {"pairs", -2}}, {{"sgr0", "x"}, {"op", "y"}}, true);
  // The text of sgr0 stays in the string table, but its offset no longer points there; op, stored
  // in the same table, must still be found.
  c.offsets[39] = -2;  // sgr0 cancelled
  auto r = parse(c.bytes());
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(r.value().number("colors"), 0x1000000);
  // To the caller a cancelled capability looks the same as an absent one.
  EXPECT_FALSE(r.value().number("pairs"));
  EXPECT_EQ(r.value().string("sgr0"), nullptr);
  EXPECT_EQ(*r.value().string("op"), "y");
}

TEST(TerminfoParse, ExtendedSection) {
  Compiled c = colour_entry();
  c.table += "x";  // odd table end: the extended section starts after a pad byte
  c.table += '\0';
  // Each group pairs a present capability with one that must not show up: a false flag, the number
  // -1 and a string without a value.
  c.extended = extended_bytes(
      {{{"AX", true}, {"XT", false}},
       {{"U8", 1}, {"RGB", -1}},
       {{"Cr", std::nullopt}, {"Ms", std::string("\x1b]52;%p1%s")}, {"Se", std::string("")}}});
  auto r = parse(c.bytes());
  ASSERT_TRUE(r.ok()) << r.error().describe();
  const auto& e = r.value();
  EXPECT_TRUE(e.booleans.count("AX"));
  EXPECT_FALSE(e.booleans.count("XT"));
  EXPECT_EQ(e.number("U8"), 1);
  EXPECT_FALSE(e.number("RGB"));
  EXPECT_EQ(e.string("Cr"), nullptr);
  ASSERT_NE(e.string("Ms"), nullptr);
  EXPECT_EQ(*e.string("Ms"), "\x1b]52;%p1%s");
  // An empty string is a present capability, unlike Cr, which has no value and reads as null.
  EXPECT_EQ(*e.string("Se"), "");
  EXPECT_EQ(*e.string("setaf"), "\x1b[3%p1%dm");

  // Ten bytes are the whole extended header, five 16-bit fields.
  c.extended = std::string(10, '\0');  // a header of zeros is an empty extension
  ASSERT_TRUE(parse(c.bytes()).ok());
}

TEST(TerminfoParse, CountsBeyondTheKnownCapabilitiesAreSkipped) {
  Compiled c = colour_entry();
  // All three lists are longer than the sets of names the parser knows, and each element is
  // present, so the sizes below show exactly where reading by name stops: 44 of 60, 39 of 50 and
  // 414 of 500.
  c.booleans.assign(60, '\1');
  c.numbers.assign(50, 3);
  c.offsets.assign(500, 0);
  auto r = parse(c.bytes());
  ASSERT_TRUE(r.ok()) << r.error().describe();
  EXPECT_EQ(r.value().booleans.size(), 44u);
  EXPECT_EQ(r.value().numbers.size(), 39u);
  EXPECT_EQ(r.value().strings.size(), 414u);
}

struct BadCase {
  const char* what;
  // A function, so that the bytes are built when the test runs and not while the table is
  // initialised.
  std::function<std::string()> bytes;
  const char* message;
};

// Each call changes a fresh colour_entry, so the cases cannot affect one another.
std::string with(const std::function<void(Compiled&)>& change) {
  Compiled c = colour_entry();
  change(c);
  return c.bytes();
}

// The header has 12 bytes, so a cut at 11 is the longest that must fail there. Numbers and offsets
// of -1 and -2 have a meaning, which makes -3 the first bad value. Likewise an offset equal to the
// table size is the first one outside the table. Setting number_count, name_size and the like
// changes only the header, not the data it describes.
const BadCase kBad[] = {
    {"empty file", [] { return std::string(); }, "truncated header"},
    {"shorter than the header", [] { return colour_entry().bytes().substr(0, 11); },
     "truncated header"},
    {"byte-swapped magic", [] { return with([](Compiled& c) { c.magic = 0x1A01; }); },
     "not a compiled terminfo entry"},
    {"other magic", [] { return with([](Compiled& c) { c.magic = 0433; }); },
     "not a compiled terminfo entry"},
    {"negative count", [] { return with([](Compiled& c) { c.number_count = -1; }); },
     "negative count in header"},
    {"names beyond the file", [] { return with([](Compiled& c) { c.name_size = 30000; }); },
     "truncated names"},
    {"booleans beyond the file", [] { return with([](Compiled& c) { c.boolean_count = 30000; }); },
     "truncated"},
    {"huge string table", [] { return with([](Compiled& c) { c.table_size = 32767; }); },
     "truncated string table"},
    {"string offsets beyond the file",
     [] { return with([](Compiled& c) { c.string_count = 32767; }); }, "truncated"},
    {"number -3", [] { return with([](Compiled& c) { c.numbers[13] = -3; }); }, "negative number"},
    {"string offset -3", [] { return with([](Compiled& c) { c.offsets[39] = -3; }); },
     "negative string offset"},
    {"string offset at the table size",
     [] { return with([](Compiled& c) { c.offsets[39] = static_cast<int>(c.table.size()); }); },
     "beyond the string table"},
    {"string offset beyond the table",
     [] { return with([](Compiled& c) { c.offsets[39] = 5000; }); }, "beyond the string table"},
    {"last string without NUL", [] { return with([](Compiled& c) { c.table.pop_back(); }); },
     "without terminating NUL"},
};

TEST(TerminfoParse, MalformedEntriesAreErrors) {
  for (const BadCase& c : kBad) {
    auto r = parse(c.bytes());
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, platform::ErrorKind::invalid_data) << c.what;
    // Only part of the message is compared, so the text around it may change freely.
    EXPECT_NE(r.error().message.find(c.message), std::string::npos)
        << c.what << ": " << r.error().message;
  }
}

// Bytes after a sound standard part that are not a well-formed extended
// section: the standard part stands, and nothing of the extension is kept.
const std::pair<const char*, std::function<std::string()>> kDamagedExtension[] = {
    {"one stray byte", [] { return with([](Compiled& c) { c.extended = std::string(1, 'x'); }); }},
    {"text padding", [] { return with([](Compiled& c) { c.extended = std::string(300, ' '); }); }},
    {"truncated extended header",
     [] { return with([](Compiled& c) { c.extended = std::string(4, '\0'); }); }},
    {"extended counts beyond the data",
     [] {
       // A full ten-byte header that announces three booleans with no data after it.
       return with([](Compiled& c) { c.extended = term_test::le16(3) + std::string(8, '\0'); });
     }},
    {"extended string table beyond the data",
     [] {
       return with([](Compiled& c) {
         c.extended = extended_bytes({{{"AX", true}}, {}, {{"Ms", std::string("abc")}}});
         // The header still gives the old table size, which now reaches two bytes past the end.
         c.extended->resize(c.extended->size() - 2);
       });
     }},
    {"negative extended count",
     [] {
       return with([](Compiled& c) { c.extended = term_test::le16(-5) + std::string(8, '\0'); });
     }},
    {"extended name outside its table",
     [] {
       return with([](Compiled& c) {
         std::string ext = extended_bytes({{{"AX", true}}, {}, {}});
         ext[12] = 100;  // the name offset, after header, flag and pad
         c.extended = ext;
       });
     }},
    {"extended name absent",
     [] {
       return with([](Compiled& c) {
         std::string ext = extended_bytes({{{"AX", true}}, {}, {}});
         // Two FF bytes read as -1, the mark of an absent value. That is fine for a capability's
         // string but not for its name.
         ext[12] = '\xFF';
         ext[13] = '\xFF';
         c.extended = ext;
       });
     }},
    // Found only after the booleans were read: none of them may stay.
    {"negative extended number",
     [] {
       // The flag AX is sound and comes before the bad number, so a parser that stored flags as it
       // went would leave AX behind.
       return with([](Compiled& c) {
         c.extended = extended_bytes({{{"AX", true}}, {{"U8", -3}}, {}});
       });
     }},
};

TEST(TerminfoParse, ADamagedExtensionLeavesTheStandardPart) {
  for (const auto& [what, bytes] : kDamagedExtension) {
    auto r = parse(bytes());
    // An ASSERT leaves the whole test, so the cases after a failing one are not run.
    ASSERT_TRUE(r.ok()) << what << ": " << r.error().describe();
    const auto& e = r.value();
    EXPECT_EQ(e.number("colors"), 8) << what;
    ASSERT_NE(e.string("setaf"), nullptr) << what;
    EXPECT_EQ(*e.string("setaf"), "\x1b[3%p1%dm") << what;
    // The three exact comparisons are what prove that nothing of the extension leaked in; looking
    // up single names would miss a stray one.
    EXPECT_EQ(e.booleans, (std::set<std::string, std::less<>>{"am", "bce"})) << what;
    EXPECT_EQ(e.numbers.size(), 2u) << what;
    EXPECT_EQ(e.strings.size(), 3u) << what;
  }
}

// Every prefix of a sound entry is either rejected or read without going
// past its end (the sanitizer builds catch the latter).
TEST(TerminfoParse, EveryTruncationIsSafe) {
  Compiled c = colour_entry();
  c.extended = extended_bytes({{{"AX", true}}, {{"U8", 1}}, {{"Ms", std::string("m")}}});
  std::string full = c.bytes();
  // The full entry must parse, or the rejections below would prove nothing about the cuts.
  ASSERT_TRUE(parse(full).ok());
  for (std::size_t n = 0; n < full.size(); ++n) {
    // A copy and not a view into full: behind a view the cut-off bytes would still be readable
    // memory, and a read past the end would go unnoticed.
    std::string prefix = full.substr(0, n);
    auto r = parse(prefix);
    // Cutting exactly at the end of the standard part leaves a sound entry.
    if (r.ok()) {
      // AX exists only in the extension, so a cut anywhere inside that section must lose it
      // completely.
      EXPECT_FALSE(r.value().booleans.count("AX")) << n;
    }
  }
}

}  // namespace
