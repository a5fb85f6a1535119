// Feedback, the update notice, welcome and help against a stand-in for the maker's service
// on loopback, through the program's own HTTP client: the exact report that is sent, the
// refusals before sending, the service's errors and a dead service, and which answers of
// /version show the banner and the dialog.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QRadioButton>

#include "app/http_client.h"
#include "collect/feedback.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/maker_service_stub.h"
#include "tests/ui/window/qt_env.h"
#include "ui/feedback_dialog.h"
#include "ui/mychron_gui.h"
#include "ui/theme.h"
#include "ui/update_banner.h"
#include "ui/welcome_dialog.h"
#include "zek_version.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class MakerService : public ::testing::Test {
 protected:
  void TearDown() override {
    // The window's callbacks hold `this` and write into `notices` and `urls`, so it goes while the
    // whole fixture still exists.
    gui.reset();
    apply_theme(Theme::dark);  // the palette is process-wide
  }
  // Calling this twice in one test acts as a restart of the program: the first window is
  // destroyed, then a new one is built on the same state directory.
  void open(bool offer_welcome = false, json extra = json::object()) {
    gui.reset();
    // An ofstream does not create directories, so the config below could not be written without
    // this.
    fs::create_directories(home.state_dir());
    json config = {{"output_dir", (home.path() / "downloads").string()},
                   {"server_url", service.url()},
                   {"web_url", "https://maker.test"},
                   {"enable_udp_discovery", false}};
    // Same-named keys replace the defaults above, new ones are added.
    for (auto& [k, v] : extra.items()) config[k] = v;
    // Written only when there is none, so a second open() reads what the first window saved. For
    // the same reason `extra` has no effect on a second call.
    if (!fs::exists(config_path())) std::ofstream(config_path()) << config.dump(2);
    GuiOptions g = test::quiet_window();
    g.offer_welcome = offer_welcome;
    // The limits the window chooses are passed on unchanged to the real client, so they stay in
    // force here.
    g.http_get = [](const std::string& url, double t, std::size_t cap) { return http_get(url, t, cap); };
    g.http_post = [](const std::string& url, const std::string& body, double t, std::size_t cap) {
      return http_post_json(url, body, t, cap);
    };
    g.notify = [this](const std::string& title, const std::string& text) {
      notices.push_back(title + "|" + text);
    };
    g.open_url = [this](const std::string& url) { urls.push_back(url); };
    // Reads `attach_next` at the moment of the click, so a test can name a different file before
    // each click.
    g.choose_attachment = [this](const std::string&, const fs::path&) { return attach_next; };
    g.crash_log = home.path() / "crash.log";
    // In the demo both delays are 0, which gives a start-up check its chance to show itself. The
    // other tests start their checks through refresh_update_banner().
    g.update_first_check_ms = g.update_recurring_first_ms = demo ? 0 : -1;
    g.demo = demo;
    gui = std::make_unique<MychronGUI>(MychronDownloaderOptions{}, std::move(g));
  }
  fs::path config_path() const { return home.state_dir() / "config.json"; }
  // Reads the file and not the window's memory, so a value found here was really saved. A missing
  // or broken file makes json::parse throw, which fails the test.
  json stored_config() const {
    std::ifstream in(config_path());
    return json::parse(in);
  }

  // Finds a child by its object name. A null `w` is accepted and counts as not found. ADD_FAILURE
  // is used because the ASSERT macros return without a value and cannot stand in a function that
  // returns a pointer; it also puts the missing name in the output.
  template <class T>
  T* in(QWidget* w, const char* name) const {
    T* c = w ? w->findChild<T*>(name) : nullptr;
    if (!c) ADD_FAILURE() << "no widget " << name;
    return c;
  }
  // Dialogs are windows of their own, so the whole application is searched. Hidden ones are passed
  // over: a dialog that was closed but not yet deleted does not count, and null means none is on
  // screen.
  static QWidget* top_level(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
  }

  // --- feedback ---------------------------------------------------------------------------
  FeedbackDialog* report(const std::string& message, const std::string& email = {}) {
    // Opens the dialog and fills in its two fields, but sends nothing. The test can still tick,
    // attach or change things before it calls send() or clicks the button itself.
    auto* d = gui->open_feedback_dialog();
    in<QPlainTextEdit>(d, "feedback_message")->setPlainText(QString::fromStdString(message));
    in<QLineEdit>(d, "feedback_email")->setText(QString::fromStdString(email));
    return d;
  }
  std::string error_line(QWidget* d) const { return in<QLabel>(d, "feedback_error")->text().toStdString(); }
  QPushButton* send_button(QWidget* d) const { return in<QPushButton>(d, "feedback_send_btn"); }
  // Presses Send and waits until the answer is in (the button is usable again or the
  // dialog is gone).
  void send(QPointer<FeedbackDialog> d) {
    // The QPointer becomes null when the dialog is deleted, which may happen during the wait after
    // a successful report. That is why the condition tests it before it touches the button; a
    // plain pointer would dangle there.
    send_button(d)->click();
    ASSERT_TRUE(test::wait_until([&] { return d.isNull() || send_button(d)->isEnabled(); }, 20s));
  }

  // --- update check -----------------------------------------------------------------------
  void check(bool prompt) {
    // Read before the call, so a quick request cannot slip in uncounted. The stub raises its count
    // before the reply leaves, so a higher count proves only that the request arrived.
    const int before = service.version_requests();
    gui->refresh_update_banner(prompt);
    ASSERT_TRUE(test::wait_until([&] { return service.version_requests() > before; }, 10s));
    // A condition that is never true makes wait_until use its full 300 ms; its false result is
    // expected and ignored.
    test::wait_until([] { return false; }, 300ms);  // the answer reaches the window
  }
  // Looked up on each call, because a theme switch replaces the banner and a kept pointer would go
  // stale.
  UpdateBanner* banner() const { return test::named<UpdateBanner>(*gui, "update_banner"); }

  // Members are destroyed in reverse order, so `service` and `home` outlast `gui` even without the
  // reset in TearDown.
  test::TempHome home;
  test::MakerServiceStub service;
  std::unique_ptr<MychronGUI> gui;
  std::vector<std::string> notices, urls;
  std::optional<fs::path> attach_next;
  bool demo = false;
};

