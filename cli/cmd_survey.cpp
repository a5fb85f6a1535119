// zek-cli survey: the network survey, one line per step as it resolves, then why nothing was
// found when that is the outcome.

#include "cli/cli_common.h"
#include "collect/network_survey.h"

namespace zek::cli {

// Runs the network survey, prints each step as it is reported and fails when no device was found.
// The step callback runs inside the survey call, so its lines come before the explanation and the
// JSON report.
void add_survey_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("survey", "Look at the network and explain what answers");
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "Print the survey report as JSON");
  sub->callback([&cmd, &out, json] {
    out.json = *json;
    cmd.run = [&out] {
      return with_engine(out, [&out](MychronDownloader& engine) {
        auto report = run_network_survey(
            engine,
            [&out](const std::string& step, const std::string& state, const std::string& text) {
              // Sweep updates redraw one progress line, but only on a terminal; elsewhere they are
              // printed as ordinary lines.
              if (state == "run" && step == "sweep" && out.terminal) {
                out.progress(step + ": " + text);
                return;
              }
              out.end_progress();
              out.line("[" + state + "] " + step + ": " + text);
            });
        // Closes a progress line that the last callback may have left open.
        out.end_progress();
        if (report.devices.empty()) {
          for (const auto& line : survey_zero_found_lines(report)) out.line(line);
        }
        if (out.json) out.emit_json(report.to_dict());
        return int(report.devices.empty() ? EXIT_FAILED : EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
