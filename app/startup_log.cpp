/*
 * Keeps the start-up trace, a text file begun afresh in each run, and writes a separate crash
 * report. A message passed to slog goes out as a console event and is then appended to the trace,
 * whose file and header the first successful call creates. Once the tee is installed, the console
 * sink, std::cout and std::cerr pass their text on as before and copy it to the same trace. One
 * mutex guards the trace path, the executable path and the appends. The executable path has to be
 * set before the first message, because the header naming it is written once.
 */
#include "app/startup_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <typeinfo>

#include <QDateTime>
#include <QtGlobal>

#include "app/resources.h"
#include "engine/mychron_downloader.h"
#include "engine/protocol/records.h"
#include "engine/support/log_event.h"
#include "platform/atomic_file.h"
#include "platform/process_info.h"
#include "platform/state_dirs.h"
#include "zek_version.h"

namespace fs = std::filesystem;

namespace zek {
namespace {

// Built on first use, as are the slots below, so a caller that runs during static initialisation
// finds it ready.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
// Empty until the header is written; a path here means the file is ready for appending.
std::optional<fs::path>& log_path_slot() {
  static std::optional<fs::path> p;
  return p;
}
fs::path& executable_slot() {
  static fs::path p;
  return p;
}

const char* platform_id() {
#if defined(_WIN32)
  return "win32";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

const char* frozen_text() { return packaged_build() ? "True" : "False"; }

std::optional<fs::path> home_dir() {
  const char* names[] = {"HOME", "USERPROFILE"};
  // HOME wins over USERPROFILE, and a variable that is set but empty counts as unset.
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) return fs::path(v);
  }
  return std::nullopt;
}

// Whole lines only: the mutex keeps lines of concurrent writers apart. Errors are swallowed.
void append_line(const fs::path& path, const std::string& line) {
  // Opened and closed for each line, so a line already written survives a crash right after it.
  std::ofstream out(path, std::ios::app | std::ios::binary);
  if (!out) return;
  out << line << '\n';
}

// Resolves the file on the first successful call and writes its header.
std::optional<fs::path> ensure_log_locked(const StartupStamp& stamp) {
  // The caller must hold log_mutex.
  auto& slot = log_path_slot();
  if (slot) return slot;
  fs::path path = startup_log_dir() / "startup.log";
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  if (!out) return std::nullopt;
  platform::match_private_dir(path);
  out << "=== ZEK " << APP_VERSION << " startup " << stamp.iso << " ===\n";
  out << "qt=" << qVersion() << " platform=" << platform_id() << " frozen=" << frozen_text()
      << "\n";
  out << "executable=" << executable_slot().string() << "\n";
  // Closing flushes, so the check after it also catches a write that fails late, as on a full
  // disk. The slot then stays empty and the next message tries again from the start.
  out.close();
  if (!out) return std::nullopt;
  slot = path;
  return slot;
}

// A stream buffer that hands whole lines to a console sink.
class SinkStreambuf : public std::streambuf {
 public:
  explicit SinkStreambuf(std::function<std::shared_ptr<ConsoleSink>()> target)
      : target_(std::move(target)) {}

 protected:
  // The buffer has no put area, so single characters arrive here one by one.
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    put(&c, 1);
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    put(s, static_cast<std::size_t>(n));
    return n;
  }
  // A flush hands on an unfinished line too, the one case where less than a whole line is
  // delivered.
  int sync() override {
    std::string out;
    {
      std::lock_guard lock(mutex_);
      out.swap(pending_);
    }
    deliver(out);
    return 0;
  }

 private:
  // With "ab" pending, adding "c\nde" delivers "abc\n" and keeps "de".
  void put(const char* s, std::size_t n) {
    std::string out;
    {
      std::lock_guard lock(mutex_);
      pending_.append(s, n);
      auto nl = pending_.rfind('\n');
      if (nl == std::string::npos) return;
      out = pending_.substr(0, nl + 1);
      pending_.erase(0, nl + 1);
    }
    // Delivered after the lock is released: a sink that writes to this same stream would otherwise
    // wait on a mutex its own thread holds.
    deliver(out);
  }
  void deliver(const std::string& text) {
    if (text.empty()) return;
    try {
      if (auto sink = target_()) sink->write(text);
    } catch (...) {
    }
  }

  // Asked anew at each delivery, so std::cout follows a console sink that is replaced later.
  std::function<std::shared_ptr<ConsoleSink>()> target_;
  std::mutex mutex_;
  std::string pending_;
};

// Writes to a stream buffer taken over from std::cerr.
class StreambufSink : public ConsoleSink {
 public:
  explicit StreambufSink(std::streambuf* buf) : buf_(buf) {}
  void write(std::string_view text) override {
    if (!buf_) return;
    buf_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    buf_->pubsync();
  }

 private:
  // Not owned; it must outlive this sink.
  std::streambuf* buf_;
};

}  // namespace

StartupStamp startup_stamp_now() {
  // Both texts come from this one reading of the clock, so they cannot disagree.
  auto now = std::chrono::system_clock::now();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
  long long secs = micros.count() / 1000000;
  long long frac = micros.count() % 1000000;
  // Before 1970 the remainder is negative: -1 microsecond gives secs 0 and frac -1, turned into -1
  // and 999999.
  if (frac < 0) frac += 1000000, secs -= 1;
  QDateTime local = QDateTime::fromSecsSinceEpoch(secs);  // local time of that second
  char us[8], ms[8];
  std::snprintf(us, sizeof us, "%06lld", frac);
  std::snprintf(ms, sizeof ms, "%03lld", frac / 1000);  // cut, not rounded
  StartupStamp s;
  s.iso = local.toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "." + us;
  s.hms_ms = local.toString("HH:mm:ss").toStdString() + "." + ms;
  return s;
}

