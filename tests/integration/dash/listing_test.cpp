// The listing conversation against simulated and scripted dashes on loopback.
#include "tests/integration/dash/dash_fixture.h"
#include "engine/store/config_edit.h"

namespace zek::dashtest {
namespace {

using Kind = sim::wire::RequestKind;

// The extra member carries a scripted dash's address into that dash's own callback; only the last
// test uses it.
class Listing : public EngineTest {
 protected:
  std::string dash_ip_for_test;
};

TEST_F(Listing, TableNamesAndSettingsFromTheBlobAndTheNewestRow) {
  sim::DashConfig c = dash_config(3);
  // The row and the settings disagree about the device name on purpose, so the test can tell which
  // of them wins.
  c.sessions[0].device = "Kart Old";  // recorded before the dash was renamed
  c.sessions[0].vehicle = "K12";
  c.sessions[0].championship = "Club";
  c.sessions[0].venue_type = "FP1";
  c.settings["device"] = "Kart New";
  sim::SimDash& dash = start(c);

  MychronDevice dev(dash.address());
  const auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].filename, dash.sessions()[0]->spec().name);
  EXPECT_EQ(static_cast<std::uint64_t>(sessions[0].size), dash.sessions()[0]->xrz_size());
  EXPECT_TRUE(dev.listing_ok);
  EXPECT_TRUE(dev.connected);
  EXPECT_EQ(dev.last_error, "");
  EXPECT_EQ(dev.sessions.size(), 3u);
  // The live name from the settings replaces the older one recorded in the row.
  EXPECT_EQ(dev.device_name, "Kart New");
  EXPECT_EQ(dev.driver_name, "Ann");
  // The device name is the live one while vehicle, championship and venue type come from row 0.
  // Keys without a value are present with an empty string rather than missing.
  EXPECT_EQ(dev.metadata, (Metadata{{"device", "Kart New"}, {"pilota", "Ann"}, {"veicolo", "K12"},
                                    {"campionato", "Club"}, {"venue_type", "FP1"},
                                    {"desired_racem", ""}, {"vehicle_type", ""}}));

  EXPECT_EQ(log->names(),
            (std::vector<std::string>{"listing.active.set", "listing.start", "listing.live_names",
                                      "listing.done", "listing.active.clear"}));
  EXPECT_EQ(events("listing.start")[0].field("layout"), "legacy");
  EXPECT_EQ(events("listing.live_names")[0].field("device_name"), "Kart New");
  EXPECT_EQ(events("listing.done")[0].field("sessions"), "3");
  // The elapsed time differs from run to run, so only its unit is checked.
  EXPECT_EQ(events("listing.done")[0].field("elapsed").back(), 's');
  EXPECT_EQ(engine->registry().stcp_version(dash.address()), 9);
  EXPECT_FALSE(engine->any_busy());

  // The full conversation in order: one device-info request in the legacy layout is enough when
  // the dash answers it, so no request in the other layout appears.
  EXPECT_EQ(dash.record().kinds(),
            (std::vector<Kind>{Kind::handshake, Kind::device_info_legacy, Kind::listing, Kind::ack}));
  EXPECT_EQ(dash.record().max_simultaneous, 1);
}

TEST_F(Listing, EchoOnlyLegacyLayoutIsListedWithTheRs3Layout) {
  sim::DashConfig c = dash_config(2);
  // A dash with this fault answers the legacy request without a table, which is what makes the
  // engine try its second layout.
  c.faults.echo_only_layout = sim::InfoLayout::legacy;
  sim::SimDash& dash = start(c);

  MychronDevice dev(dash.address());
  EXPECT_EQ(engine->get_device_info_and_listing(dev).size(), 2u);
  EXPECT_TRUE(dev.listing_ok);
  ASSERT_EQ(log->count("listing.retry_layout"), 1u);
  EXPECT_EQ(events("listing.retry_layout")[0].field("first"), "legacy");
  ASSERT_EQ(log->count("listing.start"), 2u);
  EXPECT_EQ(events("listing.start")[1].field("layout"), "rs3");
  // The first attempt still logs its error, although the listing as a whole succeeds.
  EXPECT_EQ(events("listing.error")[0].field("error"), "no CSV header in response");
  const auto record = dash.record();
  EXPECT_EQ(record.connections, 2);
  EXPECT_FALSE(dash.wedged());
  int legacy = 0, rs3 = 0;
  // A comparison adds 0 or 1, so these are counts. Requiring legacy on connection 1 and rs3 on
  // connection 2 proves that the second layout is tried on a fresh connection and not on the one
  // that already failed.
  for (const auto& f : record.frames) {
    legacy += f.kind == Kind::device_info_legacy && f.connection == 1;
    rs3 += f.kind == Kind::device_info_rs3 && f.connection == 2;
  }
  EXPECT_EQ(legacy, 1);
  EXPECT_EQ(rs3, 1);
}

