/*
 * Turns the state enums into the words that are shown or stored, and a stored badge word back into
 * its enum. The switches have no default, so a compiler can warn when an enumerator lacks a case;
 * the return after each one covers a value outside the enum.
 */
#include "collect/states.h"

namespace zek {

std::string_view row_state_word(RowState state) {
  switch (state) {
    case RowState::found:
      return "found";
    case RowState::pending:
      return "pending";
    case RowState::downloading:
      return "downloading";
    case RowState::converting:
      return "converting";
    case RowState::downloaded:
      return "downloaded";
    case RowState::fresh:
      return "new";
    case RowState::failed:
      return "failed";
    case RowState::waiting:
      return "waiting";
  }
  return "found";
}

std::string_view badge_word(Badge badge) {
  switch (badge) {
    case Badge::online:
      return "online";
    case Badge::ongoing:
      return "ongoing";
    case Badge::offline:
      return "offline";
    case Badge::wedged:
      return "wedged";
  }
  return "offline";
}

std::string_view badge_label(Badge badge) {
  switch (badge) {
    case Badge::online:
      return "Online";
    case Badge::ongoing:
      return "Ongoing";
    case Badge::offline:
      return "Offline";
    case Badge::wedged:
      return "RESTART DASH";
  }
  return "Offline";
}

std::string_view chip_status_word(ChipStatus status) {
  switch (status) {
    case ChipStatus::fetching:
      return "fetching";
    case ChipStatus::ok:
      return "ok";
    case ChipStatus::slow:
      return "slow";
    case ChipStatus::timeout:
      return "timeout";
  }
  return "timeout";
}

// Searches by way of badge_word, so both directions use the same words. The match is exact: the
// labels "Online" and "RESTART DASH" yield nothing. A new badge must be added to this list too.
std::optional<Badge> badge_from(std::string_view word) {
  for (Badge b : {Badge::online, Badge::ongoing, Badge::offline, Badge::wedged}) {
    if (badge_word(b) == word) return b;
  }
  return std::nullopt;
}

}  // namespace zek
