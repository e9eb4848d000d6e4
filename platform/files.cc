// Files, the same on every OS: exclusive creation of a fresh, randomly named
// temporary directory (names, retries and its record for an early end here,
// the one directory creation in the OS's file), the log file writer's
// moves, and reading a text file.
#include "platform/files.h"
#include "platform/early_end_internal.h"
#include "platform/files_internal.h"
#include "platform/system.h"
#include "platform/utf8.h"

namespace platform::detail {
namespace {

// The high and low halves of the 128-bit product a * b, folded by xor;
// spelled out in 64-bit pieces so no 128-bit integer type is needed.
std::uint64_t multiply_fold(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t mask = 0xffffffffu;
  const std::uint64_t lo_lo = (a & mask) * (b & mask);
  const std::uint64_t hi_lo = (a >> 32) * (b & mask);
  const std::uint64_t lo_hi = (a & mask) * (b >> 32);
  const std::uint64_t hi_hi = (a >> 32) * (b >> 32);
  const std::uint64_t cross = (lo_lo >> 32) + (hi_lo & mask) + lo_hi;
  const std::uint64_t high = hi_hi + (hi_lo >> 32) + (cross >> 32);
  const std::uint64_t low = (cross << 32) | (lo_lo & mask);
  return high ^ low;
}

// wyrand: tiny, fast, and good enough for names whose uniqueness rests on
// the exclusive directory creation anyway.
std::uint64_t wyrand(std::uint64_t& state) {
  state += 0xa0761d6478bd642fULL;
  return multiply_fold(state, state ^ 0xe7037ed1a0b428dbULL);
}

std::uint64_t thread_seed() {
  std::uint64_t seed = 0;
  (void)os_random(&seed, sizeof seed);
  WallTime now;
  if (auto clock = wall_clock(); clock.ok()) now = clock.value();
  std::uint64_t mix = current_thread_id() * 0x9e3779b97f4a7c15ULL;
  mix ^= now.seconds * 1000000007ULL + now.nanoseconds;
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

bool name_taken(ErrorKind kind) {
  return kind == ErrorKind::already_exists || kind == ErrorKind::addr_in_use;
}

}  // namespace

std::string shown_path(std::string path) {
  constexpr std::size_t limit = 240, side = (limit - 3) / 2;
  if (path.size() <= limit) return path;
  // Back to the start of a character on each side of the cut.
  auto is_continuation = [&](std::size_t i) { return (path[i] & 0xC0) == 0x80; };
  std::size_t head = side;
  while (head > 0 && is_continuation(head)) --head;
  std::size_t tail = path.size() - side;
  while (tail < path.size() && is_continuation(tail)) ++tail;
  return path.substr(0, head) + "..." + path.substr(tail);
}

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

Result<std::string> create_temp_dir_with(const std::string& base, TempDirSteps& steps) {
  // Named after the call that kept answering that the name was taken.
  std::string taken_call = "mkdir";
  for (unsigned attempt = 0; attempt < temp_dir_attempts; ++attempt) {
    if (attempt == temp_dir_reseed_before) steps.reseed();
    std::string path = join_path(base, steps.next_name());
    Status made = steps.make_dir(path);
    if (made.ok()) return path;
    if (!name_taken(made.error().kind)) return std::move(made).error();
    taken_call = std::move(made.error().call);
  }
  return Error{ErrorKind::already_exists, std::move(taken_call), base, 0,
               "too many temporary files exist"};
}

}  // namespace platform::detail

namespace platform {

Result<std::string> create_temp_dir(std::string_view base) {
  std::string dir(base);
  if (dir.empty()) {
    Result<std::string> system = temp_dir();
    if (!system.ok()) return system.error();
    dir = std::move(system).value();
  }
  if (!is_absolute(dir)) {
    Result<std::string> cwd = current_dir();
    if (!cwd.ok()) return cwd.error();
    dir = join_path(cwd.value(), dir);
  }
  detail::Making making;
  if (!making.allowed()) return detail::ending_error("mkdir", dir);
  detail::SystemTempDirSteps steps;
  Result<std::string> made = detail::create_temp_dir_with(dir, steps);
  if (made.ok()) detail::track_temp_dir(made.value());
  return made;
}

Status create_dir_all(const std::string& path) {
  // A test thread still laying out its home would otherwise make again,
  // parents and all, the tree that the end has just removed.
  detail::Making making;
  if (!making.allowed()) return detail::ending_error("mkdir", path);
  return detail::make_dir_and_parents(path);
}

Status create_owned_dir(const std::string& path) {
  detail::Making making;
  if (!making.allowed()) return detail::ending_error("mkdir", path);
  detail::SystemTempDirSteps steps;
  if (Status made = steps.make_dir(path); !made) return made;
  try {
    detail::track_temp_dir(path);
  } catch (...) {
    (void)detail::remove_tree(path);
    throw;
  }
  return Status::success();
}

Status try_remove_dir_all(const std::string& path) {
  Status removed = detail::remove_tree(path);
  detail::untrack_temp_dir(path);
  return removed;
}

void remove_dir_all(const std::string& path) noexcept {
  try {
    (void)detail::remove_tree(path);
  } catch (...) {
    // Nothing to say, as the caller asked.
  }
  detail::untrack_temp_dir(path);
}

FileWriter::FileWriter(std::unique_ptr<File> file) : file_(std::move(file)) {}
FileWriter::FileWriter(FileWriter&& other) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept = default;
FileWriter::~FileWriter() = default;

Result<std::string> read_file_utf8(const std::string& path) {
  Result<std::string> bytes = read_file(path);
  if (!bytes.ok()) return bytes;
  if (!is_valid_utf8(bytes.value())) {
    return Error{ErrorKind::invalid_data, "read", path, 0, "stream did not contain valid UTF-8"};
  }
  return bytes;
}

}  // namespace platform
