#pragma once

// Pure rules that the manual scan, the manual downloads and auto mode share: refusals,
// the owned-address rule, the device list of a cycle, and the texts of the diagnostics.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/session_model.h"
#include "collect/table_view.h"
#include "engine/protocol/device_kind.h"
#include "engine/protocol/records.h"
#include "engine/support/text.h"

namespace zek {

// Why a user operation did not start. Without a title it is a status-bar text in the
// warning colour; with one it is a message box ("warning" or "info" icon).
struct Refusal {
  std::string title;
  std::string text;
  std::string icon = "warning";
  bool operator==(const Refusal&) const = default;
};

inline constexpr const char* BUSY_TEXT = "Busy \u2014 wait for the current operation to finish";

// Single-dash scan: refused while either auto flavour runs or a manual operation runs.
std::optional<std::string> manual_op_refusal(bool auto_mode, bool is_running);
// One dash's new sessions: refused only while the running flag is set (so it works
// during Auto Scan, which leaves the flag clear).
std::optional<std::string> manual_download_refusal(bool is_running);

// Download All while an operation runs.
Refusal busy_box();

// Download Selected: the row keys of the selected session rows and of every session row
// under a selected dash row, each once, in selection order; or the refusal box.
struct SelectionResult {
  std::vector<std::string> keys;
  std::optional<Refusal> refusal;
};
SelectionResult download_selection(bool is_running, const std::vector<std::string>& selected_ids,
                                   const std::vector<TableRow>& table, bool model_empty);

// The addresses this laptop may contact on port 2000: the "owned_ips" list when non-empty,
// else the Setup records' addresses, else empty (no restriction).
std::vector<std::string> owned_ips_from_config(const nlohmann::ordered_json& config);
// The Setup records' non-empty addresses, in list order.
std::vector<std::string> setup_addresses(const nlohmann::ordered_json& config);

// One connected device record per responding address, typed by the Setup record, else the
// detected family, else "mychron"; names copied from the Setup record when non-empty.
std::vector<MychronDevice> build_cycle_devices(
    const std::vector<std::string>& responding,
    const std::map<std::string, DeviceKind>& detected_kinds,
    const nlohmann::ordered_json& setup_devices);

// Every Setup record with an address as a device for its badge, named and typed by the record
// and marked connected when its address is among `responding`.
std::vector<MychronDevice> setup_chips(const nlohmann::ordered_json& setup_devices,
                                       const std::vector<std::string>& responding);

// Upper-case two-digit hexadecimal bytes separated by blanks.
std::string hex_bytes(const std::string& bytes);
}  // namespace zek
