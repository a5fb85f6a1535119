#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/protocol/device_family.h"
#include "engine/protocol/records.h"
#include "engine/store/dest_path.h"

namespace zek {
namespace {

struct FamilyRow {
  DeviceKind kind;
  std::string word;
  std::string label;
  std::uint16_t port;
  std::string suffix;
  bool answers_udp;
  bool changes_vehicle;
  bool reports_identity;
  FamilyProbe probe;
  DeviceKind settings_by;
};

// What each family was before the table existed: the stored word, the placeholder title, the
// port, the session suffix and the capabilities the window, the CLI and discovery relied on.
const FamilyRow EXPECTED[] = {
    {DeviceKind::mychron, "mychron", "Mychron", 2000, ".xrz", true, true, true, FamilyProbe::stcp_handshake,
     DeviceKind::mychron},
    {DeviceKind::unigo, "unigo", "UNIGO", 80, ".uni", false, false, false, FamilyProbe::http_identity,
     DeviceKind::mychron},
};

TEST(DeviceFamily, EachRowDescribesItsFamily) {
  for (const FamilyRow& want : EXPECTED) {
    SCOPED_TRACE(want.word);
    const DeviceFamily& row = descriptor_for(want.kind);
    EXPECT_EQ(row.kind, want.kind);
    EXPECT_EQ(row.word, want.word);
    EXPECT_EQ(row.label, want.label);
    EXPECT_EQ(row.port, want.port);
    EXPECT_EQ(row.session_suffix, want.suffix);
    EXPECT_EQ(row.answers_udp, want.answers_udp);
    EXPECT_EQ(row.changes_vehicle, want.changes_vehicle);
    EXPECT_EQ(row.reports_identity, want.reports_identity);
    EXPECT_EQ(row.probe, want.probe);
    // A lap timer's settings and format go to the dash's conversation, as they always did.
    EXPECT_EQ(settings_family_of(row.kind), want.settings_by);
    EXPECT_NE(row.make_driver, nullptr);
    // The stored word reads back as the same family.
    EXPECT_EQ(device_kind_from(row.word), want.kind);
    EXPECT_EQ(family_for_word(row.word), &row);
  }
  EXPECT_EQ(device_families().size(), std::size(EXPECTED));
}

TEST(DeviceFamily, WordsAreDistinctAndUdpAndMdnsEachNameOneFamily) {
  std::set<std::string_view> words;
  int mdns = 0;
  for (const DeviceFamily& family : device_families()) {
    EXPECT_TRUE(words.insert(family.word).second) << family.word;
    mdns += family.announces_mdns ? 1 : 0;
  }
  EXPECT_EQ(mdns, 1);
  // A UDP reply and a confirmed announcement are typed by these two rows.
  EXPECT_EQ(udp_answering_family().kind, DeviceKind::mychron);
  EXPECT_EQ(mdns_announcing_family().kind, DeviceKind::unigo);
}

TEST(DeviceFamily, UnknownOrEmptyWordIsTheDefaultFamilyButNoRow) {
  for (std::string_view word : {"", "MyChron", "UNIGO", "xrk"}) {
    EXPECT_EQ(device_kind_from(word), DEFAULT_DEVICE_KIND) << word;
    EXPECT_EQ(family_for_word(word), nullptr) << word;
  }
}

TEST(DeviceFamily, FileNameRuleEndsInTheFamilysSuffix) {
  DestSettings settings;
  SessionInfo session;
  session.filename = "a_0001.xrz";
  session.date = "2026-05-01";
  session.hour = "10:00";
  for (const DeviceFamily& family : device_families()) {
    MychronDevice device("10.0.0.5");
    device.kind = family.kind;
    bool shortened = true;
    const std::string name = family.file_name(settings, device, session, &shortened);
    ASSERT_GE(name.size(), family.session_suffix.size()) << family.word;
    EXPECT_EQ(name.substr(name.size() - family.session_suffix.size()), family.session_suffix);
    EXPECT_FALSE(shortened);
    // build_dest_path asks the same row.
    EXPECT_EQ(build_dest_path("out", settings, device, session).filename().string(), name);
  }
}

}  // namespace
}  // namespace zek
