/*
 * Checks how a running Race Studio is recognised: by markers in process names, and by reading
 * those names from the text tasklist prints. Fixed input covers both on any system; the last test
 * asks the real host.
 */
#include "engine/discovery/race_studio.h"

#include <gtest/gtest.h>

#include "platform/net_interfaces.h"

namespace zek {
namespace {

TEST(RaceStudioMarkers, MatchAnyCaseAnywhereInTheName) {
  EXPECT_TRUE(rs3_in_process_list({"explorer.exe", "RaceStudio3.exe"}));
  EXPECT_TRUE(rs3_in_process_list({"AiM RACE STUDIO 3.exe"}));
  EXPECT_TRUE(rs3_in_process_list({"aimrs3_helper.exe"}));
  EXPECT_FALSE(rs3_in_process_list({"race-studio.exe", "aim.exe", "studio.exe", ""}));
  EXPECT_FALSE(rs3_in_process_list({}));
}

// The unquoted INFO line gives no name, while a line without further fields or a line end still
// does. The single byte E9 must come out as UTF-8, C3 A9.
TEST(TasklistOutput, NamesFromQuotedCsvLines) {
  const std::string text =
      "\r\n"
      "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
      "  \"RaceStudio3.exe\",\"4312\",\"Console\",\"1\",\"120,400 K\"\r\n"
      "INFO: No tasks are running which match the specified criteria.\r\n"
      "\"Caf\xE9.exe\",\"77\",\"Console\",\"1\",\"1 K\"\r\n"
      "\"lonely\"";
  EXPECT_EQ(tasklist_names(text),
            (std::vector<std::string>{"System Idle Process", "RaceStudio3.exe", "Caf\xC3\xA9.exe",
                                      "lonely"}));
}

TEST(RaceStudioChecks, AnswerNoWhereThereIsNoWindowsProcessList) {
  if (platform::host_os() == platform::HostOs::windows) GTEST_SKIP() << "Windows has the list";
  EXPECT_TRUE(process_names().empty());
  EXPECT_FALSE(race_studio_running_fast());
  EXPECT_FALSE(is_race_studio_running());
}

}  // namespace
}  // namespace zek
