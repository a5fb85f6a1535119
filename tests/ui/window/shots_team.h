#pragma once

#include <filesystem>

namespace zek {

// The window of a laptop in a team folder ("team_*.png", both themes): the header's team
// line, and the sessions another laptop filed, read "downloaded by" it.
bool shoot_team(const std::filesystem::path& out);

}  // namespace zek
