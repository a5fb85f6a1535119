// Downloads from simulated dashes on loopback: frames and acknowledgements, every failure
// of the transfer, the generation-25 dead window, cancelling, publishing and conversion.
#include "engine/store/names.h"
#include "tests/integration/dash/dash_fixture.h"
#include "tests/integration/sim/sim_fixture.h"

namespace zek::dashtest {
namespace {

// Shared helpers for the plain tests and for the two parameterised suites derived from this
// fixture. They build the request a listing would have produced, name the files a download may
// create, and turn the failure stored for an address into a word the tests can compare.
class Download : public EngineTest {
 protected:
  // The session as a listing would describe it.
  static SessionInfo session_of(const sim::SimDash& dash, std::size_t index = 0) {
    // at() checks the index, so asking for a session the dash was not configured with throws
    // instead of reading past the end.
    const auto data = dash.sessions().at(index);
    SessionInfo s;
    s.filename = data->spec().name;
    // The listed size is that of the compressed stream. Progress totals, frame counts and the end
    // of the transfer are therefore reckoned in .xrz bytes, not in the .xrk bytes that come out of
    // them.
    s.size = static_cast<std::int64_t>(data->xrz_size());
    s.filepath = std::string(FILE_PATH_PREFIX) + s.filename;
    s.driver = "Ann";
    s.date = data->spec().date;
    s.hour = data->spec().hour;
    return s;
  }
  // The suffix is appended to the whole name, so "a.xrz" gives "a.xrz.part". Replacing the
  // extension instead would make the partial .xrz and the partial .xrk share one name.
  fs::path part_of(const fs::path& dest) const { return fs::path(dest.string() + ".part"); }
  fs::path xrk_of(const fs::path& dest) const {
    fs::path x = dest;
    return x.replace_extension(".xrk");
  }
  // Nothing half-written is left next to the destination.
  void expect_no_partials(const fs::path& dest) const {
    EXPECT_FALSE(fs::exists(part_of(dest)));
    EXPECT_FALSE(fs::exists(fs::path(xrk_of(dest).string() + ".part")));
  }
  // Two outcomes that look alike are kept apart: "<unset>" means the registry holds no entry for
  // the address, while an empty word means an entry was stored and stands for success. A test
  // expecting "" therefore also proves that the outcome was recorded.
  std::string kind(const std::string& ip) const {
    auto failure = engine->registry().last_failure(ip);
    return failure ? std::string(download_failure_word(*failure)) : "<unset>";
  }
};

TEST_F(Download, CompleteSessionIsPublishedConvertedAndReported) {
  sim::SimDash& dash = start(dash_config(2, 200000));
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);

  // Collects each (got, total) pair so that the first and last reports can be checked once the
  // transfer is over.
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  int converting = 0;
  auto result = engine->download_file(
      dev, s, dest, [&](std::int64_t got, std::int64_t total) { progress.emplace_back(got, total); },
      [&] {
        ++converting;
        EXPECT_TRUE(fs::exists(dest));  // the .xrz is in place before the conversion
        // Thrown on purpose: an exception from the conversion callback must not fail the download.
        // The result below is still the .xrk, and the counter shows the callback ran once.
        throw std::runtime_error("ignored");
      });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, xrk_of(dest));
  EXPECT_EQ(read_file(*result), dash.sessions()[0]->xrk_bytes());
  // The callback saw the .xrz in place, so its absence here shows it was removed after the .xrk
  // had been made.
  EXPECT_FALSE(fs::exists(dest));
  expect_no_partials(dest);
  EXPECT_EQ(converting, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(s.size, s.size));
  // Progress is reported after a chunk has arrived, so the first value is one full chunk rather
  // than zero.
  EXPECT_EQ(progress.front().first, std::int64_t{CHUNK_SIZE});
  EXPECT_EQ(kind(dash.address()), "");
  EXPECT_FALSE(engine->is_busy(dash.address()));
  // The whole list is compared, so an extra event or a changed order fails the test. The busy mark
  // has to be the first thing set and the last thing cleared.
  EXPECT_EQ(log->names(), (std::vector<std::string>{
                              "download.active.set", "download.start", "download.connected",
                              "download.handshake_ok", "download.transfer_done",
                              "download.active.clear"}));
  EXPECT_EQ(events("download.transfer_done")[0].field("bytes"), std::to_string(s.size));
  // The dash must be asked for the path exactly as listed, prefix included, and asked only once.
  EXPECT_EQ(dash.record().download_requests, (std::vector<std::string>{s.filepath}));
}

