// The HTTP operations of the driver with a scripted opener: what they ask for, how they read
// the replies, and how each failure ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_home.h"
#include "unigo/unipro_downloader.h"

namespace zek::unigo {
namespace {

namespace fs = std::filesystem;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A response that hands out its body in small pieces, counts what was read and can fail
// after a given number of bytes, like a connection dropping mid-body.
class PieceResponse final : public HttpResponse {
 public:
  // The default for fail_after can never be reached, so such a response ends normally at the end
  // of its body.
  PieceResponse(Bytes body, std::optional<std::string> length, std::size_t fail_after = SIZE_MAX)
      : body_(std::move(body)), length_(std::move(length)), fail_after_(fail_after) {}
  int status() const override { return 200; }
  std::optional<std::string> header(std::string_view name) const override {
    if (name == "Content-Length" && length_) return length_;
    return std::nullopt;
  }
  // Gives the smallest of what was asked for, what is left, 5000 bytes and what remains before the
  // break. A body of 20000 failing after 12000 gives 5000, 5000 and 2000, then throws. At the end
  // of the body it returns 0, which is how a reader knows that it is done.
  std::size_t read(std::uint8_t* buffer, std::size_t max) override {
    // Must come before the subtraction below. Otherwise the read at the break would return 0 and
    // look like a normal end.
    if (pos_ >= fail_after_) throw UnigoError("connection reset");
    std::size_t n = std::min({max, body_.size() - pos_, std::size_t{5000}, fail_after_ - pos_});
    std::copy(body_.begin() + static_cast<long>(pos_), body_.begin() + static_cast<long>(pos_ + n),
              buffer);
    pos_ += n;
    // The position is copied out on each read, because the response is owned by the code under
    // test and may be gone when the test looks.
    if (stats) stats->read = pos_;
    return n;
  }
  void close() override {
    if (stats) stats->closed = true;
  }
  struct Stats {
    std::size_t read = 0;
    bool closed = false;
  };
  // Set by a test that wants the counts; the Stats object must outlive the response, which does
  // not own it.
  Stats* stats = nullptr;

 private:
  Bytes body_;
  std::optional<std::string> length_;
  std::size_t fail_after_;
  std::size_t pos_ = 0;
};

// An opener answering every URL from a function, logging (url, timeout).
struct ScriptedOpener {
  // One pair for each request, in the order made.
  std::vector<std::pair<std::string, double>> calls;
  // Looked up at the time of each call, so a test can replace it between two requests and keep
  // using the same opener.
  std::function<std::unique_ptr<HttpResponse>(const std::string&)> answer;
  UrlOpener opener() {
    // Holds a pointer to this object, so the ScriptedOpener must outlive, and stay at the same
    // address as, each opener made from it.
    return [this](const std::string& url, double timeout) {
      // Logged before the answer is produced, so a request whose answer throws is still counted.
      calls.emplace_back(url, timeout);
      return answer(url);
    };
  }
};

// A complete reply with status 200 for the tests that do not care how the body arrives.
std::unique_ptr<HttpResponse> json_reply(std::string_view body) {
  return std::make_unique<BufferedHttpResponse>(200, bytes_of(body));
}

struct ProbeCase {
  const char* label;
  const char* body;  // nullptr = the opener throws
  bool unigo;
};
// GoogleTest finds this by argument lookup and uses it in failure messages; without it the case
// would be printed as raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.label; }

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, AnswersOnlyForAUnigoOne) {
  ScriptedOpener s;
  s.answer = [&](const std::string&) -> std::unique_ptr<HttpResponse> {
    if (!GetParam().body) throw UnigoError("Connection refused");
    return json_reply(GetParam().body);
  };
  EXPECT_EQ(unigo_probe("10.0.0.9", 1.5, s.opener()), GetParam().unigo);
  // One request also when the opener throws: the probe does not try again.
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].first, "http://10.0.0.9:80/info?laptimer");
  EXPECT_DOUBLE_EQ(s.calls[0].second, 1.5);
}

