// Facts about the process and the machine on Windows: ids, processors,
// environment, clocks, the random source, the arguments and processor time.
#include <windows.h>
#include <bcrypt.h>
#ifdef _MSC_VER
#include <corecrt_startup.h>
#include <stdlib.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/system.h"
#include "platform/win32_internal.h"

// The C runtime's own split of the UTF-16 command line: the same rules as
// main's argv, without its code page. CommandLineToArgvW would load
// shell32.dll and what it needs, which under Wine makes every start of a
// program markedly slower. MinGW-w64 provides msvcrt.dll's __wgetmainargs
// with either of its runtimes (msvcrt or the UCRT); MSVC's Universal CRT
// lacks it and fills __argc/__wargv through _configure_wide_argv instead.
#ifndef _MSC_VER
struct CrtStartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                              CrtStartupInfo* info);
#endif

namespace platform {

std::uint32_t process_id() { return ::GetCurrentProcessId(); }

unsigned logical_processors() {
  // The processors of the process's affinity, as Linux counts them. A
  // process that spans processor groups has no one mask and reads both as
  // empty: every active processor of every group then.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  return static_cast<unsigned>(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

std::uint64_t current_thread_id() { return ::GetCurrentThreadId(); }

std::optional<std::string> get_env(const char* name) {
  std::wstring wide_name = win32::to_wide(name);
  std::optional<std::wstring> value = win32::sized_text(
      [&](wchar_t* buffer, DWORD size) {
        ::SetLastError(ERROR_SUCCESS);
        return ::GetEnvironmentVariableW(wide_name.c_str(), buffer, size);
      },
      128);
  if (!value) {
    // Set but empty, or unset.
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // A value that is not valid UTF-16 counts as absent, as a value that is
  // not valid UTF-8 does for the callers on POSIX.
  return win32::to_utf8(*value);
}

Result<WallTime> wall_clock() {
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  // 100-nanosecond ticks since 1601-01-01; 1970 is this many ticks later.
  constexpr std::uint64_t ticks_to_1970 = 116444736000000000u;
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  if (ticks < ticks_to_1970) {
    return Error{ErrorKind::other,
                 "GetSystemTimePreciseAsFileTime",
                 {},
                 0,
                 "the system clock is set before 1970-01-01"};
  }
  const std::uint64_t since = ticks - ticks_to_1970;
  return WallTime{since / 10'000'000u, static_cast<std::uint32_t>(since % 10'000'000u * 100u)};
}

namespace {

using GenRandomFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// bcrypt.dll is loaded on the first call, not when the program starts: most
// of our programs (the tool among them) never ask for random bytes, and
// under Wine loading it costs every start a TLS library's set-up.
Result<GenRandomFn> gen_random() {
  struct Loaded {
    GenRandomFn fn = nullptr;
    const char* failed_call = nullptr;
    DWORD error = ERROR_SUCCESS;
  };
  static const Loaded loaded = [] {
    Loaded l;
    HMODULE bcrypt = ::LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    FARPROC found = bcrypt ? ::GetProcAddress(bcrypt, "BCryptGenRandom") : nullptr;
    if (!found) {
      l.error = ::GetLastError();
      l.failed_call = bcrypt ? "GetProcAddress" : "LoadLibraryExW";
      return l;
    }
    l.fn = reinterpret_cast<GenRandomFn>(reinterpret_cast<void (*)()>(found));
    return l;
  }();
  if (!loaded.fn) return win32::os_error(loaded.error, loaded.failed_call, "bcrypt.dll");
  return loaded.fn;
}

std::vector<std::string>& arg_store() {
  static std::vector<std::string> store;
  return store;
}

ArgUnits& units_store() {
  static ArgUnits units = ArgUnits::bytes;
  return units;
}

// A FILETIME span counts 100-nanosecond units.
std::chrono::nanoseconds span(const FILETIME& t) {
  const std::uint64_t units =
      (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return std::chrono::nanoseconds(units * 100);
}

// The runtime's split of the UTF-16 command line into `count` and `wide`;
// false when it could make none (out of memory). The arrays belong to the
// runtime. No wildcard expansion.
bool crt_wide_args(int& count, wchar_t**& wide) {
#ifdef _MSC_VER
  if (_configure_wide_argv(_crt_argv_unexpanded_arguments) != 0) return false;
  count = __argc;
  wide = __wargv;
#else
  wchar_t** wide_env = nullptr;
  CrtStartupInfo info{0};
  if (__wgetmainargs(&count, &wide, &wide_env, 0, &info) < 0) return false;
#endif
  return wide != nullptr;
}

}  // namespace

Status os_random(void* out, std::size_t len) {
  auto gen = gen_random();
  if (!gen) return gen.error();
  auto* p = static_cast<unsigned char*>(out);
  while (len > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(len, ULONG{1} << 30));
    NTSTATUS status = gen.value()(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return Error{ErrorKind::other,
                   "BCryptGenRandom",
                   {},
                   static_cast<int>(status),
                   "the system random source failed"};
    }
    p += chunk;
    len -= chunk;
  }
  return Status::success();
}

// ---------------------------------------------------------------- arguments

// The process's arguments from the UTF-16 command line: the narrow argv of
// main went through the ANSI code page and may have lost characters.
void init_args(int argc, char** argv) {
  auto& store = arg_store();
  store.clear();
  int count = 0;
  wchar_t** wide = nullptr;
  if (crt_wide_args(count, wide)) {
    for (int i = 0; i < count; ++i) store.push_back(win32::to_utf8_keeping_surrogates(wide[i]));
    units_store() = ArgUnits::utf16;
    return;
  }
  // Only when the runtime cannot split its own command line (out of memory):
  // the code page's version is better than none.
  for (int i = 0; i < argc && argv && argv[i]; ++i) store.emplace_back(argv[i]);
  units_store() = ArgUnits::bytes;
}

const std::vector<std::string>& args() { return arg_store(); }

ArgUnits arg_units() { return units_store(); }

// ---------------------------------------------------------------- processor time

// The process's processor time on Windows. The C runtime's clock() is wall
// time there, not processor time.
Result<std::chrono::nanoseconds> process_cpu_time() {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    return last_error("GetProcessTimes");
  }
  return span(kernel) + span(user);
}

}  // namespace platform
