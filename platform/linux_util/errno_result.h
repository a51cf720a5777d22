// One result type for the calls that fail with an errno: a value, or the error that kept it from
// being made. The C-style stand-in calls keep their own contract (-1 and errno); below them, code
// passes these along instead of bool-and-errno or a length-or-minus-one.
#pragma once

#include <cerrno>
#include <utility>
#include <variant>

namespace linux_util {

struct Errno {
  int code;
};

// The error the last system call left.
inline Errno lastError() { return Errno{errno}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Errno error) : state_(std::in_place_index<1>, error) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // 0 when there is a value.
  int error() const { return ok() ? 0 : std::get<1>(state_).code; }

  T &operator*() { return std::get<0>(state_); }
  const T &operator*() const { return std::get<0>(state_); }
  T *operator->() { return &std::get<0>(state_); }
  const T *operator->() const { return &std::get<0>(state_); }

 private:
  std::variant<T, Errno> state_;
};

// Success that carries nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Errno error) : error_(error.code) {}

  bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }
  int error() const { return error_; }

 private:
  int error_ = 0;
};

}  // namespace linux_util
