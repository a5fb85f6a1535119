// The queue of settings edits that wait for an unreachable dash, and Change vehicle's refusals.

#include <gtest/gtest.h>

#include "collect/settings_rules.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

TEST(PendingEdits, LaterValuesReplaceEarlierOnesAndBlanksAreNeverQueued) {
  Json config = Json::object();
  auto first = queue_metadata_write(config, "10.0.0.5",
                                    {{"veicolo", " 11T "}, {"campionato", "  "}, {"bogus", "x"}},
                                    "2026-12-15T10:00:00");
  EXPECT_EQ(first, (Metadata{{"veicolo", "11T"}}));
  auto second = queue_metadata_write(config, "10.0.0.5", {{"veicolo", "12T"}, {"pilota", "Ana"}},
                                     "2026-12-15T10:05:00");
  EXPECT_EQ(second, (Metadata{{"pilota", "Ana"}, {"veicolo", "12T"}}));
  EXPECT_EQ(config["pending_metadata"]["10.0.0.5"]["queued_at"], "2026-12-15T10:05:00");

  // Nothing non-empty: the queue stays as it was (clearing a field cannot be queued).
  auto none = queue_metadata_write(config, "10.0.0.5", {{"veicolo", ""}}, "2026-12-15T11:00:00");
  EXPECT_EQ(none, second);
  EXPECT_EQ(config["pending_metadata"]["10.0.0.5"]["queued_at"], "2026-12-15T10:05:00");

  EXPECT_TRUE(pending_metadata_for(config, "10.0.0.6").empty());
  EXPECT_TRUE(clear_pending_metadata(config, "10.0.0.5"));
  EXPECT_FALSE(clear_pending_metadata(config, "10.0.0.5"));
  EXPECT_TRUE(pending_metadata_for(config, "10.0.0.5").empty());
}

TEST(PendingEdits, DamagedEntriesReadAsNothingPending) {
  for (const char* text : {R"({"pending_metadata": []})", R"({"pending_metadata": {"a": 5}})",
                           R"({"pending_metadata": {"a": {"fields": {"veicolo": 7}}}})"}) {
    auto config = Json::parse(text);
    EXPECT_TRUE(pending_metadata_for(config, "a").empty()) << text;
  }
  auto config = Json::parse(R"({"pending_metadata": {"a": 5}})");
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
  auto r = vehicle_change_refusal(c.family, c.value);
  EXPECT_EQ(r.value_or(""), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VehicleRefusal,
    ::testing::Values(
        RefusalCase{DeviceKind::mychron, "11T", ""},
        RefusalCase{DeviceKind::unigo, "11T", "Change vehicle is available for Mychron dashes only"},
        RefusalCase{DeviceKind::mychron, "   ",
                    "Vehicle cannot be empty \u2014 use Manage device to clear the field on the "
                    "dash"}));

TEST(SavePlan, OnlineWritesOfflineQueues) {
  EXPECT_EQ(metadata_save_plan(true), "write");
  EXPECT_EQ(metadata_save_plan(false), "queue");
  EXPECT_EQ(metadata_summary({{"veicolo", "12T"}, {"pilota", "Ana"}}), "pilota=Ana, veicolo=12T");
}

}  // namespace
}  // namespace zek