// The model name must be a string equal to "unigo-one" in any letter case, inside a JSON object.
// The name in an HTML page or an array is not enough. A bad byte in another field does not spoil
// the answer.
INSTANTIATE_TEST_SUITE_P(
    Http, Probe,
    ::testing::Values(ProbeCase{"exact", R"({"model_name":"unigo-one"})", true},
                      ProbeCase{"any_case", R"({"serial":"x","model_name":"UniGo-ONE"})", true},
                      ProbeCase{"other_model", R"({"model_name":"unigo-two"})", false},
                      ProbeCase{"missing", R"({"serial":"x"})", false},
                      ProbeCase{"null", R"({"model_name":null})", false},
                      ProbeCase{"number", R"({"model_name":1})", false},
                      ProbeCase{"array", R"(["unigo-one"])", false},
                      ProbeCase{"html", "<html>unigo-one</html>", false},
                      ProbeCase{"invalid_utf8", "{\"model_name\":\"unigo-one\",\"x\":\"\xff\"}", true},
                      ProbeCase{"refused", nullptr, false}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(FileList, RowsCarryTheGrammarFieldsNameSizeAndType) {
  ScriptedOpener s;
  // The replies differ on purpose: blanks around a name, a size as number, as padded text and left
  // out, and a name that does not follow the naming pattern.
  s.answer = [](const std::string&) {
    return json_reply(R"({"files":[
      {"name":" 240215_1030_North Loop_Driver One.uni ","size":1234},
      {"name":"notes.txt","size":" 77 "},
      {"name":"250906_1013_CDE_Driver Two_Club Cup_.uni"}]})");
  };
  UnigoDriver driver(s.opener());
  auto rows = driver.list_session_rows("10.0.0.9");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(s.calls[0].first, "http://10.0.0.9:80/file?filelist");
  EXPECT_DOUBLE_EQ(s.calls[0].second, UNIGO_TIMEOUT);
  // The name is trimmed and then split at the underscores: 240215 becomes 2024-02-15, 1030 becomes
  // 10:30, then come track and driver. The championship is present but empty, since this name has
  // no further part.
  EXPECT_EQ(rows[0], (UnigoRow{{"name", "240215_1030_North Loop_Driver One.uni"},
                               {"size", "1234"},
                               {"device_type", "unigo"},
                               {"date", "2024-02-15"},
                               {"hour", "10:30"},
                               {"track_name", "North Loop"},
                               {"pilota", "Driver One"},
                               {"campionato", ""}}));
  // A size given as text is trimmed; the row keeps sizes as text in either case.
  EXPECT_EQ(rows[1]["size"], "77");
  EXPECT_EQ(rows[1]["pilota"], "");
  // A missing size is shown as "0", and the underscore before the extension does not become part
  // of the championship.
  EXPECT_EQ(rows[2]["size"], "0");
  EXPECT_EQ(rows[2]["campionato"], "Club Cup");
}

struct ListFailure {
  const char* label;
  const char* body;
  const char* message;  // expected start of the error text; nullptr = no error, no rows
};
void PrintTo(const ListFailure& c, std::ostream* os) { *os << c.label; }

class FileListFailures : public ::testing::TestWithParam<ListFailure> {};

TEST_P(FileListFailures, RaiseWithAReadableReason) {
  ScriptedOpener s;
  s.answer = [&](const std::string&) { return json_reply(GetParam().body); };
  UnigoDriver driver(s.opener());
  // Cases without a message expect an empty list: a device with no files is not an error.
  if (!GetParam().message) {
    EXPECT_TRUE(driver.list_session_rows("10.0.0.9").empty());
    return;
  }
  try {
    driver.list_session_rows("10.0.0.9");
    // Reached only when the call returned, which is a failure for each case that has a message.
    ADD_FAILURE() << "expected an error";
  } catch (const UnigoError& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Further detail may follow the expected text.
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().message, 0), 0u) << e.what();
  }
}

// The first three cases are ordinary empty lists. In the last one the first entry is good, yet the
// whole list is refused, so a caller never gets part of a list as if it were complete.
INSTANTIATE_TEST_SUITE_P(
    Http, FileListFailures,
    ::testing::Values(ListFailure{"missing_files", R"({"count":0})", nullptr},
                      ListFailure{"null_files", R"({"files":null})", nullptr},
                      ListFailure{"empty_files", R"({"files":[]})", nullptr},
                      ListFailure{"html", "<html><body>Busy</body></html>", "file list is not JSON"},
                      ListFailure{"cut_json", R"({"files":[{"name":"a.uni")", "file list is not JSON"},
                      ListFailure{"top_level_list", R"([{"name":"a.uni"}])",
                                  "file list is not a JSON object"},
                      ListFailure{"files_not_list", R"({"files":"a.uni"})", "file list \"files\""},
                      ListFailure{"entry_not_object", R"({"files":[{"name":"a.uni"},"b.uni"]})",
                                  "file list entry is not an object"}),
    [](const auto& p) { return std::string(p.param.label); });

