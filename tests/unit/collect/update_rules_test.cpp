// The version rules behind the welcome dialog and the update notice, and how an answer of
// the update service becomes (or does not become) an update offer.

#include <gtest/gtest.h>

#include "collect/update_rules.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// An absent stored version and an empty one are separate inputs, hence the optional.
struct WelcomeCase {
  std::optional<std::string> stored;
  const char* current;
  bool show;
};

class WelcomeRule : public ::testing::TestWithParam<WelcomeCase> {};

TEST_P(WelcomeRule, ShowsForANewerVersionOnly) {
  const auto& c = GetParam();
  EXPECT_EQ(should_show_welcome(c.stored, c.current), c.show)
      << (c.stored ? *c.stored : "(absent)") << " vs " << c.current;
}

// Absent and empty both show the dialog. "1.4.5-dev" against "1.4.5" is shown although
// parse_version reads 1, 4, 5 from both, so comparing the parsed numbers alone would not pass this
// table.
INSTANTIATE_TEST_SUITE_P(
    Table, WelcomeRule,
    ::testing::Values(WelcomeCase{std::nullopt, "1.4.5", true}, WelcomeCase{"", "1.4.5", true},
                      WelcomeCase{"1.4.4", "1.4.5", true}, WelcomeCase{"1.4.5", "1.4.5", false},
                      WelcomeCase{"1.5.0", "1.4.5", false},
                      // Numbers, not text: 1.10 is after 1.9.
                      WelcomeCase{"1.9", "1.10", true}, WelcomeCase{"1.4", "1.4.5", true},
                      WelcomeCase{"1.4.5.0", "1.4.5", false},
                      // Not a version: shown whenever the texts differ.
                      WelcomeCase{"beta", "1.4.5", true}, WelcomeCase{"1.4.5-dev", "1.4.5", true},
                      WelcomeCase{"beta", "beta", false}));

// Reading stops for good at the first part that is not a number: "1.x.3" gives just 1, and the 3
// is lost. Outer spaces do not count. An empty result means that no version could be read, as with
// "v1.4", which fails at its first character.
TEST(VersionRules, ParseReadsNumbersUpToTheFirstNonNumber) {
  EXPECT_EQ(parse_version("1.4.5-dev"), (std::vector<long long>{1, 4, 5}));
  EXPECT_EQ(parse_version(" 1.2+build.7 "), (std::vector<long long>{1, 2}));
  EXPECT_EQ(parse_version("1.x.3"), (std::vector<long long>{1}));
  EXPECT_TRUE(parse_version("v1.4").empty());
  EXPECT_TRUE(parse_version("").empty());
}

// The first argument is the candidate, the second the version it is measured against. When one
// list of numbers is the start of the other, the longer one is newer, even if the extra number is
// 0. "1.4.5-rc1" reads as 1, 4, 5 and so counts as equal, not newer.
TEST(VersionRules, NewerComparesNumberByNumber) {
  EXPECT_TRUE(is_newer("1.4.5.0", "1.4.5"));
  EXPECT_TRUE(is_newer("1.4.10", "1.4.9"));
  EXPECT_TRUE(is_newer("2", "1.99.99"));
  EXPECT_FALSE(is_newer("1.4.5-rc1", "1.4.5"));
  EXPECT_FALSE(is_newer("v1.5", "1.4.5"));  // unreadable: never newer
  EXPECT_FALSE(is_newer("1.4.5", "1.4.5"));
  EXPECT_FALSE(is_newer("1.4", "1.4.5"));
}

