// The process's arguments: POSIX hands them over as main's argv bytes.
#include "platform/platform.h"

namespace platform {
namespace {

std::vector<std::string>& arg_store() {
  static std::vector<std::string> store;
  return store;
}

}  // namespace

void init_args(int argc, char** argv) {
  auto& store = arg_store();
  store.clear();
  for (int i = 0; i < argc && argv && argv[i]; ++i) store.emplace_back(argv[i]);
}

const std::vector<std::string>& args() { return arg_store(); }

ArgUnits arg_units() { return ArgUnits::bytes; }

}  // namespace platform
