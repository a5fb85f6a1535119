// zek-cli auto: auto mode on the command line. Cycles run every few minutes until Ctrl-C
// (or SIGTERM), or, with --cycles N, until N cycles ran and every queued session was
// transferred. A stop interrupts transfers within one chunk and leaves no half-written file.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "cli/cli_collect.h"
#include "collect/auto_stack.h"
#include "collect/presence_watch.h"
#include "platform/stop_signal.h"
#include "platform/thread_name.h"

namespace zek::cli {

namespace {

struct AutoArgs {
  bool scan_only = false;
  int cycles = 0;  // 0: until stopped
  std::optional<double> interval_minutes;
  bool json = false;
};

// Long enough to mean "no limit"; the user ends a run that hangs with Ctrl-C.
constexpr double NO_LIMIT_S = 1e8;

std::string minutes_text(double minutes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", minutes);
  return buf;
}

void announce_auto_run(const Output& out, const AutoStack& stack, const AutoArgs& args) {
  const double interval = stack.cycle_interval_minutes();
  out.line(std::string(args.scan_only ? "Auto Scan" : "Auto mode") + ": a cycle every " +
           minutes_text(interval) + " min" +
           (args.cycles > 0 ? ", " + std::to_string(args.cycles) + " cycle(s)" : std::string()) +
           ". Ctrl-C stops.");
}

// The heartbeat behind the badges also tells auto mode when a Setup dash comes back, so
// its sessions are collected at once instead of at the next cycle. Switched off in the
// configuration, or without a socket, the cycles alone collect (and nothing runs).
void start_auto_presence(const Output& out, PresenceWatch& heartbeat, AutoStack& stack) {
  try {
    heartbeat.start(
        [&stack](PresenceChange change, const std::string& ip, const DiscoveryRecord& record,
                 std::optional<bool> online) { stack.presence_event(change, ip, record, online); },
        [&stack](bool available, const std::string& reason) {
          stack.presence_availability(available, reason);
        });
  } catch (const std::exception& e) {
    out.line(std::string("Live status could not start: ") + e.what());
  }
}

// How a run with --cycles ends on its own: a waiter wakes the main thread as a stop signal
// would. A user's stop ends the waits at once (they return on stop).
struct AutoCycleWaiter {
  std::atomic<bool> finished{false};
  std::atomic<bool> completed{false};
  std::thread thread;

  void start(AutoStack& stack, const AutoArgs& args) {
    thread = std::thread([this, &stack, &args] {
      platform::set_current_thread_name("AutoWait");
      bool ok = stack.wait_cycles(args.cycles, NO_LIMIT_S);
      if (ok && !args.scan_only) ok = stack.wait_drained(NO_LIMIT_S);
      completed = ok;
      finished = true;
      platform::request_stop();
    });
  }
};

// The run's report and exit code. A session that failed in one cycle and arrived in a later
// one is not a failure.
int report_auto_run(const Output& out, AutoStack& stack, const CliEvents& events,
                    bool cycles_unfinished) {
  const auto outcomes = events.outcomes();
  std::map<std::string, std::string> last_state;
  int saved = 0;
  for (const auto& o : outcomes) {
    last_state[o.ip + "_" + o.filename] = o.state;
    if (o.state == "saved") ++saved;
  }
  const auto failed = std::count_if(last_state.begin(), last_state.end(),
                                    [](const auto& entry) { return entry.second == "failed"; });
  const int cycles = stack.cycle_count();
  out.line(std::to_string(cycles) + " cycle(s), " + std::to_string(saved) + " saved, " +
           std::to_string(failed) + " failed.");
  if (out.json) {
    out.emit_json(Json{{"cycles", cycles},
                       {"saved", saved},
                       {"failed", failed},
                       {"unrecorded", stack.history_unsaved()},
                       {"sessions", session_outcomes_json(outcomes)}});
  }
  if (cycles_unfinished) {
    out.error("The cycles did not finish.");
    return EXIT_FAILED;
  }
  if (const int unrecorded = stack.history_unsaved(); unrecorded > 0) {
    out.error(std::to_string(unrecorded) +
              " saved session(s) could not be recorded in the download history.");
    return EXIT_FAILED;
  }
  return failed > 0 ? EXIT_FAILED : EXIT_OK;
}

int run_auto(const Output& out, MychronDownloader& engine, const AutoArgs& args) {
  AutoMode::Options options;
  options.interval_minutes = args.interval_minutes;
  auto events = std::make_shared<CliEvents>(out);
  AutoStack stack(engine, events, options);

  announce_auto_run(out, stack, args);
  stack.start_auto(args.scan_only);
  PresenceWatch heartbeat(engine);
  start_auto_presence(out, heartbeat, stack);

  AutoCycleWaiter waiter;
  if (args.cycles > 0) waiter.start(stack, args);
  platform::wait_for_stop_signal();
  const bool user_stop = !waiter.finished;
  if (user_stop) out.line("Stopping\u2026");
  heartbeat.stop();  // no arrival starts work from here on
  stack.stop_auto();
  stack.join_auto();
  if (waiter.thread.joinable()) waiter.thread.join();

  return report_auto_run(out, stack, *events, args.cycles > 0 && !user_stop && !waiter.completed);
}

}  // namespace

void add_auto_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand(
      "auto",
      "Auto mode: list the dashes every few minutes and download every new session "
      "(until Ctrl-C, or --cycles N); exits 1 when sessions failed");
  auto args = std::make_shared<AutoArgs>();
  auto interval = std::make_shared<double>(0.0);
  sub->add_flag("--scan-only", args->scan_only, "Auto Scan: list and report new sessions only");
  sub->add_flag("--json", args->json, "Print the run's sessions and counts as JSON at the end");
  sub->add_option("--cycles", args->cycles, "Stop after N cycles once the queue drained")
      ->check(CLI::Range(1, 1000000));
  auto* interval_opt =
      sub->add_option("--interval", *interval, "Minutes between cycles (this run only)")
          ->check([](const std::string& v) {
            char* end = nullptr;
            const double minutes = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0') return "minutes must be a number, not " + v;
            return check_auto_interval(minutes).value_or(std::string());
          });
  sub->callback([&cmd, &out, args, interval, interval_opt] {
    out.json = args->json;
    if (interval_opt->count() > 0) args->interval_minutes = *interval;
    cmd.run = [&out, args] {
      // Before the engine starts any thread: the stop signals are for the main thread only.
      platform::prepare_stop_signals();
      return with_engine(
          out, [&out, args](MychronDownloader& engine) { return run_auto(out, engine, *args); });
    };
  });
}

}  // namespace zek::cli
