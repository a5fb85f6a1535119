#pragma once

// What a front end does to a session file already on this computer, without a dash.

#include <filesystem>
#include <optional>

namespace zek {

// Converts a downloaded .xrz into the .xrk beside it, saying so in the log as a download's
// conversion does; the .xrk path, or absent when the conversion failed (the .xrz is left as
// it was and no half-written .xrk remains).
std::optional<std::filesystem::path> convert_session_file(const std::filesystem::path& xrz);

}  // namespace zek
