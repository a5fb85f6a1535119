#pragma once

// The window against simulated dashes over loopback: the dashes, the window over a Setup list
// of them, and what a test reads of it (the session rows, their state cells, the log).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QPushButton>

#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"

namespace zek::test {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

inline Timings quick_timings() {
  Timings t = Timings{}.scaled(0.1);
  t.listing_handshake_timeout_s = 0.5;
  t.listing_reply_window_s = 0.5;
  t.listing_table_window_s = 0.4;
  // A loaded machine still answers a ping within the product's own limits.
  t.manual_ping_timeout_s = Timings{}.manual_ping_timeout_s;
  t.single_ping_timeout_s = Timings{}.single_ping_timeout_s;
  return t;
}

class WindowSim : public ::testing::Test {
 protected:
  sim::SimDash& add_dash(const std::string& driver, int sessions, std::uint64_t size,
                         sim::DashFaults faults = {}) {
    sim::DashConfig c;
    c.settings = {{"device", "Kart " + driver}, {"pilota", driver}};
    c.sessions = sim::make_sessions(sessions, size, dashes.size() + 1);
    c.dead_window = 300ms;
    c.faults = faults;
    std::string error;
    sim::SimDash* d = simulator.add_dash(std::move(c), &error);
    if (!d) throw std::runtime_error(error);
    dashes.push_back(d);
    return *d;
  }

  // The window over a Setup list of the simulated dashes; the host's own network is left
  // alone (no UDP discovery, no mDNS).
  void open(GuiOptions options = {}) {
    json setup = json::array();
    for (auto* d : dashes)
      setup.push_back({{"ip", d->address()}, {"driver_name", ""}, {"device_type", "mychron"}});
    json config = {{"setup_devices", setup},
                   {"output_dir", (home.path() / "sessions").string()},
                   {"enable_udp_discovery", false},
                   {"enable_mdns_discovery", false},
                   {"enable_presence_heartbeat", heartbeat},
                   {"hide_empty_sessions", false}};
    for (auto& [k, v] : extra_config.items()) config[k] = v;
    if (fs::exists(home.state_dir() / "config.json")) {
      std::ifstream in(home.state_dir() / "config.json");
      json stored = json::parse(in);
      for (auto& [k, v] : config.items()) stored[k] = v;
      config = stored;
    }
    fs::create_directories(home.state_dir());
    std::ofstream(home.state_dir() / "config.json") << config.dump(2);
    options.timings = quick_timings();
    options.confirm = [this](const std::string&, const std::string& question) {
      asked.push_back(question);
      return answer_with ? answer_with(question) : confirm_answer;
    };
    MychronDownloaderOptions engine;
    engine.output_dir = home.path() / "sessions";
    gui = std::make_unique<MychronGUI>(engine, std::move(options));
  }

  QPushButton* button(const char* name) const { return gui->root()->findChild<QPushButton*>(name); }
  SessionTableModel& model() const {
    return *test::named<SessionTableView>(*gui, "session_table_view")->table_model();
  }

  // Every session row, wherever it sits in the tree.
  std::vector<QModelIndex> session_rows() const {
    std::vector<QModelIndex> out;
    auto visit = [&](const QModelIndex& parent, auto&& self) -> void {
      for (int r = 0; r < model().rowCount(parent); ++r) {
        QModelIndex i = model().index(r, 0, parent);
        if (!i.data(SessionTableModel::IsDeviceRole).toBool()) out.push_back(i);
        self(i, self);
      }
    };
    visit(QModelIndex(), visit);
    return out;
  }
  static bool has_tag(const QModelIndex& i, const char* tag) {
    return i.data(SessionTableModel::TagsRole).toStringList().contains(tag);
  }
  std::string status_cell(const QModelIndex& i) const {
    return model()
        .index(i.row(), SessionTableModel::model_column(COL_STATUS), i.parent())
        .data()
        .toString()
        .toStdString();
  }
  bool idle() const { return !gui->is_running(); }
  std::string dump() const {
    std::string out;
    for (const auto& line : gui->log_entries()->snapshot()) out += line + "\n";
    for (const auto& r : session_rows()) {
      out += r.data(SessionTableModel::RowKeyRole).toString().toStdString() + " | " +
             status_cell(r) + "\n";
    }
    auto summary = gui->stack().last_download_summary();
    out += "requested " + std::to_string(summary.requested) + " saved " +
           std::to_string(summary.saved) + " already " + std::to_string(summary.already) +
           " failed " + std::to_string(summary.failed.size()) + "\n";
    out += "model " + std::to_string(gui->stack().model().size()) + "\n";
    return out;
  }

  // The scan's last rows reach the table a moment after the scan ends: wait for all of them.
  void scan(std::size_t sessions) {
    button("scan_btn")->click();
    ASSERT_TRUE(test::wait_until([&] { return idle() && session_rows().size() == sessions; }, 20s))
        << dump();
  }

  std::vector<fs::path> files_in(const fs::path& root) const {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) out.push_back(e.path());
    return out;
  }

  test::TempHome home;
  sim::Simulator simulator;
  std::vector<sim::SimDash*> dashes;
  std::vector<std::string> asked;  // every question the window asked
  bool confirm_answer = true;      // and how they are answered
  std::function<bool(const std::string&)> answer_with;  // or who answers them, when set
  bool heartbeat = false;
  json extra_config = json::object();
  std::unique_ptr<MychronGUI> gui;
};

}  // namespace zek::test
