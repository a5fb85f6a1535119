// Column orders per view: reading what the configuration holds, moving, the heading menu.

#include <gtest/gtest.h>

#include "collect/column_order.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// Turns the enum values into their ids, so the expected orders below can be written as text and a
// failed comparison prints column names instead of numbers.
std::vector<std::string> ids(const ColumnOrder& order) {
  std::vector<std::string> out;
  for (auto c : order) out.push_back(column_id(c));
  return out;
}

TEST(ColumnOrder, DefaultsPerViewAndKeys) {
  EXPECT_EQ(
      ids(default_column_order("by_driver")),
      (std::vector<std::string>{"status", "time", "laps", "best", "track", "size", "saved_to"}));
  // The two defaults differ in more than order: the grouped view has seven columns and leaves
  // "driver" out, while this one has eight and starts with it.
  EXPECT_EQ(ids(default_column_order("by_time")),
            (std::vector<std::string>{"driver", "best", "status", "time", "laps", "track", "size",
                                      "saved_to"}));
  // Any other stored view name behaves as the grouped view.
  EXPECT_EQ(default_column_order("chronological"), default_column_order("by_driver"));
  EXPECT_EQ(column_order_key("by_driver"), "column_order_by_driver");
  EXPECT_EQ(column_order_key("by_time"), "column_order_by_time");
}

// One row of the table below. The name becomes the suffix of the test's own name, so it has to be
// unique and made of letters, digits and underscores, as GoogleTest requires.
struct StoredCase {
  const char* name;
  Json stored;
  std::vector<std::string> expected;
};

class StoredOrder : public ::testing::TestWithParam<StoredCase> {};

// Each case is read as the grouped view, whose default hides the driver. A "driver" in an expected
// list therefore comes from the stored value and not from the fallback.
TEST_P(StoredOrder, ReadsWhatIsUsableAndFallsBackToTheDefault) {
  EXPECT_EQ(ids(column_order_from_json(GetParam().stored, "by_driver")), GetParam().expected);
}

// Written out by hand rather than taken from default_column_order, so the fallback is checked
// against a fixed list and not against itself.
const std::vector<std::string> kDriverDefault = {"status", "time", "laps",    "best",
                                                 "track",  "size", "saved_to"};

// Unusable entries are dropped first, then missing default columns are filled in. In
// "unknown_and_repeats_dropped", laps, saved_to and status survive; best, track and size then
// chain on after laps, and time goes after status. "#all" is the one string here that is not
// treated as damaged: it yields all eight columns, the driver last, whereas "status,time" falls
// back to the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredOrder,
    ::testing::Values(
        StoredCase{"absent", Json(), kDriverDefault},
        StoredCase{"empty", Json::array(), kDriverDefault},
        StoredCase{"not_a_list", Json("status,time"), kDriverDefault},
        StoredCase{"object", Json::object({{"a", 1}}), kDriverDefault},
        StoredCase{"only_unknown", Json::array({"colour", 3, nullptr}), kDriverDefault},
        StoredCase{"kept_as_stored",
                   Json::array({"best", "status", "driver", "time", "track", "size", "laps",
                                "saved_to"}),
                   {"best", "status", "driver", "time", "track", "size", "laps", "saved_to"}},
        StoredCase{"unknown_and_repeats_dropped",
                   Json::array({"laps", "Laps", "laps", 7, "saved_to", "status", "laps"}),
                   {"laps", "best", "track", "size", "saved_to", "status", "time"}},
        StoredCase{"all_columns",
                   Json("#all"),
                   {"status", "time", "track", "size", "laps", "best", "saved_to", "driver"}}),
    [](const auto& c) { return std::string(c.param.name); });

