// Facts about the process and the machine: ids, processors, environment,
// clocks, the random source, the process's arguments and its processor time.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix_internal.h"
#include "platform/system.h"

namespace platform {
namespace {

// The fallback for kernels without getrandom.
Status read_urandom(unsigned char* out, std::size_t len) {
  const posix::Fd fd(
      posix::retry_interrupted([] { return ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); }));
  if (!fd) return last_error("open", "/dev/urandom");
  // A read may give fewer bytes than asked for, so each pass moves out and len past what arrived;
  // a len of 0 opens the device but reads nothing.
  while (len > 0) {
    const ssize_t n = posix::retry_interrupted([&] { return ::read(fd.get(), out, len); });
    if (n < 0) return last_error("read", "/dev/urandom");
    // End of file sets no errno, so EIO is given by hand; without this return the loop would spin,
    // as len would never shrink.
    if (n == 0) return posix::os_error(EIO, "read", "/dev/urandom");
    out += n;
    len -= static_cast<std::size_t>(n);
  }
  return Status::success();
}

std::vector<std::string>& arg_store() {
  // Built on the first call, so it exists however early init_args or args() runs.
  static std::vector<std::string> store;
  return store;
}

}  // namespace

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

unsigned logical_processors() {
  if (unsigned allowed = posix::affinity_processors(); allowed > 0) return allowed;
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 on failure, which the cast would turn into a huge count; 0 means unknown.
  return online > 0 ? static_cast<unsigned>(online) : 0;
}

std::uint64_t current_thread_id() { return posix::os_thread_id(); }

std::optional<std::string> get_env(const char* name) {
  const char* value = ::getenv(name);
  // Null means unset; a variable set to nothing gives an empty string instead.
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<WallTime> wall_clock() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return last_error("clock_gettime");
  // tv_sec is signed: -1 cast to unsigned would read as 18446744073709551615 seconds.
  if (now.tv_sec < 0) {
    return Error{
        ErrorKind::other, "clock_gettime", {}, 0, "the system clock is set before 1970-01-01"};
  }
  return WallTime{static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

Status os_random(void* out, std::size_t len) {
  auto* p = static_cast<unsigned char*>(out);
  while (len > 0) {
    const ssize_t n = posix::retry_interrupted([&] { return posix::kernel_random(p, len); });
    if (n < 0) {
      // Goes on from p with the len still missing, so bytes already filled are kept.
      if (errno == ENOSYS) return read_urandom(p, len);
      return last_error("getrandom");
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return Status::success();
}

// The process's arguments: POSIX hands them over as main's argv bytes.
void init_args(int argc, char** argv) {
  auto& store = arg_store();
  // A second call replaces the arguments, and references to the earlier strings from args() then
  // dangle.
  store.clear();
  for (int i = 0; i < argc && argv && argv[i]; ++i) store.emplace_back(argv[i]);
}

const std::vector<std::string>& args() { return arg_store(); }

ArgUnits arg_units() { return ArgUnits::bytes; }

Result<std::chrono::nanoseconds> process_cpu_time() {
  timespec t{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return last_error("clock_gettime");
  // For example, 2 s and 500 ns give 2,000,000,500 ns.
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace platform
