// The queue of settings edits that wait for an unreachable dash, and Change vehicle's refusals.

#include <gtest/gtest.h>

#include "collect/settings_rules.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

TEST(PendingEdits, LaterValuesReplaceEarlierOnesAndBlanksAreNeverQueued) {
  Json config = Json::object();
  // " 11T " is stored trimmed, "  " trims to nothing and is left out, and the key "bogus" is not
  // accepted. One of the three values is queued.
  auto first = queue_metadata_write(config, "10.0.0.5",
                                    {{"veicolo", " 11T "}, {"campionato", "  "}, {"bogus", "x"}},
                                    "2026-12-15T10:00:00");
  EXPECT_EQ(first, (Metadata{{"veicolo", "11T"}}));
  // The return value is everything now pending for the address, not just this call's fields. Here
  // veicolo is replaced and pilota joins it, and queued_at moves to the later time.
  auto second = queue_metadata_write(config, "10.0.0.5", {{"veicolo", "12T"}, {"pilota", "Ana"}},
                                     "2026-12-15T10:05:00");
  EXPECT_EQ(second, (Metadata{{"pilota", "Ana"}, {"veicolo", "12T"}}));
  EXPECT_EQ(config["pending_metadata"]["10.0.0.5"]["queued_at"], "2026-12-15T10:05:00");

  // Nothing non-empty: the queue stays as it was (clearing a field cannot be queued).
  auto none = queue_metadata_write(config, "10.0.0.5", {{"veicolo", ""}}, "2026-12-15T11:00:00");
  EXPECT_EQ(none, second);
  EXPECT_EQ(config["pending_metadata"]["10.0.0.5"]["queued_at"], "2026-12-15T10:05:00");

  EXPECT_TRUE(pending_metadata_for(config, "10.0.0.6").empty());
  // The result tells whether there was an entry to remove, so a repeated clear returns false.
  EXPECT_TRUE(clear_pending_metadata(config, "10.0.0.5"));
  EXPECT_FALSE(clear_pending_metadata(config, "10.0.0.5"));
  EXPECT_TRUE(pending_metadata_for(config, "10.0.0.5").empty());
}

TEST(PendingEdits, DamagedEntriesReadAsNothingPending) {
  // Each text breaks a different level: a list where the map of addresses belongs, a number where
  // an entry belongs, and a number where a field's text belongs. Reading must survive all three,
  // because the configuration is plain JSON that can hold any type.
  for (const char* text : {R"({"pending_metadata": []})", R"({"pending_metadata": {"a": 5}})",
                           R"({"pending_metadata": {"a": {"fields": {"veicolo": 7}}}})"}) {
    auto config = Json::parse(text);
    EXPECT_TRUE(pending_metadata_for(config, "a").empty()) << text;
  }
  auto config = Json::parse(R"({"pending_metadata": {"a": 5}})");
  // Queuing over a damaged entry replaces it, so damage does not block later edits for that
  // address.
  EXPECT_EQ(queue_metadata_write(config, "a", {{"veicolo", "9"}}, "t"), (Metadata{{"veicolo", "9"}}));
}

struct RefusalCase {
  DeviceKind family;
  const char* value;
  const char* refusal;  // empty: allowed
};

class VehicleRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(VehicleRefusal, Decides) {
  const auto& c = GetParam();
  // No value means the change is allowed. value_or("") maps that to the empty text used in the
  // table, so one comparison covers both outcomes.
  auto r = vehicle_change_refusal(c.family, c.value);
  EXPECT_EQ(r.value_or(""), c.refusal);
}

// The family decides for the unigo row, although "11T" is a valid value. Three spaces count as
// empty for a Mychron, because this action cannot clear the field.
INSTANTIATE_TEST_SUITE_P(
    Table, VehicleRefusal,
    ::testing::Values(
        RefusalCase{DeviceKind::mychron, "11T", ""},
        RefusalCase{DeviceKind::unigo, "11T", "Change vehicle is available for Mychron dashes only"},
        RefusalCase{DeviceKind::mychron, "   ",
                    "Vehicle cannot be empty \u2014 use Manage device to clear the field on the "
                    "dash"}));

