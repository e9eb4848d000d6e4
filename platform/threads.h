// Threads with an OS name and a stack size of their own.
// One part of the platform interface; platform.h includes them all.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

class Thread {
 public:
  Thread();
  Thread(Thread&&) noexcept;             // the moved-from Thread is empty
  Thread& operator=(Thread&&) noexcept;  // detaches the thread this one held
  ~Thread();                             // detaches a thread that was never joined
  bool joinable() const;
  void join();
  void detach();
  struct Impl;

 private:
  explicit Thread(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend Result<Thread> spawn_thread(const std::string&, std::size_t, std::function<void()>);
};

// Starts a thread with the given OS name (truncated where the OS limits it)
// and stack reservation. At the system's thread limit the error kind is
// would_block; every other failure has another kind.
Result<Thread> spawn_thread(const std::string& name, std::size_t stack_size,
                            std::function<void()> body);

}  // namespace platform
