#include "tools/vorn/diag.h"

#include <nlohmann/json.hpp>

namespace vorn {

void say(std::string_view line) {
  std::string text = "vorn: ";
  text += line;
  text += '\n';
  // Nothing more can be done when standard error itself fails.
  (void)platform::write_std(platform::StdStream::err, text);
}

void say(std::string_view what, const platform::Error& error) {
  std::string line(what);
  line += ": ";
  line += error.describe();
  say(line);
}

std::string quoted(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vorn