// A host that streams without end (a camera page, say) answering on port 80.
class EndlessResponse final : public HttpResponse {
 public:
  int status() const override { return 200; }
  std::optional<std::string> header(std::string_view) const override { return std::nullopt; }
  // Never returns 0, so a loop that waits for the end of the body would run forever. Only a size
  // limit in the reader stops it.
  std::size_t read(std::uint8_t* buffer, std::size_t max) override {
    std::fill(buffer, buffer + max, ' ');
    return max;
  }
  void close() override {}
};

TEST(FileList, EndlessRepliesAreRefusedInsteadOfFillingMemory) {
  ScriptedOpener s;
  s.answer = [](const std::string&) { return std::make_unique<EndlessResponse>(); };
  // The same limit shows in two ways: the probe turns the error into a plain no, while the list
  // passes it on.
  EXPECT_FALSE(unigo_probe("10.0.0.9", 1.5, s.opener()));
  try {
    unigo_filelist("10.0.0.9", 4.0, s.opener());
    ADD_FAILURE() << "expected an error";
  } catch (const UnigoError& e) {
    // 16777216 is 16 x 1024 x 1024, the largest reply that is taken into memory.
    EXPECT_STREQ(e.what(), "reply larger than 16777216 bytes");
  }
}

TEST(Addresses, OnlyDottedAddressesReachTheNetwork) {
  ScriptedOpener s;
  // The opener would give a valid answer, so a refusal can only come from the address check.
  s.answer = [](const std::string&) { return json_reply(R"({"model_name":"unigo-one"})"); };
  // Put into a URL, these would add a user part, a path or a second port, or need a name lookup.
  // The empty text would leave no host at all.
  for (const char* bad : {"evil.example@10.0.0.9", "10.0.0.9/x?", "10.0.0.9:8080", "", "localhost"}) {
    EXPECT_FALSE(unigo_probe(bad, 1.5, s.opener())) << bad;
    EXPECT_THROW(unigo_filelist(bad, 4.0, s.opener()), UnigoError) << bad;
    EXPECT_FALSE(unigo_download(bad, "a.uni", fs::temp_directory_path() / "zek-unused", {}, 1.0,
                                s.opener()))
        << bad;
  }
  // No request was logged, so the check comes before the opener is called in all three operations.
  EXPECT_TRUE(s.calls.empty());
}

TEST(FileList, FetchErrorsPropagate) {
  ScriptedOpener s;
  // Unlike the probe, the list does not swallow the error, so the caller can tell an unreachable
  // device from one without files.
  s.answer = [](const std::string&) -> std::unique_ptr<HttpResponse> { throw UnigoError("timed out"); };
  EXPECT_THROW(unigo_filelist("10.0.0.9", 4.0, s.opener()), UnigoError);
}

// Gives each test its own folder, opener and progress list; GoogleTest builds a new fixture for
// each test, so nothing carries over.
class Download : public ::testing::Test {
 protected:
  test::TempDir dir;
  ScriptedOpener s;
  // Bytes received so far and the expected total, one pair for each report.
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  UnigoProgress record() {
    return [this](std::int64_t got, std::int64_t total) { progress.emplace_back(got, total); };
  }
};

TEST_F(Download, StreamsTheBodyIntoTheCallersPathWithProgress) {
  Bytes body(150000);
  // The pattern repeats every 256 bytes and the pieces are 5000 bytes long, which is no multiple
  // of 256. A piece that is lost, doubled or written in the wrong place therefore changes the
  // content.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  s.answer = [&](const std::string&) {
    return std::make_unique<PieceResponse>(body, std::to_string(body.size()));
  };
  // The two folders do not exist yet; the download has to create them.
  auto dest = dir.path() / "new" / "folder" / "staging.part";
  ASSERT_TRUE(unigo_download("10.0.0.9", "240215_1030_North Loop_Driver One.uni", dest, record(),
                             60.0, s.opener()));
  // Blanks in the name are encoded, while the underscores stay as they are.
  EXPECT_EQ(s.calls[0].first,
            "http://10.0.0.9:80/file?filename=240215_1030_North%20Loop_Driver%20One.uni");
  EXPECT_DOUBLE_EQ(s.calls[0].second, 60.0);
  std::ifstream in(dest, std::ios::binary);
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, body);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>(150000, 150000)));
  // The count must grow with each report, so the same value is never sent twice.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
}