// Collects six bits per character and emits a byte whenever eight are there. "TQ==" gives 19, then
// 19 * 64 + 16 = 1232 with 12 bits; shifted right by 4 that is 77, 'M'. The '=' ends the loop and
// the 4 bits left over are padding. The text must be unbroken base64, without line breaks.
std::string decode_b64(const std::string& text) {
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    // Old bits are never cleared from `v`. They do no harm: at most 12 bits are pending, the mask
    // below keeps eight, and an unsigned shift simply drops what leaves the top.
    v = (v << 6) | static_cast<unsigned>(a.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xff);
    }
  }
  return out;
}

TEST_F(MakerService, ReportIsSentExactlyAsShown) {
  open();
  // Removes what the window logged while starting, so that console.txt can be compared in full.
  gui->log_entries()->clear();
  gui->log_entries()->append("[10:00:00]  Scan finished");
  gui->log_entries()->append("[10:00:01]  caf\xc3\xa9 \xff");  // invalid UTF-8 is replaced
  // The upper-case extension must pass like .png, and the name must arrive unchanged.
  const fs::path shot = home.path() / "screen.PNG";
  // Ten bytes: the PNG signature of eight, a zero and a one. The length is given because a string
  // made from the bare literal would end at the zero. Binary mode keeps the line-end bytes as they
  // are.
  std::ofstream(shot, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\x01", 10);
  // Written before the dialog opens, at the path open() gave as `crash_log`, so that it can be
  // offered as an attachment.
  std::ofstream(home.path() / "crash.log") << "boom";
  attach_next = shot;

  // The blanks around both texts must be gone in the body the service receives.
  QPointer<FeedbackDialog> d = report("  The table froze  ", " me@example.com ");
  in<QRadioButton>(d, "kind_suggestion")->setChecked(true);
  // The engine's own connection log of this run is offered ticked; the crash log too.
  ASSERT_TRUE(in<QCheckBox>(d, "attach_candidate_0")->text().startsWith("Connection log \u2014 zek_conn_"));
  EXPECT_TRUE(in<QCheckBox>(d, "attach_candidate_0")->isChecked());
  EXPECT_EQ(in<QCheckBox>(d, "attach_candidate_1")->text(), "crash.log \u2014 crash.log");
  in<QCheckBox>(d, "attach_candidate_1")->setChecked(false);  // the user leaves it out
  in<QPushButton>(d, "attach_browse_btn")->click();
  EXPECT_EQ(in<QLabel>(d, "attach_added")->text(), "screen.PNG");
  send(d);

  ASSERT_EQ(service.posts().size(), 1u);
  EXPECT_EQ(service.content_types()[0], "application/json");
  const json p = json::parse(service.posts()[0]);
  EXPECT_EQ(p["type"], "suggestion");
  EXPECT_EQ(p["message"], "The table froze");
  EXPECT_EQ(p["reply_to"], "me@example.com");
  EXPECT_EQ(p["diagnostics"]["app_version"], APP_VERSION);
  EXPECT_FALSE(p["diagnostics"]["os"].get<std::string>().empty());
  EXPECT_EQ(p["diagnostics"]["frozen"], false);
  // `json` is ordered_json, which keeps the order of the received text, so this compares the order
  // of the keys as well as their names. Plain nlohmann::json would have sorted them.
  std::vector<std::string> keys;
  for (auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "message", "reply_to", "diagnostics", "attachments"}));
  // Console, connection log and the added picture; the unticked crash.log is not among them.
  ASSERT_EQ(p["attachments"].size(), 3u);
  EXPECT_EQ(p["attachments"][0]["filename"], "console.txt");
  // Entries are joined by a newline with none after the last. The valid pair c3 a9 passes
  // unchanged, while the lone ff becomes ef bf bd, the UTF-8 form of U+FFFD.
  EXPECT_EQ(decode_b64(p["attachments"][0]["content_b64"]),
            "[10:00:00]  Scan finished\n[10:00:01]  caf\xc3\xa9 \xef\xbf\xbd");
  // rfind with position 0 looks only at the start, so this tests the prefix and leaves the rest of
  // the name open.
  EXPECT_EQ(p["attachments"][1]["filename"].get<std::string>().rfind("zek_conn_", 0), 0u);
  EXPECT_EQ(p["attachments"][2]["filename"], "screen.PNG");
  EXPECT_EQ(decode_b64(p["attachments"][2]["content_b64"]), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));

  EXPECT_TRUE(d.isNull() || !d->isVisible());
  EXPECT_EQ(notices, (std::vector<std::string>{"Thanks!|Thanks \u2014 your report was sent."}));
}

