// The result of an operation that can decline: a value, or the reason why
// there is none, as a text for the log and a small code that callers can
// act on (running out of memory stops a run; any other failure is the
// input's or the system's). Every layer uses it, from the platform layer up;
// it holds no operating-system type and throws nothing.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

// Why an operation declined, for callers that act on it.
enum class Code {
  kFailed,       // the input or the environment: the text says how
  kUnavailable,  // the system lacks what the operation needs (a crypto algorithm)
  kOutOfMemory,  // the system could not give the memory the operation needs
};

// A value, or the reason why there is none. The reason is a short text meant
// for the log, with its code.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  static Result failure(std::string reason, Code code = Code::kFailed) {
    return Result(Fail{std::move(reason), code});
  }
  // The failure of another result, text and code, as a failure of this type.
  template <class U>
  static Result failure_of(const Result<U>& other) {
    return failure(other.reason(), other.code());
  }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T&& take() { return std::move(std::get<0>(v_)); }
  // Only when !ok().
  const std::string& reason() const { return std::get<1>(v_).reason; }
  Code code() const { return std::get<1>(v_).code; }

 private:
  struct Fail {
    std::string reason;
    Code code;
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
inline Status failure(std::string reason, Code code = Code::kFailed) {
  return Status::failure(std::move(reason), code);
}

}  // namespace base
