// zek-cli download: Download All, or the new sessions of the given dashes, or exactly the
// named sessions of them.

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_collect.h"

namespace zek::cli {

namespace {

struct DownloadArgs {
  std::vector<std::string> ips;
  std::vector<std::string> files;
  bool force = false;
  std::string type;
};

// True when the dash's last listing in this run went through to its end.
bool listed_completely(AutoStack& stack, const std::string& ip) {
  for (const auto& d : stack.found_devices()) {
    if (d.ip == ip) return d.listing_ok;
  }
  return false;
}

// How a step of the run went: refused (the run ends at once, failed) or failed (the run goes
// on and ends failed).
struct DownloadStep {
  bool refused = false;
  bool failed = false;
};

// Prints a refusal; true when there was one.
bool report_download_refusal(const Output& out, const std::optional<Refusal>& r) {
  if (!r) return false;
  out.error(r->title.empty() ? r->text : r->title + ": " + r->text);
  return true;
}

DownloadStep download_all_dashes(const Output& out, CollectorRun& run) {
  DownloadStep step;
  if (report_download_refusal(out, run.stack.download_all())) {
    step.refused = true;
    return step;
  }
  run.stack.wait_idle();
  if (run.stack.scan_devices().empty() && run.stack.found_devices().empty()) {
    out.error("No devices found.");
    step.failed = true;
  }
  return step;
}

// Each dash is listed first, so its names are read and its rows exist; a dash that does not
// answer is reported and the others go on. `keys` gets the rows to download: every session
// listed, or only the named ones.
DownloadStep list_chosen_dashes(const Output& out, MychronDownloader& engine, CollectorRun& run,
                                const DownloadArgs& args, std::vector<std::string>& keys) {
  DownloadStep step;
  std::set<std::string> named_found;
  EngineDashNetwork pinger(engine);  // the family is detected before the stack lists the dash
  for (const auto& ip : args.ips) {
    resolve_device_type(engine, pinger, ip, args.type);
    if (report_download_refusal(out, run.stack.scan_one(ip))) {
      step.refused = true;
      return step;
    }
    run.stack.wait_idle();
    auto dash_keys = run.stack.model().keys_for(ip);
    if (dash_keys.empty()) {
      // A complete listing without sessions (a fresh or formatted dash) is nothing to do;
      // only a listing that failed is a failure.
      if (listed_completely(run.stack, ip)) {
        out.line("[" + ip + "] no sessions on the dash \u2014 nothing new.");
      } else {
        out.error("[" + ip + "] no sessions listed: " + run.events->last_status());
        step.failed = true;
      }
      continue;
    }
    if (args.files.empty()) {
      keys.insert(keys.end(), dash_keys.begin(), dash_keys.end());
      continue;
    }
    for (const auto& name : args.files) {
      auto key = row_key(ip, name);
      if (run.stack.model().contains(key)) {
        keys.push_back(key);
        named_found.insert(name);
      }
    }
  }
  for (const auto& name : args.files) {
    if (!named_found.count(name)) {
      out.error(name + ": not on " + (args.ips.size() == 1 ? "the dash" : "any of the dashes"));
      step.failed = true;
    }
  }
  return step;
}

DownloadStep download_chosen_dashes(const Output& out, MychronDownloader& engine,
                                    CollectorRun& run, const DownloadArgs& args) {
  std::vector<std::string> keys;
  DownloadStep step = list_chosen_dashes(out, engine, run, args, keys);
  if (step.refused || keys.empty()) return step;
  // Named sessions are downloaded again even when the history holds them.
  if (report_download_refusal(out,
                              run.stack.download_keys(keys, args.force || !args.files.empty()))) {
    step.refused = true;
    return step;
  }
  run.stack.wait_idle();
  return step;
}

int report_download_run(const Output& out, CollectorRun& run, bool failed) {
  auto summary = run.stack.last_download_summary();
  if (!summary.failed.empty() || summary.cancelled) failed = true;
  if (const int unrecorded = run.stack.history_unsaved(); unrecorded > 0) {
    // The files are kept; the run still failed its promise, since the next one would fetch
    // them again.
    out.error(std::to_string(unrecorded) +
              " saved session(s) could not be recorded in the download history.");
    failed = true;
  }
  if (out.json) {
    out.emit_json(Json{{"saved", summary.saved},
                       {"already_downloaded", summary.already},
                       {"failed", summary.failed.size()},
                       {"sessions", session_outcomes_json(run.events->outcomes())}});
  } else {
    out.line(download_summary_text(summary) + ".");
  }
  return failed ? EXIT_FAILED : EXIT_OK;
}

int run_download(const Output& out, MychronDownloader& engine, const DownloadArgs& args) {
  CollectorRun run(engine, out);
  const DownloadStep step = args.ips.empty() ? download_all_dashes(out, run)
                                             : download_chosen_dashes(out, engine, run, args);
  if (step.refused) return EXIT_FAILED;
  return report_download_run(out, run, step.failed);
}

}  // namespace

void add_download_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub =
      app.add_subcommand("download", "Download new sessions (all dashes, or the given ones)");
  auto args = std::make_shared<DownloadArgs>();
  auto json = std::make_shared<bool>(false);
  sub->add_option("IP", args->ips, "Dash addresses (none: Download All)")
      ->check([](const std::string& v) {
        return is_ipv4(v) ? std::string() : "not an IPv4 address: " + v;
      });
  sub->add_option("--file", args->files, "Download exactly this session (repeatable)");
  sub->add_flag("--force", args->force, "Download sessions the history already holds");
  sub->add_option("--type", args->type, "Device type")->check(CLI::IsMember(DEVICE_TYPES));
  sub->add_flag("--json", *json, "Print the outcome as JSON");
  sub->callback([&cmd, &out, args, json] {
    if (args->ips.empty() && (!args->files.empty() || args->force)) {
      throw CLI::ValidationError(args->files.empty() ? "--force" : "--file",
                                 "needs the addresses of the dashes");
    }
    out.json = *json;
    cmd.run = [&out, args] {
      return with_engine(out, [&out, args](MychronDownloader& engine) {
        return run_download(out, engine, *args);
      });
    };
  });
}

}  // namespace zek::cli
