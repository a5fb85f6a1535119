// Dash edits and formats as the window and zek-cli run them, over the real engine against
// simulated dashes: a change the dash did not show it kept is never reported done, and a
// format is judged by what the dash lists afterwards.
#include <gtest/gtest.h>

#include "collect/collector.h"
#include "engine/store/config_edit.h"
#include "collect/engine_dash_network.h"
#include "collect/settings_ops.h"
#include "collect/settings_rules.h"
#include "tests/integration/dash/dash_fixture.h"
#include "tests/unit/collect/fake_network.h"

namespace zek::dashtest {
namespace {

// Each test starts dashes with chosen faults, runs an edit or a format through SettingsOps, and
// compares the returned outcome with the pending queue, the log and the simulated dash's own
// state. The operations share the engine, network and event recorder with the collector, so log
// lines from every dash in a test end up in one list.
class SettingsOpsSim : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    network = std::make_unique<EngineDashNetwork>(*engine);
    collector = std::make_unique<Collector>(*engine, *network, events);
    ops = std::make_unique<SettingsOps>(*collector, *engine, *network, events);
  }
  // Reverse of the build order: the operations were given a reference to the collector, so they go
  // before it, and both go before the engine in the base fixture.
  void TearDown() override {
    ops.reset();
    collector.reset();
  }
  // Replaces the base fixture's settings with device 'Old' and driver 'Ann', the values that the
  // failure messages below quote. The callback sets the faults before the dash starts, so they
  // hold from its first connection.
  sim::SimDash& dash_with(const std::function<void(sim::DashFaults&)>& faults, int sessions = 0) {
    sim::DashConfig c = dash_config(sessions);
    c.settings = {{"device", "Old"}, {"pilota", "Ann"}};
    faults(c.faults);
    return start(c);
  }
  // Overwrites the whole setup list, in the order given. The format-all test relies on that order
  // when it reads outcomes by index.
  void set_up_records(const std::vector<const sim::SimDash*>& dashes) {
    Json setup = Json::array();
    for (const auto* d : dashes) setup.push_back({{"ip", d->address()}, {"device_type", "mychron"}});
    engine->config_set("setup_devices", setup);
  }
  Metadata pending(const std::string& ip) const {
    return engine->with_config([&](const Json& c) { return pending_metadata_for(c, ip); });
  }
  // Searches everything logged since the test began, so a negative check covers the earlier steps
  // and the other dashes as well.
  bool logged(const std::string& part) const {
    std::lock_guard lock(events->mutex);
    for (const auto& l : events->logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::shared_ptr<test::RecordingEvents> events = std::make_shared<test::RecordingEvents>();
  std::unique_ptr<EngineDashNetwork> network;
  std::unique_ptr<Collector> collector;
  std::unique_ptr<SettingsOps> ops;
};

TEST_F(SettingsOpsSim, SaveTheDashHungUpOnIsQueuedAndNeverUpdated) {
  // The dash drops the connection instead of answering, so whether it took the edit is unknown.
  // That has to count as unconfirmed, not as done.
  sim::SimDash& dash = dash_with([](sim::DashFaults& f) { f.hang_up_on_edit = true; });
  const std::string ip = dash.address();
  const OpResult r = ops->save_device_settings(ip, {{"device", "Kart 9"}, {"pilota", "Bob"}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.queued);
  EXPECT_TRUE(r.unconfirmed);
  EXPECT_EQ(r.detail, "the dash hung up before answering the edit");
  EXPECT_NE(r.status_text.find("did not confirm the edit"), std::string::npos) << r.status_text;
  // The wording matters as much as the flags: the status text must not claim an update anywhere.
  EXPECT_EQ(r.status_text.find("updated on"), std::string::npos) << r.status_text;
  // Both fields stay queued, so the edit can be tried again as a whole.
  EXPECT_EQ(pending(ip), (Metadata{{"device", "Kart 9"}, {"pilota", "Bob"}}));
  // Values the dash never confirmed must not be remembered as saved.
  EXPECT_FALSE(ops->last_saved(ip));
  EXPECT_TRUE(logged("Dash did not confirm the edit (the dash hung up before answering the edit)"));
  EXPECT_FALSE(logged("Device metadata updated."));
}

TEST_F(SettingsOpsSim, PartialWriteAndVehicleTheDashIgnoredAreQueued) {
  // This dash keeps its old values, so only reading them back reveals the failure. The message
  // names device and driver although only the driver was sent.
  sim::SimDash& ignoring = dash_with([](sim::DashFaults& f) { f.ignore_edits = true; });
  const WriteOutcome w = ops->write_partial(ignoring.address(), {{"pilota", "Bob"}});
  EXPECT_FALSE(w.ok());
  EXPECT_TRUE(write_unconfirmed(w));
  EXPECT_EQ(write_words(w), "the dash still shows device 'Old', driver 'Ann' after the edit");

  // A vehicle is not among the names a read-back shows: the reply alone decides.
  sim::SimDash& hanging = dash_with([](sim::DashFaults& f) { f.hang_up_on_edit = true; });
  // A second dash with its own address keeps this queue apart from the first one's, so the pending
  // vehicle can be compared exactly.
  const OpResult v = ops->change_vehicle(hanging.address(), "12T");
  EXPECT_FALSE(v.ok);
  EXPECT_TRUE(v.queued);
  EXPECT_TRUE(v.unconfirmed);
  EXPECT_EQ(pending(hanging.address()), (Metadata{{"veicolo", "12T"}}));
  EXPECT_NE(v.status_text.find("did not confirm the vehicle"), std::string::npos) << v.status_text;
  EXPECT_FALSE(logged("Vehicle set to"));

  // A queued edit flushed at a listing stays queued while the dash does not show it.
  ConfigEdit::apply(*engine, [&](Json& c) {
    // Queued directly, so the flush starts from a known entry. The dash still ignores edits, so
    // the flush fails its read-back and must leave the entry unchanged rather than lose the
    // driver's name.
    return queue_metadata_write(c, ignoring.address(), {{"pilota", "Bob"}}, "t");
  });
  ops->flush_pending_metadata(MychronDevice(ignoring.address()));
  EXPECT_EQ(pending(ignoring.address()), (Metadata{{"pilota", "Bob"}}));
  EXPECT_TRUE(logged("Queued edit (pilota=Bob) still pending \u2014 the dash still shows"));
}

TEST_F(SettingsOpsSim, FormatIsJudgedByTheListingThatFollowsIt) {
  sim::SimDash& keeps = dash_with([](sim::DashFaults& f) { f.format_keeps_sessions = true; }, 3);
  FormatOutcome o = ops->format_one(keeps.address());
  EXPECT_FALSE(o.ok());
  // The count comes from a fresh listing: 3 sessions before, 3 still listed, so the format failed
  // whatever the dash replied.
  EXPECT_EQ(o.remaining, 3);
  EXPECT_EQ(o.detail(), "the dash still lists 3 session(s) after the format");
  EXPECT_TRUE(logged("Format FAILED \u2014 the dash still lists 3 session(s) after the format"));
  EXPECT_EQ(keeps.sessions().size(), 3u);

  // The counterpart without faults: two sessions before and none listed afterwards is what makes a
  // format succeed.
  sim::SimDash& good = dash_with([](sim::DashFaults&) {}, 2);
  o = ops->format_one(good.address());
  EXPECT_TRUE(o.ok()) << o.detail();
  EXPECT_EQ(o.remaining, 0);
}

TEST_F(SettingsOpsSim, FormatAllReportsTheDashThatKeptItsSessions) {
  sim::SimDash& keeps = dash_with([](sim::DashFaults& f) { f.format_keeps_sessions = true; }, 2);
  sim::SimDash& good = dash_with([](sim::DashFaults&) {}, 2);
  set_up_records({&keeps, &good});
  // The preview yields the targets and format_all works on that list, so the set shown beforehand
  // is the set that gets formatted.
  const auto targets = ops->preview_format_all();
  ASSERT_EQ(targets.size(), 2u);
  const auto outcomes = ops->format_all(targets);
  ASSERT_EQ(outcomes.size(), 2u);
  // Outcomes follow the setup order: index 0 is the dash that kept its sessions, index 1 the one
  // that was emptied. The first failure must not keep the second dash from being formatted.
  EXPECT_FALSE(outcomes[0].ok());
  EXPECT_EQ(outcomes[0].remaining, 2);
  EXPECT_TRUE(outcomes[1].ok()) << outcomes[1].detail();
  EXPECT_EQ(good.sessions().size(), 0u);
  const std::string summary = SettingsOps::format_all_summary(outcomes);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix. One
  // success out of two targets gives 1/2.
  EXPECT_EQ(summary.rfind("Formatted 1/2 device(s).", 0), 0u) << summary;
  // The closing bracket and colon tie the reason to this dash's address, so a summary blaming the
  // wrong dash would fail here.
  EXPECT_NE(summary.find(keeps.address() + "): the dash still lists 2 session(s) after the format"),
            std::string::npos)
      << summary;
  EXPECT_TRUE(logged(" \u2014 FAIL: the dash still lists 2 session(s) after the format"));
}

}  // namespace
}  // namespace zek::dashtest
