// Router recognition setup in the window against simulated dashes on a private /29 (a
// network namespace of this program's own): found dashes, their names, the busy dash left
// alone, Confirm, Cancel in the middle of a survey, and the editor's Add Device.

#include <QCheckBox>

#include "engine/discovery/discovery_socket.h"
#include "engine/mychron_downloader.h"
#include "sim/laptimer.h"
#include "sim/simulator.h"
#include "tests/support/auto_stack_access.h"
#include "tests/support/private_network.h"
#include "tests/ui/window/setup_fixture.h"

namespace zek {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Net = test::PrivateNetwork;

Timings quick_timings() {
  Timings t = Timings{}.scaled(0.2);
  t.listing_handshake_timeout_s = 1.0;
  t.listing_reply_window_s = 1.0;
  return t;
}

class SetupNetns : public test::SetupWindow {
 protected:
  void SetUp() override { ZEK_NEEDS_PRIVATE_NETWORK(); }

  sim::SimDash* dash(int host, const std::string& name) {
    sim::DashConfig c;
    c.address = Net::host(host);
    c.settings = {{"device", "MC6 " + name}, {"pilota", name}};
    c.sessions = sim::make_sessions(2, 20000, static_cast<std::uint64_t>(host));
    std::string error;
    sim::SimDash* d = simulator.add_dash(c, &error);
    EXPECT_TRUE(d) << error;
    return d;
  }
  void open_on_network(Json config) {
    config["scan_timeout"] = scan_timeout;
    GuiOptions options = test::quiet_window();
    options.timings = quick_timings();
    // The laptop's own address answers the dashes' UDP replies, as on a real network.
    options.engine_setup = [](MychronDownloader& e) {
      e.set_udp_socket_factory([] { return make_discovery_socket(Net::OWN); });
    };
    open(std::move(config), options);
  }
  // The wizard a first start opens by itself (waited for, so that it cannot open again
  // behind a test that cancels early), then its survey.
  void run_survey() {
    ASSERT_TRUE(test::wait_until([&] { return wizard() != nullptr; }, 3s));
    click("setup_find_btn");
  }
  QString row_title(const std::string& ip) const {
    test::settle();
    for (auto* row : gui->root()->findChildren<QWidget*>("setup_row"))
      if (row->isVisible() && row->property("ip").toString().toStdString() == ip)
        return row->findChild<QLabel*>("setup_row_title")->text() + " | " +
               row->findChild<QLabel*>("setup_row_note")->text();
    return "<no row>";
  }
  QCheckBox* tick(const std::string& ip) const {
    for (auto* row : gui->root()->findChildren<QWidget*>("setup_row"))
      if (row->isVisible() && row->property("ip").toString().toStdString() == ip)
        return row->findChild<QCheckBox*>("setup_row_tick");
    return nullptr;
  }

