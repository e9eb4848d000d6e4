// Named threads with a chosen stack reservation.
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <type_traits>

#include "platform/posix_internal.h"
#include "platform/threads.h"
#include "platform/threads_internal.h"

namespace platform {

namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

extern "C" void* thread_main(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  if (!start->name.empty()) posix::name_this_thread(start->name);
  posix::run_thread_body(start->body);
  return nullptr;
}

// Rounds up to whole pages and to at least the system minimum; 0 if it
// cannot be represented.
std::size_t stack_reservation(std::size_t requested) {
  long page_value = ::sysconf(_SC_PAGESIZE);
  std::size_t page = page_value > 0 ? static_cast<std::size_t>(page_value) : 4096;
  std::size_t minimum = PTHREAD_STACK_MIN;
  std::size_t size = requested < minimum ? minimum : requested;
  if (size > SIZE_MAX - (page - 1)) return 0;
  return (size + page - 1) / page * page;
}

}  // namespace

// pthread_t is an integer on the systems this builds for.
static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(std::uintptr_t));

namespace detail {

void join_os_thread(std::uintptr_t handle) {
  ::pthread_join(static_cast<pthread_t>(handle), nullptr);
}

bool OsThreadTraits::close(Value handle) noexcept {
  return ::pthread_detach(static_cast<pthread_t>(handle)) == 0;
}

}  // namespace detail

Result<Thread> spawn_thread(const std::string& name, std::size_t stack_size,
                            std::function<void()> body) {
  std::size_t stack = stack_reservation(stack_size);
  if (stack == 0) return posix::os_error(EINVAL, "pthread_attr_setstacksize");
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return posix::os_error(rc, "pthread_attr_init");
  if (int rc = ::pthread_attr_setstacksize(&attr, stack); rc != 0) {
    ::pthread_attr_destroy(&attr);
    return posix::os_error(rc, "pthread_attr_setstacksize");
  }
  // Made first: nothing can throw once the thread runs.
  auto start = std::make_unique<Start>(Start{name, std::move(body)});
  auto impl = std::make_unique<Thread::Impl>();
  pthread_t handle;
  int rc = ::pthread_create(&handle, &attr, thread_main, start.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return posix::os_error(rc, "pthread_create");
  (void)start.release();  // the thread owns it now
  impl->handle.reset(static_cast<std::uintptr_t>(handle));
  return Thread(std::move(impl));
}

}  // namespace platform
