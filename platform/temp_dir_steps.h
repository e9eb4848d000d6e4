// The steps of temporary-directory creation, open to tests so they can force
// collisions and watch the re-seed; not part of the platform interface.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform::detail {

inline constexpr unsigned temp_dir_attempts = 65536;
inline constexpr unsigned temp_dir_reseed_before = 3;

class TempDirSteps {
 public:
  virtual ~TempDirSteps() = default;
  // The next candidate name, ".tmp" and six of [A-Za-z0-9].
  virtual std::string next_name() = 0;
  // Re-seeds the name generator from the OS random source; on failure it
  // goes on unchanged.
  virtual void reseed() = 0;
  // Creates one directory, owner-only: one attempt, the OS's answer.
  virtual Status make_dir(const std::string& path) = 0;
};

// The retry loop over `steps` below the absolute directory `base`; a name
// that is taken (already_exists, addr_in_use) moves on to the next one, any
// other error ends the loop.
Result<std::string> create_temp_dir_with(const std::string& base, TempDirSteps& steps);

// The real steps: a fast generator private to this object, derived from a
// per-thread generator, and the OS's owner-only directory creation (mode 0700
// on POSIX, a DACL for the owner alone on Windows).
class SystemTempDirSteps : public TempDirSteps {
 public:
  SystemTempDirSteps();
  std::string next_name() override;
  void reseed() override;
  Status make_dir(const std::string& path) override;

 private:
  std::uint64_t state_;
};

}  // namespace platform::detail