  double scan_timeout = 0.3;
  sim::Simulator simulator;
};

TEST_F(SetupNetns, FoundDashesGetTheirNamesAndConfirmStoresTheTickedOnes) {
  dash(2, "Luca");
  dash(3, "Sara");
  open_on_network({{"owned_ips", Json::array({"10.77.0.9"})}});
  run_survey();
  ASSERT_TRUE(test::wait_until([&] { return find("setup_confirm_btn") != nullptr; }, 20s));
  EXPECT_EQ(texts("setup_subtitle"),
            QStringList{"\u2713 Found 2 devices \u2014 select the ones for this laptop"});
  EXPECT_EQ(find<QWidget>("setup_progress_area"), nullptr);
  // The names follow the rows: the placeholder first, the dash's Device Name once read.
  ASSERT_TRUE(test::wait_until([&] { return row_title("10.77.0.2") == "MC6 Luca | "; }, 10s))
      << row_title("10.77.0.2").toStdString();
  ASSERT_TRUE(test::wait_until([&] { return row_title("10.77.0.3") == "MC6 Sara | "; }, 10s));

  // The Confirm button follows the ticks.
  click("setup_clear_all");
  EXPECT_EQ(find("setup_confirm_btn")->text(), "Select at least one device");
  EXPECT_FALSE(find("setup_confirm_btn")->isEnabled());
  tick("10.77.0.3")->click();
  EXPECT_EQ(find("setup_confirm_btn")->text(), "\u2713  Confirm (1 selected)");
  click("setup_select_all");
  EXPECT_EQ(find("setup_confirm_btn")->text(), "\u2713  Confirm (2 selected)");
  tick("10.77.0.2")->click();
  click("setup_confirm_btn");

  EXPECT_EQ(wizard(), nullptr);
  const Json setup = config("setup_devices");
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0]["ip"], "10.77.0.3");
  EXPECT_EQ(setup[0]["device_name"], "MC6 Sara");
  EXPECT_EQ(setup[0]["driver_name"], "Sara");
  EXPECT_FALSE(setup[0].value("mac", "").empty()) << "the UDP identity travels into the record";
  EXPECT_EQ(config("owned_ips"), Json::array());
  EXPECT_TRUE(log_has("Owned-IP restriction cleared \u2014 Setup devices now define this laptop's dashes."));
  EXPECT_EQ(config("router_setup")["subnets"], Json::array({Net::SUBNET}));
  EXPECT_NE(config("router_setup")["network"].get<std::string>().find(Net::SUBNET), std::string::npos);
  EXPECT_TRUE(log_has("Setup complete: 1 device(s) configured."));
  // Stored on disk, not only in memory.
  std::ifstream in(home.state_dir() / "config.json");
  EXPECT_EQ(Json::parse(in)["setup_devices"], setup);
  // The sidebar lists the setup device by name, and the chip counts it.
  EXPECT_TRUE(gui->setup_complete());
  EXPECT_EQ(find("setup_chip")->text(), "  \u25cf Setup: 1 device  \u270f  ");
  QStringList titles;
  for (auto* l : gui->root()->findChildren<QLabel*>("row_title"))
    if (l->isVisible()) titles << l->text();
  EXPECT_EQ(titles, QStringList{"MC6 Sara"});
  ASSERT_TRUE(test::wait_until(
      [&] {
        return test::named<QLabel>(*gui, "status_label")->text() ==
               "Ready  \u2022  Scan Network or start Auto Mode";
      }));
}

// The mend: a name fetch never opens a second conversation with a dash another part of the
// program is talking to; that dash is skipped and shown as busy.
TEST_F(SetupNetns, NameFetchLeavesABusyDashAloneAndSaysSo) {
  dash(2, "Luca");
  sim::SimDash* held = dash(3, "Sara");
  open_on_network(Json::object());
  auto lock = AutoStackTestAccess::collector(gui->stack()).device_lock("10.77.0.3");
  std::unique_lock hold(*lock);  // as an auto-mode transfer holds it
  run_survey();
  ASSERT_TRUE(test::wait_until([&] { return find("setup_confirm_btn") != nullptr; }, 20s));
  wait_workers();
  EXPECT_EQ(row_title("10.77.0.2"), "MC6 Luca | ");
  EXPECT_EQ(row_title("10.77.0.3"), "MyChron | busy \u2014 in use by another transfer");
  const auto kinds = held->record().kinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), sim::wire::RequestKind::listing), 0);
  // A busy dash can still be confirmed; its record holds the placeholders.
  hold.unlock();
  click("setup_confirm_btn");
  const Json setup = config("setup_devices");
  ASSERT_EQ(setup.size(), 2u);
  EXPECT_EQ(setup[1]["driver_name"], "Device_10.77.0.3");
  EXPECT_EQ(setup[1]["device_name"], "");
}

