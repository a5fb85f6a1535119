#pragma once

#include <filesystem>

namespace zek {

// Screenshots of auto mode at work (badges, countdown, progress), the new-device notice and
// the device menu's dialogs (Manage device, Change vehicle, the format confirmation) in both
// themes, into `out`. False when one could not be written.
bool shoot_device_screens(const std::filesystem::path& out);

}  // namespace zek
