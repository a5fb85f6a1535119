/*
 * Hands the session-file test on to the rule in dest_path.h.
 */
#include "collect/window_files.h"

#include "engine/store/dest_path.h"

namespace zek {

bool is_session_file(const std::filesystem::path& path) { return is_filed_session_name(path); }

}  // namespace zek
