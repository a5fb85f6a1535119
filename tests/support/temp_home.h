#pragma once

#include <filesystem>
#include <string>

namespace zek::test {

// Points HOME and APPDATA at a fresh temporary folder for the life of the object, so no
// test ever touches the real per-user state. Restores the previous values afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Where the product keeps its state under this home: %APPDATA%\ZEK on Windows, ~/.zek
  // elsewhere. Spelled out here rather than asked of the platform layer, so a test of that
  // layer's answer still checks something.
  std::filesystem::path state_dir() const {
#ifdef _WIN32
    return path_ / "AppData" / "ZEK";
#else
    return path_ / ".zek";
#endif
  }

 private:
  std::filesystem::path path_;
  std::string old_home_, old_appdata_;
  bool had_home_ = false, had_appdata_ = false;
};

// A fresh empty temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zek::test
