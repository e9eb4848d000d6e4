/*
 * Text printed on a thread goes to that thread's capture buffer when it has one, and otherwise to
 * the standard stream under that stream's lock. A helper thread holds its own share of the buffer
 * it inherits, because the thread-local target is a plain pointer that keeps nothing alive. An
 * exception leaving the helper's body is parked in a heap slot shared with the ScopedThread, which
 * reads it only after the thread has been joined.
 */
#include "runner/capture/capture.h"
#include "runner/core/settings.h"
#include "runner/core/stream_locks.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace runner {
namespace {

// Trivially destructible, like all thread-local state (see current_capture).
thread_local CaptureBuffer* tl_capture = nullptr;
thread_local std::string_view tl_name = "<unnamed>";

std::atomic<bool> g_thread_start_hook{false};

void print_to(platform::StdStream stream, std::mutex& lock, std::string_view text) {
  if (CaptureBuffer* target = tl_capture) {
    target->append(text);
    return;
  }
  (void)write_std_under(lock, stream, text);
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(mu_);
  bytes_.append(bytes);
}

std::string CaptureBuffer::copy() const {
  std::lock_guard<std::mutex> guard(mu_);
  return bytes_;
}

std::string CaptureBuffer::take() {
  std::lock_guard<std::mutex> guard(mu_);
  // Swapping under the lock means a concurrent append lands either in the returned string or in
  // the emptied buffer, and is never lost between the two.
  return std::exchange(bytes_, std::string());
}

CaptureBuffer* current_capture() { return tl_capture; }

void set_current_capture(CaptureBuffer* target) { tl_capture = target; }

void print_out(std::string_view text) { print_to(platform::StdStream::out, stdout_lock(), text); }

void print_err(std::string_view text) { print_to(platform::StdStream::err, stderr_lock(), text); }

std::string_view current_thread_name() { return tl_name; }

void set_current_thread_name(std::string_view name) { tl_name = name; }

ScopedThread::ScopedThread(std::function<void()> body)
    : failure_(std::make_shared<std::exception_ptr>()) {
  // The new thread owns a share of the target for as long as it runs.
  std::shared_ptr<CaptureBuffer> inherited;
  // The acquire load pairs with the release store in install_thread_start_hook. shared_from_this
  // needs a buffer that a shared_ptr already owns; otherwise it throws std::bad_weak_ptr here,
  // before any thread is started.
  if (g_thread_start_hook.load(std::memory_order_acquire) && tl_capture) {
    inherited = tl_capture->shared_from_this();
  }
  // What it keeps belongs to the same test.
  const std::uint64_t token = platform::keep_token();
  auto spawned = platform::spawn_thread("", settings::default_stack_size,
                                        [inherited = std::move(inherited), token,
                                         body = std::move(body), failure = failure_]() mutable {
                                          tl_capture = inherited.get();
                                          platform::set_keep_token(token);
                                          try {
                                            body();
                                          } catch (...) {
                                            *failure = std::current_exception();
                                          }
                                          // Cleared while the closure still holds `inherited`, so
                                          // the pointer does not outlast this thread's share.
                                          tl_capture = nullptr;
                                        });
  if (!spawned) throw std::runtime_error("failed to spawn thread: " + spawned.error().describe());
  thread_ = std::move(spawned).value();
}

ScopedThread::~ScopedThread() {
  if (thread_.joinable()) thread_.join();
  // The first test covers a moved-from object, whose failure_ is null; the second finds an
  // exception still waiting in the slot.
  if (failure_ && *failure_) {
    try {
      std::rethrow_exception(*failure_);
    } catch (...) {
      std::terminate();
    }
  }
}

void ScopedThread::join() {
  if (thread_.joinable()) thread_.join();
  if (failure_ && *failure_) {
    // Emptying the slot marks the failure as handed on: the destructor then has nothing to
    // terminate for, and a second join() returns without throwing.
    std::exception_ptr failure = std::exchange(*failure_, nullptr);
    std::rethrow_exception(failure);
  }
}

void install_thread_start_hook() { g_thread_start_hook.store(true, std::memory_order_release); }

}  // namespace runner
