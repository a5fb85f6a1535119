/*
 * Exercises how the engine loads, migrates, edits and saves its config file, each time in a
 * temporary home. A typical test writes a file, builds an engine, which reads it while being
 * constructed, and then compares the config in memory with the one on disk. Changes made through
 * the engine stay in memory until a save, apart from migrations, which are written at once.
 * Console output is captured because the warnings about bad files and failed saves are part of
 * what is checked.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/mychron_downloader.h"
#include "engine/store/config_edit.h"
#include "engine/store/config_rules.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

class ConfigTest : public ::testing::Test {
 protected:
  fs::path state() const { return home.state_dir(); }
  fs::path config_path() const { return state() / "config.json"; }
  // Each call builds a new engine that loads the config anew, so a test must put its files in
  // place before calling this.
  std::unique_ptr<MychronDownloader> engine() {
    MychronDownloaderOptions o;
    o.output_dir = home.path() / "out";
    o.conn_log = log;
    return std::make_unique<MychronDownloader>(o);
  }
  // Reads the disk and not the engine, so a test can tell a saved change from one held in memory.
  // Parsing throws if the file is not valid JSON.
  J saved() const { return J::parse(test::slurp(config_path())); }

  test::TempHome home;
  test::ConsoleCapture console;
  std::shared_ptr<test::RecordingConnLog> log = std::make_shared<test::RecordingConnLog>();
};

TEST_F(ConfigTest, FreshStartUsesDefaultsAndCreatesStateFolder) {
  auto e = engine();
  EXPECT_TRUE(fs::is_directory(state()));
  EXPECT_EQ(e->config_snapshot(), default_config());
  EXPECT_FALSE(fs::exists(config_path())) << "nothing is written until something changes";
  EXPECT_EQ(e->config_file(), config_path());
  EXPECT_EQ(e->history_file(), state() / "download_history.json");
  EXPECT_TRUE(fs::is_directory(home.path() / "out"));
  // Keys whose readers carry their own default are not part of a fresh file.
  for (const char* absent : {"owned_ips", "cached_device_ips", "enable_udp_discovery",
                             "view_mode", "router_setup", "welcome_seen_version"}) {
    // A key that is not there reads as null instead of raising an error. Adding one of these to
    // the defaults would put it in every fresh file and override the reader's own default.
    EXPECT_TRUE(e->config_get(absent).is_null()) << absent;
  }
}

TEST_F(ConfigTest, PartialFileIsLaidOverDefaultsAndUnknownKeysSurvive) {
  test::spit(config_path(), R"({"theme": "light", "future_key": {"x": [1, 2]}, "scan_threads": 8})");
  auto e = engine();
  // The expectation starts from the full defaults, so a default lost during the merge shows up as
  // well as a wrong override.
  J expected = default_config();
  expected["theme"] = "light";
  expected["scan_threads"] = 8;
  expected["future_key"] = {{"x", {1, 2}}};
  EXPECT_EQ(e->config_snapshot(), expected);
  // "Été Cup" in UTF-8, chosen because the file has to hold it as pure ASCII escapes.
  e->config_set("championship", "\xC3\x89t\xC3\xA9 Cup");
  e->save_config();
  std::string text = test::slurp(config_path());
  // Defaults' order first, stored-only keys after; two-space indent; non-ASCII escaped.
  EXPECT_LT(text.find("\"subnet\""), text.find("\"theme\""));
  EXPECT_LT(text.find("\"font_size\""), text.find("\"future_key\""));
  EXPECT_NE(text.find("\n  \"subnet\": \"auto\","), std::string::npos);
  EXPECT_NE(text.find("\"\\u00c9t\\u00e9 Cup\""), std::string::npos) << text;
  // The value keeps its decimal point, so it is read back as a floating-point number and not as an
  // integer.
  EXPECT_NE(text.find("\"scan_timeout\": 1.0"), std::string::npos);
  EXPECT_EQ(saved()["future_key"], expected["future_key"]);
  EXPECT_FALSE(fs::exists(config_path().string() + ".tmp"));
}

struct BadFile {
  const char* label;
  std::string content;
};
// Takes the parameter through the interface class, because the fixture it extends already derives
// from Test and a second Test base would clash.
class UnreadableConfig : public ConfigTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(UnreadableConfig, IsSetAsideAndSavesAreBlocked) {
  test::spit(config_path(), GetParam().content);
  auto e = engine();
  EXPECT_EQ(e->config_snapshot(), default_config());
  EXPECT_TRUE(e->config_saves_blocked());
  // The file was moved aside, not copied, so nothing remains under its own name.
  EXPECT_FALSE(fs::exists(config_path()));
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(state())) {
    std::string name = entry.path().filename().string();
    // The middle of the backup's name varies, so just its two ends are matched.
    if (name.starts_with("config.json.unreadable-") && name.ends_with(".bak"))
      backups.push_back(entry.path());
  }
  // Stops the test here on a wrong count, because the lines below index the first entry.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(test::slurp(backups[0]), GetParam().content) << "the bad file is kept as it was";

  auto lines = console.lines();
  ASSERT_EQ(lines.size(), 3u) << console.text();
  EXPECT_TRUE(lines[0].starts_with("WARNING: " + config_path().string() + " unreadable ("));
  EXPECT_NE(lines[0].find("); moved to " + backups[0].string()), std::string::npos);
  EXPECT_EQ(lines[1], "Config saves are DISABLED for this session to protect existing data.");
  EXPECT_EQ(lines[2], "Restart the app after the issue is resolved to load fresh defaults.");

  // Makes a change first, so that the save has something to write and the block is what holds it
  // back.
  e->config_set("theme", "light");
  e->save_config();
  EXPECT_FALSE(fs::exists(config_path())) << "a blocked save writes nothing";
}

// An empty file counts as damaged, not as a fresh start, and so does valid JSON that is not an
// object. The deep case is well-formed, 200 arrays inside one object, and is refused for its depth
// alone.
INSTANTIATE_TEST_SUITE_P(Table, UnreadableConfig,
                         ::testing::Values(BadFile{"invalid_json", "{\"theme\": "},
                                           BadFile{"not_an_object", "[1, 2, 3]"},
                                           BadFile{"empty", ""},
                                           BadFile{"invalid_utf8", "{\"a\": \"\xFF\"}"},
                                           BadFile{"nested_too_deep",
                                                   "{\"a\": " + std::string(200, '[') +
                                                       std::string(200, ']') + "}"}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(ConfigTest, WhitelistInventoryBecomesSetupDevicesAndIsSavedAtOnce) {
  // Names are matched without regard to case, also outside ASCII: "ann" finds Ann and "ÉMILE"
  // finds émile. Carl is not on the whitelist and is left out, and the entry that is no record is
  // skipped.
  J stored = {
      {"driver_whitelist", {"ann", "\xC3\x89MILE"}},
      {"cached_drivers",
       {{{"name", "Ann"}, {"device", "MyChron A"}, {"ip", "10.0.0.5"}},
        {{"name", "Carl"}, {"device", "MyChron C"}, {"ip", "10.0.0.6"}},
        {{"name", "\xC3\xA9mile"}},
        "not a record"}},
      {"_rescue_timeout", 3},
      {"theme", "light"}};
  test::spit(config_path(), stored.dump());
  auto e = engine();
  // Émile's record had no address or device, so these become an empty string and "Unknown".
  J expected_setup = {{{"ip", "10.0.0.5"}, {"driver_name", "Ann"}, {"device_name", "MyChron A"}},
                      {{"ip", ""}, {"driver_name", "\xC3\xA9mile"}, {"device_name", "Unknown"}}};
  EXPECT_EQ(e->config_get("setup_devices"), expected_setup);
  // No save was requested by the test; the migration itself wrote the file, including the removal
  // of the old keys.
  J on_disk = saved();
  EXPECT_EQ(on_disk["setup_devices"], expected_setup);
  EXPECT_EQ(on_disk["theme"], "light");
  for (const char* key : {"driver_whitelist", "cached_drivers", "_rescue_timeout"})
    EXPECT_FALSE(on_disk.contains(key)) << key;
}

TEST_F(ConfigTest, ExistingSetupDevicesAreNotReplacedByTheWhitelist) {
  // Ann is whitelisted and cached, so she would be added if the migration ran over an existing
  // list. The old key is still removed from the file.
  J stored = {{"setup_devices", {{{"ip", "10.0.0.9"}, {"driver_name", "Zoe"}}}},
              {"driver_whitelist", {"ann"}},
              {"cached_drivers", {{{"name", "Ann"}}}}};
  test::spit(config_path(), stored.dump());
  auto e = engine();
  EXPECT_EQ(e->config_get("setup_devices"), stored["setup_devices"]);
  EXPECT_FALSE(saved().contains("driver_whitelist"));
}

TEST_F(ConfigTest, SetupRecordEditsRewriteOnlyTheFieldsThatChanged) {
  // A record of a newer version (unknown key, number where a text was expected) and an entry
  // that is not a record: an edit of another field keeps both exactly as stored.
  J stored = {{"setup_devices",
               {{{"serial", 31007}, {"ip", "10.0.0.9"}, {"device_name", "MC"}, {"x", {1, 2}}},
                "not a record"}}};
  test::spit(config_path(), stored.dump());
  auto e = engine();
  // The callback's result says whether it changed anything, and the edit passes that on to its
  // caller.
  EXPECT_FALSE(ConfigEdit::edit_setup_devices(*e, [](std::vector<SetupDevice>&) { return false; }));
  EXPECT_TRUE(ConfigEdit::edit_setup_devices(*e, [](std::vector<SetupDevice>& setup) {
    setup.at(0).device_name = "Kart 9";
    return true;
  }));
  J want = stored["setup_devices"];
  want[0]["device_name"] = "Kart 9";
  // Compares the dumped text, so the order of the keys and the type of serial, a number, have to
  // survive too.
  EXPECT_EQ(e->config_get("setup_devices").dump(), want.dump());

  // An append makes the list where there was none; an edit without a list calls nothing.
  test::spit(config_path(), J{{"theme", "dark"}}.dump());
  auto fresh = engine();
  // Takes the key out altogether, since an empty list would still be a list and the edit would
  // run.
  ConfigEdit::apply(*fresh, [](J& c) { return c.erase("setup_devices"); });
  bool called = false;
  // The callback would return true, so a false result can only come from the edit finding no list;
  // the flag confirms that it was not called.
  EXPECT_FALSE(ConfigEdit::edit_setup_devices(*fresh, [&](std::vector<SetupDevice>&) {
    called = true;
    return true;
  }));
  EXPECT_FALSE(called);
  ConfigEdit::append_setup_device(*fresh, SetupDevice::from_json({{"ip", "10.0.0.4"}}));
  // The new record holds just the field it was given; the other fields are not written out with
  // defaults.
  EXPECT_EQ(fresh->config_get("setup_devices"), (J{{{"ip", "10.0.0.4"}}}));
}

TEST_F(ConfigTest, LegacyFilesAreCopiedOnlyWhenTheStateFolderHasNone) {
  test::TempDir cwd;
  auto old_cwd = fs::current_path();
  // Legacy files are looked for in the working directory, so the test moves there. That setting
  // belongs to the whole process and is restored at the end, before the temporary folder is
  // deleted.
  fs::current_path(cwd.path());
  test::spit(cwd.path() / "config.json", R"({"theme": "light"})");
  test::spit(cwd.path() / "download_history.json", R"({"downloaded": {"1.2.3.4": {}}})");
  // The history already exists in the state folder, so of the two legacy files just the config may
  // be copied.
  test::spit(state() / "download_history.json", R"({"downloaded": {}})");
  {
    auto e = engine();
    EXPECT_EQ(e->setting(Settings::theme), "light");
    EXPECT_TRUE(fs::exists(cwd.path() / "config.json")) << "never moved";
    // The copy is the legacy text unchanged; the defaults are merged in memory and do not reach
    // the file yet.
    EXPECT_EQ(test::slurp(state() / "config.json"), R"({"theme": "light"})");
    EXPECT_EQ(test::slurp(state() / "download_history.json"), R"({"downloaded": {}})");
    EXPECT_NE(console.text().find("Migrated legacy config.json \u2192 " + config_path().string()),
              std::string::npos);
    EXPECT_EQ(console.text().find("Migrated legacy download_history.json"), std::string::npos);
  }
  fs::current_path(old_cwd);
}

TEST_F(ConfigTest, DetectedTypesSeededFromCacheThenSetupAndPersistedSorted) {
  J stored = {{"cached_device_types",
               {{{"ip", "10.0.0.9"}, {"device_type", "unigo"}},
                {{"ip", "10.0.0.10"}, {"device_type", "mychron"}},
                {{"ip", "10.0.0.11"}}}},
              {"setup_devices", {{{"ip", "10.0.0.9"}, {"device_type", "mychron"}},
                                 {{"ip", "10.0.0.2"}, {"device_type", "unigo"}},
                                 {{"ip", "10.0.0.3"}}}}};
  test::spit(config_path(), stored.dump());
  auto e = engine();
  std::map<std::string, DeviceKind> expected{{"10.0.0.10", DeviceKind::mychron},
                                             {"10.0.0.2", DeviceKind::unigo},
                                             {"10.0.0.9", DeviceKind::mychron}};
  EXPECT_EQ(e->registry().kinds(), expected);
  e->registry().set_kind("10.0.0.1", DeviceKind::unigo);
  e->persist_detected_types();
  J expected_list = {{{"ip", "10.0.0.1"}, {"device_type", "unigo"}},
                     {{"ip", "10.0.0.10"}, {"device_type", "mychron"}},
                     {{"ip", "10.0.0.2"}, {"device_type", "unigo"}},
                     {{"ip", "10.0.0.9"}, {"device_type", "mychron"}}};
  EXPECT_EQ(e->config_get("cached_device_types"), expected_list);
}

TEST_F(ConfigTest, ConcurrentChangesAndSavesEndWithTheLastState) {
  auto e = engine();
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The read and the append happen inside one edit. A separate get and set would let two
        // threads start from the same list, and one address would be lost.
        ConfigEdit::apply(*e, [&](J& c) { c["known_ips"].push_back(std::to_string(t) + "." + std::to_string(i)); });
        e->save_config();
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads with 25 appends each must leave 200 entries.
  EXPECT_EQ(e->config_get("known_ips").size(), static_cast<std::size_t>(kThreads * kEach));
  // Saves overlap, so an older snapshot could be written after a newer one; the file has to end up
  // with the newest.
  EXPECT_EQ(saved(), e->config_snapshot()) << "the last snapshot is the one on disk";
}

TEST_F(ConfigTest, ASaveFailureIsReportedAndChangesNothingInMemory) {
  auto e = engine();
  // Created after the engine has loaded, so that loading is normal and just the save fails.
  fs::create_directories(config_path());  // a folder where the file should go
  e->config_set("theme", "light");
  e->save_config();
  EXPECT_NE(console.text().find("WARNING: failed to save " + config_path().string() + ": "),
            std::string::npos);
  // The failed save does not roll the change back, so the session goes on with the new value.
  EXPECT_EQ(e->setting(Settings::theme), "light");
  // The failure must not leave a half-finished temporary file beside the target.
  EXPECT_FALSE(fs::exists(config_path().string() + ".tmp"));
}

}  // namespace
}  // namespace zek
