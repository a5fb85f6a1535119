// When nobody watches the window: one desktop notification per auto cycle, sent to the
// freedesktop notification service (here a stand-in on a private session bus this program
// starts), the `notifications` setting, and the tray menu's Show, Auto Mode and Quit.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QObject>
#include <QPushButton>
#include <QVariantMap>

#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"

#include <csignal>
#include <unistd.h>

namespace zek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The freedesktop notification service as far as the window uses it: Notify, recorded.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // The three arguments of a Notify call that the tests compare.
  struct Note {
    QString app, summary, body;
  };
  // Qt delivers D-Bus calls in the thread this object lives in, so the list grows only while that
  // thread handles events, and the tests read it without a lock.
  std::vector<Note> notes;

 public slots:
  // Qt derives the D-Bus signature from these parameter types, so they must match what the caller
  // sends even where a value is ignored. The slot is found through moc's data, hence the .moc
  // include at the end of the file. The id returned is the new count: 1 for the first note, never
  // 0.
  uint Notify(const QString& app, uint, const QString&, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap&, int) {
    notes.push_back({app, summary, body});
    return static_cast<uint>(notes.size());
  }
};

// One private bus for the whole program, started before the window library first asks for
// the session bus.
struct PrivateBus {
  // Stays empty unless the daemon really started; the fixture takes that as the sign to skip.
  std::string address;
  pid_t pid = 0;
};
// One object for the whole process, created on first use, so main, the starter and the fixture
// share the same address and pid.
PrivateBus& bus() {
  static PrivateBus b;
  return b;
}

// Puts the fake service on the private bus before each test. The test then adds its simulated
// dashes and calls open(), which writes them into the config the window starts from.
class Notify : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp bypasses the test body, but TearDown still runs, with `service_bus` null.
    if (bus().address.empty()) GTEST_SKIP() << "no dbus-daemon to start a private bus";
    // A named connection separate from the window's own, so a notification really travels through
    // the daemon.
    service_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus().address), "fake_service"));
    ASSERT_TRUE(service_bus->isConnected());
    // The object is there before the name is claimed, so a caller that sees the service can
    // already reach it.
    ASSERT_TRUE(service_bus->registerObject(Notifier::PATH, &service,
                                            QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service_bus->registerService(Notifier::SERVICE));
  }
  void TearDown() override {
    // The window goes first, while the service it may still call is registered.
    gui.reset();
    if (service_bus) {
      service_bus->unregisterService(Notifier::SERVICE);
      service_bus->unregisterObject(Notifier::PATH);
      // Qt keeps a connection under its name until this call. Without it the next test would be
      // handed the old connection.
      QDBusConnection::disconnectFromBus("fake_service");
    }
  }
  // To be called before open(), which lists the dashes known by then. A dash that cannot be added
  // throws, since there is no reference to return, and googletest reports that as a failure.
  sim::SimDash& add_dash(const std::string& driver, int sessions, sim::DashFaults faults = {}) {
    sim::DashConfig c;
    c.settings = {{"device", "Kart " + driver}, {"pilota", driver}};
    c.sessions = sim::make_sessions(sessions, 20000, dashes.size() + 1);
    c.dead_window = 300ms;
    c.faults = faults;
    std::string error;
    sim::SimDash* d = simulator.add_dash(std::move(c), &error);
    if (!d) throw std::runtime_error(error);
    dashes.push_back(d);
    return *d;
  }
  // Unlike a saved setting, this config is written anew on each call, so `extra` counts on a
  // second open() too.
  void open(json extra = json::object()) {
    json setup = json::array();
    for (auto* d : dashes)
      setup.push_back({{"ip", d->address()}, {"driver_name", ""}, {"device_type", "mychron"}});
    json config = {{"setup_devices", setup},
                   {"output_dir", (home.path() / "sessions").string()},
                   {"enable_udp_discovery", false},
                   {"enable_mdns_discovery", false},
                   {"enable_presence_heartbeat", false},
                   {"hide_empty_sessions", false},
                   {"auto_interval", 1}};
    for (auto& [k, v] : extra.items()) config[k] = v;
    fs::create_directories(home.state_dir());
    std::ofstream(home.state_dir() / "config.json") << config.dump(2);
    GuiOptions options = test::quiet_window();
    // Runs the engine's waits at a tenth of their length. The listing windows get fixed values
    // after that, and the two ping timeouts go back to their unscaled defaults.
    Timings t = Timings{}.scaled(0.1);
    t.listing_handshake_timeout_s = 0.5;
    t.listing_reply_window_s = 0.5;
    t.listing_table_window_s = 0.4;
    t.manual_ping_timeout_s = Timings{}.manual_ping_timeout_s;
    t.single_ping_timeout_s = Timings{}.single_ping_timeout_s;
    options.timings = t;
    // Agrees to every question, so no dialog holds up a test.
    options.confirm = [](const std::string&, const std::string&) { return true; };
    MychronDownloaderOptions engine;
    engine.output_dir = home.path() / "sessions";
    gui = std::make_unique<MychronGUI>(engine, std::move(options));
  }
  // Counts finished files only; a .part file is a download still under way. The folder may not
  // exist yet, and iterating over a missing one would throw, so that case returns 0.
  std::size_t files() const {
    std::size_t n = 0;
    std::error_code ec;
    if (!fs::exists(home.path() / "sessions", ec)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(home.path() / "sessions"))
      if (e.is_regular_file() && e.path().extension() != ".part") ++n;
    return n;
  }
  // Searched by object name because the text of the auto entry changes with its state.
  QAction* tray_action(const char* name) const {
    return gui->tray()->menu()->findChild<QAction*>(name);
  }

  test::TempHome home;
  sim::Simulator simulator;
  // Plain pointers that are not owned here; erasing one only keeps that dash out of the next
  // open().
  std::vector<sim::SimDash*> dashes;
  FakeNotifications service;
  std::unique_ptr<QDBusConnection> service_bus;
  std::unique_ptr<MychronGUI> gui;
};