TEST_F(Listing, HandshakeFailureIsNotRetriedWithTheOtherLayout) {
  sim::DashConfig c = dash_config(1);
  c.faults.no_handshake_reply = true;
  sim::SimDash& dash = start(c);

  MychronDevice dev(dash.address());
  EXPECT_TRUE(engine->get_device_info_and_listing(dev).empty());
  EXPECT_FALSE(dev.listing_ok);
  EXPECT_FALSE(dev.connected);
  EXPECT_EQ(dev.last_error, "STCP handshake failed");
  // A single listing.start shows there was one attempt. The other layout is worth trying only when
  // the dash has answered without a table; a failed handshake says nothing about layouts.
  EXPECT_EQ(log->names(), (std::vector<std::string>{"listing.active.set", "listing.start",
                                                    "listing.handshake_fail",
                                                    "listing.active.clear"}));
  EXPECT_EQ(dash.record().connections, 1);
}

TEST_F(Listing, UnreachableDashIsAConnectionError) {
  MychronDevice dev("127.0.0.1");  // nothing listens on port 2000 here
  EXPECT_TRUE(engine->get_device_info_and_listing(dev).empty());
  // rfind with position 0 tests for a prefix. The rest of the message is left open because it
  // carries the reason for the failed connection.
  EXPECT_EQ(dev.last_error.rfind("connection error: ", 0), 0u) << dev.last_error;
  EXPECT_EQ(events("listing.error").size(), 1u);
  EXPECT_NE(console.text().find("Connection failed to 127.0.0.1: "), std::string::npos);
  EXPECT_FALSE(engine->is_busy("127.0.0.1"));
}

TEST_F(Listing, NothingAfterTheAcknowledgementIsAnEmptyResponse) {
  // The dash completes the conversation up to the table and then only reads, so the engine is left
  // waiting for data that do not come.
  ScriptedDash dash([](PeerConn& c, int) {
    if (serve_until_table(c)) c.drain();
  });
  MychronDevice dev(dash.ip());
  EXPECT_TRUE(engine->get_device_info_and_listing(dev).empty());
  EXPECT_EQ(dev.last_error, "empty response from device");
  // Nothing was received after the acknowledgement, so the device does not count as connected. In
  // the next test some bytes do arrive and it does.
  EXPECT_FALSE(dev.connected);
  EXPECT_EQ(events("listing.error")[0].field("error"), "empty response from device");
  // Silence is treated differently from an answer without a table: it does not lead to a second
  // attempt.
  EXPECT_EQ(log->count("listing.retry_layout"), 0u);
}

TEST_F(Listing, NoCsvHeaderGivesAPreviewAndTriesTheOtherLayoutOnce) {
  ScriptedDash dash(
      [](PeerConn& c, int) {
        // The line break and the control byte are there to exercise the preview. "\r\n" comes out
        // as two spaces and "\x01" as a dot, giving "hello  world." further down.
        if (serve_until_table(c)) c.send(table_frame("hello\r\nworld\x01"));
        c.drain();
      },
      2);
  MychronDevice dev(dash.ip());
  EXPECT_TRUE(engine->get_device_info_and_listing(dev).empty());
  EXPECT_FALSE(dev.listing_ok);
  EXPECT_TRUE(dev.connected);
  // The preview starts at the frame's own header, so the tags around the text are part of what is
  // shown.
  const std::string prefix = "could not find CSV header in response \xe2\x80\x94 raw preview: '<hSTCP";
  EXPECT_EQ(dev.last_error.rfind(prefix, 0), 0u) << dev.last_error;
  EXPECT_NE(dev.last_error.find(">hello  world.<STCP"), std::string::npos) << dev.last_error;
  // The closing quote must be the last character, so the preview is complete and nothing follows
  // it.
  EXPECT_EQ(dev.last_error.back(), '\'');
  EXPECT_EQ(log->count("listing.retry_layout"), 1u);
  // One connection for each layout, and no third attempt after both have failed.
  EXPECT_EQ(dash.accepted(), 2);
}