// Long session label and track: the name is shortened before anything is written, so the
// partial file can be created beside it and the session number survives.
TEST_F(Download, LongTextsGiveAShortenedNameAndTheSessionIsSaved) {
  sim::SimDash& dash = start(dash_config(1, 20000));
  // The label has 130 characters and the track 128, so together they put 258 characters into the
  // name before the session's own name is added.
  engine->config_set("session_name", "Endurance " + std::string(120, 'L'));
  engine->config_set("track", "Circuit " + std::string(120, 'T'));
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  auto result = engine->download_file(dev, s, dest);
  ASSERT_TRUE(result);
  EXPECT_EQ(read_file(*result), dash.sessions()[0]->xrk_bytes());
  const std::string name = path_to_utf8(result->filename());
  // The limit has to hold for the longest name used on disk, which is the partial one, five bytes
  // longer. ".xrz" and ".xrk" have the same length, so checking the final name covers both.
  EXPECT_LE(name.size() + std::string(".part").size(), MAX_NAME_BYTES) << name;
  const std::string number = s.filename.substr(s.filename.rfind('_'), 5);  // "_0001"
  // The last nine characters are the five of the session number and the four of ".xrk". Shortening
  // may cut the texts before the number but not the number itself, which tells sessions apart.
  EXPECT_EQ(name.substr(name.size() - 9), number + ".xrk") << name;
  // The message quotes the name of the .xrz destination, not that of the .xrk finally returned.
  EXPECT_NE(console.text().find("File name shortened to fit the file system's limit: " +
                                path_to_utf8(dest.filename())),
            std::string::npos);
  expect_no_partials(dest);
}

// One session size with the offsets the dash should see acknowledged, in order. An offset is the
// number of bytes received before the next frame is sent.
struct FrameCase {
  std::uint64_t size;
  std::vector<std::uint32_t> acks;
};

// Deriving from both bases gives the parameterised tests the Download helpers as well as
// GetParam().
class DownloadFrames : public Download, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(DownloadFrames, OneAcknowledgementPerFrameButNotAfterTheLast) {
  sim::DashConfig c = dash_config(1);
  c.sessions[0].size = GetParam().size;
  sim::SimDash& dash = start(c);
  // The expected offsets depend on the exact byte count, so the test stops here if the simulator
  // did not build a stream of precisely that size.
  ASSERT_EQ(dash.sessions()[0]->xrz_size(), GetParam().size);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  auto result = engine->download_file(dev, s, engine->build_dest_path(dev, s));
  ASSERT_TRUE(result);
  EXPECT_EQ(read_file(*result), dash.sessions()[0]->xrk_bytes());
  // The complete sequence is compared, so an acknowledgement that is missing, repeated or sent
  // after the final frame fails the test.
  EXPECT_EQ(dash.record().acks, GetParam().acks);
}

// The sizes sit around the 65472-byte chunk. Exactly 65472 bytes need one frame and so only offset
// 0; one byte more needs a second frame, asked for at 65472. 3 * 65472 + 5 = 196421 bytes need
// four frames, the last carrying 5 bytes from offset 196416.
INSTANTIATE_TEST_SUITE_P(Sizes, DownloadFrames,
                         ::testing::Values(FrameCase{65472, {0}}, FrameCase{65473, {0, 65472}},
                                           FrameCase{3 * 65472 + 5, {0, 65472, 130944, 196416}}),
                         [](const auto& p) { return "size_" + std::to_string(p.param.size); });

