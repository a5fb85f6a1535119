/*
 * Finds the folder that holds Images by looking around the running executable, and builds the logo
 * and icon paths on top of it. Nothing is cached: each path function searches the disk again.
 */
#include "app/resources.h"

#include <optional>

#include "platform/process_info.h"

namespace fs = std::filesystem;

namespace zek {

namespace {

std::optional<fs::path> installed_resources() {
  const fs::path exe = platform::executable_path();
  if (exe.empty()) return std::nullopt;
  std::error_code ec;
  // For /opt/zek/bin/zek this gives /opt/zek/share/zek. With the error code passed, a missing or
  // unreadable folder counts as "not installed" instead of throwing.
  fs::path shared = exe.parent_path().parent_path() / "share" / "zek";
  if (fs::is_directory(shared / "Images", ec)) return shared;
  return std::nullopt;
}

}  // namespace

bool packaged_build() {
#ifdef ZEK_PACKAGED_BUILD
  return true;
#else
  return installed_resources().has_value();
#endif
}

fs::path resources_dir() {
  std::error_code ec;
  fs::path exe = platform::executable_path();
  if (!exe.empty() && fs::is_directory(exe.parent_path() / "Images", ec)) return exe.parent_path();
  if (auto shared = installed_resources()) return *shared;
#ifdef ZEK_SOURCE_RESOURCES
  if (fs::is_directory(fs::path(ZEK_SOURCE_RESOURCES) / "Images", ec))
    return fs::path(ZEK_SOURCE_RESOURCES);
#endif
  // No Images folder was found, so the result is a best guess and the files under it may not
  // exist; callers must cope with that.
  return exe.empty() ? fs::current_path(ec) : exe.parent_path();
}

fs::path white_logo_path() { return resources_dir() / "Images" / "Icon" / "zek_logo_white.png"; }
fs::path black_logo_path() { return resources_dir() / "Images" / "Icon" / "zek_logo_black.png"; }
fs::path app_icon_ico_path() { return resources_dir() / "Images" / "app_icon.ico"; }
fs::path app_icon_png_path() { return resources_dir() / "Images" / "app_icon.png"; }

}  // namespace zek
