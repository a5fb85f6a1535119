// Reading and writing a dash's settings and formatting it, against simulated and scripted
// dashes on loopback.
#include "tests/integration/dash/dash_fixture.h"

namespace zek::dashtest {
namespace {

using Kind = sim::wire::RequestKind;

// These tests drive the engine's metadata read, metadata write and memory format over loopback,
// then check the returned result, the text shown for it, the device object and the console log.
// Cases that need normal dash behaviour start a simulated dash from a config. Cases that need an
// odd conversation script the peer frame by frame. A write runs handshake, prep and edit on one
// connection, then reads the names back on a second one, and that read-back can decide the result.
class Settings : public EngineTest {};

TEST_F(Settings, ReadComesFromTheListing) {
  sim::DashConfig c = dash_config(2);
  c.sessions[0].vehicle = "K12";
  c.sessions[0].championship = "Club";
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  auto read = engine->get_device_metadata(dev);
  ASSERT_TRUE(read);
  // Empty text means a full read with nothing to tell the user; a dash without sessions still
  // succeeds but returns a notice here.
  EXPECT_EQ(metadata_read_text(read), "");
  EXPECT_EQ(read->values, (Metadata{{"device", "Kart A"}, {"pilota", "Ann"}, {"veicolo", "K12"},
                               {"campionato", "Club"}, {"venue_type", "Practice"},
                               {"desired_racem", ""}, {"vehicle_type", ""}}));
  // One read costs exactly one listing, as the values come out of the listing itself.
  EXPECT_EQ(log->count("listing.done"), 1u);
  EXPECT_NE(console.text().find("[metadata] " + dash.address() + ": parsed values: {'device': 'Kart A', 'pilota': 'Ann', "),
            std::string::npos)
      << console.text();
}

TEST_F(Settings, DashWithoutSessionsGivesTheNamesOnly) {
  sim::SimDash& dash = start(dash_config(0));
  MychronDevice dev(dash.address());
  auto read = engine->get_device_metadata(dev);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values, (Metadata{{"device", "Kart A"}, {"pilota", "Ann"}, {"veicolo", ""},
                                    {"campionato", ""}, {"venue_type", ""}, {"desired_racem", ""},
                                    {"vehicle_type", ""}}));
  // A read also stores its values on the device, so the blank fields land there as empty strings
  // under all seven keys.
  EXPECT_EQ(dev.metadata, read->values);
  EXPECT_EQ(metadata_read_text(read),
            "dash has no sessions \xe2\x80\x94 only the device/driver name could be read; other "
            "fields show blank");
}

TEST_F(Settings, UnreachableDashGivesNoValuesAndTheListingsReason) {
  // Relies on nothing listening at the dash port of this address, so the connection itself fails.
  MychronDevice dev("127.0.0.1");
  auto read = engine->get_device_metadata(dev);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.failure().kind, FailureKind::listing);
  const std::string status = metadata_read_text(read);
  EXPECT_EQ(status, dev.last_error);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // text depends on the system.
  EXPECT_EQ(status.rfind("connection error: ", 0), 0u) << status;
}

// A write replaces the whole set: keys left out of the edit are blanked on the dash, not kept. A
// caller changing one field must therefore send the others along with it.
TEST_F(Settings, WriteOfOnlyTheDeviceNameClearsTheOtherSix) {
  sim::DashConfig c = dash_config(0);
  c.settings = {{"device", "Old"}, {"pilota", "Ann"}, {"veicolo", "K1"}, {"campionato", "Club"},
                {"venue_type", "FP1"}};
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  auto written = engine->set_device_metadata(dev, {{"device", "New Name"}});
  EXPECT_TRUE(written);
  EXPECT_EQ(metadata_write_text(written), "metadata updated");
  const auto record = dash.record();
  ASSERT_EQ(record.metadata_written.size(), 1u);
  EXPECT_EQ(record.edits_dropped, 0);
  const sim::Settings now = dash.settings();
  EXPECT_EQ(now.at("device"), "New Name");
  for (const char* key : {"pilota", "veicolo", "campionato", "venue_type", "desired_racem", "vehicle_type"}) {
    // A cleared field may be missing or present but empty; both count as cleared.
    auto it = now.find(key);
    EXPECT_TRUE(it == now.end() || it->second.empty()) << key;
  }
  std::vector<Kind> edit_conversation;
  for (const auto& f : record.frames)
    if (f.connection == 1) edit_conversation.push_back(f.kind);
  EXPECT_EQ(edit_conversation,
            (std::vector<Kind>{Kind::handshake, Kind::metadata_prep, Kind::metadata_edit}));
  EXPECT_EQ(record.connections, 2);  // then the read-back of the names
  // After a write the device holds the edit as it was passed in, one key here, not the seven keys
  // a read would give.
  EXPECT_EQ(dev.metadata, (Metadata{{"device", "New Name"}}));
  // The declared and actual sizes differ by 24 bytes (117 - 93); that is logged and does not stop
  // the write, which succeeded above.
  EXPECT_NE(console.text().find("[set-metadata] " + dash.address() +
                                ": prep declares body_size=93B, edit packet is 117B"),
            std::string::npos)
      << console.text();
}

