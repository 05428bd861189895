// Result: success or failure of an operation, with a message naming the file and place on failure.
//
// Lower layers never throw across module boundaries and never end the process; they return a Result (or a
// ResultOf<T> carrying a value) and the caller decides how to show the message.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace telk {

class Result {
 public:
  // A default Result is a success.
  Result() = default;

  static Result success() { return Result(); }
  static Result failure(std::string message) {
    Result r;
    r.ok_ = false;
    r.message_ = std::move(message);
    return r;
  }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Empty on success; on failure a text such as "cannot write /data/a.msk: Permission denied".
  const std::string& message() const { return message_; }

 private:
  bool ok_ = true;
  std::string message_;
};

// A value on success, a message on failure.
template <class T>
class ResultOf {
 public:
  ResultOf(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose, `return value;`
  ResultOf(Result failure) : message_(failure.message()) {
    if (message_.empty()) message_ = "failed";
  }

  static ResultOf failure(std::string message) { return ResultOf(Result::failure(std::move(message))); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

  // Only valid when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

  // The plain status, for callers that only pass the outcome on.
  Result status() const { return ok() ? Result::success() : Result::failure(message_); }

 private:
  std::optional<T> value_;
  std::string message_;
};

}  // namespace telk