TEST_F(Download, CutOffRecordingIsKeptWithEverythingBeforeTheCut) {
  sim::DashConfig c = dash_config(1, 150000);
  c.sessions[0].stream = sim::StreamKind::truncated;
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  auto result = engine->download_file(dev, s, engine->build_dest_path(dev, s));
  ASSERT_TRUE(result);
  // The expected content is worked out independently, by inflating the simulator's own stream.
  // Z_BUF_ERROR confirms that zlib ran out of input before the end of the stream, so the recording
  // really is cut off.
  int status = 0;
  const Bytes expected = simtest::inflate_all(dash.sessions()[0]->xrz_bytes(), &status);
  ASSERT_EQ(status, Z_BUF_ERROR);
  // Without this check, two empty results would compare equal and the test would prove nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(read_file(*result), expected);
  // A recording cut off on the dash counts as a success: no failure word is stored, and the
  // condition is reported only by the event and the console text.
  EXPECT_EQ(kind(dash.address()), "");
  EXPECT_EQ(log->count("download.source_truncated"), 1u);
  EXPECT_NE(console.text().find("Session is incomplete on the dash (recording was cut off)"),
            std::string::npos);
}

// The checksum after the last block is cut: every byte of the recording inflates, so the
// ".xrk" is whole, yet the stream has no end and is kept as a cut-off recording.
TEST_F(Download, StreamCutAtItsEndIsKeptWithEveryByte) {
  sim::SimDash& dash = start(dash_config(1, 150000));
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  // The dash still holds the complete stream; only the listed size is two bytes lower. The
  // transfer therefore ends inside the trailing checksum, after the compressed data themselves are
  // complete.
  s.size -= 2;
  const fs::path dest = engine->build_dest_path(dev, s);
  auto result = engine->download_file(dev, s, dest);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, xrk_of(dest));
  EXPECT_EQ(read_file(*result), dash.sessions()[0]->xrk_bytes());
  EXPECT_FALSE(fs::exists(dest));
  expect_no_partials(dest);
  EXPECT_EQ(log->count("download.source_truncated"), 1u);
  // The event carries the size as listed, that is the shortened one, not the size of the stream on
  // the dash.
  EXPECT_EQ(events("download.source_truncated")[0].field("bytes"), std::to_string(s.size));
}

// The damaged block is judged as it arrives (its half-made ".xrk" goes at once), while the
// conversation with the dash still runs to its end as before.
TEST_F(Download, CorruptStreamIsCaughtMidTransfer) {
  // A stream of this size takes about ten frames (600000 / 65472 is a little over nine), which
  // leaves room to observe the partial .xrk both before and after the damaged block.
  sim::DashConfig c = dash_config(1, 600000);
  c.sessions[0].stream = sim::StreamKind::corrupt;
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  const fs::path xrk_part = fs::path(xrk_of(dest).string() + ".part");
  std::vector<bool> converting;
  EXPECT_FALSE(engine->download_file(dev, s, dest, [&](std::int64_t got, std::int64_t total) {
    // The final report, where got equals total, is left out so that the samples come only from a
    // transfer still under way.
    if (got < total) converting.push_back(fs::exists(xrk_part));
  }));
  // Enough samples are required for the first and the last to be different moments; with a single
  // sample the next two checks would contradict each other.
  ASSERT_GE(converting.size(), 4u);
  // The partial .xrk exists after the first chunk, so inflating runs alongside the transfer. By
  // the last sample it is gone although frames are still arriving.
  EXPECT_TRUE(converting.front());
  EXPECT_FALSE(converting.back());
  // Rounded-up division gives the number of frames: 600000 bytes give (600000 + 65471) / 65472 =
  // 10. Seeing that many acknowledgements shows the transfer was not broken off when the damage
  // was found.
  EXPECT_EQ(dash.record().acks.size(), (static_cast<std::size_t>(s.size) + CHUNK_SIZE - 1) / CHUNK_SIZE);
  ASSERT_EQ(log->count("download.corrupt"), 1u);
  EXPECT_EQ(events("download.corrupt")[0].field("bytes"), std::to_string(s.size));
  EXPECT_EQ(kind(dash.address()), "transfer");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(xrk_of(dest)));
  expect_no_partials(dest);
}

// ---- Failures ---------------------------------------------------------------------------

