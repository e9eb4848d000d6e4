// A child program for the process tests; its first argument picks what it
// does. Only standard C++ and the platform layer, so it shows what a child
// started by run_process actually receives.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/platform.h"

namespace {

void put(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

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

}  // namespace

int main(int argc, char** argv) {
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
    // Length-prefixed, so blanks, quotes, newlines and empty arguments show.
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      put(std::to_string(arg.size()) + ":" + arg + "\n");
    }
  } else if (mode == "env" && argc == 3) {
    const char* value = std::getenv(argv[2]);
    put(value ? std::string("=") + value : std::string("<unset>"));
  } else if (mode == "flood" && argc == 3) {
    flood(std::stoul(argv[2]));
  } else if (mode == "exit" && argc == 3) {
    return std::stoi(argv[2]);
  } else if (mode == "signal") {
    std::raise(SIGKILL);
  } else if (mode == "noread") {
    return 7;
  } else if (mode == "fds") {
    list_fds();
  } else if (mode == "signals") {
    signal_state();
  } else if (mode == "temp_dir") {
    put(platform::temp_dir());
  } else if (mode == "std") {
    if (!platform::write_std(platform::StdStream::out, "to out").ok()) return 1;
    if (!platform::write_std(platform::StdStream::err, "to err").ok()) return 1;
  } else {
    return 100;
  }
  std::fflush(stdout);
  return 0;
}