// A lap timer has no Device Name: its row leaves the family placeholder for the driver
// named in its session files once the listing arrives, and Confirm types its record.
TEST_F(SetupNetns, ALapTimerRowTakesTheDriverFromItsSessionNames) {
  sim::SimLapTimerConfig c;
  c.ip = Net::host(4);  // on the real HTTP port 80 inside the namespace
  sim::UnigoNameParts parts;
  parts.driver = "Giulia";
  c.files.push_back(sim::make_lap_timer_session(parts, {612345}));
  sim::SimLapTimer unit(c);
  ASSERT_TRUE(unit.start());
  open_on_network(Json::object());
  run_survey();
  ASSERT_TRUE(test::wait_until([&] { return row_title("10.77.0.4") == "Giulia | "; }, 20s))
      << row_title("10.77.0.4").toStdString();
  click("setup_confirm_btn");
  const Json setup = config("setup_devices");
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0]["device_type"], "unigo");
  EXPECT_EQ(setup[0]["driver_name"], "Giulia");
}

TEST_F(SetupNetns, CancelMidSurveyDropsEveryLateResult) {
  dash(2, "Luca");
  scan_timeout = 1.5;  // the empty addresses keep the sweep busy for a while
  open_on_network({{"owned_ips", Json::array({"10.77.0.9"})}});
  run_survey();
  ASSERT_TRUE(test::wait_until(
      [&] { return !texts("step_text_sweep").isEmpty() && !texts("step_text_sweep")[0].isEmpty(); },
      10s));
  ASSERT_EQ(find("setup_confirm_btn"), nullptr) << "the survey must still be running";
  click("setup_cancel_btn");
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_EQ(find<QWidget>("setup_overlay"), nullptr) << "the overlay goes at once";
  EXPECT_FALSE(gui->setup_in_progress());

  // Opened again at once: the first survey's late results must not land in this wizard.
  click("setup_run_btn");
  ASSERT_NE(wizard(), nullptr);
  wait_workers();  // the first survey finishes in the background
  EXPECT_EQ(wizard()->screen(), SetupWizard::Screen::intro);
  EXPECT_TRUE(wizard()->found().empty());
  EXPECT_FALSE(wizard()->report().has_value());
  click("setup_cancel_btn");
  EXPECT_TRUE(config("setup_devices").empty());
  EXPECT_EQ(config("owned_ips"), Json::array({"10.77.0.9"}));
  EXPECT_TRUE(config("router_setup").is_null() || config("router_setup").empty());
  EXPECT_FALSE(log_has("Setup complete"));
  EXPECT_FALSE(log_has("Setup scan error"));
}

TEST_F(SetupNetns, EditorAddDeviceAppendsOnlyDashesTheListLacks) {
  dash(2, "Luca");
  dash(3, "Sara");
  open_on_network({{"setup_devices", Json::array({{{"ip", "10.77.0.2"}, {"driver_name", "Luca"}}})}});
  gui->on_open_quick_editor();
  click("editor_add_btn");
  EXPECT_EQ(find("editor_add_btn")->text(), "Scanning...");
  EXPECT_FALSE(find("editor_add_btn")->isEnabled());
  wait_workers();
  ASSERT_EQ(editor()->working().size(), 2u);
  EXPECT_EQ(editor()->working()[1]["ip"], "10.77.0.3");
  EXPECT_EQ(editor()->working()[1]["driver_name"], "Device_10.77.0.3");
  EXPECT_FALSE(editor()->working()[1].value("mac", "").empty());
  EXPECT_TRUE(config("setup_devices").size() == 1) << "nothing is written before Save";

  click("editor_add_btn");
  wait_workers();
  EXPECT_TRUE(log_has("No new devices found on network."));
  click("editor_save_btn");
  EXPECT_EQ(config("setup_devices").size(), 2u);
  EXPECT_EQ(find("setup_chip")->text(), "  \u25cf Setup: 2 devices  \u270f  ");
}

}  // namespace
}  // namespace zek
