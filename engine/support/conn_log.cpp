/*
 * Formats connection events as single text lines and appends them to one file per ConnLog. The
 * constructor opens that file and sets the enabled flag once it is open; without the flag, event()
 * returns at once. Otherwise event() builds the whole line on the calling thread, then holds the
 * mutex for the write and flush, so lines from several threads do not mix.
 */
#include "engine/support/conn_log.h"

#include <cstdio>
#include <fmt/format.h>

#include "platform/local_time.h"
#include "platform/state_dirs.h"
#include "platform/thread_name.h"

namespace zek {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as
// one column.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The width is a minimum: longer text is kept whole and pushes the later columns right.
void append_padded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  for (std::size_t n = code_points(text); n < width; ++n) out.push_back(' ');
}

// One event is one line: a control character inside a value (a dash name with a line
// break, say) is written as an escape so it cannot start a forged line.
void append_value(std::string& out, std::string_view text) {
  // Unsigned matters: as negative chars, UTF-8 bytes from 0x80 up would pass the < 0x20 test and
  // be escaped.
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

std::string clock_text(const platform::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03lld", t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec,
                static_cast<long long>(t.microseconds / 1000));
  return buf;
}

}  // namespace

LogValue::LogValue(double v) {
  // Shortest text that reads back the same, with a decimal point on whole values (12.0).
  text_ = fmt::format("{}", v);
  // The "n" catches "nan" and "inf", the "e" forms such as 1e+20; none of them may get ".0".
  if (text_.find_first_of(".eEn") == std::string::npos) text_ += ".0";
}

LogValue::LogValue(const std::filesystem::path& v) {
  auto u8 = v.u8string();
  text_.assign(u8.begin(), u8.end());
}

std::string ConnLog::format_line(std::string_view time, std::string_view address,
                                 std::string_view name, LogFields fields,
                                 std::string_view thread) {
  std::string line;
  line.reserve(96);
  line.append(time).append(" | ");
  std::string addr;
  // Escaped before padding, so the width counts the text as written.
  append_value(addr, address.empty() ? std::string_view("-") : address);
  append_padded(line, addr, 15);
  line.append(" | ");
  std::string ev;
  append_value(ev, name);
  append_padded(line, ev, 22);
  line.append(" | ");
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) line.push_back(' ');
    first = false;
    append_value(line, key);
    line.push_back('=');
    append_value(line, value.text());
  }
  line.append(" | t=");
  append_value(line, thread);
  return line;
}

ConnLog::ConnLog(const std::filesystem::path& folder) {
  try {
    if (!platform::make_private_dir(folder)) return;
    // Set before the file opens, so dir() can hold a folder while path() is empty.
    dir_ = folder;
    auto now = platform::local_now();
    auto file = folder / ("zek_conn_" + platform::compact_stamp(now) + ".log");
    // Append mode keeps earlier lines when two logs start within the same second.
    file_.open(file, std::ios::out | std::ios::app | std::ios::binary);
    if (!file_.is_open()) return;
    platform::match_private_dir(file);
    path_ = file;
    enabled_ = true;
    file_ << "=== ZEK connection log started " << platform::iso_seconds(now) << " ===\n";
    file_.flush();
    if (!file_) file_.clear();
  } catch (...) {
    enabled_ = false;
  }
}

void ConnLog::event(std::string_view name, std::string_view address, LogFields fields) {
  if (!enabled_) return;
  try {
    std::string line = format_line(clock_text(platform::local_now()), address, name, fields,
                                   platform::current_thread_name());
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
    file_.flush();
    // A stream left in a failed state ignores later writes; clearing it lets the next event try
    // again.
    if (!file_) file_.clear();
  } catch (...) {
    // Logging never breaks the caller.
  }
}

}  // namespace zek
