// The one way this program's code fails: a Failure, returned as a value, on
// its own or inside a Result that holds either a value or the Failure. Code
// that finds a failure returns it; only the places that own an output (the
// command-line renderer, the printer of a request's outcome, the completion
// request) print it, and only the top level turns it into an exit status.
#pragma once

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

namespace text {

// Why something could not be done.
struct Failure {
  // For a person, complete in itself and without a final line feed: one line,
  // except where a message embeds a text that spans lines (suggestions, a
  // response body).
  std::string message;
  // The system's error number (errno) when the system refused, for the
  // callers that decide by it (a closed pipe is reported differently from a
  // full disk); 0 otherwise.
  int error = 0;

  bool operator==(const Failure&) const = default;
};

// A value of type T, or the Failure that kept it from being made. A Result
// must be looked at: dropping one unread is a compile-time warning.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }

  // The value; reading it from a failed Result is a programming error that
  // stops the program.
  T& value() & { return std::get<0>(checked(true)); }
  const T& value() const& { return std::get<0>(checked(true)); }
  T&& value() && { return std::get<0>(std::move(checked(true))); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The failure; reading it from a successful Result stops the program.
  const Failure& failure() const& { return std::get<1>(checked(false)); }
  Failure&& failure() && { return std::get<1>(std::move(checked(false))); }

 private:
  std::variant<T, Failure>& checked(bool wantValue) {
    if (ok() != wantValue) std::abort();
    return state_;
  }
  const std::variant<T, Failure>& checked(bool wantValue) const {
    if (ok() != wantValue) std::abort();
    return state_;
  }

  std::variant<T, Failure> state_;
};

// Success without a value, or the Failure. A default-made one is a success,
// so `return {};` reports that all went well.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  const Failure& failure() const& {
    if (ok()) std::abort();
    return *failure_;
  }
  Failure&& failure() && {
    if (ok()) std::abort();
    return std::move(*failure_);
  }

 private:
  std::optional<Failure> failure_;
};

// Test messages show a Result as "ok" or as its failure's message.
inline std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << failure.message;
}
template <typename T>
std::ostream& operator<<(std::ostream& out, const Result<T>& result) {
  if (result.ok()) return out << "ok";
  return out << "failed: " << result.failure();
}

}  // namespace text
