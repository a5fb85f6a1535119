// zek-cli format: erases every session on one dash, or on every online Setup dash (--all).
// Without --yes nothing is erased: the command shows what would go, above all the sessions
// the download history does not hold, and exits 2.

#include "cli/cli_collect.h"
#include "collect/settings_ops.h"

namespace zek::cli {

namespace {

// Erases dash memory, for one address or for the configured set, and tells the user beforehand
// what would be lost. Both paths take a preview from the stack, print its counts and return early
// unless --yes was given, so the erasing call is reached only after the counts are out. Parsing
// fills one shared FormatArgs, and the callback merely stores the work in cmd.run for later.
struct FormatArgs {
  std::string ip;
  bool all = false;
  bool yes = false;
  bool json = false;
};

// The counts are left out when the dash was not listed, so a JSON reader can tell "unknown" from a
// real zero.
Json preview_json(const FormatPreview& p) {
  Json j{{"ip", p.ip}, {"name", p.friendly}, {"online", p.online}, {"listed", p.listed}};
  if (p.listed) {
    j["sessions"] = p.sessions;
    j["not_downloaded"] = p.not_downloaded;
  }
  return j;
}

// The remaining key appears only when the outcome carries a value for it.
Json outcome_json(const FormatOutcome& o) {
  Json j{{"ip", o.ip}, {"name", o.friendly}, {"formatted", o.ok()}, {"detail", o.detail()}};
  if (o.remaining) j["remaining"] = *o.remaining;
  return j;
}

// With 12 sessions of which 3 are missing from the history this gives "12 session(s), 3 not
// downloaded".
std::string count_line(const FormatPreview& p) {
  if (!p.listed) return "could not be listed (session counts unknown)";
  return std::to_string(p.sessions) + " session(s), " + std::to_string(p.not_downloaded) +
         " not downloaded";
}

std::string lost_line(int not_downloaded) {
  return std::to_string(not_downloaded) +
         " session(s) would be lost for good (not in the "
         "download history).";
}

int refuse_without_yes(const Output& out) {
  out.error("Nothing was erased. Run again with --yes to format.");
  return EXIT_USAGE;
}

// The online flag is not tested here: with --yes the erase is tried whatever the preview said, and
// the outcome decides the exit code.
int run_format_one(const Output& out, MychronDownloader& engine, const FormatArgs& args) {
  CollectorRun run(engine, out);
  auto p = run.stack.preview_format(args.ip);
  out.line("Format " + p.friendly + " (" + args.ip + "): " + count_line(p) + ".");
  if (p.listed) out.line(lost_line(p.not_downloaded));
  if (!args.yes) {
    if (out.json) out.emit_json(Json{{"preview", preview_json(p)}, {"formatted", false}});
    return refuse_without_yes(out);
  }
  auto outcome = run.stack.format(args.ip);
  // Emitted before the failure check, so a failed erase still leaves its detail in the JSON.
  if (out.json) out.emit_json(Json{{"preview", preview_json(p)}, {"outcome", outcome_json(outcome)}});
  if (!outcome.ok()) {
    out.error("Could not format " + outcome.friendly + " (" + args.ip + "): " + outcome.detail());
    return EXIT_FAILED;
  }
  out.line("Memory wiped on " + outcome.friendly + " (" + args.ip + ").");
  return EXIT_OK;
}

int run_format_all(const Output& out, MychronDownloader& engine, const FormatArgs& args) {
  CollectorRun run(engine, out);
  auto targets = run.stack.preview_format_all();
  if (targets.empty()) {
    out.error("No devices configured in setup. Add devices in Settings first.");
    return EXIT_FAILED;
  }
  int online = 0;
  int lost = 0;
  bool unknown = false;
  out.line("Format ALL configured devices:");
  for (const auto& t : targets) {
    // Offline targets add nothing to the loss total; they are named in the second loop instead.
    if (!t.online) continue;
    ++online;
    lost += t.not_downloaded;
    // One unlisted dash is enough to mark the total as incomplete. Two online dashes with 3 and 2
    // missing sessions give 5, and an unlisted third adds the "could not be counted" sentence.
    unknown = unknown || !t.listed;
    out.line("  \u2022 " + t.friendly + " (" + t.ip + ") \u2014 " + count_line(t));
  }
  if (online < static_cast<int>(targets.size())) {
    out.line("Skipped (offline):");
    for (const auto& t : targets) {
      if (!t.online) out.line("  \u2022 " + t.friendly + " (" + t.ip + ")");
    }
  }
  if (online == 0) {
    out.error("No setup devices are currently online. Bring them online and try again.");
    return EXIT_FAILED;
  }
  out.line(lost_line(lost) + (unknown ? " Some dashes could not be counted." : ""));
  Json previews = Json::array();
  // Previews cover offline targets too, told apart by their online key.
  for (const auto& t : targets) previews.push_back(preview_json(t));
  if (!args.yes) {
    if (out.json) out.emit_json(Json{{"previews", previews}, {"formatted", false}});
    return refuse_without_yes(out);
  }
  auto outcomes = run.stack.format_all(targets);
  if (out.json) {
    Json done = Json::array();
    for (const auto& o : outcomes) done.push_back(outcome_json(o));
    out.emit_json(Json{{"previews", previews}, {"outcomes", done}});
  }
  out.line(SettingsOps::format_all_summary(outcomes));
  // One failed dash makes the whole command fail, but only after the summary and JSON have
  // reported them all.
  for (const auto& o : outcomes) {
    if (!o.ok()) return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace

void add_format_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand(
      "format",
      "Erase every session on a dash (or on every online Setup dash with --all); "
      "without --yes only shows what would be lost and exits 2");
  // The options write into this struct by reference during parsing, after this function has
  // returned; the shared pointer held by the callback keeps it alive.
  auto args = std::make_shared<FormatArgs>();
  auto* ip = sub->add_option("IP", args->ip, "Dash address")->check([](const std::string& v) {
    return is_ipv4(v) ? std::string() : "not an IPv4 address: " + v;
  });
  auto* all = sub->add_flag("--all", args->all, "Every online Setup dash");
  // Giving both is a parse error; giving neither is caught in the callback.
  ip->excludes(all);
  sub->add_flag("--yes", args->yes, "Really erase");
  sub->add_flag("--json", args->json, "Print the counts and outcomes as JSON");
  sub->callback([&cmd, &out, args] {
    out.json = args->json;
    if (args->ip.empty() && !args->all) {
      throw CLI::ValidationError("IP", "give a dash address or --all");
    }
    cmd.run = [&out, args] {
      return with_engine(out, [&out, args](MychronDownloader& engine) {
        return args->all ? run_format_all(out, engine, *args) : run_format_one(out, engine, *args);
      });
    };
  });
}

}  // namespace zek::cli