struct FailureCase {
  // Used as the test's name by the generator of the suite, so it must be unique and hold only
  // letters, digits and underscores.
  std::string label;
  // May be left empty, as may the next member. The test checks both before calling them, because
  // calling an empty std::function throws.
  std::function<void(sim::DashConfig&)> setup;
  std::function<void(SessionInfo&)> listed;  // how the listing describes the session
  // The word expected from kind(), which comes from the failure stored for the dash's address.
  std::string kind;
  std::string event;    // logged once
  std::string printed;  // "" = nothing printed
};

// Runs one shared set of checks over the table of faults below, so a new way to fail needs only a
// new row.
class DownloadFailure : public Download, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, NoPartialFileTheKindAndTheMarkCleared) {
  const FailureCase& fc = GetParam();
  sim::DashConfig c = dash_config(1, 200000);
  // Has to run before the dash is started, since the dash takes its faults and sessions from this
  // configuration.
  if (fc.setup) fc.setup(c);
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  // Applied before the destination is built, so that the path follows the changed entry, as it
  // would after a real listing.
  if (fc.listed) fc.listed(s);
  const fs::path dest = engine->build_dest_path(dev, s);
  // An earlier file under the same name survives a failed download.
  test::spit(dest, "previous");

  EXPECT_FALSE(engine->download_file(dev, s, dest));
  // The earlier file can survive only if the data are collected under another name and the
  // destination is replaced at the very end.
  EXPECT_EQ(test::slurp(dest), "previous");
  expect_no_partials(dest);
  EXPECT_FALSE(fs::exists(xrk_of(dest)));
  EXPECT_EQ(kind(dash.address()), fc.kind);
  EXPECT_FALSE(engine->is_busy(dash.address()));
  if (!fc.event.empty()) {
    EXPECT_EQ(log->count(fc.event), 1u) << fc.event;
  }
  // This event marks a good transfer, so it must be absent even where the failure shows only after
  // the last byte, as with the corrupt stream.
  EXPECT_EQ(log->count("download.transfer_done"), 0u);
  // The busy mark must be released exactly once on these failure paths, or the address would go on
  // counting as busy.
  EXPECT_EQ(log->count("download.active.clear"), 1u);
  if (!fc.printed.empty()) {
    EXPECT_NE(console.text().find(fc.printed), std::string::npos) << console.text();
  }
}

// The drop at 100000 bytes and the stall at 70000 both lie past the first 65472-byte chunk and
// short of the 200000-byte session, so data have already been written when the failure comes. Rows
// with an empty setup use a healthy dash and change only what the listing claims.
INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFailure,
    ::testing::Values(
        FailureCase{"dropped_mid_transfer", [](auto& c) { c.faults.drop_after_bytes = 100000; }, {},
                    "transfer", "download.lost", "Connection lost during transfer"},
        FailureCase{"stalled_mid_transfer", [](auto& c) { c.faults.stall_after_bytes = 70000; }, {},
                    "transfer", "download.lost", "Connection lost during transfer"},
        FailureCase{"empty_chunk", [](auto& c) { c.faults.empty_chunk_at = 1; }, {}, "transfer",
                    "download.lost", "Dash sent an empty chunk"},
        FailureCase{"corrupt_stream", [](auto& c) { c.sessions[0].stream = sim::StreamKind::corrupt; },
                    {}, "transfer", "download.corrupt",
                    "Downloaded file is corrupt (does not decompress) \xe2\x80\x94 discarded"},
        FailureCase{"listed_size_zero", {}, [](SessionInfo& s) { s.size = 0; }, "transfer",
                    "download.empty", ""},
        FailureCase{"file_unknown_to_the_dash", {},
                    [](SessionInfo& s) {
                      s.filename = "zz_9.xrz";
                      s.filepath = "1:/mem/zz_9.xrz";
                    },
                    "transfer", "download.handshake_ok", ""},
        FailureCase{"handshake_refused_generation_9",
                    [](auto& c) { c.faults.no_handshake_reply = true; }, {}, "handshake",
                    "download.handshake_fail", ""}),
    [](const auto& p) { return p.param.label; });