TEST(VersionRules, DownloadLinkForEachSystem) {
  // The base ends in a slash here and has none in other tests; the links expected below have a
  // single slash either way.
  const MakerPages pages = maker_pages("https://maker.example/");
  // The empty Intel link must be treated like a missing one.
  const Json reply = {{"download_url", "https://x/win.exe"},
                      {"download_url_mac_arm64", "https://x/arm.dmg"},
                      {"download_url_mac_x86_64", ""}};
  EXPECT_EQ(download_url_for_platform(reply, {"windows", "x86_64"}, pages), "https://x/win.exe");
  // Linux has no key of its own in this reply and gets the general link.
  EXPECT_EQ(download_url_for_platform(reply, {"linux", "aarch64"}, pages), "https://x/win.exe");
  // The architecture is matched without regard to case, and "aarch64" below leads to the same Mac
  // build.
  EXPECT_EQ(download_url_for_platform(reply, {"macos", "ARM64"}, pages), "https://x/arm.dmg");
  // No Intel link in the reply: the maker's fixed installer.
  EXPECT_EQ(download_url_for_platform(reply, {"macos", "x86_64"}, pages),
            "https://maker.example/zek/download/ZEK_Intel.dmg");
  EXPECT_EQ(download_url_for_platform(Json::object(), {"macos", "aarch64"}, pages),
            "https://maker.example/zek/download/ZEK_AppleSilicon.dmg");
  // Only the Mac builds fall back to a fixed installer; here an empty reply gives an empty link.
  EXPECT_EQ(download_url_for_platform(Json::object(), {"windows", "x86_64"}, pages), "");
}

// The name becomes part of the test's name, so keep it unique and to letters, digits and
// underscores.
struct ReplyCase {
  const char* name;
  HttpReply reply;
  std::optional<std::string> latest;  // of the offer, or no offer
};

class UpdateFromReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(UpdateFromReply, OffersOnlyANewerVersion) {
  const auto& c = GetParam();
  auto info = update_from_reply(c.reply, "1.4.5", {"windows", "x86_64"},
                                maker_pages("https://maker.example"));
  // Has to be an ASSERT: once both sides agree, an offer in info means that c.latest holds a value
  // too, and it can be dereferenced below.
  ASSERT_EQ(info.has_value(), c.latest.has_value());
  if (info) {
    EXPECT_EQ(info->latest, *c.latest);
  }
}

// The leading true says that an answer arrived, whatever its status; the NoAnswer row builds its
// reply by hand with false and an error text.
HttpReply answer(int status, std::string body) { return HttpReply{true, status, std::move(body), ""}; }

