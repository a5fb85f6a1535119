#pragma once

// Is AiM's Race Studio 3 running on this computer? It holds a dash it has selected and binds
// the discovery port, so several places adapt when it runs. Both checks answer false on every
// failure: a broken check only loses the hints, it never blocks discovery.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zek {

// Lower-cased executable-name substrings that identify Race Studio 3.
inline constexpr std::array<std::string_view, 3> RS3_PROCESS_MARKERS = {"racestudio", "race studio",
                                                                        "aimrs3"};

bool rs3_in_process_list(const std::vector<std::string>& names);

// Executable names from "tasklist /FO CSV /NH" output (Latin-1 text): lines beginning with a
// double quote, the text before the first `","`.
std::vector<std::string> tasklist_names(std::string_view output);

// One-off check through "tasklist" (5-second limit). False wherever tasklist does not exist.
bool is_race_studio_running();

// Running processes' executable names (Windows: a process snapshot; elsewhere empty).
// Throws std::system_error "process snapshot failed" when the snapshot cannot be taken.
std::vector<std::string> process_names();

// The cheap check the UDP supervisor asks every two seconds: the snapshot, falling back to the
// full check when the snapshot fails. Never throws.
bool race_studio_running_fast();

}  // namespace zek