TEST_F(Download, ConnectFailureIsAnError) {
  // No dash is started in this test, so the connection is refused before any conversation begins.
  MychronDevice dev("127.0.0.1");
  SessionInfo s;
  s.filename = "a_1.xrz";
  s.filepath = "1:/mem/a_1.xrz";
  s.size = 10;
  const fs::path dest = out.path() / "x" / "a.xrz";
  EXPECT_FALSE(engine->download_file(dev, s, dest));
  // A failed connection is filed as "error", apart from "handshake" and "transfer", which both
  // need a dash that accepted the connection.
  EXPECT_EQ(kind("127.0.0.1"), "error");
  ASSERT_EQ(log->count("download.error"), 1u);
  EXPECT_EQ(events("download.error")[0].field("err"), "ConnectionRefusedError");
  EXPECT_NE(console.text().find("Download failed: connection refused"), std::string::npos);
  // The destination's folder was missing beforehand and must still be missing: a download that
  // cannot connect creates no directories.
  EXPECT_FALSE(fs::exists(out.path() / "x"));
}

TEST_F(Download, LockedDestinationIsRetriedFourTimesThenAFileLock) {
  sim::SimDash& dash = start(dash_config(1, 100000));
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  int attempts = 0;
  // Stands in for the final replacement and refuses it each time with permission_denied set, the
  // way a file held open by another program would.
  engine->set_replace_file([&](const fs::path&, const fs::path&) {
    ++attempts;
    platform::FileStatus st;
    st.ok = false;
    st.permission_denied = true;
    st.error = "held by another program";
    return st;
  });
  EXPECT_FALSE(engine->download_file(dev, s, dest));
  // Four calls in total, the first one included; after that the engine gives up.
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(kind(dash.address()), "filelock");
  EXPECT_FALSE(fs::exists(dest));
  // Giving up must also remove the data that were fully received, so a lock leaves no partial file
  // behind.
  expect_no_partials(dest);
  ASSERT_EQ(log->count("download.error"), 1u);
  EXPECT_EQ(events("download.error")[0].field("err"), "PermissionError");
  EXPECT_NE(console.text().find("Download failed: held by another program"), std::string::npos);
  EXPECT_EQ(classify_download_failure(dash.address(), std::vector<std::string>{},
                                      *engine->registry().last_failure(dash.address())),
            "file locked (close Race Studio / pause Drive sync)");
}

TEST_F(Download, ALockThatClearsIsPublished) {
  sim::SimDash& dash = start(dash_config(1, 100000));
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  int attempts = 0;
  engine->set_replace_file([&](const fs::path& from, const fs::path& to) {
    // Calls one and two are refused and the third goes through to the real replacement. That stays
    // within the four attempts the previous test establishes.
    if (++attempts < 3) {
      platform::FileStatus st;
      st.ok = false;
      st.permission_denied = true;
      st.error = "busy";
      return st;
    }
    return platform::replace_file(from, to);
  });
  auto result = engine->download_file(dev, s, engine->build_dest_path(dev, s));
  ASSERT_TRUE(result);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(result->extension(), ".xrk");
}

TEST_F(Download, FailedConversionLeavesTheXrzAsTheResult) {
  sim::SimDash& dash = start(dash_config(1, 100000));
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  // Something that is not a file sits where the conversion writes: it cannot start.
  fs::create_directories(fs::path(xrk_of(dest).string() + ".part") / "blocker");

  // The partial .xrk's name is taken by a directory that holds an entry, so it can neither be
  // opened as a file nor be cleared away by a plain remove.
  auto result = engine->download_file(dev, s, dest);
  ASSERT_TRUE(result);
  // The session itself arrived intact, so the .xrz is returned and no failure is stored. Only the
  // console tells of the failed conversion.
  EXPECT_EQ(*result, dest);
  EXPECT_EQ(read_file(dest), dash.sessions()[0]->xrz_bytes());
  EXPECT_FALSE(fs::exists(xrk_of(dest)));
  EXPECT_EQ(kind(dash.address()), "");
  EXPECT_NE(console.text().find("XRZ\xe2\x86\x92XRK conversion failed: "), std::string::npos);
}