TEST(StorableValues, OnlyPlainAsciiWithoutSeparatorsReachesADash) {
  struct Case {
    const char* value;
    bool refused;
  };
  // Refused are a non-ASCII letter, the separator "|", and the control characters newline, tab and
  // DEL (0x7f). Comma, hash, hyphen and brackets pass. The empty value passes too, since here it
  // is a way to clear a field.
  for (const Case& c : {Case{"Zoe Martin-Smith, #7 (11T)", false}, Case{"Zo\u00eb", true},
                        Case{"a|b", true}, Case{"two\nlines", true}, Case{"tab\there", true},
                        Case{"\x7f", true}, Case{"", false}}) {
    auto refusal = metadata_value_refusal("pilota", c.value);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.value;
    if (refusal) {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(refusal->rfind("pilota: ", 0), 0u) << *refusal;  // names the field
    }
  }
  // One unstorable value refuses the whole set, even though veicolo is fine.
  EXPECT_TRUE(metadata_refusal({{"veicolo", "11T"}, {"campionato", "Coupe d'\u00c9t\u00e9"}}));
  EXPECT_FALSE(metadata_refusal({{"veicolo", "11T"}}));
  // The window names the field as it is captioned; a key it has no field for stays a key.
  EXPECT_EQ(metadata_refusal_by_label({{"campionato", "\u00c9t\u00e9"}})->rfind("Championship: ", 0),
            0u);
  EXPECT_EQ(metadata_field_label("desired_racem"), "desired_racem");
}

TEST(StorableValues, NeverQueuedAndDroppedWhenFoundInAConfiguration) {
  Json config = Json::object();
  // Queuing differs from the refusal check: the unstorable pilota is left out and veicolo is still
  // queued.
  auto pending = queue_metadata_write(config, "10.0.0.5", {{"pilota", "Zo\u00eb"}, {"veicolo", "11T"}},
                                      "2026-12-15T10:00:00");
  EXPECT_EQ(pending, (Metadata{{"veicolo", "11T"}}));

  // Written by an older version: the unstorable values go, the rest stay queued.
  config = Json::parse(R"({"pending_metadata": {
      "10.0.0.5": {"fields": {"pilota": "Zo\u00eb", "veicolo": "11T"}, "queued_at": "t"},
      "10.0.0.6": {"fields": {"campionato": "a|b"}, "queued_at": "t"}}})");
  // Each dropped value is reported as address and field. The first entry keeps veicolo, while the
  // second loses its only field and is removed entirely.
  auto dropped = drop_unstorable_pending(config);
  EXPECT_EQ(dropped, (std::vector<std::string>{"10.0.0.5 pilota", "10.0.0.6 campionato"}));
  EXPECT_EQ(pending_metadata_for(config, "10.0.0.5"), (Metadata{{"veicolo", "11T"}}));
  EXPECT_FALSE(config["pending_metadata"].contains("10.0.0.6"));
}

TEST(PendingEdits, DroppingWrittenFieldsKeepsTheOthersQueued) {
  Json config = Json::object();
  queue_metadata_write(config, "a", {{"veicolo", "11T"}, {"pilota", "Ana"}}, "t");
  // Returns true only when a listed field was actually pending, so the same call gives false once
  // veicolo is gone.
  EXPECT_TRUE(drop_pending_fields(config, "a", {"veicolo"}));
  EXPECT_EQ(pending_metadata_for(config, "a"), (Metadata{{"pilota", "Ana"}}));
  EXPECT_FALSE(drop_pending_fields(config, "a", {"veicolo"}));
  EXPECT_TRUE(drop_pending_fields(config, "a", {"pilota"}));
  EXPECT_FALSE(config["pending_metadata"].contains("a"));  // nothing left: the entry goes
}

TEST(SavePlan, OnlineWritesOfflineQueues) {
  EXPECT_EQ(metadata_save_plan(true), SavePlan::write);
  EXPECT_EQ(metadata_save_plan(false), SavePlan::queue);
  // The summary lists pilota before veicolo although they were given the other way round, so its
  // text does not depend on input order.
  EXPECT_EQ(metadata_summary({{"veicolo", "12T"}, {"pilota", "Ana"}}), "pilota=Ana, veicolo=12T");
}

}  // namespace
}  // namespace zek
