// The owner of an OS handle, shared by the files of every OS; not part of
// the platform interface.
#pragma once

#include <utility>

namespace platform {

// The one owner of an OS handle (a descriptor, a HANDLE), from the moment
// the call that opens it returns until it is closed. `Traits` says what the
// handle is: its type (Value), its empty value (empty()), which values are
// open (is_open, so the answer of a failed opening call can go straight in)
// and how it is given back (close: false when the system refuses, the OS's
// last error then saying why).
template <class Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;
  UniqueHandle() = default;
  explicit UniqueHandle(Value handle) noexcept : h_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Value get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return Traits::is_open(h_); }
  // Hands the handle over to a new owner; this one is then empty.
  Value release() noexcept { return std::exchange(h_, Traits::empty()); }
  // Closes the handle held (if any; its answer ignored) and holds `handle`.
  void reset(Value handle = Traits::empty()) noexcept {
    const Value old = std::exchange(h_, handle);
    if (Traits::is_open(old)) (void)Traits::close(old);
  }
  // Closes now, for a caller that needs the answer (a file's last write can
  // fail only as it closes); true when empty.
  bool close() noexcept {
    const Value old = release();
    return !Traits::is_open(old) || Traits::close(old);
  }

 private:
  Value h_ = Traits::empty();
};

}  // namespace platform
