// The shell calls behind the window's Open and Folder buttons, in a real Windows process (Wine
// in CI). Opening starts whatever program the user registered, so only what needs none is
// checked: how Explorer is told which file to select, and a missing file reported as such.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/shell_win32.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

TEST(WindowsShell, ExplorerSelectsTheWholeAbsolutePath) {
  test::TempDir dir;
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  // A dash's names: spaces, a comma, a leading dash, a relative path with a dot segment.
  const std::wstring got = platform::reveal_parameters(fs::path(L"Demo Cup/./-R, Kart 1.xrk"));
  fs::current_path(cwd);
  std::wstring folder = dir.path().lexically_normal().native();
  for (auto& c : folder)
    if (c == L'/') c = L'\\';
  EXPECT_EQ(got, L"/select,\"" + folder + L"\\Demo Cup\\-R, Kart 1.xrk\"");
}

TEST(WindowsShell, OpeningAMissingFileSaysItWasNotFound) {
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(platform::shell_open(dir.path() / "gone.xrk", &error));
  EXPECT_NE(error.find("was not found"), std::string::npos) << error;
}

}  // namespace
}  // namespace zek
