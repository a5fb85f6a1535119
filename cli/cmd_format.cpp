// zek-cli format: erases every session on one dash, or on every online Setup dash (--all).
// Without --yes nothing is erased: the command shows what would go, above all the sessions
// the download history does not hold, and exits 2.

#include "cli/cli_collect.h"
#include "collect/settings_ops.h"
#include "engine/mychron_downloader.h"

namespace zek::cli {

namespace {

struct FormatArgs {
  std::string ip;
  bool all = false;
  bool yes = false;
};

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

int run_format_one(const Output& out, MychronDownloader& engine, const FormatArgs& args) {
  CollectorRun run(engine, out);
  SettingsOps& ops = run.settings;
  auto p = ops.preview_format(args.ip);
  out.line("Format " + p.friendly + " (" + args.ip + "): " + count_line(p) + ".");
  if (p.listed) out.line(lost_line(p.not_downloaded));
  if (!args.yes) return refuse_without_yes(out);
  auto outcome = ops.format_one(args.ip);
  if (!outcome.ok) {
    out.error("Could not format " + outcome.friendly + " (" + args.ip + "): " + outcome.detail);
    return EXIT_FAILED;
  }
  out.line("Memory wiped on " + outcome.friendly + " (" + args.ip + ").");
  return EXIT_OK;
}

int run_format_all(const Output& out, MychronDownloader& engine, const FormatArgs& args) {
  CollectorRun run(engine, out);
  SettingsOps& ops = run.settings;
  auto targets = ops.preview_format_all();
  if (targets.empty()) {
    out.error("No devices configured in setup. Add devices in Settings first.");
    return EXIT_FAILED;
  }
  int online = 0;
  int lost = 0;
  bool unknown = false;
  out.line("Format ALL configured devices:");
  for (const auto& t : targets) {
    if (!t.online) continue;
    ++online;
    lost += t.not_downloaded;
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
  if (!args.yes) return refuse_without_yes(out);
  auto outcomes = ops.format_all(targets);
  out.line(SettingsOps::format_all_summary(outcomes));
  for (const auto& o : outcomes) {
    if (!o.ok) return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace

void add_format_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand(
      "format",
      "Erase every session on a dash (or on every online Setup dash with --all); "
      "without --yes only shows what would be lost and exits 2");
  auto args = std::make_shared<FormatArgs>();
  auto* ip = sub->add_option("IP", args->ip, "Dash address")->check([](const std::string& v) {
    return is_ipv4(v) ? std::string() : "not an IPv4 address: " + v;
  });
  auto* all = sub->add_flag("--all", args->all, "Every online Setup dash");
  ip->excludes(all);
  sub->add_flag("--yes", args->yes, "Really erase");
  sub->callback([&cmd, &out, args] {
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
