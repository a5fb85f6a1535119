#pragma once

// The rules behind router recognition setup and the quick device editor, without widgets:
// the survey screen's step lines and sweep bar, the texts that count devices, what Confirm
// writes into the configuration, and which dashes a scan adds to the editor's list. The
// window draws what these decide; the tests check them as tables.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/discovery/survey.h"
#include "engine/protocol/discovery_record.h"
#include "engine/protocol/records.h"

namespace zek {

struct SetupStep {
  std::string_view key;
  std::string_view label;
};

// The survey screen's lines, in the order they are drawn.
inline constexpr std::array<SetupStep, 7> SETUP_STEPS = {{
    {"adapters", "Network adapters"},
    {"network", "Network type"},
    {"rs3", "Race Studio 3"},
    {"listen", "Listening for dashes"},
    {"sweep", "Sweeping the network"},
    {"confirm", "Dashes found"},
    {"bluetooth", "Bluetooth (Alfano)"},
}};

bool is_setup_step(std::string_view key);

struct StepGlyph {
  std::string_view glyph;
  std::string_view color_key;  // a palette key
};

// How far a survey step got. The survey reports it as a word ("run", "done", "warn", "fail",
// "skip"); a step not reported yet, and a word the survey never sends, is `none`.
enum class StepState { none, run, done, warn, fail, skip };
StepState step_state_from(std::string_view word);

// The glyph and colour of a step state; `none` and `skip` show the muted open circle.
StepGlyph setup_glyph(StepState state);

// What the sweep bar shows for one "sweep" line.
struct SweepProgress {
  enum class Mode { fraction, indeterminate, full } mode = Mode::indeterminate;
  double fraction = 0.0;  // scanned/total in Mode::fraction
};
// `run` with a text beginning "scanned/total" (total above 0) is a fraction; `run` otherwise
// keeps the bar moving; every other state fills it.
SweepProgress sweep_progress(StepState state, std::string_view text);

// "✓  Confirm (k selected)", or "Select at least one device" when nothing is ticked.
std::string confirm_button_text(int ticked);
// "Found {n} dash{es} so far..."
std::string found_so_far_text(int found);
// "✓ Found {n} device{s} — select the ones for this laptop"
std::string found_subtitle(int found);
// "  ● Setup: {n} device{s}  ✏  "
std::string setup_chip_text(int devices);

// How many workers fetch the found dashes' names: at most 8, never more than dashes.
int name_fetch_workers(std::size_t devices);

// What Confirm did to the configuration.
struct ConfirmOutcome {
  int configured = 0;          // setup records written
  bool owned_cleared = false;  // a non-empty owned_ips was emptied
};

// Confirm: the ticked found dashes (found order) become the setup list, a non-empty
// owned_ips is emptied, and router_setup records when and on which network. The report is
// absent when no survey finished; `now_iso` is the local time to seconds. With nothing
// ticked the configuration is left alone and the outcome counts 0.
ConfirmOutcome apply_setup_confirm(nlohmann::ordered_json& config,
                                   const std::vector<MychronDevice>& ticked,
                                   const std::optional<SurveyReport>& report,
                                   const std::string& now_iso);

// The zero-found facts a finished survey knows.
ZeroFoundFacts zero_found_facts(const SurveyReport& report);

// The block the window adds to a diagnostic file: the application's version and the
// configuration values that decide where scans look.
nlohmann::ordered_json diagnostic_extra(const nlohmann::ordered_json& config);

// The quick editor's Add Device: the found dashes whose address the working list does not
// hold, as setup records, in found order (one per address).
std::vector<nlohmann::ordered_json> new_setup_records(
    const nlohmann::ordered_json& working, const std::vector<MychronDevice>& found,
    const std::map<std::string, DiscoveryRecord>& udp);

}  // namespace zek