fs::path startup_state_dir() { return MychronDownloader::zek_appdata_dir(); }

fs::path startup_log_dir() {
  fs::path dir;
#ifdef __APPLE__
  auto home = home_dir();
  if (!home) throw std::runtime_error("no home folder (HOME is not set)");
  dir = *home / "Library" / "Logs" / "ZEK";
#else
  // If the state folder cannot be determined, the logs go under the home folder. With no home
  // folder either, the first error is passed on.
  try {
    dir = startup_state_dir() / "logs";
  } catch (...) {
    auto home = home_dir();
    if (!home) throw;
    dir = *home / ".zek" / "logs";
  }
#endif
  if (!platform::make_private_dir(dir)) fs::create_directories(dir);  // throws with the reason
  return dir;
}

std::optional<fs::path> startup_log_path() {
  std::lock_guard lock(log_mutex());
  return log_path_slot();
}

void set_startup_executable(const fs::path& path) {
  std::lock_guard lock(log_mutex());
  executable_slot() = path;
}

// Never throws. Console and file have separate try blocks, so a failure in one does not keep the
// message from the other.
void slog(std::string_view message) {
  StartupStamp stamp;
  try {
    stamp = startup_stamp_now();
  } catch (...) {
    return;
  }
  try {
    // An event, so the window's log shows it too once the window exists.
    install_console_renderer();
    std::string line = "[startup] ";
    line.append(message);
    // Done before log_mutex is taken: printing can lead into StartupTee::write, which locks the
    // same non-recursive mutex.
    log_line("startup", Tone::plain, std::move(line), 0);
  } catch (...) {
  }
  try {
    std::lock_guard lock(log_mutex());
    auto path = ensure_log_locked(stamp);
    if (!path) return;
    append_line(*path, stamp.hms_ms + " | " + std::string(message));
  } catch (...) {
  }
}

// Call it from a catch block; elsewhere it finds no exception. Rethrowing gives access to the
// object, and typeid on the reference names the type actually thrown, not the base class.
std::string describe_current_exception() {
  auto e = std::current_exception();
  if (!e) return "no exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string(typeid(ex).name()) + ": " + ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

void slog_exc(std::string_view context) {
  slog("EXCEPTION in " + std::string(context) + ": " + describe_current_exception());
}

StartupTee::StartupTee(std::string tag, std::shared_ptr<ConsoleSink> wrapped)
    : tag_(std::move(tag)), wrapped_(std::move(wrapped)) {}

// The wrapped sink gets the text unchanged and first, so a trace failure cannot hold it back. Each
// call makes one entry with one time, even when the text has several lines.
void StartupTee::write(std::string_view text) {
  try {
    if (wrapped_) wrapped_->write(text);
  } catch (...) {
  }
  try {
    std::string stripped = trim(text);
    if (stripped.empty()) return;
    auto stamp = startup_stamp_now();
    std::lock_guard lock(log_mutex());
    const auto& path = log_path_slot();
    // The tee does not create the file: text that comes before the first successful slog reaches
    // the wrapped sink alone.
    if (!path) return;
    append_line(*path, stamp.hms_ms + " | " + tag_ + ": " + stripped);
  } catch (...) {
  }
}

bool StartupTee::isatty() const {
  if (!wrapped_) return false;
  return platform::is_terminal(tag_ == "err" ? platform::StdStream::error
                                             : platform::StdStream::output);
}

void install_startup_tee() {
  static std::once_flag once;
  try {
    // A second installation would wrap the tee in another tee and record each text twice. If the
    // set-up throws, call_once lets a later call try again.
    std::call_once(once, [] {
      auto out = std::make_shared<StartupTee>("out", console_sink());
      set_console_sink(out);
      // Both stream buffers live until the process ends, like the streams they serve.
      auto* cout_buf = new SinkStreambuf([] { return console_sink(); });
      // Text still held by the old buffer goes out ahead of anything sent through the new one.
      std::cout.flush();
      std::cout.rdbuf(cout_buf);
      // Takes the original buffer of std::cerr before it is replaced, so the tee does not write
      // back into itself.
      auto err = std::make_shared<StartupTee>("err",
                                              std::make_shared<StreambufSink>(std::cerr.rdbuf()));
      auto* cerr_buf = new SinkStreambuf([err] { return std::static_pointer_cast<ConsoleSink>(err); });
      std::cerr.rdbuf(cerr_buf);
      // Flushes after each output, so error text without a newline is not held back as an
      // unfinished line.
      std::cerr.setf(std::ios::unitbuf);
    });
  } catch (...) {
  }
}

Result<fs::path> write_crash_log(const std::string& report) {
  try {
    fs::path path = startup_log_dir() / "crash.log";
    std::string text = report;
    if (!text.empty() && text.back() != '\n') text += '\n';
    auto status = platform::atomic_write_file(path, text);
    // Thrown so that a failed write and an unusable folder leave by the same path, as a Failure
    // with the reason.
    if (!status) throw std::runtime_error(status.error);
    return path;
  } catch (const std::exception& e) {
    return Failure{FailureKind::os, e.what()};
  }
}

}  // namespace zek
