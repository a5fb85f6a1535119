// The report's rules: which files are offered and ticked, the size check, the exact payload
// with its Base64 attachments, the refusals and what each answer of the service means.

#include <gtest/gtest.h>

#include <fstream>

#include "collect/feedback.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Most tests call one rule on literal input and compare the exact result; the Candidates fixture
// instead fills a temporary folder with files of chosen ages for the rules to read. write() uses
// binary mode, so the size on disk equals the string's length. touch() writes first and sets the
// file time second, because a later write would set it back to the present. The service's answers
// are HttpReply values built by hand, so nothing is sent.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(Feedback, Base64MatchesTheStandardVectors) {
  // One to six letters go through each padding case: two signs, one or none. The last input gives
  // its length, 4, because a string built from the literal alone would end at the zero byte; its
  // result also holds both / and +.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xff\x00\xfe\x3f", 4), "/wD+Pw=="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

TEST(Feedback, PayloadHasEveryFieldInOrder) {
  const Json diag = build_diagnostics("1.4.5", "TestOS 1", false);
  const Json p = build_payload("suggestion", "  More colours \n", " me@example.com ", diag,
                               {{"console.txt", "line"}, {"shot.png", std::string("\x89PNG", 4)}});
  // ordered_json keeps fields in insertion order, so comparing the dumped text also fails on a
  // field in the wrong place. Parsing the expected text first drops its layout blanks.
  EXPECT_EQ(p.dump(), Json::parse(R"({
      "type": "suggestion", "message": "More colours", "reply_to": "me@example.com",
      "diagnostics": {"app_version": "1.4.5", "os": "TestOS 1", "frozen": false},
      "attachments": [{"filename": "console.txt", "content_b64": "bGluZQ=="},
                      {"filename": "shot.png", "content_b64": "iVBORw=="}]})")
                          .dump());
}

TEST(Feedback, MessageIsCutToFiveThousandCharacters) {
  EXPECT_EQ(cut_message(std::string(6000, 'a')).size(), 5000u);
  // Characters, not bytes: a two-byte letter is kept whole.
  std::string accented;
  // 5001 letters of two bytes make 10002 bytes; the cut to 5000 letters leaves 10000.
  for (int i = 0; i < 5001; ++i) accented += "\xc3\xa9";
  EXPECT_EQ(cut_message(accented).size(), 10000u);
  EXPECT_EQ(cut_message("  short  "), "short");
}

TEST(Feedback, RefusalsBeforeSending) {
  EXPECT_EQ(feedback_refusal(" \n\t ", ""), "Please describe the bug or suggestion first.");
  EXPECT_EQ(feedback_refusal("It broke", "me.example.com"), "That email address doesn't look right.");
  EXPECT_EQ(feedback_refusal("It broke", "  "), std::nullopt);
  EXPECT_EQ(feedback_refusal("It broke", "me@example.com"), std::nullopt);
}

TEST(Feedback, OnlyLogsTextZipsAndImagesMayBeAdded) {
  for (const char* ok : {"a.log", "b.TXT", "c.zip", "d.Png", "e.jpg", "f.jpeg"})
    EXPECT_TRUE(attachment_allowed(ok)) << ok;
  // The last suffix decides, so a.png.exe counts as an exe. A bare .png is a name with a leading
  // dot and has no suffix.
  for (const char* no : {"report.pdf", "noext", "a.png.exe", ".png"})
    EXPECT_FALSE(attachment_allowed(no)) << no;
}

TEST(Feedback, AnswersOfTheService) {
  const std::pair<HttpReply, std::pair<bool, std::string>> cases[] = {
      {HttpReply{true, 200, "ok", ""}, {true, ""}},
      {HttpReply{true, 429, "", ""},
       {false, "Too many reports in a short time \u2014 please try again later."}},
      {HttpReply{true, 500, "", ""},
       {false, "Sending failed on our side \u2014 please try again in a few minutes."}},
      {HttpReply{true, 404, "", ""},
       {false, "Sending failed on our side \u2014 please try again in a few minutes."}},
      {HttpReply{false, 0, "", "refused"},
       {false, "Could not connect \u2014 check your internet and try again."}}};
  for (const auto& [reply, outcome] : cases) {
    const Result<> got = feedback_outcome(reply);
    EXPECT_EQ(std::make_pair(got.ok(), got.ok() ? std::string() : got.failure().message), outcome)
        << reply.status;
  }
}

class Candidates : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(logs);
    now = FileClock::now();
    start = now - 1h;
  }
  void touch(const fs::path& p, FileClock::time_point when, const std::string& bytes = "x") {
    write(p, bytes);
    fs::last_write_time(p, when);
  }
  // dir stands before logs and crash because members are built in the order of declaration and
  // both paths start from it.
  test::TempDir dir;
  fs::path logs = dir.path() / "logs";
  fs::path crash = dir.path() / "crash.log";
  FileClock::time_point now, start;
};

TEST_F(Candidates, NewestOfEachKindTickedWhenWrittenThisRun) {
  touch(logs / "zek_conn_20260101_100000.log", start - 48h);
  touch(logs / "zek_conn_20260102_100000.log", start + 1min);  // this run's log
  touch(logs / "zek_diag_20260101_100000.json", start - 2h);   // an earlier run's survey
  touch(logs / "other.log", now);
  // Older than this run, yet offered and ticked below: the crash log goes by its age in days, not
  // by the start of the run. Six days pass here, and eight are too many in the next test.
  touch(crash, now - 6 * 24h);
  auto c = find_candidate_logs(logs, crash, now, start);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].label, "Connection log");
  EXPECT_EQ(c[0].path.filename(), "zek_conn_20260102_100000.log");
  EXPECT_TRUE(c[0].checked);
  EXPECT_EQ(c[1].label, "Network diagnostic");
  EXPECT_FALSE(c[1].checked);
  EXPECT_EQ(c[2].label, "crash.log");
  EXPECT_TRUE(c[2].checked);
}

TEST_F(Candidates, OldCrashLogAndMissingFolderOfferNothing) {
  touch(crash, now - 8 * 24h);
  EXPECT_TRUE(find_candidate_logs(dir.path() / "missing", crash, now, start).empty());
  EXPECT_TRUE(find_candidate_logs(std::nullopt, crash, now, start).empty());
}

TEST_F(Candidates, SizeCountsReadableFilesAndTheExtra) {
  touch(logs / "a.log", now, std::string(1000, 'a'));
  touch(logs / "b.log", now, std::string(24, 'b'));
  // 1000 + 24 bytes and the extra 7 make 1031; gone.log was never written and adds nothing,
  // without making the sum fail.
  EXPECT_EQ(total_attachment_size({logs / "a.log", logs / "gone.log", logs / "b.log"}, 7), 1031u);
}

}  // namespace
}  // namespace zek
