/*
 * Turns colour and reset requests into escape sequences taken from one terminfo entry. Expanded
 * strings and plain text go through the same out_. Static variables are kept from one request to
 * the next, and the destructor flushes before it runs at_end_.
 */
#include "runner/term/terminfo_writer.h"

namespace runner {

TerminfoWriter::TerminfoWriter(terminfo::Entry entry, ByteSink sink, std::function<void()> at_end)
    : entry_(std::move(entry)), colours_(0), out_(std::move(sink)), at_end_(std::move(at_end)) {
  // With colours_ at 0, fg() returns before it reaches for setaf, so a string the entry lacks is
  // not dereferenced there.
  if (entry_.string("setaf") && entry_.string("setab"))
    colours_ = entry_.number("colors").value_or(0);
}

TerminfoWriter::~TerminfoWriter() {
  (void)out_.flush();
  if (at_end_) at_end_();
}

platform::Status TerminfoWriter::fg(std::uint8_t colour_index) {
  std::int32_t c = colour_index;
  // With 8 colours, 12 becomes 4, while 16 stays 16 and writes nothing.
  if (c >= colours_ && c >= 8 && c <= 15) c -= 8;
  if (c >= colours_) return {};
  const terminfo::Value param[] = {c};
  return emit("setaf", *entry_.string("setaf"), param);
}

platform::Status TerminfoWriter::reset() {
  for (const char* cap : {"sgr0", "sgr", "op"})
    if (const std::string* text = entry_.string(cap)) return emit(cap, *text, {});
  return {};
}

platform::Status TerminfoWriter::emit(const char* cap, const std::string& text,
                                      std::span<const terminfo::Value> params) {
  auto bytes = terminfo::expand(text, params, statics_);
  if (!bytes) {
    platform::Error e = bytes.error();
    e.call = std::string("expand terminfo capability ") + cap;
    return e;
  }
  return out_.write(bytes.value());
}

terminfo::Entry mintty_entry() {
  terminfo::Entry e;
  e.names = {"cygwin"};
  e.numbers = {{"colors", 8}};
  e.strings = {{"sgr0", "\x1b[0m"},
               {"bold", "\x1b[1m"},
               {"setaf", "\x1b[3%p1%dm"},
               {"setab", "\x1b[4%p1%dm"}};
  return e;
}

}  // namespace runner
