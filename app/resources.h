#pragma once

// Where the program's resource files (the Images folder) are.

#include <filesystem>

namespace zek {

// The folder holding "Images": the program's own folder (a packaged build unpacks there, and
// the build copies Images beside the program); a development build run from elsewhere falls
// back to the source tree's resources folder.
std::filesystem::path resources_dir();

// Logos for dark and light backgrounds, the window icon and the welcome icon.
std::filesystem::path white_logo_path();
std::filesystem::path black_logo_path();
std::filesystem::path app_icon_ico_path();
std::filesystem::path app_icon_png_path();

}  // namespace zek
