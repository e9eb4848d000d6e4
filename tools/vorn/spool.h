// The SQLite spool in a perch, where delivered messages wait for hook-check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct sqlite3;

namespace vorn {

struct SpoolMessage {
  std::int64_t id = 0;
  std::string from;
  std::string body;
};

class Spool {
 public:
  // Opens `path` read-write with a 5000 ms busy timeout; `create` allows a
  // new file.
  static platform::Result<Spool> open(const std::string& path, bool create);

  Spool(Spool&& other) noexcept;
  Spool& operator=(Spool&&) = delete;
  Spool(const Spool&) = delete;
  ~Spool();

  platform::Status ensure_table();
  platform::Result<bool> has_table();
  platform::Status insert(const std::string& from, const std::string& body, std::int64_t created_at,
                          std::int64_t ttl_seconds);

  // Takes the write lock at once, so that no other run can hand out the same
  // rows between reading and marking them.
  platform::Status begin_immediate();
  platform::Status commit();
  void rollback() noexcept;

  // Rows with delivered = 0 that have not expired at `now` (unix seconds); a
  // ttl of 0 or less never expires. Oldest first.
  platform::Result<std::vector<SpoolMessage>> pending(std::int64_t now);
  // Sets delivered = 1 on exactly these rows; nothing is deleted.
  platform::Status mark_delivered(const std::vector<std::int64_t>& ids);

 private:
  Spool(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  platform::Error error(std::string call) const;
  platform::Status exec(const char* sql, const char* call);

  sqlite3* db_;
  std::string path_;
};

// Seconds since 1970 by the wall clock; 0 when the clock stands before it.
std::int64_t unix_now();

}  // namespace vorn
