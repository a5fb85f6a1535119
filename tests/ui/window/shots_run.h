#pragma once

#include <filesystem>

namespace zek {

// Screenshots of the window at 1024 x 700 after a Download All in which one dash dropped out:
// the header's end line in the failure colour, Retry failed in the bottom bar, both themes,
// into `out`. False when one could not be written.
bool shoot_failed_run(const std::filesystem::path& out);

}  // namespace zek
