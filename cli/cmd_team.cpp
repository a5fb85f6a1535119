// zek-cli team: the laptops of the team folder, their last change, how many sessions each
// filed, and the sessions filed by more than one laptop (there should be none); `team
// takeover LAPTOP` takes over the dashes of a laptop that is gone.

#include "cli/cli_common.h"
#include "collect/team_ops.h"
#include "collect/team_syncthing.h"
#include "engine/support/text.h"

namespace zek::cli {

namespace {

// Shows the state of the shared team folder and lets this laptop take over the dashes of another.
// The plain command reads the team state, then the sync status of its root, and prints both as
// JSON or text. The takeover subcommand acts through team_takeover and reports the dashes it
// returned. Both use the same helpers to write dash lists, and the command's callback picks which
// of the two goes into cmd.run.
Json dash_list_json(const std::vector<TeamDash>& dashes) {
  Json list = Json::array();
  for (const auto& d : dashes) list.push_back(d.to_json());
  return list;
}

// Joins the dashes as "IP (NAME), IP", leaving out the brackets for a dash without a name, and
// says "none" for an empty list so the text line never ends in a blank.
std::string dash_words(const std::vector<TeamDash>& dashes) {
  std::vector<std::string> words;
  for (const auto& d : dashes)
    words.push_back(d.ip + (d.device_name.empty() ? std::string() : " (" + d.device_name + ")"));
  return words.empty() ? std::string("none") : join(words, ", ");
}

int run_team(const Output& out, MychronDownloader& engine) {
  const TeamState state = team_state(engine);
  // Checked first because the rest, the sync status included, depends on the folder's root path.
  // JSON readers still get an object here, with a null team_folder.
  if (!state.set) {
    out.error("No team folder is set (zek-cli config set team_folder '\"FOLDER\"').");
    if (out.json) out.emit_json(Json{{"team_folder", nullptr}});
    return EXIT_FAILED;
  }
  const TeamSyncStatus sync = team_sync_status(state.root_path);
  if (out.json) {
    Json laptops = Json::array();
    for (const auto& l : state.laptops) {
      laptops.push_back(Json{{"id", l.id},
                             {"label", l.label},
                             {"own", l.own},
                             {"gone", l.gone},
                             {"heartbeat", l.heartbeat},
                             {"heartbeat_age_s", l.age_s},
                             {"changed", l.changed},
                             {"sessions", l.sessions},
                             {"dashes", dash_list_json(l.dashes)}});
    }
    Json duplicates = Json::array();
    for (const auto& d : state.duplicates)
      duplicates.push_back(Json{{"ip", d.ip}, {"filename", d.filename}, {"laptops", d.laptops}});
    // Any sync state other than in_sync and syncing is written as "unknown"; the why key goes with
    // it in every case.
    out.emit_json(Json{{"team_folder", state.root},
                       {"laptop_id", state.own_id},
                       {"gone_after_min", state.gone_after_min},
                       {"laptops", laptops},
                       {"duplicates", duplicates},
                       {"skipped", state.skipped},
                       {"sync", Json{{"state", sync.state == TeamSyncStatus::State::in_sync ? "in_sync"
                                               : sync.state == TeamSyncStatus::State::syncing
                                                   ? "syncing"
                                                   : "unknown"},
                                     {"files_to_go", sync.files_to_go},
                                     {"text", team_sync_text(sync)},
                                     {"why", sync.why}}}});
    return EXIT_OK;
  }
  out.line("Team folder: " + state.root);
  // Only the unknown state shows its reason in the text form.
  out.line(sync.state == TeamSyncStatus::State::unknown ? "Sync: not known (" + sync.why + ")"
                                                        : "Sync: " + team_sync_text(sync));
  for (const auto& l : state.laptops) {
    // A heartbeat of 0 stands for none at all and is tested first, so the age is not used for such
    // a laptop. An age of 59 seconds reads "just now"; from 60 on it is the age text followed by
    // "ago".
    const std::string when = l.heartbeat == 0 ? std::string("never")
                             : l.age_s < 60   ? std::string("just now")
                                              : team_age_text(l.age_s) + " ago";
    // Labels and dash names pass through printable() before they reach the text output; the JSON
    // form carries them as they are.
    out.line("  " + printable(l.label) + (l.own ? " (this laptop)" : "") + "  " + l.id +
             "  " + (l.gone ? "GONE, " : "") + "heartbeat " + when + "  last change " +
             (l.changed.empty() ? std::string("none") : l.changed) + "  " +
             std::to_string(l.sessions) + " session(s)  dashes: " + printable(dash_words(l.dashes)));
  }
  for (const auto& s : state.skipped) out.line("  not read: " + printable(s));
  // Duplicates are reported but do not change the exit code, so a script has to look at the
  // duplicates key.
  if (state.duplicates.empty()) {
    out.line("Sessions filed by more than one laptop: none.");
  } else {
    out.line("Sessions filed by more than one laptop: " + std::to_string(state.duplicates.size()));
    for (const auto& d : state.duplicates)
      out.line("  " + d.ip + "  " + printable(d.filename) + "  by " + printable(join(d.laptops, ", ")));
  }
  return EXIT_OK;
}

// The result holds either the outcome or a failure, so it must be tested before taken-> is used.
int run_takeover(const Output& out, MychronDownloader& engine, const std::string& laptop) {
  Result<TakeoverOutcome> taken = team_takeover(engine, laptop);
  if (!taken) {
    out.error(taken.failure().message);
    return EXIT_FAILED;
  }
  out.line("Took over from " + printable(taken->from) + ": " + printable(dash_words(taken->dashes)) + ".");
  if (out.json) out.emit_json(Json{{"from", taken->from}, {"dashes", dash_list_json(taken->dashes)}});
  return EXIT_OK;
}

}  // namespace

void add_team_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand(
      "team", "The team folder: its laptops, their last change and sessions, and duplicates");
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "Print the team as JSON");
  // The subcommand is optional: "team" alone gives the overview of the laptops. LAPTOP is required
  // only once takeover is named.
  auto* takeover = sub->add_subcommand(
      "takeover", "Take over the dashes of a laptop that is gone (by its id or host name)");
  auto laptop = std::make_shared<std::string>();
  takeover->add_option("LAPTOP", *laptop, "The gone laptop's id or host name")->required();
  // Bound to the same bool as the parent's flag, so --json works on either side of the word
  // takeover.
  takeover->add_flag("--json", *json, "Print the dashes taken over as JSON");
  sub->callback([&cmd, &out, json, takeover, laptop] {
    out.json = *json;
    // The parent's callback serves both forms, so it asks whether takeover was on the command
    // line. The early return keeps the listing below from replacing the takeover in cmd.run.
    if (takeover->parsed()) {
      cmd.run = [&out, laptop] {
        return with_engine(out, [&out, laptop](MychronDownloader& engine) {
          return run_takeover(out, engine, *laptop);
        });
      };
      return;
    }
    cmd.run = [&out] {
      return with_engine(out, [&out](MychronDownloader& engine) { return run_team(out, engine); });
    };
  });
}

}  // namespace zek::cli
