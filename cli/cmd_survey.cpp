// zek-cli survey: the network survey, one line per step as it resolves, then why nothing was
// found when that is the outcome.

#include "cli/cli_common.h"
#include "engine/discovery/survey.h"
#include "engine/mychron_downloader.h"

namespace zek::cli {

// Runs the engine's network survey and prints each step as it is reported through a callback. When
// no device was found, the facts of the report are turned into lines that explain why, and the
// exit code is a failure. The full report is emitted last if JSON was asked for.
void add_survey_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("survey", "Look at the network and explain what answers");
  auto json = std::make_shared<bool>(false);
  sub->add_flag("--json", *json, "Print the survey report as JSON");
  sub->callback([&cmd, &out, json] {
    out.json = *json;
    cmd.run = [&out] {
      return with_engine(out, [&out](MychronDownloader& engine) {
        auto report = engine.survey_network(
            [&out](const std::string& step, const std::string& state, const std::string& text) {
              // On a terminal the running sweep updates a progress display and adds no line of its
              // own.
              if (state == "run" && step == "sweep" && out.terminal) {
                out.progress(step + ": " + text);
                return;
              }
              // Closes an open progress display first, so the step's line does not run into it.
              out.end_progress();
              out.line("[" + state + "] " + step + ": " + text);
            });
        out.end_progress();
        if (report.devices.empty()) {
          ZeroFoundFacts facts;
          facts.rs3_running = report.rs3_running;
          facts.kept = report.kept();
          facts.dropped = report.dropped();
          facts.subnets = report.subnets;
          facts.port_open_ips = report.port_open_ips;
          for (const auto& line : zero_found_lines(facts)) out.line(line);
        }
        if (out.json) out.emit_json(report.to_dict());
        return int(report.devices.empty() ? EXIT_FAILED : EXIT_OK);
      });
    };
  });
}

}  // namespace zek::cli
