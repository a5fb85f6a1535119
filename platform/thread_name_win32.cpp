/*
 * Hands the calling thread's name to Windows as UTF-16, looking SetThreadDescription up at run
 * time so that the program still loads where it does not exist.
 */
#include "platform/thread_name.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zek::platform::detail {

void set_os_thread_name(const std::string& name) {
  // Length -1 counts the terminator too, so "abc" gives n = 4.
  int n = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  if (n <= 0) return;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide.data(), n);
  // Windows 10 1607 and later; older systems simply keep an unnamed thread.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  auto fn = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (fn) fn(GetCurrentThread(), wide.c_str());
}

}  // namespace zek::platform::detail
