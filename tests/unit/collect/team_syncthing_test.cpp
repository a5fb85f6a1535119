/*
 * Feeds hand-written configuration XML and folder status replies to the reading functions, so no
 * GUI has to run. The first test expects either a filled access record or none plus a stated
 * reason. The second turns a reply into a state and passes that on to team_sync_text for its
 * wording. In both, a table row pairs an input with its expected result.
 */
#include <gtest/gtest.h>

#include "collect/team_syncthing.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

// The arguments go in unescaped, so pass text that is already valid XML. The unrelated folder
// stands first: a reader that simply took the first folder would return "other".
std::string config(const std::string& gui_attrs, const std::string& address,
                   const std::string& key, const std::string& folder_path) {
  return "<configuration version=\"36\">\n"
         "  <folder id=\"other\" label=\"Photos\" path=\"/srv/photos\" type=\"sendreceive\"></folder>\n"
         "  <folder id=\"team&amp;1\" label=\"Team\" path=\"" + folder_path +
         "\" type=\"sendreceive\">\n    <device id=\"X\"></device>\n  </folder>\n"
         "  <gui " + gui_attrs + ">\n    <address>" + address + "</address>\n    <apikey>" + key +
         "</apikey>\n  </gui>\n</configuration>\n";
}

// The GUI is asked only where it is this laptop's own, over plain HTTP, with a key, and
// only about the folder that is the team folder.
TEST(TeamSyncthing, ConfigGivesTheLoopbackGuiAndTheTeamFoldersId) {
  const fs::path home = "/home/ann";
  const fs::path team = "/home/ann/Team Karts";
  struct Case {
    const char* what;
    std::string xml;
    bool usable;
    std::string why_part;
  };
  const std::string ok_attrs = "enabled=\"true\" tls=\"false\" debugging=\"false\"";
  // The trailing slash in the first row must not stop the match with team, and "~" in the second
  // stands for home. Keep the first row first, as it is read again after the loop.
  const Case cases[] = {
      {"the team folder", config(ok_attrs, "127.0.0.1:8384", "k3y", "/home/ann/Team Karts/"), true, ""},
      {"a path under ~", config(ok_attrs, "localhost:8385", "k3y", "~/Team Karts"), true, ""},
      {"HTTPS", config("enabled=\"true\" tls=\"true\"", "127.0.0.1:8384", "k3y", "~/Team Karts"), false, "HTTPS"},
      {"GUI off", config("enabled=\"false\"", "127.0.0.1:8384", "k3y", "~/Team Karts"), false, "off"},
      {"beyond loopback", config(ok_attrs, "192.168.1.4:8384", "k3y", "~/Team Karts"), false, "loopback"},
      {"no key", config(ok_attrs, "127.0.0.1:8384", "", "~/Team Karts"), false, "API key"},
      {"a port that is not one", config(ok_attrs, "127.0.0.1:99999", "k3y", "~/Team Karts"), false, "port"},
      {"not shared", config(ok_attrs, "127.0.0.1:8384", "k3y", "/home/ann/Other"), false, "does not share"},
      {"not a configuration", "<html>", false, "no GUI"},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a reason left by an earlier row cannot satisfy the check.
    std::string why;
    auto access = syncthing_access_from_config(c.xml, team, home, &why);
    EXPECT_EQ(access.has_value(), c.usable) << c.what << ": " << why;
    if (!c.usable) {
      EXPECT_NE(why.find(c.why_part), std::string::npos) << c.what << ": " << why;
    }
    // The key never appears in what is said about the configuration.
    EXPECT_EQ(why.find("k3y"), std::string::npos) << c.what;
  }
  auto access = syncthing_access_from_config(cases[0].xml, team, home);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->ip, "127.0.0.1");
  EXPECT_EQ(access->port, 8384);
  EXPECT_EQ(access->api_key, "k3y");
  // The document spells this id with an XML entity, which has to come back decoded.
  EXPECT_EQ(access->folder_id, "team&1");
}

TEST(TeamSyncthing, FolderStatusReadsAsSyncingOrInSync) {
  struct Case {
    std::string body;
    TeamSyncStatus::State state;
    std::string text;
  };
  // The count is needFiles plus needDeletes, so 2 + 1 gives 3, and a missing needDeletes adds
  // nothing. In sync takes both an idle state and nothing to fetch: scanning with 0 and idle with
  // 1 are still syncing.
  const Case cases[] = {
      {R"({"state":"idle","needFiles":0,"needDeletes":0})", TeamSyncStatus::State::in_sync,
       "Team folder in sync"},
      {R"({"state":"syncing","needFiles":2,"needDeletes":1})", TeamSyncStatus::State::syncing,
       "Team folder syncing (3 files to go)"},
      {R"({"state":"scanning","needFiles":0})", TeamSyncStatus::State::syncing,
       "Team folder syncing (0 files to go)"},
      {R"({"state":"idle","needFiles":1})", TeamSyncStatus::State::syncing,
       "Team folder syncing (1 file to go)"},
      {"<html>forbidden</html>", TeamSyncStatus::State::unknown, ""},
      {std::string(100, '[') + std::string(100, ']'), TeamSyncStatus::State::unknown, ""},
  };
  for (const Case& c : cases) {
    const TeamSyncStatus s = sync_status_from_reply(c.body);
    EXPECT_EQ(s.state, c.state) << c.body;
    EXPECT_EQ(team_sync_text(s), c.text) << c.body;
  }
}

}  // namespace
}  // namespace zek
