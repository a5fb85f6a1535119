#pragma once

// Where the program's resource files (the Images folder) are.

#include <filesystem>

namespace zek {

// The folder holding "Images": the program's own folder (a Windows package unpacks there, and
// the build copies Images beside the program); an installed Linux package keeps it in
// share/zek beside bin/; a development build run from elsewhere falls back to the source
// tree's resources folder.
std::filesystem::path resources_dir();

// True when the program runs from an installed package: built as one, or found in the
// installed layout (bin/zek with share/zek/Images), whatever root it was unpacked into.
bool packaged_build();

// Logos for dark and light backgrounds, the window icon and the welcome icon.
std::filesystem::path white_logo_path();
std::filesystem::path black_logo_path();
std::filesystem::path app_icon_ico_path();
std::filesystem::path app_icon_png_path();

}  // namespace zek