TEST_F(Notify, AnAutoCycleThatFilesSessionsSendsOneNotificationNotOnePerFile) {
  add_dash("Ann", 3);
  open();
  gui->root()->show();
  test::named<QPushButton>(*gui, "auto_btn")->click();
  ASSERT_TRUE(test::wait_until([&] { return files() == 3 && !service.notes.empty(); }, 60s))
      << files() << " files, " << service.notes.size() << " notes";
  // No further cycle may start now; the pause after it gives a surplus notification time to arrive
  // before the count is checked.
  gui->stack().stop_auto();
  test::wait_until([&] { return false; }, 300ms);
  ASSERT_EQ(service.notes.size(), 1u);
  EXPECT_EQ(service.notes[0].app, "ZEK");
  EXPECT_EQ(service.notes[0].summary, "ZEK \u2014 sessions filed");
  EXPECT_EQ(service.notes[0].body, "3 sessions filed.");
  EXPECT_EQ(gui->notifier().last_way(), Notifier::Way::service);
}

TEST_F(Notify, ADashThatFailsIsNamedAndTheSettingTurnsNotificationsOff) {
  sim::DashFaults drop;
  // Ann's connection breaks off after 1000 bytes, while Bob's dash works normally.
  drop.drop_after_bytes = 1000;
  add_dash("Ann", 1, drop);
  add_dash("Bob", 2);
  open();
  test::named<QPushButton>(*gui, "auto_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] {
        for (const auto& n : service.notes)
          if (n.body.contains("Download failed on") || n.body.contains("Restart the dash"))
            return true;
        return false;
      },
      90s))
      << service.notes.size() << " notes";
  const auto& n = service.notes.back();
  // The note may name the dash by address or by driver; either tells the user which one to look
  // at.
  EXPECT_EQ(n.summary, "ZEK \u2014 a dash needs you");
  EXPECT_TRUE(n.body.contains(QString::fromStdString(dashes[0]->address())) ||
              n.body.contains("Ann"))
      << n.body.toStdString();
  gui->stack().stop_auto();
  gui.reset();

  // Off: the cycle files its sessions and says nothing on the desktop.
  service.notes.clear();
  // Both must go: files left from the first half could satisfy the count of 2 at once, and the
  // history could keep the sessions from being fetched again.
  fs::remove_all(home.path() / "sessions");
  fs::remove(home.state_dir() / "download_history.json");
  // Takes Ann out of the next config, which leaves Bob's two sessions.
  dashes.erase(dashes.begin());
  open({{"notifications", false}});
  test::named<QPushButton>(*gui, "auto_btn")->click();
  ASSERT_TRUE(test::wait_until([&] { return files() == 2; }, 60s));
  // Twice the settling time, so a notification that was wrongly sent would have arrived by now.
  test::wait_until([&] { return false; }, std::chrono::milliseconds(MychronGUI::NOTICE_SETTLE_MS * 2));
  EXPECT_TRUE(service.notes.empty());
}

