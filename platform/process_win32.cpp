#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "platform/wide_text_win32.h"

namespace zek::platform {
namespace {

using win32::narrow;
using win32::widen;

// Quotes one argument the way the C runtime splits a command line back into argv, so an
// argument can never spill into the next one.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
      line += L'"';
    } else {
      line.append(backslashes, L'\\');
      line += *it;
    }
  }
  line += L'"';
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ProcessResult result;
  if (argv.empty()) return result;

  std::wstring command;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) command += L' ';
    append_quoted(command, widen(argv[i]));
  }

  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return result;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr);
  HANDLE null_err = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                  OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = write_end;
  si.hStdError = null_err;
  PROCESS_INFORMATION pi{};
  BOOL created = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  ::CloseHandle(write_end);
  if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
  if (null_err != INVALID_HANDLE_VALUE) ::CloseHandle(null_err);
  if (!created) {
    ::CloseHandle(read_end);
    return result;
  }
  result.started = true;
  ::CloseHandle(pi.hThread);

  // The pipe is drained on its own thread so a chatty child never blocks on a full pipe
  // while we wait for it to exit. A Win32 thread, not std::thread: with the posix-threads
  // runtime std::thread's native handle is a pthread id, and cancelling the pending read on
  // timeout needs the thread's HANDLE.
  struct Drain {
    HANDLE pipe;
    std::string output;
    static DWORD WINAPI run(LPVOID self) {
      auto* d = static_cast<Drain*>(self);
      char buffer[4096];
      DWORD n = 0;
      while (::ReadFile(d->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        d->output.append(buffer, n);
      return 0;
    }
  } drain{read_end, {}};
  HANDLE reader = ::CreateThread(nullptr, 0, &Drain::run, &drain, 0, nullptr);
  // Without a thread to spare the pipe is drained here, and the time limit cannot apply.
  if (!reader) Drain::run(&drain);

  auto ms = limit.count() < 0 ? 0 : limit.count();
  DWORD wait = ::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
  if (wait != WAIT_OBJECT_0) {
    result.timed_out = true;
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, 5000);
    // A grandchild may still hold the pipe open; cancel the pending read instead of waiting.
    if (reader) ::CancelSynchronousIo(reader);
  } else {
    DWORD code = 0;
    if (::GetExitCodeProcess(pi.hProcess, &code)) result.exit_code = static_cast<int>(code);
  }
  if (reader) {
    ::WaitForSingleObject(reader, INFINITE);
    ::CloseHandle(reader);
  }
  std::string& output = drain.output;
  ::CloseHandle(read_end);
  ::CloseHandle(pi.hProcess);
  if (!result.timed_out) result.output = std::move(output);
  return result;
}

std::optional<std::vector<std::string>> running_process_names() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == nullptr || snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::string> names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (::Process32FirstW(snapshot, &entry)) {
    do {
      names.push_back(narrow(entry.szExeFile));
    } while (::Process32NextW(snapshot, &entry));
  }
  ::CloseHandle(snapshot);
  return names;
}

}  // namespace zek::platform
