// Errors as values: the one vocabulary every fallible call answers in, from
// the platform layer up. A call returns Result<T> (a value or an Error), or
// Status when there is no value; a caller that needs more than an Error gets
// an error type of its own in the second parameter (a process's stage, the
// runner's refusals).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// Portable classification of an error. The io-error line names the kind
// (kind_name), so every kind also tells a reader what went wrong; the
// comment says who acts on it besides.
enum class ErrorKind {
  other,              // nothing below
  not_found,          // checked by tests; the vorn stand-in's missing files
  already_exists,     // create_temp_dir moves on to the next name
  permission_denied,  // checked by tests
  broken_pipe,        // the reader of a pipe has gone; a child's input not taken
  interrupted,        // a call the system broke off (EINTR, an aborted operation)
  would_block,        // a start at the thread limit waits for a running test
  addr_in_use,        // create_temp_dir moves on to the next name, as the OS
                      // may say so of a name taken
  invalid_data,       // e.g. a file that is not valid UTF-8
  write_zero,         // a write that accepted no byte
};

// An error as a value: which call failed, on which path (may be empty), the
// OS code (0 when not from the OS) and the system's own text.
struct Error {
  ErrorKind kind = ErrorKind::other;
  // The system or library call that failed, by its own name ("open",
  // "CreateFileW", "posix_spawn", "sqlite3_open_v2"); a check of our own
  // that refuses names what it refused ("read terminfo entry").
  std::string call;
  std::string path;     // the path concerned, or empty
  int os_code = 0;      // errno / GetLastError(), 0 if none
  std::string message;  // the system's text, e.g. "No such file or directory"

  // One line: "<call> <path>: <message> (os error <code>)", parts left out
  // when empty / zero. Used after the generic failure message and in the
  // runner's io-error line.
  std::string describe() const;
  // The kind's name ("NotFound", "BrokenPipe", ...), for detailed descriptions.
  std::string_view kind_name() const;
};

// Builds an Error from the calling thread's last OS error (errno on POSIX).
Error last_error(std::string call, std::string path = {});

// A value of type T, or the error E that stopped it. Anything that converts
// to exactly one of the two converts to the result. value() and error() are
// for the side the result holds (ok() tells which); asked for the other side,
// they throw std::bad_variant_access.
template <class T, class E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a value and its error are told apart by their types");

 public:
  template <class U>
  requires(std::is_convertible_v<U&&, T> && !std::is_convertible_v<U&&, E>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  requires(std::is_convertible_v<G&&, E> && !std::is_convertible_v<G&&, T>) Result(G&& error)
      : v_(std::in_place_index<1>, std::forward<G>(error)) {}
  bool ok() const { return v_.index() == 0; }
  // Not for a Result<bool>: there `if (r)` would read as the answer while it
  // says only that the question could be asked. Use ok() and value().
  explicit operator bool() const requires(!std::is_same_v<T, bool>) { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Success, or the error E, for calls that return nothing. error() on a
// success throws std::bad_variant_access, as Result<T>'s does.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  requires std::is_convertible_v<G&&, E> Result(G&& error)
      : v_(std::in_place_index<1>, std::forward<G>(error)) {}
  static Result success() { return {}; }
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<std::monostate, E> v_;
};

using Status = Result<void>;

}  // namespace platform
