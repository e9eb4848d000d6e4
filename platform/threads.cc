// Thread's members, the same on every OS; the OS starts, joins and detaches.
#include "platform/threads_internal.h"

#include "platform/threads.h"

namespace platform {

Thread::Thread() = default;
Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Thread::~Thread() { detach(); }

bool Thread::joinable() const { return impl_ != nullptr; }

void Thread::join() {
  if (!impl_) return;
  detail::join_os_thread(impl_->handle.release());
  impl_.reset();
}

void Thread::detach() {
  if (!impl_) return;
  impl_.reset();  // its handle, given back, detaches the thread
}

}  // namespace platform