// An order stored before a column existed (or one naming only some columns) still shows
// every column of the view's default: the missing ones join right after the column they
// follow in the default, the user's own order of the rest kept. A column the default
// hides (the driver in the grouped view) stays hidden.
TEST(ColumnOrder, StoredOrderGainsMissingDefaultColumnsAtTheirDefaultPlace) {
  struct Case {
    const char* view;
    Json stored;
    std::vector<std::string> expected;
  };
  // In the first case laps follows time in the default, so it lands right after time although time
  // now stands third. Status has no predecessor in its default, so in the second case it goes to
  // the front. Missing columns can also chain: from best, status, driver, the track joins best,
  // size joins track and saved_to joins size.
  const Case cases[] = {
      {"by_driver",
       Json::array({"saved_to", "status", "time", "track", "size", "best"}),
       {"saved_to", "status", "time", "laps", "track", "size", "best"}},
      {"by_driver",
       Json::array({"time", "track", "size", "laps", "best", "saved_to"}),
       {"status", "time", "track", "size", "laps", "best", "saved_to"}},
      {"by_driver",
       Json::array({"best", "status", "driver"}),
       {"best", "track", "size", "saved_to", "status", "time", "laps", "driver"}},
      {"by_time",
       Json::array({"best", "status", "time", "laps", "track", "size", "saved_to"}),
       {"driver", "best", "status", "time", "laps", "track", "size", "saved_to"}},
      {"by_time",
       Json::array({"size", "driver"}),
       {"size", "saved_to", "driver", "best", "status", "time", "laps", "track"}},
  };
  for (const auto& c : cases) {
    // Names the stored list and the view in a failure message; without it the five loop passes
    // would look alike.
    SCOPED_TRACE(c.stored.dump() + " in " + c.view);
    EXPECT_EQ(ids(column_order_from_json(c.stored, c.view)), c.expected);
  }
}

TEST(ColumnOrder, ConfigurationRoundTripKeepsEachViewApart) {
  Json config = Json::object();
  // Swaps the first two columns, giving best, driver, status and so on, so the stored order
  // differs from the default and a read that ignored the configuration would be noticed.
  auto moved = move_column(default_column_order("by_time"), 0, +1);
  ASSERT_TRUE(moved);
  config[column_order_key("by_time")] = column_order_to_json(*moved);
  EXPECT_EQ(column_order_for(config, "by_time"), *moved);
  // Nothing was stored under the grouped view's key, so it still gets its default. A null
  // configuration, checked next, is handled the same way as a missing key.
  EXPECT_EQ(column_order_for(config, "by_driver"), default_column_order("by_driver"));
  EXPECT_EQ(column_order_for(Json(), "by_time"), default_column_order("by_time"));
}

TEST(ColumnOrder, MovesSwapWithTheNeighbourAndStopAtTheEnds) {
  // Three columns are the fewest that let the middle one move either way while both ends remain
  // blocked. A refused move gives an empty result, not an unchanged order.
  const ColumnOrder order = {COL_STATUS, COL_TIME, COL_BEST};
  EXPECT_EQ(move_column(order, 1, -1), (ColumnOrder{COL_TIME, COL_STATUS, COL_BEST}));
  EXPECT_EQ(move_column(order, 1, +1), (ColumnOrder{COL_STATUS, COL_BEST, COL_TIME}));
  EXPECT_FALSE(move_column(order, 0, -1));
  EXPECT_FALSE(move_column(order, 2, +1));
  EXPECT_FALSE(move_column(order, 3, -1));  // no such displayed column
  EXPECT_FALSE(move_column(order, 1, 2));   // one place at a time
  EXPECT_FALSE(move_column({COL_STATUS}, 0, +1));
}

TEST(ColumnOrder, HeadingMenuNamesTheHeadingAndDisablesTheBlockedMove) {
  const auto order = default_column_order("by_driver");
  auto first = column_menu(order, 0);
  // The text is filled in even for a move that is blocked; whether the move can be chosen is told
  // by the enabled flags alone.
  EXPECT_EQ(first.left_text, "\u2190 Move \u00abStatus\u00bb left");
  EXPECT_EQ(first.right_text, "Move \u00abStatus\u00bb right \u2192");
  EXPECT_FALSE(first.left_enabled);
  EXPECT_TRUE(first.right_enabled);
  EXPECT_EQ(first.reset_text, "Reset to default");

  auto last = column_menu(order, order.size() - 1);
  EXPECT_EQ(last.left_text, "\u2190 Move \u00abSaved To\u00bb left");  // the heading, not the id
  EXPECT_TRUE(last.left_enabled);
  EXPECT_FALSE(last.right_enabled);
}

}  // namespace
}  // namespace zek
