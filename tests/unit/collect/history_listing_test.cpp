#include "collect/history_listing.h"

#include <gtest/gtest.h>

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> lines(const Json& history) {
  std::vector<std::string> out;
  for (const auto& address : history_listing(history)) {
    out.push_back(address.ip);
    for (const auto& s : address.sessions) out.push_back(s.name + " " + s.path + " " + s.timestamp);
  }
  return out;
}

TEST(HistoryListing, NewestSessionOfANameFirstThenItsEarlierOnesNewestFirst) {
  const Json history = Json::parse(R"({"downloaded": {
    "10.0.0.2": {"a_0001.xrz": {"path": "/o/c.xrk", "timestamp": "t3",
                                "earlier": [{"path": "/o/a.xrk", "timestamp": "t1"},
                                            {"path": "/o/b.xrk", "timestamp": "t2"}]},
                 "a_0002.xrz": {"path": "/o/d.xrk"}},
    "10.0.0.3": {}}})");
  EXPECT_EQ(lines(history), (std::vector<std::string>{
                                "10.0.0.2", "a_0001.xrz /o/c.xrk t3", "a_0001.xrz /o/b.xrk t2",
                                "a_0001.xrz /o/a.xrk t1", "a_0002.xrz /o/d.xrk ", "10.0.0.3"}));
}

TEST(HistoryListing, DamagedPartsListEmptyOrNotAtAll) {
  // A file edited by hand: an address that is not an object goes, a record that is not an
  // object (or has a field of the wrong type) still lists under its name.
  const Json history = Json::parse(R"({"downloaded": {
    "10.0.0.2": "oops",
    "10.0.0.4": {"a_0001.xrz": 7, "a_0002.xrz": {"path": 3, "earlier": "x"}}}})");
  EXPECT_EQ(lines(history), (std::vector<std::string>{"10.0.0.4", "a_0001.xrz  ", "a_0002.xrz  "}));
  EXPECT_TRUE(history_listing(Json::parse(R"({"downloaded": []})")).empty());
  EXPECT_TRUE(history_listing(Json::array()).empty());
}

}  // namespace
}  // namespace zek
