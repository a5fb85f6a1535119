#pragma once
// JSON from outside the program (a lap timer's replies, the update service, a configuration or
// history file someone else may have written) is parsed through here. nlohmann's parser itself
// keeps its own stack, but copying, dumping and comparing a value recurse once per nesting
// level, so a reply of a few hundred kilobytes of "[[[[..." would overflow the stack later, far
// from the parse. No real document nests deeper than a handful of levels; 64 leaves room.

#include <cstddef>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zek {

inline constexpr int kMaxJsonDepth = 64;

// Thrown (a nlohmann parse_error is a std::exception too) when a document nests too deep.
class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep()
      : std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}
};

// Parses `text` as JsonT (nlohmann::json or ordered_json). Throws JsonTooDeep past the depth
// limit and nlohmann's parse_error for malformed text.
template <class JsonT, class Text>
JsonT parse_json_bounded(const Text& text, int max_depth = kMaxJsonDepth) {
  auto guard = [max_depth](int depth, typename JsonT::parse_event_t event, JsonT&) {
    if ((event == JsonT::parse_event_t::object_start ||
         event == JsonT::parse_event_t::array_start) &&
        depth >= max_depth) {
      throw JsonTooDeep();
    }
    return true;
  };
  return JsonT::parse(text, guard);
}

// The same for callers that want a discarded value instead of an exception: malformed or too
// deep text gives a value whose is_discarded() is true.
template <class JsonT, class Text>
JsonT parse_json_bounded_or_discarded(const Text& text, int max_depth = kMaxJsonDepth) {
  try {
    return parse_json_bounded<JsonT>(text, max_depth);
  } catch (const std::exception&) {
    return JsonT(JsonT::value_t::discarded);
  }
}

}  // namespace zek
