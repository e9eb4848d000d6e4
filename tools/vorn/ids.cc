/*
 * Vets ids by text search alone.
 */
#include "tools/vorn/ids.h"

namespace vorn {

bool valid_id(std::string_view id) {
  if (id.empty() || id == "." || id.find("..") != std::string_view::npos) return false;
  // The explicit length 4 keeps the NUL in the set.
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace vorn