// Into a team folder a folder sync watches: the .xrk takes its name once, already carrying
// the session label, and the .xrz takes a name only when no .xrk came out of it.
TEST_F(Download, IntoATeamFolderTheXrkTakesItsNameLabelledAndTheXrzOnlyWhenNeeded) {
  sim::SimDash& dash = start(dash_config(2, 100000));
  engine->set_setting(Settings::team_folder, path_to_utf8(home.path() / "team"));
  engine->config_set("session_name", "FP2");
  std::vector<fs::path> published;
  // Records the destination and then performs the real replacement, so the test can see which
  // files took their final name through this hook without changing the outcome.
  engine->set_replace_file([&](const fs::path& from, const fs::path& to) {
    published.push_back(to);
    return platform::replace_file(from, to);
  });
  MychronDevice dev(dash.address());

  SessionInfo s = session_of(dash, 0);
  const fs::path dest = engine->build_dest_path(dev, s);
  // The first folder below the team folder is named after the track. None is configured here, so
  // the fallback name appears.
  ASSERT_EQ(dest.lexically_relative(home.path() / "team").begin()->string(), "Unknown Track");
  auto result = engine->download_file(dev, s, dest);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, xrk_of(dest));
  // No call at all means the .xrz never took its final name, not even briefly, so a folder sync
  // could not have picked it up.
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(fs::exists(dest));
  expect_no_partials(dest);
  // The same bytes a relabel of the plain .xrk gives.
  const fs::path plain = home.path() / "plain.xrk";
  {
    const Bytes xrk = dash.sessions()[0]->xrk_bytes();
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before it is relabelled below.
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(xrk.data()),
                                                 static_cast<std::streamsize>(xrk.size()));
  }
  ASSERT_TRUE(rewrite_xrk_venue_type(plain, "FP2"));
  // Compares the label written during the download with the one added afterwards by the separate
  // relabel function; the two must agree byte for byte.
  EXPECT_EQ(read_file(*result), read_file(plain));
  EXPECT_NE(console.text().find("] VTY -> 'FP2'"), std::string::npos);

  SessionInfo second = session_of(dash, 1);
  const fs::path dest2 = engine->build_dest_path(dev, second);
  fs::create_directories(fs::path(xrk_of(dest2).string() + ".part") / "blocker");
  result = engine->download_file(dev, second, dest2);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, dest2);
  // With the conversion blocked the .xrz is needed after all, and it is the one file that passes
  // through the hook in the whole test.
  EXPECT_EQ(published, std::vector<fs::path>{dest2});
  EXPECT_EQ(read_file(dest2), dash.sessions()[1]->xrz_bytes());
}

// ---- Hostile dashes ------------------------------------------------------------------

TEST_F(Download, DataFrameAnnouncingMoreThanAChunkIsAProtocolErrorAndNothingIsKept) {
  sim::DashConfig c = dash_config(1, 200000);
  c.faults.huge_data_frame = 64u << 20;  // the real chunk, then filler: 64 MiB in one frame
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  EXPECT_FALSE(engine->download_file(dev, s, dest));
  ASSERT_EQ(log->count("download.protocol_error"), 1u) << console.text();
  EXPECT_EQ(events("download.protocol_error")[0].field("announced"), std::to_string(64u << 20));
  // Zero bytes counted: the frame is refused on its announced length, before its payload is
  // accepted, although it starts with a valid chunk.
  EXPECT_EQ(events("download.protocol_error")[0].field("got"), "0");
  // The limit is four bytes above the 65472-byte chunk, while 64 << 20 is 67108864.
  EXPECT_NE(console.text().find("Dash sent a data frame of 67108864 bytes (at most 65476)"),
            std::string::npos)
      << console.text();
  EXPECT_EQ(kind(dash.address()), "transfer");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(xrk_of(dest)));
  expect_no_partials(dest);
  EXPECT_TRUE(dash.record().acks.size() <= 1u);  // offset 0 only: nothing acknowledged after it
}