TEST_F(Notify, TheTrayMenuShowsTheWindowTogglesAutoModeAndQuits) {
  open();
  QMenu* menu = gui->tray()->menu();
  ASSERT_NE(menu, nullptr);
  std::vector<QString> texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts.push_back(a->text());
  EXPECT_EQ(texts, (std::vector<QString>{"Show", "Auto Mode on", "Quit"}));
  // Hidden first, so that Show has something to change.
  gui->root()->hide();
  tray_action("tray_show")->trigger();
  EXPECT_TRUE(gui->root()->isVisible());
  // The text names what the next click will do, so it reads "Auto Mode off" while auto mode is
  // running.
  tray_action("tray_auto")->trigger();
  EXPECT_TRUE(gui->stack().auto_mode());
  EXPECT_EQ(tray_action("tray_auto")->text(), "Auto Mode off");
  EXPECT_TRUE(tray_action("tray_auto")->isChecked());
  tray_action("tray_auto")->trigger();
  EXPECT_FALSE(gui->stack().auto_mode());
  EXPECT_EQ(tray_action("tray_auto")->text(), "Auto Mode on");
  // Becomes null when Quit deletes the window, which is how the test sees it go.
  QPointer<QWidget> root = gui->root();
  tray_action("tray_quit")->trigger();
  test::wait_until([&] { return root.isNull(); });
  EXPECT_TRUE(root.isNull());
  // release() gives up the pointer without deleting, so TearDown's reset finds nothing to destroy
  // a second time.
  gui.release();  // the window went with its controller's close (as the program's main sees)
}

// A session bus of this program's own, before any test (and the window library) asks for it.
void start_private_bus() {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char dir_template[] = "/tmp/zek-bus-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return;
  const std::string address = std::string("unix:path=") + dir + "/bus";
  // With --fork the command returns once the daemon runs in the background, and --print-pid puts
  // its pid on the output read below. If the program is missing, no line comes and the tests are
  // skipped.
  const std::string command = "dbus-daemon --session --fork --print-pid --address=" + address +
                              " 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return;
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, out) != nullptr;
  pclose(out);
  if (!got) return;
  bus().pid = static_cast<pid_t>(std::atol(line));
  // Set only after a pid was read; each early return above leaves it empty.
  bus().address = address;
  // The 1 replaces an address already set, so the window's notifications go to the private bus and
  // not to the user's desktop.
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

}  // namespace
}  // namespace zek

int main(int argc, char** argv) {
  // Before any test, because the session bus address is taken from the environment when the bus is
  // first used.
  zek::start_private_bus();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  // The forked daemon would outlive this program. The test for a positive pid matters: kill() with
  // 0 signals the caller's own process group.
  if (zek::bus().pid > 0) kill(zek::bus().pid, SIGTERM);
  return rc;
}

#include "notify_test.moc"