TEST_F(Download, TotalIsZeroWithoutAUsableContentLength) {
  // A header that is missing, empty or not a number. The download still succeeds, and a total of 0
  // tells the receiver that the size is unknown.
  for (std::optional<std::string> length : {std::optional<std::string>(), std::optional<std::string>(""),
                                            std::optional<std::string>("abc")}) {
    // Without this, the last entry could come from the round before.
    progress.clear();
    // Round brackets matter here: Bytes(10, 1) is ten bytes of value 1, while braces would make
    // two bytes.
    s.answer = [&](const std::string&) { return std::make_unique<PieceResponse>(Bytes(10, 1), length); };
    ASSERT_TRUE(unigo_download("10.0.0.9", "a.uni", dir.path() / "a", record(), 60.0, s.opener()));
    EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>(10, 0)));
  }
}

TEST_F(Download, FailuresAnswerFalse) {
  auto dest = dir.path() / "f.part";
  s.answer = [](const std::string&) -> std::unique_ptr<HttpResponse> { throw UnigoError("HTTP Error 404"); };
  EXPECT_FALSE(unigo_download("10.0.0.9", "a.uni", dest, {}, 60.0, s.opener()));

  // The header promises 20000 bytes but the connection breaks after 12000, so part of the body has
  // already arrived when the error comes.
  s.answer = [](const std::string&) { return std::make_unique<PieceResponse>(Bytes(20000, 1), "20000", 12000); };
  EXPECT_FALSE(unigo_download("10.0.0.9", "a.uni", dest, {}, 60.0, s.opener()))
      << "a body that breaks off is not a download";

  s.answer = [](const std::string&) { return std::make_unique<PieceResponse>(Bytes(10, 1), "10"); };
  // An exception from the progress callback must end as false as well and not reach the caller.
  auto throwing = [](std::int64_t, std::int64_t) { throw std::runtime_error("window gone"); };
  EXPECT_FALSE(unigo_download("10.0.0.9", "a.uni", dest, throwing, 60.0, s.opener()));

  // A destination that is a folder cannot be written.
  fs::create_directories(dir.path() / "taken");
  EXPECT_FALSE(unigo_download("10.0.0.9", "a.uni", dir.path() / "taken", {}, 60.0, s.opener()));
}

TEST(QuickBestLap, ReadsOnlyTheHeadAndDropsTheConnection) {
  // A lap summary near the start of a 1 MiB file.
  Bytes file = {'U', 'U', 'n', 'i', 0, 0, 0, 0, 'R', 'E', 'C', 'R', 'S', 'M', 'R', 'Y', 1, 0, 0, 128};
  // The entry starts at byte 20 of the file, right after the header bytes above, and is 128 bytes
  // long.
  Bytes entry(128, 0);
  // Bytes 1 to 3, highest first: 6 x 65536 + 248 x 256 + 81 = 456785. The expected 45678 is this
  // value divided by ten with the rest cut.
  entry[1] = 0x06, entry[2] = 0xF8, entry[3] = 0x51;  // 456785
  file.insert(file.end(), entry.begin(), entry.end());
  // Filler up to 1 MiB, so that reading the whole file would be plain to see in the byte count.
  file.resize(1 << 20, 0x55);

  PieceResponse::Stats stats;
  ScriptedOpener s;
  s.answer = [&](const std::string&) {
    auto r = std::make_unique<PieceResponse>(file, std::to_string(file.size()));
    // The stats live in the test, since the response is destroyed before the call returns.
    r->stats = &stats;
    return r;
  };
  EXPECT_EQ(unigo_quick_best_lap("10.0.0.9", "a b.uni", 65536, 6.0, s.opener()), (UniBestLap{45678, 1}));
  EXPECT_EQ(s.calls[0].first, "http://10.0.0.9:80/file?filename=a%20b.uni");
  EXPECT_DOUBLE_EQ(s.calls[0].second, 6.0);
  // Pieces of 5000 do not divide 65536: thirteen give 65000, and the last read must ask for just
  // 536. A fixed read size would go past the limit.
  EXPECT_EQ(stats.read, 65536u);
  // Most of the body is still unread at this point, so the connection must be closed and not
  // drained.
  EXPECT_TRUE(stats.closed);

  s.answer = [](const std::string&) -> std::unique_ptr<HttpResponse> { throw UnigoError("timed out"); };
  EXPECT_EQ(unigo_quick_best_lap("10.0.0.9", "a.uni", 65536, 6.0, s.opener()), UniBestLap{});
  // The bytes that hold the time lie at 20 to 23 and arrive before the break at 100, but the entry
  // itself runs on to byte 147. The result stays empty.
  s.answer = [&](const std::string&) { return std::make_unique<PieceResponse>(file, std::nullopt, 100); };
  EXPECT_EQ(unigo_quick_best_lap("10.0.0.9", "a.uni", 65536, 6.0, s.opener()), UniBestLap{})
      << "a head that breaks off gives no lap time";
}