TEST_F(Download, ZipBombIsKeptAsItsXrzWithTheReasonAndNoXrk) {
  sim::DashConfig c = dash_config(1, 100000);  // inflates to about 100 MB
  c.sessions[0].stream = sim::StreamKind::bomb;
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  const fs::path xrk_part = fs::path(xrk_of(dest).string() + ".part");
  std::uintmax_t biggest = 0;
  auto result = engine->download_file(dev, s, dest, [&](std::int64_t, std::int64_t) {
    // The error_code overload is needed because the partial .xrk vanishes once the limit is
    // reached. A missing file is then simply skipped instead of throwing inside the callback.
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(xrk_part, ec);
    if (!ec) biggest = std::max(biggest, n);
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, dest);
  EXPECT_EQ(read_file(dest), dash.sessions()[0]->xrz_bytes());
  EXPECT_FALSE(fs::exists(xrk_of(dest)));
  expect_no_partials(dest);
  // The largest size seen stays within the limit derived from the compressed size, which shows
  // that growth is stopped while inflating rather than noticed afterwards.
  EXPECT_LE(biggest, xrk_size_limit(static_cast<std::uint64_t>(s.size), std::nullopt));
  ASSERT_EQ(log->count("download.inflate_limit"), 1u);
  // Stopping at the limit leaves an unfinished inflate, much as a cut-off recording does, so the
  // test makes sure the two are not reported as the same thing.
  EXPECT_EQ(log->count("download.source_truncated"), 0u);
  EXPECT_NE(
      console.text().find("XRZ\xe2\x86\x92XRK conversion failed: the inflated session passes "),
      std::string::npos)
      << console.text();
  EXPECT_EQ(console.text().find("Session is incomplete"), std::string::npos);
  // The session is kept in its compressed form, so the download counts as a success.
  EXPECT_EQ(kind(dash.address()), "");
}

TEST_F(Download, DashThatDripsItsFramesIsCutAtTheLeastPace) {
  Timings t = test_timings();
  t.transfer_grace_s = 0.3;
  // The dash needs about 20 s for 20000 bytes, roughly 1000 bytes per second. That is a thousandth
  // of this minimum, so the download is cut soon after the 0.3 s grace.
  t.transfer_min_bytes_per_s = 1e6;  // so the test needs no minute of dripping
  make_engine(t);
  sim::DashConfig c = dash_config(1, 20000);
  // Because bytes keep coming, a timeout on silence would not fire; only the check on the overall
  // pace can end this transfer.
  c.faults.drip_interval = 1ms;  // never silent for long, and a session takes ~20 s
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  EXPECT_FALSE(engine->download_file(dev, s, dest));
  ASSERT_EQ(log->count("download.too_slow"), 1u) << console.text();
  EXPECT_EQ(log->count("download.transfer_done"), 0u);
  EXPECT_NE(console.text().find("Dash sent too slowly"), std::string::npos) << console.text();
  EXPECT_EQ(kind(dash.address()), "transfer");
  EXPECT_FALSE(fs::exists(dest));
  expect_no_partials(dest);
}

TEST_F(Download, CancelDuringTheTransferStopsWithinOneChunk) {
  sim::SimDash& dash = start(dash_config(1, 300000));
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);
  CancelEvent cancel;
  auto result = engine->download_file(
      dev, s, dest, [&](std::int64_t, std::int64_t) { cancel.set(); }, {}, &cancel);
  EXPECT_FALSE(result);
  ASSERT_EQ(log->count("download.cancelled"), 1u);
  // Exactly one chunk was counted, so the event is looked at before a second chunk is taken in.
  // The 300000-byte session would have needed five.
  EXPECT_EQ(events("download.cancelled")[0].field("got"), std::to_string(CHUNK_SIZE));
  EXPECT_EQ(events("download.cancelled")[0].field("total"), std::to_string(s.size));
  // A cancelled transfer is stored under the same word as a broken one; the event and the console
  // text tell them apart.
  EXPECT_EQ(kind(dash.address()), "transfer");
  EXPECT_FALSE(fs::exists(dest));
  expect_no_partials(dest);
  EXPECT_NE(console.text().find("Transfer cancelled"), std::string::npos);
  EXPECT_FALSE(engine->is_busy(dash.address()));
}

