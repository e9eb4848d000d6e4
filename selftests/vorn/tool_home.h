// A throw-away home with perches, and runs of the built vorn tool in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vorn_test {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Row {
  std::int64_t id;
  std::string from;
  std::string body;
  std::int64_t created_at;
  std::int64_t ttl_seconds;
  std::int64_t delivered;
  bool operator==(const Row&) const = default;
};

class ToolHome {
 public:
  ToolHome();
  ~ToolHome();
  ToolHome(const ToolHome&) = delete;
  ToolHome& operator=(const ToolHome&) = delete;

  const std::string& home() const { return home_; }
  std::string qev() const;
  std::string vornery() const;
  std::string perch(const std::string& agent) const;
  std::string cache_path() const;

  // Lays out vornery/<dir> with inbox, ready and an info.json naming
  // `agent` and `session`.
  void make_perch(const std::string& dir, const std::string& agent, const std::string& session);
  void write(const std::string& path, const std::string& bytes);
  std::string read(const std::string& path) const;
  bool exists(const std::string& path) const;

  // The environment the suite gives the tool: HOME, USERPROFILE, QEV_HOME.
  Env env() const;
  // Runs the tool with `args`, `input` on standard input and env() with
  // `extra` applied after it.
  platform::ChildOutput run(const std::vector<std::string>& args, const std::string& input,
                            const Env& extra = {}) const;
  platform::ChildOutput hook_check(const std::string& session) const;
  platform::ChildOutput hook_idle(const std::string& session) const;

  // Every file and directory below the home with its bytes, to show that a
  // run changed nothing.
  std::map<std::string, std::string> snapshot() const;

  // The spool of a perch, through SQLite directly.
  void add_row(const std::string& agent, const std::string& from, const std::string& body,
               std::int64_t created_at, std::int64_t ttl_seconds, std::int64_t delivered = 0);
  std::vector<Row> rows(const std::string& agent) const;

 private:
  std::string home_;
};

std::string hook_payload(const std::string& session);
// The absolute path of the built tool.
std::string tool_path();

}  // namespace vorn_test
