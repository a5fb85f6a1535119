// The hand-over of the collector's events to the window: order kept across kinds, a row's
// progress ticks folded into its newest one, nothing delivered after detach.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/window_events.h"

namespace zek {
namespace {

// Records what reached the window, as one line per call.
class Recorder : public WindowEventSink {
 public:
  std::vector<std::string> seen;

  void on_log_line(const std::string& text) override { seen.push_back("log " + text); }
  void on_status(const std::string& text, const std::string&) override {
    seen.push_back("status " + text);
  }
  void on_status_dot(const std::string&, bool) override {}
  void on_buttons_busy(bool) override {}
  void on_rows_changed(const std::vector<RowUpdate>& updates) override {
    std::string line = "rows";
    for (const auto& u : updates) {
      line += " " + u.filename + ":";
      if (u.status) line += std::string(row_state_word(*u.status));
      if (u.percent) line += std::to_string(static_cast<int>(*u.percent));
    }
    seen.push_back(line);
  }
  void on_table_cleared() override { seen.push_back("cleared"); }
  void on_rebuild_table() override { seen.push_back("rebuild"); }
  void on_chip_status(const std::string&, ChipStatus) override {}
  void on_device_chips(const std::vector<MychronDevice>&) override {}
  void on_device_count(const std::vector<MychronDevice>&) override {}
  void on_device_recovered(const std::string&) override {}
  void on_device_badge(const std::string&, Badge) override {}
  void on_sidebar_changed() override {}
  void on_new_device_notice(const MychronDevice&) override {}
  void on_progress_changed(const ProgressCounters& c) override {
    seen.push_back("progress " + std::to_string(c.downloaded_count));
  }
  void on_stats_changed(const ProgressCounters&) override {}
  void on_stats_text(const std::string&) override {}
};

struct Fixture {
  std::vector<std::function<void()>> queued;  // the window thread's queue
  Recorder sink;
  WindowEvents events{[this](std::function<void()> a) { queued.push_back(std::move(a)); }, sink};

  void run_window() {
    // Actions may queue more; run until the queue is empty, in order.
    for (std::size_t i = 0; i < queued.size(); ++i) queued[i]();
    queued.clear();
  }
};

RowUpdate tick(const std::string& name, double percent) {
  return RowUpdate{.ip = "10.0.0.5", .filename = name, .percent = percent};
}
RowUpdate state(const std::string& name, RowState s) {
  return RowUpdate{.ip = "10.0.0.5", .filename = name, .status = s};
}

TEST(WindowEvents, TicksFoldIntoTheNewestAndStateChangesKeepTheirPlace) {
  Fixture f;
  f.events.row_changed(state("a", RowState::downloading));
  for (double p : {10.0, 20.0, 30.0}) f.events.row_changed(tick("a", p));
  f.events.row_changed(tick("b", 5.0));
  f.events.row_changed(state("a", RowState::converting));
  f.events.row_changed(tick("a", 40.0));  // after a state change: a tick of its own
  f.events.progress_changed(ProgressCounters{.downloaded_count = 1});
  f.events.progress_changed(ProgressCounters{.downloaded_count = 2});
  EXPECT_EQ(f.queued.size(), 1u);  // one hand-over for the whole burst
  f.run_window();
  EXPECT_EQ(f.sink.seen, (std::vector<std::string>{"rows a:downloading a:30 b:5 a:converting a:40",
                                                   "progress 2"}));
}

TEST(WindowEvents, EventsOfOtherKindsAreNeverOvertaken) {
  Fixture f;
  f.events.row_changed(state("a", RowState::found));
  f.events.rebuild_table();
  // Arrives after the rebuild was posted: it must be applied after the rebuild too, or the
  // rebuild would wipe it.
  f.events.row_changed(state("a", RowState::downloading));
  f.events.status("Downloading...", "accent");
  f.events.row_changed(tick("a", 50.0));
  f.run_window();
  EXPECT_EQ(f.sink.seen, (std::vector<std::string>{"rows a:found", "rebuild", "rows a:downloading",
                                                   "status Downloading...", "rows a:50"}));
}

TEST(WindowEvents, NothingReachesTheWindowAfterDetach) {
  Fixture f;
  f.events.row_changed(tick("a", 10.0));
  f.events.status("late", "accent");
  f.events.detach();
  f.events.log_line("after");
  f.run_window();
  EXPECT_TRUE(f.sink.seen.empty());
}

}  // namespace
}  // namespace zek
