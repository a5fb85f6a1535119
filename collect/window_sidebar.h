#pragma once

// The family a devices-sidebar row is drawn as, read from the family descriptor so the window
// needs no rule of its own per kind.

#include <optional>
#include <string>

#include "collect/sidebar_entries.h"
#include "engine/protocol/device_kind.h"

namespace zek {

// The record as a row shows it: a record without a type is of the default family (a word no
// family uses is kept as it is, and titled as the record says).
DeviceRecord with_family_type(const DeviceRecord& record);
// The family label of the row's type line ("Mychron", "UNIGO"); the default family's for a
// record without a type or with a word no family uses.
std::string family_label_of(const DeviceRecord& record);
// A record without a type of its own takes the family the engine detected at its address
// (a Setup entry typed by hand before the unit was ever seen); one with a type keeps it.
DeviceRecord with_detected_type(const DeviceRecord& record, std::optional<DeviceKind> detected);

}  // namespace zek
