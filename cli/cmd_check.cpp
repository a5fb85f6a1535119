// zek-cli check: the download history against the disk. A session whose filed file was
// deleted or moved would never be downloaded again (the history says it was); check lists
// those and the session files no entry points at, and with --fetch downloads the missing ones
// again from dashes that still hold them, through the normal download path and its names.

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "cli/cli_collect.h"
#include "collect/history_check.h"
#include "engine/store/names.h"

namespace zek::cli {

namespace {

struct CheckArgs {
  bool json = false;
  bool fetch = false;
};

Json missing_json(const MissingSession& m, const std::string& state) {
  return Json{{"ip", m.ip}, {"filename", m.filename}, {"path", m.path}, {"state", state}};
}

int run_check(const Output& out, MychronDownloader& engine, const CheckArgs& args) {
  const std::filesystem::path root = output_root(engine);
  const HistoryCheck check = check_history(download_history(engine), root);
  // What became of each missing session (by its place in check.missing): "missing", or with
  // --fetch "fetched" / "not on dash" / "failed".
  std::vector<std::string> state(check.missing.size(), "missing");

  if (args.fetch && !check.missing.empty()) {
    CollectorRun run(engine, out);
    std::set<std::string> ips;
    for (const auto& m : check.missing) ips.insert(m.ip);
    std::vector<std::string> keys;
    std::map<std::size_t, std::string> fetching;  // place in check.missing -> row key
    for (const auto& ip : ips) {
      if (run.stack.scan_one(ip)) continue;  // refused: the states stay "missing"
      run.stack.wait_idle();
      for (std::size_t i = 0; i < check.missing.size(); ++i) {
        const auto& m = check.missing[i];
        if (m.ip != ip) continue;
        const auto key = row_key(ip, m.filename);
        // The dash may list another session under the same name (after a format, or another
        // dash at the address): only the very session the record describes is fetched.
        const auto entry = run.stack.model().find(key);
        if (entry && is_missing_session(engine, m, entry->session)) {
          if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
          fetching[i] = key;
        } else {
          state[i] = "not on dash";
        }
      }
    }
    if (!keys.empty() && !run.stack.download_keys(keys, true)) {
      run.stack.wait_idle();
      std::map<std::string, std::string> outcome;
      for (const auto& o : run.events->outcomes())
        outcome[row_key(o.ip, o.filename)] = o.state == "saved" ? "fetched" : "failed";
      for (const auto& [i, key] : fetching)
        if (auto it = outcome.find(key); it != outcome.end()) state[i] = it->second;
    }
  }

  int unresolved = 0;
  for (const auto& s : state) unresolved += s == "fetched" ? 0 : 1;
  if (out.json) {
    Json missing = Json::array();
    for (std::size_t i = 0; i < check.missing.size(); ++i) {
      missing.push_back(missing_json(check.missing[i], state[i]));
    }
    Json untracked = Json::array();
    for (const auto& p : check.untracked) untracked.push_back(path_to_utf8(p));
    out.emit_json(Json{{"output_dir", path_to_utf8(root)},
                       {"missing", missing},
                       {"untracked", untracked}});
  } else {
    for (std::size_t i = 0; i < check.missing.size(); ++i) {
      const auto& m = check.missing[i];
      out.line("missing   " + m.ip + "  " + m.filename + "  (filed as " + m.path + ")  \u2014 " +
               state[i]);
    }
    for (const auto& p : check.untracked) out.line("untracked " + path_to_utf8(p));
    out.line(std::to_string(check.missing.size()) + " session(s) in the history without their file, " +
             std::to_string(check.untracked.size()) + " file(s) the history does not know.");
    if (unresolved > 0 && !args.fetch) {
      out.line("Run again with --fetch to download the missing ones from dashes that still "
               "hold them.");
    }
  }
  // Files nobody tracks are worth knowing but lose nothing; a session the history keeps from
  // coming back does.
  return unresolved > 0 ? EXIT_FAILED : EXIT_OK;
}

}  // namespace

void add_check_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand(
      "check",
      "Compare the download history with the output folder: sessions whose file is gone, and "
      "files the history does not know; exits 1 while sessions are missing");
  auto args = std::make_shared<CheckArgs>();
  sub->add_flag("--json", args->json, "Print the findings as JSON");
  sub->add_flag("--fetch", args->fetch,
                "Download the missing sessions again from dashes that still hold them");
  sub->callback([&cmd, &out, args] {
    out.json = args->json;
    cmd.run = [&out, args] {
      return with_engine(out, [&out, args](MychronDownloader& engine) {
        return run_check(out, engine, *args);
      });
    };
  });
}

}  // namespace zek::cli
