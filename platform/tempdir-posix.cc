// Exclusive creation of a fresh, randomly named temporary directory.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/posix_internal.h"
#include "platform/temp_dir_steps.h"

namespace platform::detail {
namespace {

// wyrand: tiny, fast, and good enough for names whose uniqueness rests on
// the exclusive mkdir anyway.
std::uint64_t wyrand(std::uint64_t& state) {
  state += 0xa0761d6478bd642fULL;
  unsigned __int128 m = static_cast<unsigned __int128>(state) * (state ^ 0xe7037ed1a0b428dbULL);
  return static_cast<std::uint64_t>(m >> 64) ^ static_cast<std::uint64_t>(m);
}

std::uint64_t thread_seed() {
  std::uint64_t seed = 0;
  (void)os_random(&seed, sizeof seed);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t mix = current_thread_id() * 0x9e3779b97f4a7c15ULL;
  mix ^= static_cast<std::uint64_t>(now.tv_sec) * 1000000007ULL + static_cast<std::uint64_t>(now.tv_nsec);
  mix ^= static_cast<std::uint64_t>(process_id()) << 32;
  std::uint64_t state = seed ^ mix;
  wyrand(state);
  return state;
}

// Seeded once per thread; each call draws its private generator from it.
std::uint64_t next_per_thread() {
  thread_local std::uint64_t state = thread_seed();
  return wyrand(state);
}

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

SystemTempDirSteps::SystemTempDirSteps() : state_(next_per_thread()) {}

std::string SystemTempDirSteps::next_name() {
  std::string name = ".tmp";
  while (name.size() < 10) {
    std::uint64_t bits = wyrand(state_);
    // Six bits at a time, rejecting 62 and 63, keeps every character equally
    // likely.
    for (int i = 0; i < 10 && name.size() < 10; ++i, bits >>= 6) {
      unsigned v = bits & 63;
      if (v < 62) name += alphabet[v];
    }
  }
  return name;
}

void SystemTempDirSteps::reseed() {
  std::uint64_t fresh;
  if (os_random(&fresh, sizeof fresh).ok()) state_ = fresh;
}

int SystemTempDirSteps::make_dir(const std::string& path) {
  return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

Result<std::string> create_temp_dir_with(const std::string& base, TempDirSteps& steps) {
  for (unsigned attempt = 0; attempt < temp_dir_attempts; ++attempt) {
    if (attempt == temp_dir_reseed_before) steps.reseed();
    std::string path = join_path(base, steps.next_name());
    int code = steps.make_dir(path);
    if (code == 0) return path;
    if (code == EEXIST || code == EADDRINUSE) continue;
    return posix::os_error(code, "mkdir", path);
  }
  Error e;
  e.kind = ErrorKind::already_exists;
  e.call = "mkdir";
  e.path = base;
  e.message = "too many temporary files exist";
  return e;
}

}  // namespace platform::detail
