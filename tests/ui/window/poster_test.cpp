/*
 * Checks a queue that runs posted callables on the window's thread once their delay has passed.
 * Each test posts lambdas that record into a local variable, then turns the event loop with
 * test::wait_until until the record is complete, and compares what ran and in what order. The
 * posts come from the window thread, from a plain std::thread, and from inside a running action.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "tests/ui/window/qt_env.h"
#include "ui/window_poster.h"

namespace zek {
namespace {

TEST(PostToWindow, ActionsFromAThreadWithoutEventLoopRunOnTheWindowThreadInOrder) {
  WindowPoster poster;
  std::vector<int> ran;
  std::atomic<bool> off_thread{false};
  QThread* window_thread = QThread::currentThread();
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i)
      poster.post(0, [&, i] {
        if (QThread::currentThread() != window_thread) off_thread = true;
        ran.push_back(i);
      });
  });
  // The window thread is blocked here, so all 200 posts are queued before it handles events again.
  // Only actions on that thread touch `ran`, which therefore needs no lock.
  worker.join();
  ASSERT_TRUE(test::wait_until([&] { return ran.size() == 200; }));
  EXPECT_FALSE(off_thread);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(PostToWindow, DueTimeDecidesAndEqualDelaysKeepPostingOrder) {
  WindowPoster poster;
  std::vector<std::string> ran;
  poster.post(40, [&] { ran.push_back("late-a"); });
  poster.post(40, [&] { ran.push_back("late-b"); });
  poster.post(0, [&] { ran.push_back("now"); });
  poster.post(40, [&] { ran.push_back("late-c"); });
  // Posted last but due second: delays 40, 40, 0, 40, 10 run as 0, 10, then the three 40s as
  // posted.
  poster.post(10, [&] { ran.push_back("soon"); });
  ASSERT_TRUE(test::wait_until([&] { return ran.size() == 5; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "soon", "late-a", "late-b", "late-c"}));
}

TEST(PostToWindow, CancelledActionsNeverRun) {
  WindowPoster poster;
  int ran = 0;
  auto keep = poster.post(20, [&] { ran += 1; });
  // Due before `keep`, so its time has passed once `ran` changes. The weight of 100 would show in
  // the sum.
  auto drop = poster.post(10, [&] { ran += 100; });
  EXPECT_TRUE(poster.cancel(drop));
  EXPECT_FALSE(poster.cancel(drop));
  ASSERT_TRUE(test::wait_until([&] { return ran != 0; }));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(poster.cancel(keep));  // already ran
  EXPECT_EQ(poster.pending(), 0u);
}

TEST(PostToWindow, AnActionMayPostAndAThrowingOneDoesNotStopTheRest) {
  WindowPoster poster;
  std::vector<int> ran;
  poster.post(0, [&] {
    ran.push_back(1);
    // Posted while 1 runs, so it queues behind the throwing action and 2.
    poster.post(0, [&] { ran.push_back(3); });
  });
  poster.post(0, [] { throw std::runtime_error("boom"); });
  poster.post(0, [&] { ran.push_back(2); });
  ASSERT_TRUE(test::wait_until([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// An action that opens a dialog waits in an event loop of its own until the dialog closes;
// the actions queued behind it and those posted meanwhile, due now or a little later, still
// run in that time (every window update goes through here).
TEST(PostToWindow, ActionsRunWhileAnEarlierOneWaitsInAnEventLoopOfItsOwn) {
  WindowPoster poster;
  std::vector<std::string> ran;
  poster.post(0, [&] {
    std::thread worker([&] {
      poster.post(0, [&] { ran.push_back("posted now"); });
      poster.post(30, [&] { ran.push_back("posted later"); });
    });
    worker.join();
    QEventLoop dialog;  // what a modal dialog's exec() runs
    QTimer watch;
    // Ends the nested loop if the actions never come, before the outer wait of 10 seconds gives
    // up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (ran.size() == 3 || std::chrono::steady_clock::now() > deadline) dialog.quit();
    });
    watch.start(5);
    dialog.exec();
    ran.push_back("dialog closed");
  });
  poster.post(0, [&] { ran.push_back("queued behind"); });
  ASSERT_TRUE(test::wait_until([&] { return ran.size() == 4; }, std::chrono::seconds(10)));
  EXPECT_EQ(ran, (std::vector<std::string>{"queued behind", "posted now", "posted later",
                                           "dialog closed"}));
}

}  // namespace
}  // namespace zek
