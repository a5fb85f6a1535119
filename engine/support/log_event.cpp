#include "engine/support/log_event.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "engine/support/text.h"

namespace zek {
namespace {

// Without a front end (a tool or a test that installs nothing): the words, left as they are
// but with every control character a device may have sent replaced.
class PlainStdoutLog : public LogSink {
 public:
  void receive(const LogEvent& e) override {
    std::string s = e.in_place ? "\r" : "";
    if (e.tone == Tone::header) s += '\n';
    s.append(static_cast<std::size_t>(e.indent > 0 ? e.indent : 0), ' ');
    s += printable(e.text + e.emphasis);
    if (!e.in_place) s += '\n';
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  }
};

struct LogSlots {
  std::mutex mutex;
  std::shared_ptr<LogSink> fallback = std::make_shared<PlainStdoutLog>();
  std::shared_ptr<LogSink> deflt = fallback;
  std::shared_ptr<LogSink> current = deflt;
};

LogSlots& slots() {
  static LogSlots s;
  return s;
}

}  // namespace

std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink) {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  auto previous = std::move(s.current);
  s.current = sink ? std::move(sink) : s.deflt;
  return previous;
}

std::shared_ptr<LogSink> log_sink() {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  return s.current;
}

void set_default_log_sink(std::shared_ptr<LogSink> sink) {
  auto& s = slots();
  std::lock_guard lock(s.mutex);
  auto next = sink ? std::move(sink) : s.fallback;
  if (s.current == s.deflt) s.current = next;
  s.deflt = std::move(next);
}

void publish(const LogEvent& event) {
  try {
    log_sink()->receive(event);
  } catch (...) {
    // Telling the user is never worth failing the work that has something to tell.
  }
}

void log_line(std::string name, Tone tone, std::string text, int indent, std::string emphasis) {
  LogEvent e;
  e.name = std::move(name);
  e.tone = tone;
  e.indent = indent;
  e.text = std::move(text);
  e.emphasis = std::move(emphasis);
  publish(e);
}

void log_heading(std::string name, std::string title) {
  LogEvent e;
  e.name = std::move(name);
  e.tone = Tone::header;
  e.text = std::move(title);
  publish(e);
}

void log_progress(std::string name, std::string text, int indent, std::optional<LogMeter> meter) {
  LogEvent e;
  e.name = std::move(name);
  e.indent = indent;
  e.in_place = true;
  e.text = std::move(text);
  e.meter = meter;
  publish(e);
}

void log_blank(std::string name) {
  LogEvent e;
  e.name = std::move(name);
  publish(e);
}

}  // namespace zek
