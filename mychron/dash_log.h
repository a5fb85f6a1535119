#pragma once

// Where the dash driver's words go. The driver never writes to a console or a file itself:
// whoever runs it hands in a sink that turns each event into the connection log's line and
// each line for the screen into the front ends' own rendering.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zek {

// One field value of a connection-log event, kept as given; the sink spells it.
class DashLogValue {
 public:
  using Value = std::variant<bool, std::int64_t, std::uint64_t, double, std::string>;

  DashLogValue(bool v) : value_(v) {}
  template <std::signed_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) DashLogValue(T v)
      : value_(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) DashLogValue(T v)
      : value_(static_cast<std::uint64_t>(v)) {}
  DashLogValue(double v) : value_(v) {}
  DashLogValue(const char* v) : value_(std::string(v ? v : "None")) {}
  DashLogValue(std::string_view v) : value_(std::string(v)) {}
  DashLogValue(const std::string& v) : value_(v) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

using DashLogField = std::pair<std::string_view, DashLogValue>;
using DashLogFields = std::initializer_list<DashLogField>;

// How a line for the person at the screen reads.
enum class DashTone { plain, warning, error };

// Operation lines are indented by three blanks.
inline constexpr int DASH_OP_INDENT = 3;

class DashLog {
 public:
  virtual ~DashLog() = default;
  // One connection-log event of an address (see the engine's event vocabulary).
  virtual void event(std::string_view name, std::string_view address,
                     DashLogFields fields = {}) = 0;
  // One line for the person at the screen: a stable name ("area.what"), its tone, the words
  // without any symbol or colour, and how far they are indented.
  virtual void line(std::string_view name, DashTone tone, std::string_view text,
                    int indent = DASH_OP_INDENT) = 0;
};

}  // namespace zek
