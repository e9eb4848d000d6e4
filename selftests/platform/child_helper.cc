// A child program for the process tests, built for every OS; its first
// argument picks what it does. Only standard C++ and the platform layer (with
// its test calls), so it shows what a child started by run_process actually
// receives. The /proc, signal and failing-read modes are for the Linux tests
// only; the error mode, job and zero-length write modes for the Windows ones.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/testing.h"

namespace {

// Raw bytes, with no C runtime text mode adding carriage returns on Windows.
void put(const std::string& bytes) { (void)platform::write_std(platform::StdStream::out, bytes); }

// Writes `size` bytes to each of stdout and stderr in alternating 4 KiB
// chunks without reading stdin; a parent that drains one stream after the
// other stalls once the other pipe is full.
void flood(std::size_t size) {
  std::string chunk_out(4096, 'o'), chunk_err(4096, 'e');
  for (std::size_t done = 0; done < size;) {
    std::size_t n = std::min(chunk_out.size(), size - done);
    std::fwrite(chunk_out.data(), 1, n, stdout);
    std::fflush(stdout);
    std::fwrite(chunk_err.data(), 1, n, stderr);
    std::fflush(stderr);
    done += n;
  }
}

// Writes `size` bytes of 'x' to one stream ("out" or "err"), or without end
// when `size` is "endless": a tool that never stops writing.
int write_to(const std::string& stream, const std::string& size) {
  const auto which = stream == "out" ? platform::StdStream::out : platform::StdStream::err;
  const std::string chunk(4096, 'x');
  const bool endless = size == "endless";
  for (std::size_t left = endless ? 0 : std::stoul(size); endless || left > 0;) {
    const std::size_t n = endless ? chunk.size() : std::min(chunk.size(), left);
    if (!platform::write_std(which, std::string_view(chunk).substr(0, n)).ok()) return 2;
    if (!endless) left -= n;
  }
  return 0;
}

// Copies standard input to standard output and standard error as it
// arrives, a chunk at a time: a parent that writes all of the input before it
// reads stalls once both pipes are full.
int echo_both() {
  std::vector<char> chunk(16384);
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), stdin)) {
    if (std::fwrite(chunk.data(), 1, n, stdout) != n || std::fflush(stdout) != 0) return 2;
    if (std::fwrite(chunk.data(), 1, n, stderr) != n || std::fflush(stderr) != 0) return 2;
  }
  return std::ferror(stdin) ? 3 : 0;
}

// An access violation: a write through a null pointer that the compiler
// can neither see as null nor leave out.
int crash() {
  volatile int* volatile null_pointer = nullptr;
  *null_pointer = 1;
  return 100;
}

[[noreturn]] void sleep_for_good() {
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Holds `held` open for writing and sleeps until ended; once the file is
// open, names itself by a file named by its process id in `ready_dir`.
// "close" first closes its standard streams, so only the file ties it to
// the test; "keep" keeps them, the pipes of the run that started its parent.
int hold(const std::string& held, const std::string& ready_dir, const std::string& streams) {
  if (streams == "close") {
    std::fclose(stdin);
    std::fclose(stdout);
    std::fclose(stderr);
  }
  std::ofstream file(held, std::ios::binary);
  if (!file) return 2;
  const std::string pid = std::to_string(platform::process_id());
  if (!platform::write_file(platform::join_path(ready_dir, pid), pid)) return 3;
  sleep_for_good();
}

// Leaves `program hold ...` running in the background, as a tool that starts
// a child and does not wait for it, and exits once that child holds its file.
int leave_child(const std::string& program, const std::string& held, const std::string& ready_dir,
                const std::string& streams) {
  if (!platform::testing::start_detached(program, {"hold", held, ready_dir, streams})) return 2;
  for (int i = 0; i < 2000; ++i) {
    auto names = platform::list_dir(ready_dir);
    if (names && !names.value().empty()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 3;
}

// One line per open descriptor: "<fd> <target>".
void list_fds() {
  std::string out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    out += entry.path().filename().string() + " " + (ec ? "?" : target.string()) + "\n";
  }
  put(out);
}

// The SigIgn and SigBlk lines of /proc/self/status.
void signal_state() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0) put(line + "\n");
  }
}

// Length-prefixed, so blanks, quotes, newlines and empty arguments show.
void put_args(const std::vector<std::string>& args) {
  for (std::size_t i = 2; i < args.size(); ++i)
    put(std::to_string(args[i].size()) + ":" + args[i] + "\n");
}

