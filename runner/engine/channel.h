// Many test threads send, the coordinating thread receives.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace runner::engine {

template <class T>
class Channel {
 public:
  void send(T value) {
    {
      std::lock_guard<std::mutex> guard(mu_);
      queue_.push_back(std::move(value));
    }
    cv_.notify_one();
  }

  // Waits without limit.
  T recv() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty(); });
    return pop();
  }

  // Waits at most until the deadline; a value already there is taken even
  // when the deadline has passed.
  std::optional<T> recv_until(platform::MonoClock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
    return pop();
  }

 private:
  T pop() {
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> queue_;
};

}  // namespace runner::engine
