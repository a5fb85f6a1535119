// The simulated lap timer's own contract, seen from a plain HTTP client: the three endpoints,
// the file bytes, and each fault switch.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/laptimer.h"
#include "tests/integration/unigo/raw_http.h"

namespace zek::sim {
namespace {

using std::chrono::milliseconds;
using test::raw_get;

// Two files whose names cover both shapes: the first uses the default parts, the second adds a
// championship and a trailing underscore. Later tests rely on this order and on the first file's
// name.
SimLapTimerConfig two_sessions(const std::string& ip) {
  SimLapTimerConfig cfg;
  cfg.ip = ip;
  cfg.http_port = 0;
  cfg.files.push_back(make_lap_timer_session({}, {456785, 0, 1500000}));
  UnigoNameParts second;
  second.date = "250906";
  second.time = "1013";
  second.track = "CDE";
  second.driver = "Driver Two";
  second.championship = "Club Cup";
  second.trailing_underscore = true;
  cfg.files.push_back(make_lap_timer_session(second, {612345}));
  return cfg;
}

TEST(SimLapTimerFiles, NamesFollowTheUnitsGrammar) {
  UnigoNameParts p;
  // The unset counter and championship leave no empty field and no doubled underscore behind.
  EXPECT_EQ(make_unigo_filename(p), "240215_1030_North Loop_Driver One.uni");
  p.counter = "2";
  p.championship = "Club Cup";
  p.trailing_underscore = true;
  // The counter goes between time and track, the championship after the driver, and the extra
  // underscore right before ".uni".
  EXPECT_EQ(make_unigo_filename(p), "240215_1030_2_North Loop_Driver One_Club Cup_.uni");
}

TEST(SimLapTimerFiles, UniLayoutHasMagicRecordsAndLapSummary) {
  Bytes f = make_uni_file({456785, 0}, 100, 0);
  ASSERT_GE(f.size(), 8u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "UUni");
  // Walk the records by hand: tag(8) version(1) length(3, big-endian) payload.
  std::size_t pos = 8;
  std::string last_tag;
  std::size_t summary_at = 0, summary_len = 0;
  // The 12 header bytes must fit before they are read, which keeps the index pos + 11 inside the
  // file.
  while (pos + 12 <= f.size()) {
    std::string tag(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos) + 8);
    // Widened before shifting so that no high bits are lost. A 256-byte payload has the length
    // bytes 00 01 00, which is 1 << 8.
    std::size_t len = (std::size_t{f[pos + 9]} << 16) | (std::size_t{f[pos + 10]} << 8) | f[pos + 11];
    if (tag == "RECRSMRY") {
      summary_at = pos + 12;
      summary_len = len;
    }
    pos += 12 + len;
  }
  // A wrong length anywhere makes the walk stop short of the end or jump past it, so this one
  // check covers all the records.
  EXPECT_EQ(pos, f.size()) << "records must tile the file exactly";
  // Two laps at 128 bytes each, which is why the second lap is checked from offset 128.
  ASSERT_EQ(summary_len, 256u);
  EXPECT_EQ(f[summary_at + 0], 0x00);
  EXPECT_EQ(f[summary_at + 1], 0x06);
  EXPECT_EQ(f[summary_at + 2], 0xF8);
  EXPECT_EQ(f[summary_at + 3], 0x51);  // 456785 = 0x0006F851
  EXPECT_EQ(f[summary_at + 128], 0x00);
  EXPECT_EQ(f[summary_at + 131], 0x00);
  EXPECT_GE(summary_at, 100u) << "filler comes before the summary";
}

TEST(SimLapTimerHttp, ServesIdentityListAndFiles) {
  SimLapTimer unit(two_sessions("127.0.1.61"));
  ASSERT_TRUE(unit.start());
  auto port = unit.http_port();
  ASSERT_NE(port, 0);

  auto info = raw_get(unit.ip(), port, "/info?laptimer");
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(nlohmann::json::parse(info.body).at("model_name"), "unigo-one");

  auto list = raw_get(unit.ip(), port, "/file?filelist");
  ASSERT_EQ(list.status, 200);
  auto files = nlohmann::json::parse(list.body).at("files");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].at("name"), "240215_1030_North Loop_Driver One.uni");
  EXPECT_EQ(files[1].at("name"), "250906_1013_CDE_Driver Two_Club Cup_.uni");
  auto expected = unit.files()[0].content;
  EXPECT_EQ(files[0].at("size"), expected.size());

  auto body = raw_get(unit.ip(), port, "/file?filename=240215_1030_North%20Loop_Driver%20One.uni");
  ASSERT_EQ(body.status, 200);
  // raw_get stores header names in lower case, so they must be looked up that way.
  EXPECT_EQ(body.headers["content-length"], std::to_string(expected.size()));
  EXPECT_EQ(body.body, std::string(expected.begin(), expected.end()));
  EXPECT_TRUE(body.closed) << "the unit closes after every answer";

  EXPECT_EQ(raw_get(unit.ip(), port, "/file?filename=nope.uni").status, 404);

  auto log = unit.requests();
  // One entry per request, in order: info, list, the file, and the name that gave 404. Index 2 is
  // therefore the successful download.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].target, "/file?filename=240215_1030_North%20Loop_Driver%20One.uni");
  // The log keeps the target as it was sent and the parameters decoded.
  EXPECT_EQ(log[2].params.find("filename")->second, "240215_1030_North Loop_Driver One.uni");
  // raw_get sends no such header, so finding it would mean that the log holds more than what came
  // over the wire.
  EXPECT_EQ(log[2].headers.count("REMOTE_ADDR"), 0u);
}

