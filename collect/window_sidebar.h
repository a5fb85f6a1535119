#pragma once

// The family a devices-sidebar row is drawn as, read from the family descriptor so the window
// needs no rule of its own per kind.

#include <string>

#include "collect/sidebar_entries.h"

namespace zek {

// The record as a row shows it: a record without a type is of the default family (a word no
// family uses is kept as it is, and titled as the record says).
DeviceRecord with_family_type(const DeviceRecord& record);
// The family label of the row's type line ("Mychron", "UNIGO"); the default family's for a
// record without a type or with a word no family uses.
std::string family_label_of(const DeviceRecord& record);

}  // namespace zek