TEST_F(MakerService, RefusalsBeforeSendingSendNothing) {
  open();
  // Three blanks count as no message.
  QPointer<FeedbackDialog> d = report("   ");
  // Clicked directly and not through send(): a refusal is in the error line as soon as click()
  // returns, with no answer to wait for.
  send_button(d)->click();
  EXPECT_EQ(error_line(d), "Please describe the bug or suggestion first.");
  in<QPlainTextEdit>(d, "feedback_message")->setPlainText("It broke");
  in<QLineEdit>(d, "feedback_email")->setText("me.example.com");
  send_button(d)->click();
  EXPECT_EQ(error_line(d), "That email address doesn't look right.");

  // A PDF is refused and the file added before stays.
  const fs::path log = home.path() / "notes.txt";
  std::ofstream(log) << "n";
  attach_next = log;
  in<QPushButton>(d, "attach_browse_btn")->click();
  // This file is never created; its extension alone is enough for the refusal.
  attach_next = home.path() / "manual.pdf";
  in<QPushButton>(d, "attach_browse_btn")->click();
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Not allowed|Only log, text, zip, or image files (.log .txt .zip .png "
                         ".jpg .jpeg) can be attached."}));
  EXPECT_EQ(in<QLabel>(d, "attach_added")->text(), "notes.txt");
  test::settle();
  EXPECT_TRUE(service.posts().empty());
}