TEST_F(Settings, ValueOutsideAsciiFailsBeforeAnyConnection) {
  sim::SimDash& dash = start(dash_config(0));
  MychronDevice dev(dash.address());
  // The escapes are the two UTF-8 bytes of one non-ASCII letter.
  auto written = engine->set_device_metadata(dev, {{"pilota", "J\xC3\xBCrgen"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.failure().kind, FailureKind::encoding);
  EXPECT_EQ(metadata_write_text(written), "unhandled exception: value of pilota is not ASCII");
  // Zero connections shows the values are checked before dialling, so a bad value cannot leave an
  // edit half sent.
  EXPECT_EQ(dash.record().connections, 0);
}

TEST_F(Settings, EditReplyThatNeverComesSucceedsWhenTheLineStaysOpenAndTheNamesShowIt) {
  ScriptedDash dash(
      [](PeerConn& c, int index) {
        if (index == 1) {  // the read-back: a listing whose info reply carries the names
          if (serve_until_table(c, "K")) c.drain();
          return;
        }
        if (!c.answer_handshake()) return;
        auto prep = c.read_frame();
        if (!prep) return;
        // The prep frame sent back unchanged is enough of a reply for the engine to go on to the
        // edit.
        c.send(*prep);
        // Holding the line open matters: a dash that closes it at this point gives the "hung up
        // before answering" failure instead.
        c.drain();  // reads the edit, never answers, holds the line until the client leaves
      },
      2);
  MychronDevice dev(dash.ip());
  EXPECT_TRUE(engine->set_device_metadata(dev, {{"device", "K"}}));
  EXPECT_NE(console.text().find("[set-metadata]   edit reply: 0B"), std::string::npos);
  EXPECT_NE(console.text().find("[set-metadata] " + dash.ip() + ": read back device='K'"),
            std::string::npos)
      << console.text();
}

// Dashes differ in whether they answer an edit at all; what they do afterwards tells.
struct ConfirmCase {
  // Becomes part of the test name, so it must be unique and use only letters, digits and
  // underscores.
  std::string label;
  // Runs after the default names are set and before the dash starts, so it can override anything
  // in the config.
  std::function<void(sim::DashConfig&)> setup;
  std::string unconfirmed;  // "" = done
};

// EngineTest already brings in the gtest base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class WriteConfirmation : public EngineTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(WriteConfirmation, DoneOnlyWhenTheDashShowsIt) {
  const ConfirmCase& cc = GetParam();
  sim::DashConfig c = dash_config(0);
  c.settings = {{"device", "Old"}, {"pilota", "Ann"}};
  cc.setup(c);
  sim::SimDash& dash = start(c);
  MychronDevice dev(dash.address());
  const Metadata edit{{"device", "Kart 9"}, {"pilota", "Bob"}, {"veicolo", "K2"}};
  const Result<> written = engine->set_device_metadata(dev, edit);
  if (cc.unconfirmed.empty()) {
    EXPECT_TRUE(written) << metadata_write_text(written) << console.text();
    EXPECT_EQ(dev.metadata, edit);
    return;
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.failure().kind, FailureKind::unconfirmed);
  EXPECT_EQ(metadata_write_text(written), cc.unconfirmed) << console.text();
  // An unconfirmed edit must not reach the device object, or it would show names the dash may not
  // hold.
  EXPECT_TRUE(dev.metadata.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dashes, WriteConfirmation,
    ::testing::Values(
        ConfirmCase{"answers_and_keeps_it", [](sim::DashConfig&) {}, ""},
        ConfirmCase{"names_only_after_the_listing_request",
                    [](sim::DashConfig& c) {
                      // The names are missing from the info reply and come with the later listing
                      // acknowledgement, so the read-back has to carry on past the first reply.
                      // The last case sets just the first of these flags and ends unconfirmed.
                      c.blob_in_info = false;
                      c.blob_in_listing_ack = true;
                    },
                    ""},
        ConfirmCase{"answers_one_layout_with_an_echo_only",
                    [](sim::DashConfig& c) { c.faults.echo_only_layout = sim::InfoLayout::legacy; },
                    ""},
        ConfirmCase{"generation_25_read_back_after_its_dead_window",
                    [](sim::DashConfig& c) { c.generation = 25; }, ""},
        ConfirmCase{"hangs_up_on_the_edit",
                    [](sim::DashConfig& c) { c.faults.hang_up_on_edit = true; },
                    "the dash hung up before answering the edit"},
        ConfirmCase{"answers_but_keeps_its_old_names",
                    [](sim::DashConfig& c) { c.faults.ignore_edits = true; },
                    "the dash still shows device 'Old', driver 'Ann' after the edit"},
        ConfirmCase{"never_shows_its_names",
                    [](sim::DashConfig& c) { c.blob_in_info = false; },
                    "the names could not be read back after the edit (the dash sent no names)"}),
    [](const auto& p) { return p.param.label; });

TEST_F(Settings, NoPrepReplyAndNoHandshake) {
  ScriptedDash silent_after_handshake([](PeerConn& c, int) {
    if (c.answer_handshake()) c.drain();
  });
  MychronDevice a(silent_after_handshake.ip());
  // An empty edit is not rejected up front; it gets as far as the prep packet.
  EXPECT_EQ(metadata_write_text(engine->set_device_metadata(a, {})), "no response to prep packet");
  EXPECT_TRUE(a.metadata.empty());

  sim::DashConfig c = dash_config(0);
  c.faults.no_handshake_reply = true;
  sim::SimDash& dash = start(c);
  MychronDevice b(dash.address());
  EXPECT_EQ(metadata_write_text(engine->set_device_metadata(b, {})), "handshake failed");
  // The same handshake fault is worded differently for a format than for a write.
  EXPECT_EQ(format_text(engine->format_memory(b)), "STCP handshake failed");
  MychronDevice gone("127.0.0.1");
  auto written = engine->set_device_metadata(gone, {});
  ASSERT_FALSE(written);
  // A write reports the refused connection under its own kind, whereas a read wraps it as a
  // listing failure.
  EXPECT_EQ(written.failure().kind, FailureKind::refused);
  EXPECT_EQ(metadata_write_text(written), "connection error: " + written.failure().message);
}

TEST_F(Settings, FormatErasesTheDash) {
  sim::SimDash& dash = start(dash_config(3));
  MychronDevice dev(dash.address());
  EXPECT_EQ(format_text(engine->format_memory(dev)), "format complete");
  EXPECT_EQ(dash.record().formats_done, 1);
  EXPECT_TRUE(dash.sessions().empty());
  EXPECT_EQ(console.text().find("Format response sub-cmd echo unexpected"), std::string::npos);
}

TEST_F(Settings, FormatWhoseEchoDiffersStillCompletesAfterAWarning) {
  ScriptedDash dash([](PeerConn& c, int) {
    if (!c.answer_handshake()) return;
    auto request = c.read_frame();
    if (!request) return;
    Bytes echo = *request;
    // The log text expected below, 0e000400, starts with this changed byte.
    echo[20] = 0x0E;  // another sub-command
    c.send(echo);
    c.drain();  // the completion never comes either
  });
  MychronDevice dev(dash.ip());
  // Neither the odd echo nor the missing completion fails the format; with no reply at all, as in
  // the next test, it does fail.
  EXPECT_TRUE(engine->format_memory(dev));
  EXPECT_NE(console.text().find("Format response sub-cmd echo unexpected: 0e000400"), std::string::npos)
      << console.text();
}

TEST_F(Settings, FormatWithoutAnyReply) {
  ScriptedDash dash([](PeerConn& c, int) {
    if (c.answer_handshake()) c.drain();
  });
  MychronDevice dev(dash.ip());
  EXPECT_EQ(format_text(engine->format_memory(dev)), "no response to format command");
}

}  // namespace
}  // namespace zek::dashtest