// Exits 0 once `path` exists, or 1 after about 10 seconds: a child that
// lives exactly as long as its test wants, with no clock in the test.
int wait_for_file(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    const platform::Result<bool> there = platform::exists(path);
    if (!there.ok()) return 2;
    if (there.value()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}

// Starts `program` as a grandchild that marks `started` and then waits for
// a file nobody makes, and ends this process as soon as the grandchild runs,
// without waiting for it: whether the grandchild lives on is the test.
int orphan(const std::string& program, const std::string& started) {
  auto spawned = platform::spawn_thread("grandchild", 1 << 20, [program, started] {
    (void)platform::run_process({program, {"mark_and_wait", started, started + ".never"}, {}}, "");
  });
  if (!spawned.ok()) return 2;
  spawned.value().detach();
  if (wait_for_file(started) != 0) return 3;
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int run(int argc, char** argv) {
  platform::init_args(argc, argv);
  if (argc < 2) return 100;
  std::string mode = argv[1];
  if (mode == "echo") {
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    put(in);
  } else if (mode == "read_stdin") {
    auto in = platform::read_stdin();
    if (!in) return 3;
    put(in.value());
  } else if (mode == "args") {
    // As the platform reads them (on Windows from the UTF-16 command line).
    put_args(platform::args());
  } else if (mode == "crt_args") {
    // As the C runtime splits the command line for main.
    put_args(std::vector<std::string>(argv, argv + argc));
  } else if (mode == "env" && argc == 3) {
    const auto value = platform::get_env(argv[2]);
    put(value ? "=" + *value : std::string("<unset>"));
  } else if (mode == "flood" && argc == 3) {
    flood(std::stoul(argv[2]));
  } else if (mode == "write" && argc == 4) {
    return write_to(argv[2], argv[3]);
  } else if (mode == "hang") {
    sleep_for_good();
  } else if (mode == "exit" && argc == 3) {
    return std::stoi(argv[2]);
  } else if (mode == "wait_for_file" && argc == 3) {
    return wait_for_file(argv[2]);
  } else if (mode == "mark_and_wait" && argc == 4) {
    if (!platform::write_file(argv[2], "").ok()) return 2;
    return wait_for_file(argv[3]);
  } else if (mode == "orphan" && argc == 4) {
    return orphan(argv[2], argv[3]);
  } else if (mode == "signal") {
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    return 100;
  } else if (mode == "echo_both") {
    return echo_both();
  } else if (mode == "crash") {
    return crash();
  } else if (mode == "leave_child" && argc == 6) {
    return leave_child(argv[2], argv[3], argv[4], argv[5]);
  } else if (mode == "leave_child_and_hang" && argc == 6) {
    if (int left = leave_child(argv[2], argv[3], argv[4], argv[5]); left != 0) return left;
    sleep_for_good();
  } else if (mode == "hold" && argc == 5) {
    return hold(argv[2], argv[3], argv[4]);
  } else if (mode == "error_mode") {
    put(std::to_string(platform::testing::error_mode()));
  } else if (mode == "error_modes" && argc == 3) {
    // This process's error mode once set up, then its child's.
    platform::init_process();
    auto child = platform::run_process({argv[2], {"error_mode"}, {}}, "");
    if (!child) return 2;
    put(std::to_string(platform::testing::error_mode()) + " " + child.value().out);
  } else if (mode == "job_limits") {
    auto flags = platform::testing::own_job_limit_flags();
    if (!flags) {
      (void)platform::write_std(platform::StdStream::err, flags.error().describe());
      return 2;
    }
    put(std::to_string(flags.value()));
  } else if (mode == "zero_write") {
    put("a");
    if (!platform::testing::write_nothing_to_stdout()) return 2;
    put("b");
  } else if (mode == "noread") {
    return 7;
  } else if (mode == "fds") {
    list_fds();
  } else if (mode == "signals") {
    signal_state();
  } else if (mode == "list_dir_failing_reads" && argc == 3) {
    // The listing's answer once every directory read fails: its error, or
    // the names it claims ("unsupported" where reads cannot be made to fail).
    if (!platform::testing::fail_directory_reads().ok()) {
      put("unsupported");
    } else if (auto names = platform::list_dir(argv[2])) {
      put(std::to_string(names.value().size()) + " names");
    } else {
      put(names.error().describe());
    }
  } else if (mode == "temp_dir") {
    auto dir = platform::temp_dir();
    put(dir ? dir.value() : dir.error().describe());
  } else if (mode == "std") {
    if (!platform::write_std(platform::StdStream::out, "to out").ok()) return 1;
    if (!platform::write_std(platform::StdStream::err, "to err").ok()) return 1;
  } else {
    return 100;
  }
  std::fflush(stdout);
  return 0;
}

int main(int argc, char** argv) {
  // A helper that throws says so and ends with a status no mode gives.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "child_helper: %s\n", e.what());
  } catch (...) {
    std::fputs("child_helper: an exception that is not a std::exception\n", stderr);
  }
  return 97;
}