// Exactly 5 MB of image fits alone; with the console log ticked it is over the limit.
TEST_F(MakerService, AttachmentsOverFiveMegabytesAreRefused) {
  open();
  // Gives the console attachment some content, so that it adds to the image's size.
  gui->log_message("something to report");
  const fs::path image = home.path() / "big.jpg";
  // The limit is measured on the raw bytes. Base64 makes them a third longer, so an image of
  // exactly this size would not pass if the encoded text were counted.
  std::ofstream(image, std::ios::binary) << std::string(MAX_TOTAL_BYTES, 'j');
  attach_next = image;
  QPointer<FeedbackDialog> d = report("Large screenshot");
  // Unticked from the start, because its bytes would keep the total over the limit in the second
  // half too.
  in<QCheckBox>(d, "attach_candidate_0")->setChecked(false);  // this run's connection log
  in<QPushButton>(d, "attach_browse_btn")->click();
  send_button(d)->click();
  EXPECT_EQ(error_line(d), "Attachments exceed 5 MB \u2014 untick one and retry.");
  test::settle();
  EXPECT_TRUE(service.posts().empty());

  // The image alone now makes exactly MAX_TOTAL_BYTES, and it must go through: the limit itself is
  // still allowed.
  in<QCheckBox>(d, "attach_console")->setChecked(false);
  send(d);
  ASSERT_EQ(service.posts().size(), 1u);
  const json p = json::parse(service.posts()[0]);
  ASSERT_EQ(p["attachments"].size(), 1u);
  EXPECT_EQ(p["attachments"][0]["filename"], "big.jpg");
}

TEST_F(MakerService, ServiceErrorsAndADeadServiceAreReportedPlainly) {
  open();
  // The same dialog serves all three failures, so each send() is also a retry after the one
  // before.
  QPointer<FeedbackDialog> d = report("It broke");
  const std::pair<int, std::string> cases[] = {
      {429, "Too many reports in a short time \u2014 please try again later."},
      {500, "Sending failed on our side \u2014 please try again in a few minutes."}};
  for (const auto& [status, text] : cases) {
    service.answer_feedback(status);
    send(d);
    // A failed report must leave the dialog open, or the user's text would be lost.
    ASSERT_FALSE(d.isNull());
    EXPECT_EQ(error_line(d), text);
    EXPECT_EQ(send_button(d)->text(), "Send");
  }
  // From here the connection is refused, so there is no HTTP status to choose a text by, and the
  // message speaks of the connection instead.
  service.stop();
  send(d);
  EXPECT_EQ(error_line(d), "Could not connect \u2014 check your internet and try again.");
  EXPECT_TRUE(notices.empty());  // no thanks for a report that did not arrive
}

// The demo runs on simulated devices: it asks nothing of the maker's service, neither the
// update check at start nor a later one, and the feedback link says why it sends nothing.
TEST_F(MakerService, TheDemoMakesNoRequestOffTheMachine) {
  // Must come before open(), which copies it into the window's options.
  demo = true;
  open();
  service.answer_version(200, json{{"latest", "99.0.1"}}.dump());
  test::settle();
  gui->refresh_update_banner(true);
  // Called directly because the demo opens no feedback dialog to send from.
  gui->send_feedback(json{{"message", "hello"}}.dump(), nullptr);
  // Waits for request threads, if there are any, so that a count of 0 means no request was made
  // and not that one is still under way.
  gui->join_request_threads();
  EXPECT_EQ(service.version_requests(), 0);
  EXPECT_TRUE(service.posts().empty());
  EXPECT_EQ(gui->open_feedback_dialog(), nullptr);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("Feedback is off in the demo"), std::string::npos) << notices[0];
}

