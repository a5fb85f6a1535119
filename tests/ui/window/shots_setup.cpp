// Screenshots of router recognition setup. The survey screens show a real survey: inside a
// private network namespace (root on Linux) three simulated dashes sit on a /29; without it
// only the screens that need no dash are taken, and the reason is printed.

#include "tests/ui/window/shots_setup.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "app/resources.h"
#include "engine/discovery/discovery_socket.h"
#include "engine/discovery/interfaces.h"
#include "engine/mychron_downloader.h"
#include "sim/simulator.h"
#include "tests/support/private_network.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/shots_common.h"
#include "ui/mychron_gui.h"
#include "ui/quick_device_editor.h"
#include "ui/setup_wizard.h"

namespace zek {

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Net = test::PrivateNetwork;

// Several widgets may carry the same object name, so this passes over hidden ones and returns the
// first that is on screen, or null when there is none.
QPushButton* visible(QWidget* root, const char* name) {
  for (auto* b : root->findChildren<QPushButton*>(name))
    if (b->isVisible()) return b;
  return nullptr;
}

// As for the buttons above, but yields an empty string when no such label is showing. A wait that
// polls it with contains() therefore just keeps waiting.
QString label_text(QWidget* root, const char* name) {
  for (auto* l : root->findChildren<QLabel*>(name))
    if (l->isVisible()) return l->text();
  return {};
}

}  // namespace

// Leads one window through the wizard in the order a user meets it. With the private network, the
// first search finds the dashes and a second one, after the simulator stops, finds nothing.
// Without it, the first search already ends on the nothing-found page, and the quick editor is
// shown from devices written into the config.
bool shoot_setup_screens(const std::filesystem::path& out) {
  const test::PrivateNetwork& net = test::enter_private_network();
  test::TempHome home;
  bool ok = true;

  // Declared ahead of the window, so the simulated dashes outlive it.
  sim::Simulator simulator;
  if (net.ready) {
    const char* names[] = {"Luca", "Sara", "Marco"};
    for (int i = 0; i < 3; ++i) {
      sim::DashConfig c;
      c.address = Net::host(Net::FIRST_DASH_HOST + i);
      c.settings = {{"device", std::string("MC6-") + names[i]}, {"pilota", names[i]}};
      c.sessions = sim::make_sessions(2, 20000, 1 + i);
      std::string error;
      // A dash that cannot be added is reported on stderr but does not clear `ok`, which tracks
      // the pictures alone.
      if (!simulator.add_dash(c, &error)) std::fprintf(stderr, "simulated dash: %s\n", error.c_str());
    }
  } else {
    std::printf("setup screenshots without dashes: %s\n", net.why_not.c_str());
  }

  // The settings must be on disk before the window is constructed further down. The temporary
  // stream closes at the end of its statement, which flushes the file.
  std::filesystem::create_directories(home.state_dir());
  std::ofstream(home.state_dir() / "config.json")
      << Json{{"enable_mdns_discovery", false},
              {"enable_presence_heartbeat", false},
              {"scan_timeout", 1.0}}
             .dump(2);
  GuiOptions options = test::quiet_window();
  options.white_logo = white_logo_path();
  options.black_logo = black_logo_path();
  const bool ready = net.ready;
  // `ready` is captured by value, so the hook stays valid whenever it is called. With the network
  // up, discovery sockets are made for this side's own address; otherwise each network query is
  // replaced by one that returns nothing.
  options.engine_setup = [ready](MychronDownloader& e) {
    if (ready) {
      e.set_udp_socket_factory([] { return make_discovery_socket(Net::OWN); });
      return;
    }
    // No private network: the survey sees no adapter at all rather than the host's network.
    auto q = std::make_shared<NetworkQueries>();
    q->ipv4_interfaces = [] { return std::vector<RawInterface>{}; };
    q->default_gateways = [] { return std::map<std::string, std::string>{}; };
    q->host_addresses = [] { return std::vector<std::string>{}; };
    q->route_source = [](const std::string&) { return std::optional<std::string>(); };
    e.set_network_queries(q);
  };
  MychronDownloaderOptions engine;
  engine.output_dir = home.path() / "downloads";
  MychronGUI gui(engine, options);
  QWidget* root = gui.root();
  root->show();
  settle_for(300);
  ok &= save_shot(root, out / "setup_banner.png");

  // The wizard opens by itself on a first start.
  test::wait_until([&] { return gui.setup_wizard() != nullptr; }, 3s);
  // Waiting for this wording keeps the intro picture from being taken before the label has its
  // text.
  test::wait_until([&] { return label_text(root, "setup_rs3_label").contains("Race Studio 3 is"); }, 5s);
  settle_for(200);
  ok &= save_shot(root, out / "setup_intro.png");

  if (auto* find = visible(root, "setup_find_btn")) find->click();
  if (net.ready) {
    // Mid-sweep: the empty addresses keep the sweep open for a second.
    test::wait_until([&] { return label_text(root, "step_text_sweep").contains("addresses"); }, 10s);
    settle_for(150);
    ok &= save_shot(root, out / "setup_survey.png");
    test::wait_until([&] { return visible(root, "setup_confirm_btn") != nullptr; }, 20s);
    // The confirm button alone is not enough: the survey's threads must also have finished before
    // a row is changed and photographed.
    test::wait_until([&] { return gui.setup_threads().running() == 0; }, 20s);
    // One dash belongs to another laptop: untick it.
    for (auto* row : root->findChildren<QWidget*>("setup_row"))
      if (row->isVisible() && row->property("ip").toString().endsWith(".4"))
        row->findChild<QCheckBox*>("setup_row_tick")->setChecked(false);
    settle_for(300);
    ok &= save_shot(root, out / "setup_found.png");
    if (auto* confirm = visible(root, "setup_confirm_btn")) confirm->click();
    settle_for(400);
    ok &= save_shot(root, out / "setup_chip.png");
  }

  if (net.ready) {
    QuickDeviceEditor* editor = gui.on_open_quick_editor();
    settle_for(300);
    if (editor) {
      ok &= save_shot(editor, out / "quick_editor.png");
      editor->close();
    }
    // Nothing answers any more: the explanation page.
    simulator.stop();
    // The confirm click above ended the first pass, so the wizard is opened afresh, and its find
    // button has to be looked up again.
    gui.on_run_setup();
    if (auto* find = visible(root, "setup_find_btn")) find->click();
  }
  // Both routes meet here: the second search when dashes were simulated, the first when they were
  // not. The wizard is fetched on each poll because it may be null.
  test::wait_until([&] {
    return gui.setup_wizard() &&
           gui.setup_wizard()->screen() == SetupWizard::Screen::nothing_found;
  }, 20s);
  settle_for(300);
  ok &= save_shot(root, out / "setup_nothing_found.png");

  // No survey has stored a device on this route, so two are written by hand before the editor
  // opens. In the nested braces, a list made only of pairs that start with a string becomes a JSON
  // object, so the array holds two objects, each with "ip" and "driver_name".
  if (!net.ready) {
    gui.teardown_setup_overlay();
    gui.set_config_value("setup_devices", Json::array({{{"ip", "10.0.0.2"}, {"driver_name", "Luca"}},
                                                       {{"ip", "10.0.0.3"}, {"driver_name", "Sara"}}}));
    QuickDeviceEditor* editor = gui.on_open_quick_editor();
    settle_for(300);
    if (editor) {
      ok &= save_shot(editor, out / "quick_editor.png");
      editor->close();
    }
  }
  // Closed explicitly while the window, the simulator and the temporary home all still exist.
  gui.stack().close();
  return ok;
}

}  // namespace zek