TEST_F(Listing, TableEndsAtALineWithAFrameTag) {
  // The stray tag stands between two valid rows. Only the row before it may be listed, because
  // reading ends at that line instead of skipping it.
  const std::string csv =
      "name,size,nlap,pilota,device\na_2.xrz,100,3,Bob,K2\n<STCP stray\na_1.xrz,100,3,Bob,K2\n";
  ScriptedDash dash([&](PeerConn& c, int) {
    if (serve_until_table(c)) c.send(table_frame(csv));
    c.drain();
  });
  MychronDevice dev(dash.ip());
  const auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].filename, "a_2.xrz");
  // Both names are those of the one row that was accepted.
  EXPECT_EQ(dev.device_name, "K2");
  EXPECT_EQ(dev.driver_name, "Bob");
}

TEST_F(Listing, OnlyDrkAndXrkFilesIsACompleteListingWithoutSessions) {
  sim::DashConfig c = dash_config(12);
  // Even numbers become .xrk and odd ones .drk, so neither kind can pass for a session.
  for (int i = 0; i < 12; ++i)
    c.sessions[i].name = "s_" + std::to_string(i) + (i % 2 ? ".drk" : ".xrk");
  sim::SimDash& dash = start(c);

  MychronDevice dev(dash.address());
  // Given a value beforehand so that the test can tell "left alone" from "cleared".
  dev.metadata = {{"device", "kept"}};
  EXPECT_TRUE(engine->get_device_info_and_listing(dev).empty());
  EXPECT_TRUE(dev.listing_ok);
  // Twelve files exist but the message names ten, s_0 to s_9: the list is capped to keep the text
  // short.
  EXPECT_EQ(dev.last_error,
            "device responded but has no .xrz sessions \xe2\x80\x94 files found: s_0.xrk, s_1.drk, "
            "s_2.xrk, s_3.drk, s_4.xrk, s_5.drk, s_6.xrk, s_7.drk, s_8.xrk, s_9.drk");
  EXPECT_EQ(dev.metadata, (Metadata{{"device", "kept"}}));  // no sessions: left as it was
  EXPECT_EQ(dev.device_name, "Kart A");                     // the live name still counts
  EXPECT_EQ(events("listing.done")[0].field("sessions"), "0");
}

TEST_F(Listing, LettersOutsideAsciiAreDroppedFromNamesAndRows) {
  sim::DashConfig c = dash_config(1);
  c.faults.non_ascii_names = true;
  sim::SimDash& dash = start(c);

  MychronDevice dev(dash.address());
  const auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 1u);
  // A letter outside ASCII is removed altogether, with no placeholder, so the rest of the name
  // closes up.
  EXPECT_EQ(dev.device_name, "Mnaco Kart");
  EXPECT_EQ(dev.driver_name, "Jrgen degrd");
  // The table's rows go through the same reduction, so the driver reads alike in the row and on
  // the device.
  EXPECT_EQ(sessions[0].driver, "Jrgen degrd");
}

TEST_F(Listing, ALyingLengthFieldIsRefusedNotBuffered) {
  sim::DashConfig c = dash_config(2);
  // This is 4294967280 in decimal, the number the error message must quote.
  c.faults.listing_length_lie = 0xFFFFFFF0u;
  sim::SimDash& dash = start(c);

  MychronDevice dev(dash.address());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine->get_device_info_and_listing(dev).empty());
  // The announced bytes are never sent, so a quick return shows the refusal rests on the length
  // field alone and not on waiting for the data.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(dev.listing_ok);
  EXPECT_EQ(dev.last_error.rfind("listing reply too large: the dash announced 4294967280 bytes", 0), 0u)
      << dev.last_error;
  EXPECT_EQ(log->count("listing.error"), 1u);
  // An oversized announcement is final; the other layout is not tried.
  EXPECT_EQ(log->count("listing.retry_layout"), 0u);
}

