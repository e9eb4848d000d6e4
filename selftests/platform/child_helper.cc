// A child program for the process tests, built for every OS; its first
// argument picks what it does. Only standard C++ and the platform layer (with
// its test calls), so it shows what a child started by run_process actually
// receives.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/testing.h"
#include "selftests/wait_until.h"

namespace {

// How long the helper waits for what its test makes before it gives up, so
// that the test sees a status instead of a child that never ends.
constexpr std::chrono::seconds patience{10};

// Whether `dir` has an entry within the helper's patience: the sign a
// child it started gives that it is ready.
bool has_an_entry_soon(const std::string& dir) {
  return selftest::wait_until(
      [&] {
        auto names = platform::list_dir(dir);
        return names && !names.value().empty();
      },
      patience);
}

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
  return has_an_entry_soon(ready_dir) ? 0 : 3;
}

// A process a tool leaves running: names itself by a file named by its id
// in `ready_dir`, then lives on as `behaviour` says: "plain" sleeps,
// "stop" stops itself, "ignore_term" ignores SIGTERM, "spawn" keeps
// starting more of its kind (`arg`: this program), "write" keeps writing
// files into the folder `arg`, making it again when it is gone.
int linger(const std::string& ready_dir, const std::string& behaviour, const std::string& arg) {
  const std::string pid = std::to_string(platform::process_id());
  if (!platform::write_file(platform::join_path(ready_dir, pid), pid)) return 3;
  if (behaviour == "stop") platform::testing::stop_self();
  if (behaviour == "ignore_term") platform::testing::ignore_terminate();
  for (unsigned n = 0; behaviour == "spawn" || behaviour == "write"; ++n) {
    if (behaviour == "spawn") {
      (void)platform::testing::start_detached(arg, {"linger", ready_dir, "plain", "-"});
    } else {
      (void)platform::create_dir_all(arg);
      (void)platform::write_file(platform::join_path(arg, "late-" + std::to_string(n)), pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sleep_for_good();
}

// Leaves `program linger ready behaviour arg` running, left as `how` says
// ("stay", "session", "group", "join:<process group>", "noenv", or
// "double": through a child of its own that starts it in a new session and
// exits), and returns once it has named itself.
int leave(const std::string& how, const std::string& program, const std::string& ready,
          const std::string& behaviour, const std::string& arg) {
  using platform::testing::Leaving;
  const std::vector<std::string> lingering = {"linger", ready, behaviour, arg};
  platform::Status started;
  if (how == "double") {
    started = platform::testing::start_detached(
        program, {"leave", "session", program, ready, behaviour, arg});
  } else if (how.starts_with("join:")) {
    started = platform::testing::start_left(program, lingering, Leaving::join_group,
                                            std::stoull(how.substr(5)));
  } else {
    const Leaving way = how == "session" ? Leaving::new_session
                        : how == "group" ? Leaving::new_group
                        : how == "noenv" ? Leaving::no_environment
                                         : Leaving::stay;
    started = platform::testing::start_left(program, lingering, way);
  }
  if (!started) {
    (void)platform::write_std(platform::StdStream::err, started.error().describe());
    return 2;
  }
  return has_an_entry_soon(ready) ? 0 : 3;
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
  bool unknown = false;
  const bool made = selftest::wait_until(
      [&] {
        const platform::Result<bool> there = platform::exists(path);
        unknown = !there.ok();
        return unknown || there.value();
      },
      patience);
  if (unknown) return 2;
  return made ? 0 : 1;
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

// Names itself in `dir` ("racer-<its id>"), then has four threads start `program hold ...`
// children in `dir`, one after another (each run cut short by a deadline,
// so the starts go on: long enough for a child to get going however slow
// its start, as under Wine on a loaded machine) and, once the threads have
// had children run,
// ends early and exits at once, as a program ends on an interrupt: with
// starts still under way. Whether any child outlives it is the test.
int race_the_end(const std::string& program, const std::string& dir) {
  using namespace std::chrono_literals;
  const std::string me = "racer-" + std::to_string(platform::process_id());
  if (!platform::write_file(platform::join_path(dir, me), "")) return 2;
  constexpr int starters = 4;
  for (int t = 0; t < starters; ++t) {
    auto started = platform::spawn_thread("starter", 1 << 20, [program, dir, t] {
      for (int n = 0;; ++n) {
        const std::string held =
            platform::join_path(dir, "held-" + std::to_string(t) + "-" + std::to_string(n));
        const platform::ProcessLimits limits{SIZE_MAX, platform::MonoClock::now() + 2s};
        auto ran = platform::run_process({program, {"hold", held, dir, "close"}, {}}, "", limits);
        if (!ran && ran.error().stage == platform::ProcessStage::spawn) return;  // the end
      }
    });
    if (!started.ok()) return 3;
    started.value().detach();
  }
  const bool swinging = selftest::wait_until(
      [&] {
        auto names = platform::list_dir(dir);
        if (!names) return false;
        std::size_t children = 0;
        for (const std::string& name : names.value())
          children += name.find_first_not_of("0123456789") == std::string::npos;
        return children >= 2 * starters;
      },
      patience);
  platform::end_early();
  std::_Exit(swinging ? 0 : 4);
}

// Removes the tree at `path` on a thread with a stack of `stack` bytes (0:
// the system's), under a limit of `fds` open descriptors (0: as it is), and
// prints "removed" or what stayed.
int remove_within(const std::string& path, const std::string& fds, const std::string& stack) {
  if (fds != "0" && !platform::testing::limit_open_files(std::stoull(fds))) return 5;
  std::string answer;
  auto thread = platform::spawn_thread("remove", std::stoull(stack), [&] {
    const platform::Status removed = platform::try_remove_dir_all(path);
    answer = removed ? "removed" : removed.error().describe();
  });
  if (!thread) return 6;
  thread.value().join();
  put(answer);
  return 0;
}

// A home as a tool running as an ordinary user can leave it: folders of
// mode 000 and 555, one inside another, with files in them. Made and
// removed as that user (nobody, when run as root); prints "removed" or
// what stayed, and "left" when the home is still there.
int remove_locked_tree(const std::string& dir) {
  namespace fs = std::filesystem;
  // Entered first: the folders above it may be closed to that user.
  fs::current_path(dir);
  if (!platform::testing::drop_root()) return 5;
  const fs::path home = "home";
  for (const char* sub : {"a", "locked", "read-only", "nest/inner"}) {
    fs::create_directories(home / sub);
    std::ofstream(home / sub / "f") << "x";
  }
  fs::permissions(home / "locked", fs::perms::none);
  fs::permissions(home / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(home / "nest" / "inner", fs::perms::none);
  fs::permissions(home / "nest", fs::perms::none);
  const platform::Status removed = platform::try_remove_dir_all(home.string());
  std::error_code ec;
  const bool left = fs::exists(fs::symlink_status(home, ec));
  put((removed ? std::string("removed") : removed.error().describe()) + (left ? ", left" : ""));
  return 0;
}

// A mode: its name, the number of arguments after it (or any number), and
// what it does, given the whole command line; it answers with the exit
// status.
using Args = std::vector<std::string>;
struct Mode {
  std::string_view name;
  std::optional<std::size_t> operands;
  int (*run)(const Args& args);
};
constexpr std::optional<std::size_t> any;

// The /proc, signal and failing-read modes are for the Linux tests only;
// the error mode, job and zero-length write modes for the Windows ones.
const Mode modes[] = {
    {"echo", any,
     [](const Args&) {
       put(std::string((std::istreambuf_iterator<char>(std::cin)),
                       std::istreambuf_iterator<char>()));
       return 0;
     }},
    {"read_stdin", any,
     [](const Args&) {
       auto in = platform::read_stdin();
       if (!in) return 3;
       put(in.value());
       return 0;
     }},
    // As the platform reads them (on Windows from the UTF-16 command line).
    {"args", any,
     [](const Args&) {
       put_args(platform::args());
       return 0;
     }},
    // As the C runtime splits the command line for main.
    {"crt_args", any,
     [](const Args& args) {
       put_args(args);
       return 0;
     }},
    {"env", 1,
     [](const Args& args) {
       const auto value = platform::get_env(args[2].c_str());
       put(value ? "=" + *value : std::string("<unset>"));
       return 0;
     }},
    {"flood", 1,
     [](const Args& args) {
       flood(std::stoul(args[2]));
       return 0;
     }},
    {"write", 2, [](const Args& args) { return write_to(args[2], args[3]); }},
    {"hang", any, [](const Args&) -> int { sleep_for_good(); }},
    // A tool that says what it waits for, then waits for good.
    {"write_and_hang", 2,
     [](const Args& args) -> int {
       if (!platform::write_std(platform::StdStream::out, args[2]).ok()) return 2;
       if (!platform::write_std(platform::StdStream::err, args[3]).ok()) return 2;
       sleep_for_good();
     }},
    // On POSIX SIGABRT; the Windows C runtime ends the process with code 3.
    {"abort", any, [](const Args&) -> int { std::abort(); }},
    {"exit", 1, [](const Args& args) { return std::stoi(args[2]); }},
    {"wait_for_file", 1, [](const Args& args) { return wait_for_file(args[2]); }},
    {"mark_and_wait", 2,
     [](const Args& args) {
       if (!platform::write_file(args[2], "").ok()) return 2;
       return wait_for_file(args[3]);
     }},
    {"orphan", 2, [](const Args& args) { return orphan(args[2], args[3]); }},
    {"signal", any,
     [](const Args&) {
#ifdef SIGKILL
       std::raise(SIGKILL);
#endif
       return 100;
     }},
    {"echo_both", any, [](const Args&) { return echo_both(); }},
    {"crash", any, [](const Args&) { return crash(); }},
    {"leave_child", 4,
     [](const Args& args) { return leave_child(args[2], args[3], args[4], args[5]); }},
    {"leave_child_and_hang", 4,
     [](const Args& args) -> int {
       if (int left = leave_child(args[2], args[3], args[4], args[5]); left != 0) return left;
       sleep_for_good();
     }},
    {"hold", 3, [](const Args& args) { return hold(args[2], args[3], args[4]); }},
    {"linger", 3, [](const Args& args) { return linger(args[2], args[3], args[4]); }},
    {"leave", 5,
     [](const Args& args) { return leave(args[2], args[3], args[4], args[5], args[6]); }},
    // Then waits for a file (its last argument) to exist.
    {"leave_and_wait", 6,
     [](const Args& args) {
       if (int left = leave(args[2], args[3], args[4], args[5], args[6]); left != 0) return left;
       return wait_for_file(args[7]);
     }},
    // Runs `leave_and_wait <how> <program> <ready> plain - <never>` and ends
    // at once, without an early end, as soon as what that left has named
    // itself in <ready>: a program that dies while its run goes on.
    {"run_and_vanish", 3,
     [](const Args& args) -> int {
       const std::string &how = args[2], &program = args[3], &ready = args[4];
       auto spawned = platform::spawn_thread("run", 1 << 20, [how, program, ready] {
         (void)platform::run_process({program,
                                      {"leave_and_wait", how, program, ready, "plain", "-",
                                       platform::join_path(ready, "never")},
                                      {}},
                                     "");
       });
       if (!spawned.ok()) return 2;
       spawned.value().detach();
       const bool named = selftest::wait_until(
           [&] {
             auto names = platform::list_dir(ready);
             return names && !names.value().empty();
           },
           patience);
       std::_Exit(named ? 0 : 3);
     }},
    // Then ends its own parent (on Linux its run's watcher) and hangs.
    {"leave_and_end_parent", 5,
     [](const Args& args) -> int {
       if (int left = leave(args[2], args[3], args[4], args[5], args[6]); left != 0) return left;
       if (!platform::testing::end_parent()) return 4;
       sleep_for_good();
     }},
    {"race_the_end", 2, [](const Args& args) { return race_the_end(args[2], args[3]); }},
    {"error_mode", any,
     [](const Args&) {
       put(std::to_string(platform::testing::error_mode()));
       return 0;
     }},
    // This process's error mode once set up, then its child's.
    {"error_modes", 1,
     [](const Args& args) {
       platform::init_process();
       auto child = platform::run_process({args[2], {"error_mode"}, {}}, "");
       if (!child) return 2;
       put(std::to_string(platform::testing::error_mode()) + " " + child.value().out);
       return 0;
     }},
    {"job_limits", any,
     [](const Args&) {
       auto flags = platform::testing::own_job_limit_flags();
       if (!flags) {
         (void)platform::write_std(platform::StdStream::err, flags.error().describe());
         return 2;
       }
       put(std::to_string(flags.value()));
       return 0;
     }},
    {"zero_write", any,
     [](const Args&) {
       put("a");
       if (!platform::testing::write_nothing_to_stdout()) return 2;
       put("b");
       return 0;
     }},
    {"noread", any, [](const Args&) { return 7; }},
    {"fds", any,
     [](const Args&) {
       list_fds();
       return 0;
     }},
    {"signals", any,
     [](const Args&) {
       signal_state();
       return 0;
     }},
    // The listing's answer once every directory read fails: its error, or
    // the names it claims ("unsupported" where reads cannot be made to fail).
    {"list_dir_failing_reads", 1,
     [](const Args& args) {
       if (!platform::testing::fail_directory_reads().ok()) {
         put("unsupported");
       } else if (auto names = platform::list_dir(args[2])) {
         put(std::to_string(names.value().size()) + " names");
       } else {
         put(names.error().describe());
       }
       return 0;
     }},
    // Removal at its limits: <path> <descriptors> <stack bytes>; the same
    // below a chain of <levels> folders made first under <root>; and a home
    // with locked folders, as an ordinary user, in <folder>.
    {"remove_tree", 3, [](const Args& args) { return remove_within(args[2], args[3], args[4]); }},
    {"deep_tree_removal", 4,
     [](const Args& args) {
       auto made = platform::testing::make_deep_tree(args[2], std::stoull(args[3]));
       if (!made) {
         put(made.error().describe());
         return 0;
       }
       put(std::to_string(made.value()) + " levels: ");
       return remove_within(args[2], args[4], args[5]);
     }},
    {"locked_tree_removal", 1, [](const Args& args) { return remove_locked_tree(args[2]); }},
    {"temp_dir", any,
     [](const Args&) {
       auto dir = platform::temp_dir();
       put(dir ? dir.value() : dir.error().describe());
       return 0;
     }},
    {"std", any,
     [](const Args&) {
       if (!platform::write_std(platform::StdStream::out, "to out").ok()) return 1;
       if (!platform::write_std(platform::StdStream::err, "to err").ok()) return 1;
       return 0;
     }},
};

}  // namespace

// An unknown mode, or a known one with the wrong number of arguments, ends
// with 100.
int run(int argc, char** argv) {
  platform::init_args(argc, argv);
  const Args args(argv, argv + argc);
  if (args.size() < 2) return 100;
  for (const Mode& mode : modes) {
    if (mode.name != args[1]) continue;
    if (mode.operands && args.size() != 2 + *mode.operands) continue;
    const int status = mode.run(args);
    std::fflush(stdout);
    return status;
  }
  return 100;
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
