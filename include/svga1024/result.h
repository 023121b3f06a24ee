// svga1024's one way to fail: a Status (the outcome of work that gives no
// value) or a Result<T> (a value, or why there is none). Nothing in the
// library throws or exits.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace svga1024 {

// The error half of a failed Status or Result: a message for people, and a
// code for callers whose next step depends on the kind of failure (an exit
// status, say). 0 is a failure without a code of its own.
struct Error {
  std::string message;
  int code = 0;
};

// The outcome of work that gives no value. A success holds nothing (one
// null pointer), so that passing it along costs what a bool costs.
class Status {
 public:
  Status() = default;
  Status(Error e) : error_(std::make_unique<Error>(std::move(e))) {}  // NOLINT: implicit on purpose
  Status(const Status& other) : error_(other.error_ ? std::make_unique<Error>(*other.error_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) error_ = other.error_ ? std::make_unique<Error>(*other.error_) : nullptr;
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // Empty when ok().
  const std::string& error() const { return error_ ? error_->message : NoMessage(); }
  // 0 when ok() or when the failure has no code.
  int code() const { return error_ ? error_->code : 0; }

 private:
  static const std::string& NoMessage() {
    static const std::string none;
    return none;
  }
  std::unique_ptr<Error> error_;
};

[[noreturn]] void AbortOnFailedValue(const std::string& error);

// A value, or an error. value() on a failed Result prints the error to
// standard error and aborts, as a broken contract would; check ok() first.
template <typename T>
class Result {
 public:
  using value_type = T;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error e) : state_(std::in_place_index<1>, std::move(e)) {}      // NOLINT: implicit on purpose

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Empty when ok().
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get_if<1>(&state_)->message;
  }
  // 0 when ok() or when the failure has no code.
  int code() const { return ok() ? 0 : std::get_if<1>(&state_)->code; }

  T& value() & { return Checked(); }
  const T& value() const& { return const_cast<Result*>(this)->Checked(); }
  T&& value() && { return std::move(Checked()); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->Checked(); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->Checked(); }
  // The value, or `fallback` when the Result failed.
  T value_or(T fallback) const& { return ok() ? *std::get_if<0>(&state_) : std::move(fallback); }

  // The outcome without the value, its error and code kept.
  Status status() const { return ok() ? Status() : Status(*std::get_if<1>(&state_)); }

 private:
  T& Checked() {
    if (!ok()) AbortOnFailedValue(std::get_if<1>(&state_)->message);
    return *std::get_if<0>(&state_);
  }
  std::variant<T, Error> state_;
};

}  // namespace svga1024
