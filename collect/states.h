#pragma once

// The states the collector reports, as enums. The words a user or a configuration file
// reads ("downloading", "RESTART DASH", "unigo", ...) are made from them by one function
// each, at the edge where they are shown, logged or stored.

#include <optional>
#include <string_view>

#include "engine/protocol/device_kind.h"

namespace zek {

// A session row's state. `fresh` is a session downloaded in this run (the table's "new").
enum class RowState { found, pending, downloading, converting, downloaded, fresh, failed, waiting };

// A dash's badge in the devices sidebar.
enum class Badge { online, ongoing, offline, wedged };

// A scan's verdict on one dash: its listing starts, it finished within 2 s, it was slow, or
// the dash did not answer / the listing failed.
enum class ChipStatus { fetching, ok, slow, timeout };


// "found", "pending", "downloading", "converting", "downloaded", "new", "failed", "waiting".
std::string_view row_state_word(RowState state);
// "online", "ongoing", "offline", "wedged".
std::string_view badge_word(Badge badge);
// "Online", "Ongoing", "Offline", "RESTART DASH".
std::string_view badge_label(Badge badge);
// "fetching", "ok", "slow", "timeout".
std::string_view chip_status_word(ChipStatus status);
// A stored badge word, or nothing for any other text.
std::optional<Badge> badge_from(std::string_view word);

}  // namespace zek
