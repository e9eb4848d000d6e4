// JSON string escaping.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// What becomes of DEL (127), which JSON takes as it is. The reports escape
// it; a caller whose text must match a JSON library that passes it keeps it.
enum class JsonDel { escape, keep };

// Appends `text` with JSON string escaping, byte by byte: control bytes,
// the double quote, the backslash and (unless `del` keeps it) 127 are
// escaped; every other byte (the solidus and bytes of 128 and above
// included) passes through.
void append_json_escaped(std::string& out, std::string_view text, JsonDel del = JsonDel::escape);
std::string json_escaped(std::string_view text, JsonDel del = JsonDel::escape);

}  // namespace runner
