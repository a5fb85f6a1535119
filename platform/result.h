#pragma once

// How a failure travels from the protocol up: a value, or the kind of failure and its text.
// Words are made from the kind only where a line is written (the connection log's "err"
// names the failure the way the log has always named it: "ConnectionRefusedError", ...).

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zek {

enum class FailureKind {
  timeout,     // a socket call ran out of time
  refused,     // nothing listens on the port
  reset,       // the peer reset the connection
  aborted,     // the peer closed the connection
  os,          // any other socket or file failure
  permission,  // another program holds the file
  encoding,    // a request text is not ASCII
  unexpected,  // anything a library raised that none of the above describes
  // The conversation itself ended it; no error type name belongs to these.
  handshake,   // the dash accepted the connection but did not answer the handshake
  no_reply,    // the dash did not answer a request
  listing,     // the listing a read depends on did not complete; the message is its reason
  stopped,     // a download step stopped and said why itself (cancelled, cut off, corrupt)
  unconfirmed, // the dash took a change but did not show it was kept; the message says how
};

// "TimeoutError", "ConnectionRefusedError", "ConnectionResetError", "ConnectionAbortedError",
// "OSError", "PermissionError", "EncodingError", "Exception" (also for the kinds that
// never reach the connection log).
std::string_view failure_type_name(FailureKind kind);

struct Failure {
  FailureKind kind = FailureKind::unexpected;
  std::string message;
};

// A value or a Failure. Result<> carries no value.
template <class T = std::monostate>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Failure failure) : state_(std::move(failure)) {}  // NOLINT: and so is a failure
  Result() requires std::is_same_v<T, std::monostate> : state_(T{}) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // For callers that only tell success from failure.
  std::optional<T> to_optional() && {
    if (!ok()) return std::nullopt;
    return std::move(*this).value();
  }

  const Failure& failure() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace zek
