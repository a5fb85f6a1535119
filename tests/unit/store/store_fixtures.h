#pragma once

// Helpers shared by the store tests: console capture, a recording connection log, and
// small file helpers.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/support/conn_log.h"
#include "collect/console_text.h"

namespace zek::test {

class CaptureSink : public ConsoleSink {
 public:
  void write(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_ += text;
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // Splits the copy that text() made under the lock. A final newline adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    std::istringstream in(text());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Installs a capturing console sink for the life of the object.
class ConsoleCapture {
 public:
  // The member order matters: sink_ is declared first, so it is already built when
  // set_console_sink() receives it.
  ConsoleCapture() : sink_(std::make_shared<CaptureSink>()), previous_(set_console_sink(sink_)) {}
  ~ConsoleCapture() { set_console_sink(previous_); }
  std::string text() const { return sink_->text(); }
  std::vector<std::string> lines() const { return sink_->lines(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<ConsoleSink> previous_;
};

struct LoggedEvent {
  std::string name;
  std::string address;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string field(const std::string& key) const {
    for (const auto& [k, v] : fields)
      if (k == key) return v;
    // Tells a field that was not logged from one logged empty.
    return "<absent>";
  }
};

class RecordingConnLog : public ConnLog {
 public:
  void event(std::string_view name, std::string_view address, LogFields fields) override {
    // The views are copied into owned strings, since the caller's text may be gone when the test
    // reads the events.
    LoggedEvent e{std::string(name), std::string(address), {}};
    for (const auto& [k, v] : fields) e.fields.emplace_back(std::string(k), v.text());
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::vector<LoggedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<LoggedEvent> named(const std::string& name) const {
    std::vector<LoggedEvent> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedEvent> events_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace zek::test