TEST(SimLapTimerHttp, FaultSwitches) {
  SimLapTimer unit(two_sessions("127.0.1.62"));
  ASSERT_TRUE(unit.start());
  auto port = unit.http_port();
  const std::string target = "/file?filename=240215_1030_North%20Loop_Driver%20One.uni";

  SimLapTimerFaults f;
  f.non_json_filelist = true;
  f.non_json_info = true;
  unit.set_faults(f);
  // accept() reports invalid JSON as false, where parse() would throw.
  EXPECT_FALSE(nlohmann::json::accept(raw_get(unit.ip(), port, "/file?filelist").body));
  EXPECT_FALSE(nlohmann::json::accept(raw_get(unit.ip(), port, "/info?laptimer").body));

  // Starting again from an empty set keeps the earlier switches from leaking into this step.
  f = {};
  f.no_content_length = true;
  unit.set_faults(f);
  auto chunked = raw_get(unit.ip(), port, target);
  EXPECT_EQ(chunked.headers.count("content-length"), 0u);
  EXPECT_EQ(chunked.headers["transfer-encoding"], "chunked");

  f = {};
  f.status_code = 503;
  unit.set_faults(f);
  EXPECT_EQ(raw_get(unit.ip(), port, "/info?laptimer").status, 503);

  f = {};
  f.stall_after_bytes = 100;
  unit.set_faults(f);
  // The unit holds the connection open, so the 300 ms window is what ends this read. That is why
  // closed stays false below.
  auto stalled = raw_get(unit.ip(), port, target, milliseconds(300));
  EXPECT_EQ(stalled.status, 200);
  EXPECT_EQ(stalled.body.size(), 100u);
  EXPECT_FALSE(stalled.closed);

  f = {};
  f.unreachable = true;
  unit.set_faults(f);
  EXPECT_FALSE(raw_get(unit.ip(), port, "/info?laptimer").connected);
  unit.set_faults({});
  EXPECT_EQ(raw_get(unit.ip(), port, "/info?laptimer").status, 200) << "same port reopened";
}

TEST(SimLapTimerHttp, SlowBodyTricklesAtTheConfiguredRate) {
  auto cfg = two_sessions("127.0.1.63");
  cfg.faults.body_bytes_per_second = 4000;  // the 429-byte file takes ~100 ms
  SimLapTimer unit(cfg);
  ASSERT_TRUE(unit.start());
  auto t0 = std::chrono::steady_clock::now();
  auto r = raw_get(unit.ip(), unit.http_port(), "/file?filename=240215_1030_North%20Loop_Driver%20One.uni");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.body.size(), unit.files()[0].content.size());
  // 429 bytes at 4000 per second take about 107 ms, and the lower bound leaves room for pacing in
  // steps.
  EXPECT_GE(took, milliseconds(80));
}

TEST(SimLapTimerHttp, StopReleasesAStalledBodyWithinMilliseconds) {
  auto cfg = two_sessions("127.0.1.64");
  // Zero is a real setting here and differs from leaving the field unset: the body stalls before
  // its first byte.
  cfg.faults.stall_after_bytes = 0;
  SimLapTimer unit(cfg);
  ASSERT_TRUE(unit.start());
  // Written by the client thread, so it is read only after join().
  test::RawHttpReply reply;
  // Needs its own thread, because raw_get blocks until the unit closes or the 5 s window has
  // passed.
  std::thread client([&] {
    reply = raw_get(unit.ip(), unit.http_port(),
                    "/file?filename=240215_1030_North%20Loop_Driver%20One.uni", milliseconds(5000));
  });
  while (unit.requests().empty()) std::this_thread::sleep_for(milliseconds(1));
  // Taken once the request has been logged, so that stop() meets a connection in use and not an
  // idle unit.
  auto t0 = std::chrono::steady_clock::now();
  unit.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(500));
  client.join();
  EXPECT_TRUE(reply.closed) << "the stalled connection is dropped, not left to the client's timeout";
}

}  // namespace
}  // namespace zek::sim
