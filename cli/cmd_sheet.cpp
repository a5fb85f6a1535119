// zek-cli sheet: the day sheet from the download history — every driver's sessions of one day,
// the best lap and lap count of each, the driver's best and gap, each session's fastest — as a
// table, as the spreadsheet file the window exports (--csv) or as JSON.

#include <cstdio>

#include "cli/cli_common.h"
#include "collect/day_sheet.h"
#include "collect/day_sheet_export.h"
#include "collect/day_sheet_source.h"

namespace zek::cli {

namespace {

struct SheetArgs {
  std::string day;
  std::string championship;
  std::string round;
  bool csv = false;
  bool json = false;
};

int run_sheet(const Output& out, MychronDownloader& engine, const SheetArgs& args) {
  // Nothing is listed in a zek-cli run before this command: the history alone.
  const DaySheet sheet =
      build_day_sheet(day_sheet_sessions(engine, SessionMap{}), {args.day, args.championship, args.round});
  if (args.csv) {
    const std::string text = day_sheet_csv(sheet);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else if (args.json) {
    out.emit_json(day_sheet_json(sheet));
  } else {
    for (const auto& line : day_sheet_text(sheet)) out.line(line);
  }
  return EXIT_OK;
}

}  // namespace

void add_sheet_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand(
      "sheet", "Show the day sheet: every driver's best laps of one day, from the history");
  auto args = std::make_shared<SheetArgs>();
  sub->add_option("--day", args->day, "The day the sessions were recorded, YYYY-MM-DD (default: the latest)")
      ->check([](const std::string& day) {
        return sheet_day(day) == day ? std::string() : std::string("expected YYYY-MM-DD");
      });
  sub->add_option("--championship", args->championship, "Only this championship");
  sub->add_option("--round", args->round, "Only this round (3, R3 and Round 3 are one)");
  auto* csv = sub->add_flag("--csv", args->csv, "Print the sheet as CSV (as the window exports it)");
  sub->add_flag("--json", args->json, "Print the sheet as JSON")->excludes(csv);
  sub->callback([&cmd, &out, args] {
    // The sheet is the only thing on standard output: any other line goes to standard error.
    out.json = args->json || args->csv;
    cmd.run = [&out, args] {
      return with_engine(out, [&out, args](MychronDownloader& engine) {
        return run_sheet(out, engine, *args);
      });
    };
  });
}

}  // namespace zek::cli
