// zek-cli watch: the live presence heartbeat on the terminal. Every change the heartbeat
// reports (a dash heard for the first time, renamed, online, offline) is printed as it
// happens, with the badge the window would show, until Ctrl-C (or --for seconds).

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/cli_collect.h"
#include "cli/cli_common.h"
#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "collect/live_presence.h"
#include "collect/presence_watch.h"
#include "engine/support/text.h"
#include "platform/stop_signal.h"

namespace zek::cli {

namespace {

std::string clock_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

// Set by the signal waiter or the --for deadline; shared with a waiter that may outlive the
// command (it stays blocked in the signal wait until the process ends).
struct StopState {
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  void request() {
    std::lock_guard lock(mutex);
    stop = true;
    cv.notify_all();
  }
};

// Prints presence events one line each (or one JSON object per line), serialised because
// the heartbeat reports from its receive thread and its round thread.
class WatchPrinter {
 public:
  WatchPrinter(const Output& out, DeviceInventory& inventory) : out_(out), inventory_(inventory) {}

  void event(PresenceChange change, const std::string& ip, const DiscoveryRecord& record,
             Badge badge_state) {
    const bool first_seen = change == PresenceChange::first_seen;
    const bool with_badge = change == PresenceChange::online || change == PresenceChange::offline;
    std::lock_guard lock(mutex_);
    if (out_.json) {
      Json line{{"time", clock_text()},
                {"kind", std::string(presence_change_word(change))},
                {"ip", ip},
                {"device_name", record.device_name},
                {"mac", record.mac}};
      if (with_badge)
        line["badge"] = std::string(badge_word(badge_state));
      out_.emit_json(line, true);
      return;
    }
    std::string name =
        record.device_name.empty() ? inventory_.friendly_name(ip) : record.device_name;
    std::string text = "[" + clock_text() + "] " + ip + "  ";
    text += first_seen ? "first seen" : std::string(presence_change_word(change));
    if (!name.empty()) text += "  " + printable(name);
    if (first_seen && !record.mac.empty()) text += "  (" + record.mac + ")";
    // A first sighting is followed by its "online" line, which carries the badge.
    if (with_badge)
      text += "  [" + std::string(badge_label(badge_state)) + "]";
    out_.line(text);
  }

  void note(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (out_.json) {
      out_.emit_json(Json{{"time", clock_text()}, {"kind", "notice"}, {"text", text}}, true);
    } else {
      out_.line("[" + clock_text() + "] " + text);
    }
  }

 private:
  const Output& out_;
  DeviceInventory& inventory_;
  std::mutex mutex_;
};

int run_watch(const Output& out, double for_seconds) {
  // Before any thread starts, so the stop signals reach the waiter below and nothing else.
  platform::prepare_stop_signals();
  auto stop = std::make_shared<StopState>();
  std::thread([stop] {
    platform::wait_for_stop_signal();
    stop->request();
  }).detach();

  return with_engine(out, [&](MychronDownloader& engine) {
    EngineDashNetwork net(engine);
    auto events = std::make_shared<CliEvents>(out);
    Collector collector(engine, net, events);
    WatchPrinter printer(out, collector.inventory());

    LivePresence live(
        LivePresence::Hooks{[&printer](const std::string& text) { printer.note(text); },
                            {},
                            {},
                            [&collector] { return collector.owned_ips(); }},
        &engine, &collector.inventory());

    PresenceWatch heartbeat(engine);
    try {
      heartbeat.start(
          [&live, &printer](PresenceChange change, const std::string& ip,
                            const DiscoveryRecord& record, std::optional<bool> online) {
            live.presence_event(change, ip, record, online);
            printer.event(change, ip, record, live.badge(ip));
          },
          [&live](bool available, const std::string& reason) {
            live.presence_availability(available, reason);
          });
    } catch (const std::exception& e) {
      out.error(std::string("Live status could not start: ") + e.what());
      return int(EXIT_FAILED);
    }
    if (!heartbeat.running()) {
      out.error(
          "Live status is switched off: UDP discovery or the presence heartbeat is "
          "disabled in the configuration.");
      return int(EXIT_FAILED);
    }
    printer.note("Watching for dashes (a round every " +
                 std::to_string(static_cast<int>(heartbeat.interval_s() + 0.5)) +
                 " s, offline after " + std::to_string(heartbeat.offline_after()) +
                 " missed rounds). Ctrl-C stops.");

    {
      std::unique_lock lock(stop->mutex);
      if (for_seconds > 0) {
        stop->cv.wait_for(lock, std::chrono::duration<double>(for_seconds),
                          [&] { return stop->stop; });
      } else {
        stop->cv.wait(lock, [&] { return stop->stop; });
      }
    }
    heartbeat.stop();
    printer.note("Stopped watching.");
    return int(EXIT_OK);
  });
}

}  // namespace

void add_watch_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("watch", "Print dashes going online and offline until Ctrl-C");
  auto for_seconds = std::make_shared<double>(0.0);
  auto json = std::make_shared<bool>(false);
  sub->add_option("--for", *for_seconds, "Stop after this many seconds (default: until Ctrl-C)")
      ->check(CLI::Range(0.0, 1e7));
  sub->add_flag("--json", *json, "One JSON object per line");
  sub->callback([&cmd, &out, for_seconds, json] {
    out.json = *json;
    cmd.run = [&out, for_seconds] { return run_watch(out, *for_seconds); };
  });
}

}  // namespace zek::cli
