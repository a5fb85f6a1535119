// The work behind the wizard, off the window thread: the survey, the name fetches, and the
// threads that run them. Results reach the wizard only through `post`.

#include <atomic>
#include <exception>
#include <thread>

#include "collect/auto_stack.h"
#include "platform/thread_name.h"
#include "ui/mychron_gui.h"
#include "ui/setup_wizard.h"

namespace zek {

// ---- SetupThreads ---------------------------------------------------------------------------

SetupThreads::~SetupThreads() { join_all(); }

void SetupThreads::spawn(std::string name, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  reap_locked();
  workers_.push_back(Worker{std::thread([name = std::move(name), body = std::move(body), done] {
                              platform::set_current_thread_name(name);
                              try {
                                body();
                              } catch (...) {
                                // A worker's failure never reaches the window; its result is
                                // simply missing.
                              }
                              done->store(true);
                            }),
                            done});
}

void SetupThreads::reap_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void SetupThreads::join_all() {
  std::list<Worker> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  for (auto& w : all)
    if (w.thread.joinable()) w.thread.join();
}

int SetupThreads::running() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& w : workers_) n += w.done->load() ? 0 : 1;
  return n;
}

// ---- Workers --------------------------------------------------------------------------------

void SetupWizard::post(MychronGUI* gui, const std::shared_ptr<SetupRun>& run,
                       std::function<void(SetupWizard&)> action) {
  if (run->cancelled.load()) return;
  gui->post_to_window(0, [gui, run, action = std::move(action)] {
    SetupWizard* w = gui->setup_wizard();
    if (run->cancelled.load() || !w || w->run() != run) return;
    action(*w);
  });
}

void SetupWizard::setup_scan_worker(MychronGUI* gui, std::shared_ptr<SetupRun> run) {
  SurveyReport report;
  try {
    report = gui->stack().survey_network(
        [gui, run](const std::string& step, StepState state, const std::string& text) {
          post(gui, run,
               [step, state, text](SetupWizard& w) { w.setup_progress_line(step, state, text); });
        });
  } catch (const std::exception& e) {
    gui->log_message(std::string("Setup scan error: ") + e.what());
    report = SurveyReport{};
    report.error = e.what();
  } catch (...) {
    gui->log_message("Setup scan error: unknown error");
    report = SurveyReport{};
    report.error = "unknown error";
  }
  if (run->cancelled.load()) return;
  const std::vector<MychronDevice> devices = report.devices;
  post(gui, run,
       [report = std::move(report)](SetupWizard& w) mutable { w.survey_done(std::move(report)); });
  if (!devices.empty() && !run->cancelled.load()) fetch_names(gui, run, devices);
}

// The names are read under each dash's lock (AutoStack::fetch_setup_names); a busy dash's
// row says so and keeps the family name.
void SetupWizard::fetch_names(MychronGUI* gui, const std::shared_ptr<SetupRun>& run,
                              const std::vector<MychronDevice>& devices) {
  gui->stack().fetch_setup_names(
      devices, [&run] { return run->cancelled.load(); },
      [gui, &run](const std::string& ip) {
        post(gui, run, [ip](SetupWizard& w) { w.name_busy(ip); });
      },
      [gui, &run](const MychronDevice& device) {
        post(gui, run, [device](SetupWizard& w) { w.name_fetched(device); });
      });
}

}  // namespace zek
