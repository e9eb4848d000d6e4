// XML text forms for the JUnit report.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Appends `text` (UTF-8) as the value of a double-quoted attribute: markup
// characters become entities, tab, line feed and carriage return become
// character references (so readers keep them), and characters XML 1.0
// forbids are written as their visible substitute (below).
void append_xml_attribute(std::string& out, std::string_view text);

// Captured output as CDATA sections: decoded as UTF-8 (invalid sequences
// become U+FFFD), "]]>" and "<?" split across sections, every line feed
// written as "&#xA;" between sections, empty sections dropped, all wrapped
// in one outer section. Characters XML 1.0 forbids get the substitute.
std::string cdata_form(std::string_view bytes);

// XML 1.0 allows no control character other than tab, line feed and
// carriage return, not even as a character reference, and neither U+FFFE
// nor U+FFFF. Such a character is written as the six characters "\u" and
// four lower-case hex digits (ESC gives "\u001b"): well formed, visible, and
// the original code point can still be read off.
bool xml_forbidden(char32_t cp);

}  // namespace runner
