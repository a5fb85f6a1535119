/*
 * Turns a listing's outcome into device record fields and hands its sessions to the caller.
 */
#include "engine/protocol/device_driver.h"

#include <utility>

namespace zek {

std::vector<SessionInfo> record_listing(MychronDevice& device, Result<Listing> listed) {
  if (!listed) {
    // Only last_error changes here; listing_ok keeps its earlier value.
    device.last_error = listed.failure().message;
    return {};
  }
  if (listed->note) device.last_error = *listed->note;
  device.listing_ok = true;
  return std::move(listed->sessions);
}

}  // namespace zek
