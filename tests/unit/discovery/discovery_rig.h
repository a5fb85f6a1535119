#pragma once

// An engine for discovery tests: its state in a temporary home and its connection log
// recorded as "event @address k=v ..." lines.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/mychron_downloader.h"
#include "engine/support/conn_log.h"
#include "collect/console_text.h"
#include "tests/support/temp_home.h"

namespace zek::test {

class LineLog : public ConnLog {
 public:
  void event(std::string_view name, std::string_view address, LogFields fields) override {
    std::string line(name);
    if (!address.empty()) line += " @" + std::string(address);
    for (const auto& [k, v] : fields) line += " " + std::string(k) + "=" + v.text();
    std::lock_guard lock(m_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  // Lines whose event name is `name`.
  std::vector<std::string> named(std::string_view name) const {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.substr(0, l.find(' ')) == name) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

// Captures the engine's console output for the life of the object.
class ConsoleText {
 public:
  ConsoleText() : previous_(set_console_sink(sink_)) {}
  ~ConsoleText() { set_console_sink(previous_); }
  std::string text() const { return sink_->text(); }

 private:
  struct Sink : ConsoleSink {
    void write(std::string_view t) override {
      std::lock_guard lock(m);
      out.append(t);
    }
    std::string text() {
      std::lock_guard lock(m);
      return out;
    }
    std::mutex m;
    std::string out;
  };
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  std::shared_ptr<ConsoleSink> previous_;
};

struct EngineRig {
  TempHome home;
  std::shared_ptr<LineLog> log = std::make_shared<LineLog>();
  std::unique_ptr<MychronDownloader> engine;

  explicit EngineRig(Timings timings = Timings{}) {
    MychronDownloaderOptions o;
    o.conn_log = log;
    engine = std::make_unique<MychronDownloader>(o, timings);
  }
};

}  // namespace zek::test
