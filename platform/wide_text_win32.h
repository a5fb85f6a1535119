#pragma once

// UTF-8 to and from the UTF-16 of the Win32 "W" calls. Included by the *_win32.cpp files only,
// after <windows.h> or <winsock2.h>.

#include <cstddef>
#include <string>

namespace zek::platform::win32 {

// A NUL-terminated UTF-16 text as UTF-8; empty for a null pointer.
inline std::string narrow(const wchar_t* text) {
  if (text == nullptr) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

inline std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// A NUL-terminated UTF-8 text (an environment variable's name).
inline std::wstring widen(const char* text) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

// The HANDLE a platform object keeps as an integer (so that its header needs no <windows.h>).
inline HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace zek::platform::win32