TEST_F(MakerService, NewerVersionShowsTheBannerAndOffersTheDialogOnce) {
  open();
  // Each platform has a link of its own, so the test can tell which one the button picked.
  service.answer_version(200, json{{"latest", "99.0.1"},
                                   {"download_url", "https://maker.test/zek/ZEK_99.exe"},
                                   {"download_url_mac_arm64", "https://maker.test/zek/arm.dmg"},
                                   {"download_url_mac_x86_64", "https://maker.test/zek/intel.dmg"},
                                   {"release_notes", "Faster downloads"}}
                                  .dump());
  check(true);
  ASSERT_TRUE(gui->shown_update());
  EXPECT_EQ(banner()->height(), 32);
  EXPECT_EQ(in<QLabel>(banner(), "update_banner_label")->text().toStdString(),
            "\u2b06 MyChron 99.0.1 is available \u2014 update for the latest features and fixes");
  QWidget* dialog = top_level("update_dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Update available \u2014 99.0.1");
  EXPECT_EQ(in<QPlainTextEdit>(dialog, "update_notes")->toPlainText(), "Faster downloads");
  in<QPushButton>(dialog, "update_download_btn")->click();
  ASSERT_EQ(urls.size(), 1u);
  // The expected link depends on the machine running the test: on macOS with an arm64 processor
  // arm.dmg, on other macOS machines intel.dmg, on any other system the .exe.
  EXPECT_EQ(urls[0], this_platform().system == "macos"
                         ? (this_platform().processor == "arm64" ? "https://maker.test/zek/arm.dmg"
                                                                 : "https://maker.test/zek/intel.dmg")
                         : "https://maker.test/zek/ZEK_99.exe");
  test::settle();

  // Once per run: a second check with the prompt keeps the banner and opens no dialog; a
  // theme switch rebuilds the banner and fills it again.
  check(true);
  gui->on_theme_toggle();
  // The banner may be missing while it is rebuilt, so the pointer is tested before its content.
  ASSERT_TRUE(test::wait_until([&] { return banner() && banner()->info().has_value(); }, 10s));
  EXPECT_FALSE(top_level("update_dialog"));

  // A link the server sends opens only when it is https.
  service.answer_version(200, json{{"latest", "99.0.2"}, {"download_url", "http://evil.test/x.exe"},
                                   {"download_url_mac_arm64", "file:///bin/sh"},
                                   {"download_url_mac_x86_64", "file:///bin/sh"}}
                                  .dump());
  check(false);
  // Neither http nor file is accepted, whichever link this platform takes, so the button falls
  // back to a page under the configured `web_url`.
  in<QPushButton>(banner(), "update_banner_btn")->click();
  EXPECT_EQ(urls.back(), "https://maker.test/zek/");
  gui->on_theme_toggle();  // back to dark for the next test
}

TEST_F(MakerService, EqualOlderBrokenOrMissingVersionHidesTheBanner) {
  open();
  service.answer_version(200, json{{"latest", "99.0"}}.dump());
  check(false);
  ASSERT_TRUE(gui->shown_update());
  // Equal, lower and suffixed versions, then a higher version under an error status, which must
  // not count, and last a reply that is not JSON.
  const std::pair<int, std::string> replies[] = {{200, json{{"latest", APP_VERSION}}.dump()},
                                                 {200, json{{"latest", "0.9"}}.dump()},
                                                 {200, json{{"latest", "1.4.5-rc1"}}.dump()},
                                                 {503, json{{"latest", "99.0"}}.dump()},
                                                 {200, "<html>busy</html>"}};
  for (const auto& [status, body] : replies) {
    // Every round first brings the banner back, so its absence afterwards comes from the reply
    // under test and not from the round before.
    service.answer_version(200, json{{"latest", "99.0"}}.dump());
    check(false);
    service.answer_version(status, body);
    check(true);
    EXPECT_FALSE(gui->shown_update()) << status << " " << body;
    EXPECT_EQ(banner()->height(), 0);
    EXPECT_FALSE(top_level("update_dialog")) << body;
  }
  // No network at all: quietly no update.
  service.answer_version(200, json{{"latest", "99.0"}}.dump());
  check(false);
  ASSERT_TRUE(gui->shown_update());
  service.stop();
  // check() cannot be used here: it waits for the stub's count to rise, and a stopped stub counts
  // nothing.
  gui->refresh_update_banner(true);
  gui->join_request_threads();
  // The request thread has ended, but its result still has to reach the window through the event
  // loop.
  test::wait_until([] { return false; }, 300ms);
  EXPECT_FALSE(gui->shown_update());
}

