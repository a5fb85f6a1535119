#pragma once

#include <string_view>

namespace zek {

// What the presence monitor reports about one address: heard for the first time (followed by
// online), back online, answering under a new name, or gone silent.
enum class PresenceChange { first_seen, online, renamed, offline };

// The change's word in the connection log ("presence.<word>") and in `zek-cli watch --json`.
constexpr std::string_view presence_change_word(PresenceChange change) {
  switch (change) {
    case PresenceChange::first_seen: return "first_seen";
    case PresenceChange::online: return "online";
    case PresenceChange::renamed: return "renamed";
    case PresenceChange::offline: return "offline";
  }
  return "offline";
}

}  // namespace zek
