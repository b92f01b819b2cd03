// The result of an operation that can decline: a value, or the reason why
// there is none. Every layer uses it, from the platform layer up; it holds
// no operating-system type and throws nothing.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

// A value, or the reason why there is none. The reason is a short text meant
// for the log.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  static Result failure(std::string reason) { return Result(Fail{std::move(reason)}); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T&& take() { return std::move(std::get<0>(v_)); }
  // Only when !ok().
  const std::string& reason() const { return std::get<1>(v_).reason; }

 private:
  struct Fail {
    std::string reason;
  };
  explicit Result(Fail f) : v_(std::in_place_index<1>, std::move(f)) {}
  std::variant<T, Fail> v_;
};

struct Done {};
// Success or a reason.
using Status = Result<Done>;
inline Status success() {
  return Status(Done{});
}
inline Status failure(std::string reason) {
  return Status::failure(std::move(reason));
}

}  // namespace base