TEST_F(Listing, AnOverstatedLengthWithinTheLimitUsesWhatArrived) {
  sim::DashConfig c = dash_config(2);
  // More than the two rows need but below the limit, so the length is accepted. The rows that did
  // arrive are used even though the announced amount never does.
  c.faults.listing_length_lie = 100000;
  sim::SimDash& dash = start(c);

  MychronDevice dev(dash.address());
  EXPECT_EQ(engine->get_device_info_and_listing(dev).size(), 2u);
  EXPECT_TRUE(dev.listing_ok);
}

// How long the table is read for: a dash that keeps its connection open after the table
// must not cost the whole window, while every byte today's reader would take is still taken.
// Each case checks which limit ended the read, as the listing reports it, and what was read.
TEST_F(Listing, TableIsReadToTheFrameEndThenAShortGrace) {
  Timings t = test_timings();
  // The timings fix the cases below: a 100 ms pause fits inside the 0.25 s grace, while a 500 ms
  // pause exceeds it but stays within the 2 s window.
  t.listing_table_window_s = 2.0;
  t.listing_table_grace_s = 0.25;
  make_engine(t);

  const std::string csv = "name,size\na_1.xrz,5\nb_1.xrz,7\n";
  const Bytes whole = table_frame(csv);
  const std::size_t n = whole.size();
  // Copies the half-open range [from, to) of the frame, so part(0, n / 2) and part(n / 2, n)
  // together give it back without gap or overlap.
  auto part = [&](std::size_t from, std::size_t to) {
    return Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from),
                 whole.begin() + static_cast<std::ptrdiff_t>(to));
  };
  struct Case {
    const char* what;
    std::function<void(PeerConn&)> send_table;  // empty: the simulator, 3,000 sessions
    std::size_t sessions;
    // Names the limit that ended the read, as the log reports it: "grace", "complete" or "window".
    const char* table_end;  // nullptr: not checked
  };
  const std::vector<Case> cases{
      {"one frame, then silence: ends after the grace", [&](PeerConn& c) { c.send(whole); }, 2,
       "grace"},
      // The frame announces 12 bytes less than it holds: the last row and the footer come
      // after the announced end, within the grace, and are read as they always were.
      {"bytes past the announced end within the grace",
       [&](PeerConn& c) {
         // The text has 30 bytes, so 18 are announced. The first send holds back the frame's last
         // 12 bytes, which follow 100 ms later and must still be read.
         const Bytes short_announced = table_frame(csv, static_cast<std::uint32_t>(csv.size() - 12));
         c.send(Bytes(short_announced.begin(), short_announced.end() - 12));
         std::this_thread::sleep_for(100ms);
         c.send(Bytes(short_announced.end() - 12, short_announced.end()));
       },
       2, "complete"},
      // A pause inside the frame longer than the grace: the grace starts at the frame's end.
      {"frame split across reads",
       [&](PeerConn& c) {
         c.send(part(0, n / 2));
         // If the grace ran from the first bytes instead of from the frame's end, it would expire
         // during this pause and lose the second half.
         std::this_thread::sleep_for(500ms);
         c.send(part(n / 2, n));
       },
       2, "grace"},
      {"cut frame: waits the window, uses what came",
       [&](PeerConn& c) { c.send(table_frame(csv, static_cast<std::uint32_t>(csv.size() + 100))); },
       2, "window"},
      // Every row of a frame that takes many reads.
      {"3,000 rows from the simulator", nullptr, 3000, nullptr},
  };

  for (const Case& k : cases) {
    // Adds the case's description to a failure message, since the checks in the loop are shared by
    // the whole table.
    SCOPED_TRACE(k.what);
    // The log keeps growing across the cases, so the test looks for exactly one more entry rather
    // than for a fixed count.
    const std::size_t listed_before = log->count("listing.done");
    // Filled only for scripted cases and destroyed at the end of the iteration, so one case's dash
    // does not outlive it.
    std::optional<ScriptedDash> scripted;
    std::string ip;
    if (k.send_table) {
      scripted.emplace([&](PeerConn& c, int) {
        // Returning here ends this connection's script when the conversation broke off before the
        // table was due.
        if (!serve_until_table(c)) return;
        k.send_table(c);
        c.drain();  // the connection stays open until the engine hangs up
      });
      ip = scripted->ip();
    } else {
      ip = start(dash_config(3000, 100)).address();
    }
    MychronDevice dev(ip);
    const auto sessions = engine->get_device_info_and_listing(dev);
    EXPECT_EQ(sessions.size(), k.sessions);
    EXPECT_TRUE(dev.listing_ok) << dev.last_error;
    ASSERT_EQ(log->count("listing.done"), listed_before + 1);
    if (k.table_end) {
      // back() picks the entry this case just added; earlier entries belong to the cases before
      // it.
      EXPECT_EQ(events("listing.done").back().field("table_end"), k.table_end);
    }
  }
}