// ServiceDown and NotAnObject both carry 9.9, which would be newer than 1.4.5, so they are refused
// for their status and their shape and not for the version. The spaces around 1.4.6 are trimmed
// before it reaches the offer.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFromReply,
    ::testing::Values(
        ReplyCase{"NoAnswer", HttpReply{false, 0, "", "refused"}, std::nullopt},
        ReplyCase{"ServiceDown", answer(503, R"({"latest": "9.9"})"), std::nullopt},
        ReplyCase{"NotJson", answer(200, "<html>"), std::nullopt},
        ReplyCase{"NotAnObject", answer(200, R"(["9.9"])"), std::nullopt},
        ReplyCase{"NoLatest", answer(200, R"({"download_url": "https://x"})"), std::nullopt},
        ReplyCase{"Same", answer(200, R"({"latest": "1.4.5"})"), std::nullopt},
        ReplyCase{"Older", answer(200, R"({"latest": "1.4.4"})"), std::nullopt},
        ReplyCase{"Newer", answer(200, R"({"latest": " 1.4.6 "})"), "1.4.6"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(VersionRules, NewerReplyCarriesLinkAndNotes) {
  auto info = update_from_reply(
      answer(200, R"({"latest": "1.5", "download_url": "https://x/z.exe", "release_notes": "Faster"})"),
      "1.4.5", {"windows", "x86_64"}, maker_pages("https://maker.example"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->available);
  EXPECT_EQ(info->download_url, "https://x/z.exe");
  EXPECT_EQ(info->release_notes, "Faster");
  EXPECT_TRUE(should_prompt_update(info));
  EXPECT_FALSE(should_prompt_update(std::nullopt));
}

// Builds balanced lists around the inner text: nested(2) gives [[1]].
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The service's reply is text from the network: a value of any shape must neither crash the
// check nor be read as a version or a link.
TEST(VersionRules, DeepOrStructuredRepliesOfferNothingOfTheirShape) {
  const PlatformId win{"windows", "x86_64"};
  const auto pages = maker_pages("https://maker.example");
  // ~100k nested lists: refused whole, wherever they are.
  EXPECT_FALSE(update_from_reply(answer(200, R"({"latest": )" + nested(100000) + "}"), "1.4.5",
                                 win, pages));
  // The version is readable and newer here, and the deep value sits in a field that the offer does
  // not use, yet the whole reply is refused.
  EXPECT_FALSE(update_from_reply(
      answer(200, R"({"latest": "9.9", "x": )" + nested(100000) + "}"), "1.4.5", win, pages));
  // Shallow structures are absent fields: no version, no link.
  EXPECT_FALSE(update_from_reply(answer(200, R"({"latest": {"v": "9.9"}})"), "1.4.5", win, pages));
  // A bare number is accepted as a version: 1.5 becomes "1.5", newer than 1.4.5 because 5 is above
  // 4. The list in place of a link is dropped, but the offer itself stands.
  auto info = update_from_reply(
      answer(200, R"({"latest": 1.5, "download_url": ["https://x/z.exe"]})"), "1.4.5", win, pages);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->latest, "1.5");
  EXPECT_EQ(info->download_url, "");
}

TEST(VersionRules, PromptTexts) {
  UpdateInfo info;
  // Padded on purpose: the title, the body and the notes are expected trimmed.
  info.latest = " 1.4.6 ";
  info.release_notes = "  Fixes\n";
  auto p = update_prompt_text(info, "1.4.5");
  EXPECT_EQ(p.title, "Update available \u2014 1.4.6");
  EXPECT_EQ(p.body, "Trakfetch 1.4.6 is available.\nYou're currently running 1.4.5.");
  EXPECT_EQ(p.notes, "Fixes");
  // Without an offer the title falls back to general words and the notes stay empty.
  auto none = update_prompt_text(std::nullopt, "1.4.5");
  EXPECT_EQ(none.title, "Update available \u2014 A new version");
  EXPECT_EQ(none.notes, "");
  // With the version emptied, the banner puts "?" in its place.
  info.latest.clear();
  EXPECT_EQ(update_banner_text(info),
            "\u2b06 MyChron ? is available \u2014 update for the latest features and fixes");
}

// A link from the server opens only when it is https; anything else is the product page.
TEST(VersionRules, DownloadLinksMustBeHttps) {
  const MakerPages pages = maker_pages("https://maker.example");
  EXPECT_EQ(safe_download_link("https://x/z.exe", pages), "https://x/z.exe");
  EXPECT_EQ(safe_download_link("HTTPS://x/z.exe", pages), "HTTPS://x/z.exe");
  for (const char* bad : {"", "http://x/z.exe", "file:///etc/passwd", "javascript:alert(1)",
                          "https://", "https://x/a b", "/zek/"})
    EXPECT_EQ(safe_download_link(bad, pages), "https://maker.example/zek/") << bad;
}

// A missing or empty setting gives the built-in address. A given one loses its outer spaces and
// its final slash, so that page paths can be appended to it.
TEST(VersionRules, ServiceAndPagesFollowTheConfiguration) {
  EXPECT_EQ(server_url(Json::object()), SERVER_URL);
  EXPECT_EQ(server_url({{"server_url", " http://127.0.0.1:8080/ "}}), "http://127.0.0.1:8080");
  EXPECT_EQ(web_url({{"web_url", ""}}), WEB_URL);
  const MakerPages pages = maker_pages(web_url({{"web_url", "http://127.0.0.1:9"}}));
  EXPECT_EQ(pages.help, "http://127.0.0.1:9/contact");
  EXPECT_EQ(pages.tutorial, "http://127.0.0.1:9/zek/tutorial");
  EXPECT_EQ(pages.sales, "http://127.0.0.1:9/zek/");
}

}  // namespace
}  // namespace zek
