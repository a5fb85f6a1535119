/*
 * Turns a path into absolute, backslashed text and hands it to ShellExecuteW, either as the thing
 * to open or inside an Explorer command line. Both ways end in shell_execute, which keeps COM
 * initialised around the call and turns the shell's code into a bool with a readable reason. The
 * error pointer may be null and is written only on failure.
 */
#include "platform/shell_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/wide_text_win32.h"

namespace fs = std::filesystem;

namespace zek::platform {
namespace {

std::wstring absolute_backslashed(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  // If absolute() fails, the path goes on as given, possibly relative. Normalising is textual
  // only: C:/a/../b becomes C:\b whether or not C:\a exists.
  if (ec) abs = path;
  std::wstring text = abs.lexically_normal().native();
  for (auto& c : text)
    if (c == L'/') c = L'\\';
  return text;
}

// ShellExecuteW may hand the work to a shell extension that needs COM on this thread.
class ComForShell {
 public:
  ComForShell()
      : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForShell() {
    // S_FALSE (COM was already initialised on this thread) also counts as success and needs its
    // own CoUninitialize. A failed call must not be balanced, or it would undo someone else's
    // initialisation.
    if (ok_) CoUninitialize();
  }
  ComForShell(const ComForShell&) = delete;
  ComForShell& operator=(const ComForShell&) = delete;

 private:
  bool ok_;
};

bool shell_execute(const wchar_t* file, const wchar_t* parameters, const std::string& shown,
                   std::string* error) {
  ComForShell com;
  // Values above 32 are success; the rest are the old error numbers of this call.
  const auto code = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file, parameters, nullptr, SW_SHOWNORMAL));
  if (code > 32) return true;
  if (error) {
    switch (code) {
      case SE_ERR_NOASSOC:
      case SE_ERR_ASSOCINCOMPLETE:
        *error = "no program is registered to open " + shown;
        break;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        *error = shown + " was not found";
        break;
      case SE_ERR_ACCESSDENIED:
        *error = "access to " + shown + " was denied";
        break;
      default:
        *error = "could not open " + shown + " (shell error " + std::to_string(code) + ")";
    }
  }
  return false;
}

}  // namespace

std::wstring reveal_parameters(const fs::path& path) {
  // A Windows name cannot hold a quotation mark, so quoting the whole path is enough.
  return L"/select,\"" + absolute_backslashed(path) + L"\"";
}

bool shell_open(const fs::path& path, std::string* error) {
  const std::wstring target = absolute_backslashed(path);
  return shell_execute(target.c_str(), nullptr, win32::narrow(target.c_str()), error);
}

bool shell_reveal(const fs::path& path, std::string* error) {
  wchar_t windows_dir[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows_dir, MAX_PATH);
  // GetWindowsDirectoryW returns 0 on failure and the needed size when the buffer is too small;
  // either way the buffer is ignored and the shell looks up the bare name.
  const std::wstring explorer =
      n > 0 && n < MAX_PATH ? std::wstring(windows_dir, n) + L"\\explorer.exe" : L"explorer.exe";
  const std::wstring parameters = reveal_parameters(path);
  if (shell_execute(explorer.c_str(), parameters.c_str(), "explorer", error)) return true;
  if (error) *error = "could not start explorer";
  return false;
}

}  // namespace zek::platform
