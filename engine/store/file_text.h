#pragma once

// Small file helpers shared by the configuration and history code.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/support/result.h"

namespace zek {

// The whole file as text, or why it cannot be read.
Result<std::string> read_file_text(const std::filesystem::path& p);

// Moves an unreadable state file aside as "{name}.unreadable-{unix seconds}.bak" and prints
// the warning line. False when the rename failed (the file is then still in place).
bool set_aside_unreadable(const std::filesystem::path& file, const std::string& why);

// Writes a state file (configuration, history) atomically in its stored form; prints the
// warning line and answers false when it cannot.
bool write_state_file(const std::filesystem::path& path, const nlohmann::ordered_json& value);

}  // namespace zek