TEST_F(Listing, LiveNameMovesASetupRecordWhoseOldAddressIsGone) {
  sim::DashConfig c = dash_config(1);
  c.settings["device"] = "Kart Seven";
  sim::SimDash& dash = start(c);
  // The stored record has the dash's name but an address where no dash runs, so the name is the
  // only thing that can link the two.
  ConfigEdit::apply(*engine, [&](MychronDownloader::Json& cfg) {
    cfg["setup_devices"] = MychronDownloader::Json::array(
        {{{"ip", "127.0.0.1"}, {"device_name", "Kart Seven"}, {"device_type", "mychron"}}});
  });

  MychronDevice dev(dash.address());
  engine->get_device_info_and_listing(dev);
  // The existing record is updated in place with the address the listing was made from.
  EXPECT_EQ(engine->config_get("setup_devices")[0]["ip"], dash.address());
  ASSERT_EQ(log->count("device.ip_changed"), 1u);
  EXPECT_EQ(events("device.ip_changed")[0].field("via"), "name");
}

TEST_F(Listing, OlderListingUsesTheLegacyLayoutOnlyAndSetsOnlySessions) {
  sim::DashConfig c = dash_config(2);
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  EXPECT_EQ(engine->get_file_listing(dev).size(), 2u);
  EXPECT_EQ(dev.sessions.size(), 2u);
  // This call fills in the sessions alone: the name keeps its default, listing_ok stays false and
  // no event is logged. Code that needs those has to use the fuller listing.
  EXPECT_EQ(dev.device_name, "Unknown");
  EXPECT_FALSE(dev.listing_ok);
  EXPECT_TRUE(dev.metadata.empty());
  EXPECT_TRUE(log->events().empty());
  // The generation is still noted, so a later download can rely on it whichever listing came
  // first.
  EXPECT_EQ(engine->registry().stcp_version(dash.address()), 9);
}

TEST_F(Listing, OlderListingWarnsWhenNoTableCame) {
  sim::DashConfig c = dash_config(1);
  c.faults.echo_only_layout = sim::InfoLayout::legacy;
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  EXPECT_TRUE(engine->get_file_listing(dev).empty());
  EXPECT_NE(console.text().find("No session data found in response"), std::string::npos);
  // The dash would answer the other layout, but this call makes a single attempt and only prints a
  // warning.
  EXPECT_EQ(dash.record().connections, 1);
}

TEST_F(Listing, BusyOnlyWhileListing) {
  // The checks run inside the dash's script, at the one moment the engine is known to be in the
  // middle of a listing.
  ScriptedDash dash([&](PeerConn& c, int) {
    if (!serve_until_table(c)) return;
    // The engine is waiting for the table now.
    EXPECT_TRUE(engine->any_busy());
    // Only the address being listed is marked; the next check makes sure another address is not.
    EXPECT_TRUE(engine->is_busy(dash_ip_for_test));
    EXPECT_FALSE(engine->is_busy("127.0.0.1"));
    c.send(table_frame("name,size\na_1.xrz,5\n"));
    c.drain();
  });
  // Set once the dash has its address and before the engine connects, so the callback finds the
  // value in place.
  dash_ip_for_test = dash.ip();
  MychronDevice dev(dash.ip());
  EXPECT_EQ(engine->get_device_info_and_listing(dev).size(), 1u);
  // The mark is gone as soon as the call returns, with no separate step by the caller.
  EXPECT_FALSE(engine->any_busy());
}

}  // namespace
}  // namespace zek::dashtest