TEST_F(MakerService, WelcomeOncePerVersionAndTheHeaderButtons) {
  open(true);
  ASSERT_TRUE(test::wait_until([] { return top_level("welcome_dialog") != nullptr; }));
  // The tutorial opens inside the program (it needs no network); its web version is beside it.
  in<QPushButton>(top_level("welcome_dialog"), "welcome_tutorial_btn")->click();
  QWidget* tutorial = top_level("help_dialog");
  ASSERT_TRUE(tutorial);
  EXPECT_TRUE(in<QTextBrowser>(tutorial, "help_page")->toPlainText().contains("Your first day"));
  EXPECT_TRUE(urls.empty());
  in<QPushButton>(tutorial, "help_web_btn")->click();
  EXPECT_EQ(urls, (std::vector<std::string>{"https://maker.test/zek/tutorial"}));
  in<QPushButton>(tutorial, "help_close_btn")->click();
  test::settle();
  test::settle();
  EXPECT_EQ(stored_config()["welcome_seen_version"], APP_VERSION);

  // The config file from the first window is still there, with the version it marked as seen.
  open(true);  // the same version again: no welcome
  // There is no event to wait for when nothing should appear, so the window simply gets time to
  // show the dialog wrongly.
  test::wait_until([] { return false; }, 600ms);
  EXPECT_FALSE(top_level("welcome_dialog"));

  // The header: Tutorial opens the welcome without marking, "?" the contact page, the gear
  // the settings, the status bar's link the report. None says "not available yet".
  gui->set_config_value("welcome_seen_version", "1.0");
  // Saved to disk because stored_config() reads the file. With "1.0" in it, a Tutorial button that
  // marked the welcome as seen would show up as APP_VERSION.
  gui->save_config();
  test::named<QPushButton>(*gui, "tutorial_btn")->click();
  QWidget* welcome = top_level("welcome_dialog");
  ASSERT_TRUE(welcome);
  in<QPushButton>(welcome, "welcome_start_btn")->click();
  test::settle();
  EXPECT_EQ(stored_config()["welcome_seen_version"], "1.0");
  // "?": the help inside the program, its links between its pages, the web one click away.
  test::named<QPushButton>(*gui, "help_btn")->click();
  QWidget* help = top_level("help_dialog");
  ASSERT_TRUE(help);
  auto* page = in<QTextBrowser>(help, "help_page");
  EXPECT_TRUE(page->toPlainText().contains("Keys"));
  EXPECT_EQ(page->source(), QUrl("qrc:/help/help.html"));
  // Emitting the signal stands in for a click on a link in the page. The relative address must be
  // resolved against the help pages' folder.
  emit page->anchorClicked(QUrl("tutorial.html"));
  EXPECT_EQ(page->source(), QUrl("qrc:/help/tutorial.html"));
  // The web button follows the page on view: from the tutorial it led to the web tutorial, from
  // the help page it must lead to the contact page. So the help page has to be back first.
  in<QPushButton>(help, "help_page_btn")->click();
  in<QPushButton>(help, "help_web_btn")->click();
  EXPECT_EQ(urls.back(), "https://maker.test/contact");
  in<QPushButton>(help, "help_close_btn")->click();
  test::settle();
  gui->root()->findChild<QPushButton*>("report_link")->click();
  EXPECT_TRUE(top_level("feedback_dialog"));
  for (const auto& line : gui->log_entries()->snapshot())
    EXPECT_EQ(line.find("not available yet"), std::string::npos) << line;
}

}  // namespace
}  // namespace zek