TEST_F(Download, Generation25IsRetriedOnceAfterTheDeadWindow) {
  sim::DashConfig c = dash_config(1, 100000);
  c.generation = 25;
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  // The listing notes the generation; its end opens the dash's dead window.
  ASSERT_EQ(engine->get_device_info_and_listing(dev).size(), 1u);
  // Taken from the device object, so the download works from what the listing stored there.
  SessionInfo s = dev.sessions[0];

  auto result = engine->download_file(dev, s, engine->build_dest_path(dev, s));
  ASSERT_TRUE(result);
  EXPECT_EQ(read_file(*result), dash.sessions()[0]->xrk_bytes());
  ASSERT_EQ(log->count("download.dead_window_wait"), 1u);
  // The expected text is produced with the same LogValue formatting the log uses, so the
  // comparison does not depend on how a floating-point number is printed.
  EXPECT_EQ(events("download.dead_window_wait")[0].field("seconds"),
            LogValue(engine->timings().v25_dead_window_s).text());
  // The first handshake fell into the dead window and got no answer, yet it is not logged as a
  // failure because the retry succeeded.
  EXPECT_EQ(log->count("download.handshake_fail"), 0u);
  EXPECT_EQ(dash.record().handshakes_unanswered, 1);
}

TEST_F(Download, CancelEndsTheDeadWindowWaitAtOnce) {
  Timings t = test_timings();
  // Far longer than the 5 s allowed below, so a quick return can only come from the cancel and not
  // from the wait running out.
  t.v25_dead_window_s = 60.0;
  make_engine(t);
  sim::DashConfig c = dash_config(1, 100000);
  c.generation = 25;
  c.faults.no_handshake_reply = true;
  sim::SimDash& dash = start(c);
  // Set by hand because no listing runs in this test; the wait applies to a dash already known to
  // be generation 25.
  engine->registry().set_stcp_version(dash.address(), 25);
  MychronDevice dev(dash.address());
  SessionInfo s = session_of(dash);
  const fs::path dest = engine->build_dest_path(dev, s);

  CancelEvent cancel;
  // Starts as a success value, so the check for failure below also proves that the worker stored
  // its own result.
  Result<fs::path> result = fs::path("unset");
  std::thread worker([&] { result = engine->download_file(dev, s, dest, {}, {}, &cancel); });
  ASSERT_TRUE(log->wait_for("download.dead_window_wait", 10s));
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel.set();
  // The worker writes the result through a reference, so it may be read only after the join.
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 5s);
  EXPECT_FALSE(result);
  EXPECT_EQ(kind(dash.address()), "handshake");
  EXPECT_EQ(log->count("download.handshake_fail"), 0u);
  // One connection: the cancelled wait was not followed by the retry it had been put there for.
  EXPECT_EQ(dash.record().connections, 1);
  EXPECT_FALSE(engine->is_busy(dash.address()));

  // Already cancelled: no wait at all.
  EXPECT_FALSE(engine->download_file(dev, s, dest, {}, {}, &cancel));
  EXPECT_EQ(log->count("download.dead_window_wait"), 1u);
  // The first call, cancelled during its wait, logged no handshake failure. The second, started
  // with the cancel already set, skips the wait and reports the unanswered handshake directly.
  EXPECT_EQ(log->count("download.handshake_fail"), 1u);
}

TEST_F(Download, ListedNameNeverChoosesALocalPath) {
  // No ordinary sessions are configured, so the names in the listing come from the fault switched
  // on below.
  sim::DashConfig c = dash_config(0);
  c.faults.hostile_file_names = true;
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  const auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_FALSE(sessions.empty());
  for (SessionInfo s : sessions) {
    const fs::path dest = engine->build_dest_path(dev, s);
    auto result = engine->download_file(dev, s, dest);
    ASSERT_TRUE(result) << s.filename;
    // Resolves ".." and links before comparing, so the real folders are compared and not their
    // spelling. Parents are used because the result may carry another extension than the
    // destination.
    EXPECT_EQ(fs::weakly_canonical(*result).parent_path(), fs::weakly_canonical(dest).parent_path());
  }
  // Nothing landed outside the output folder's own tree.
  for (const auto& e : fs::recursive_directory_iterator(out.path()))
    EXPECT_EQ(e.path().string().rfind(out.path().string(), 0), 0u);
  // Looks for a file one level above the output folder and, below, for one at an absolute path:
  // the two places a name taken literally could have reached.
  EXPECT_FALSE(fs::exists(out.path().parent_path() / "escape.xrz"));
  EXPECT_FALSE(fs::exists("/abs/root.xrz"));
}

}  // namespace
}  // namespace zek::dashtest
