#pragma once

#include <filesystem>

namespace zek {

// Screenshots of router recognition setup (banner, each wizard screen, the chip and the
// quick device editor) into `out`. False when one could not be written.
bool shoot_setup_screens(const std::filesystem::path& out);

}  // namespace zek
