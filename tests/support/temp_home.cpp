/*
 * Gives each object a new folder under the system's temporary directory and deletes it when the
 * object dies. TempHome also swaps two environment variables for the whole process, so two of them
 * must be destroyed in reverse order of creation to restore the first values.
 */
#include "tests/support/temp_home.h"

#include <atomic>
#include <cstdlib>
#include <random>

#ifdef _WIN32
#include <process.h>
#define zek_getpid _getpid
#else
#include <unistd.h>
#define zek_getpid getpid
#endif

namespace zek::test {
namespace {

std::filesystem::path make_unique_dir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto p = base / ("zek-test-" + std::to_string(zek_getpid()) + "-" +
                     std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
    std::error_code ec;
    // True only when this call made the folder, so a name already taken leads to another try with
    // the next counter value.
    if (std::filesystem::create_directory(p, ec)) return p;
  }
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  // On Windows an empty value removes the variable.
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace

TempDir::TempDir() : path_(make_unique_dir()) {}
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome() : path_(make_unique_dir()) {
  // Copied into strings before set_env runs, because changing the environment can invalidate
  // getenv's pointer.
  if (const char* h = std::getenv("HOME")) had_home_ = true, old_home_ = h;
  if (const char* a = std::getenv("APPDATA")) had_appdata_ = true, old_appdata_ = a;
  set_env("HOME", path_.string());
  set_env("APPDATA", (path_ / "AppData").string());
}

TempHome::~TempHome() {
  if (had_home_) set_env("HOME", old_home_); else unset_env("HOME");
  if (had_appdata_) set_env("APPDATA", old_appdata_); else unset_env("APPDATA");
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zek::test