TEST(DriverDefaults, UseTheProductTimeLimits) {
  ScriptedOpener s;
  // Each request fails at once, which is enough here: the time limit is logged before the throw,
  // and these three operations do not pass the error on.
  s.answer = [](const std::string&) -> std::unique_ptr<HttpResponse> { throw UnigoError("refused"); };
  UnigoDriver driver(s.opener());
  test::TempDir dir;
  driver.probe("10.0.0.9");
  driver.quick_best_lap("10.0.0.9", "a.uni");
  driver.download("10.0.0.9", "a.uni", dir.path() / "x");
  // A limit given by the caller replaces the default of 1.5 seconds.
  driver.probe("10.0.0.9", 3.0);
  std::vector<double> limits;
  for (auto& c : s.calls) limits.push_back(c.second);
  // In the order of the calls above: probe, best lap, download, and the probe with its own limit.
  EXPECT_EQ(limits, (std::vector<double>{1.5, 6.0, 60.0, 3.0}));
  EXPECT_EQ(UnigoDriver::device_type, "unigo");
  EXPECT_EQ(UnigoDriver::port, 80);
  EXPECT_TRUE(UnigoDriver::needs_post_download_path);
}

struct EncodeCase {
  const char* label;
  const char* name;
  const char* encoded;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.label; }

class PercentEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncoding, KeepsOnlyTheSafeSet) {
  EXPECT_EQ(percent_encode_filename(GetParam().name), GetParam().encoded);
}

// Letters, digits, slash and the signs _ . - ~ stay; each other byte becomes % and two upper-case
// hex digits. The accented letter is two bytes in UTF-8 and so gives two codes. Encoding % itself
// keeps the name reversible, and encoding line ends keeps a file name from adding lines to the
// request.
INSTANTIATE_TEST_SUITE_P(
    Http, PercentEncoding,
    ::testing::Values(EncodeCase{"plain", "Az09_.-~/x.uni", "Az09_.-~/x.uni"},
                      EncodeCase{"blank", "North Loop.uni", "North%20Loop.uni"},
                      EncodeCase{"query_chars", "a&b=c?d#e+f%.uni", "a%26b%3Dc%3Fd%23e%2Bf%25.uni"},
                      EncodeCase{"utf8", "Jos\xc3\xa9.uni", "Jos%C3%A9.uni"},
                      EncodeCase{"control", "a\r\nHost: x", "a%0D%0AHost%3A%20x"},
                      EncodeCase{"backslash_dots", "..\\..\\x", "..%5C..%5Cx"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(OpenerWithPort, RewritesThePortAndKeepsPathAndTimeout) {
  std::vector<std::pair<std::string, double>> seen;
  UrlOpener inner = [&](const std::string& url, double t) -> std::unique_ptr<HttpResponse> {
    seen.emplace_back(url, t);
    return json_reply("{}");
  };
  auto opener = opener_with_port(8080, inner);
  // The colon in the file name must survive, so only the host part of the URL may be searched for
  // a port.
  opener("http://127.0.1.5:80/file?filename=a:b/c.uni", 2.5);
  // There is no port to replace here, so one is inserted before the path.
  opener("http://127.0.1.5/info?laptimer", 1.0);
  EXPECT_EQ(seen[0], (std::pair<std::string, double>("http://127.0.1.5:8080/file?filename=a:b/c.uni", 2.5)));
  EXPECT_EQ(seen[1].first, "http://127.0.1.5:8080/info?laptimer");
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_utf8_lossy(bytes_of("abc")), "abc");
  EXPECT_EQ(decode_utf8_lossy(bytes_of("Jos\xc3\xa9")), "Jos\xc3\xa9");
  // The literal is split because b is also a hex digit: "\xffb" would be read as one escape.
  EXPECT_EQ(decode_utf8_lossy(bytes_of("a\xff"
                                       "b")),
            "a\xef\xbf\xbd"
            "b");
  // The first byte of a two-byte character with nothing after it gives one replacement.
  EXPECT_EQ(decode_utf8_lossy(bytes_of("\xc3")), "\xef\xbf\xbd");
  // These bytes would encode the surrogate U+D800, which UTF-8 does not allow, so each of the
  // three is replaced on its own.
  EXPECT_EQ(decode_utf8_lossy(bytes_of("\xed\xa0\x80")), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace zek::unigo
