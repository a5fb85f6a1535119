// The .uni record walk and the lap summary, on small hand-made files.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/support/temp_home.h"
#include "unigo/uni_records.h"

namespace zek::unigo {
namespace {

Bytes record(const std::string& tag, const Bytes& payload, std::size_t declared = SIZE_MAX) {
  std::size_t n = declared == SIZE_MAX ? payload.size() : declared;
  Bytes r(tag.begin(), tag.end());
  r.push_back(1);
  r.push_back(static_cast<std::uint8_t>(n >> 16));
  r.push_back(static_cast<std::uint8_t>(n >> 8));
  r.push_back(static_cast<std::uint8_t>(n));
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

Bytes uni(std::initializer_list<Bytes> records) {
  Bytes f = {'U', 'U', 'n', 'i', 0, 0, 0, 0};
  for (const auto& r : records) f.insert(f.end(), r.begin(), r.end());
  return f;
}

// One 128-byte entry per lap value (big-endian in the first four bytes).
Bytes summary(std::initializer_list<std::uint32_t> laps) {
  Bytes p;
  for (auto v : laps) {
    Bytes e(128, 0xEE);
    e[0] = static_cast<std::uint8_t>(v >> 24);
    e[1] = static_cast<std::uint8_t>(v >> 16);
    e[2] = static_cast<std::uint8_t>(v >> 8);
    e[3] = static_cast<std::uint8_t>(v);
    p.insert(p.end(), e.begin(), e.end());
  }
  return p;
}

TEST(UniWalk, ReadsRecordsAndLaterTagsReplaceEarlierOnes) {
  auto f = uni({record("HEADINFO", {1, 2, 3}), record("EMPTYREC", {}), record("HEADINFO", {9})});
  auto recs = _walk_uni_records(f);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs["HEADINFO"], Bytes{9});
  EXPECT_EQ(recs["EMPTYREC"], Bytes{});
}

TEST(UniWalk, BrokenRecordsEndTheWalkKeepingWhatCameBefore) {
  // An unprintable tag byte stops the walk there.
  Bytes good = record("GOODREC_", {7});
  auto broken = record("BAD_TAG_", {8});
  broken[3] = 0x07;
  auto f = uni({good, broken, record("LATERREC", {9})});
  auto recs = _walk_uni_records(f);
  EXPECT_EQ(recs.size(), 1u);
  EXPECT_TRUE(recs.count("GOODREC_"));

  // A length running past the end gives the payload cut short.
  auto cut = uni({record("CUTSHORT", {1, 2, 3}, 1000)});
  EXPECT_EQ(_walk_uni_records(cut)["CUTSHORT"], (Bytes{1, 2, 3}));

  // Fewer than 12 bytes after a record are not a record.
  auto tail = uni({record("FIRSTREC", {1})});
  tail.insert(tail.end(), {'X', 'X', 'X'});
  EXPECT_EQ(_walk_uni_records(tail).size(), 1u);
}

TEST(UniWalk, ForeignOrShortFilesHaveNoRecords) {
  EXPECT_TRUE(_walk_uni_records({}).empty());
  EXPECT_TRUE(_walk_uni_records(Bytes{'U', 'U', 'n', 'i', 0, 0, 0, 0, 'A', 'B', 'C'}).empty());
  auto f = uni({record("RECRSMRY", summary({456785}))});
  f[0] = 'u';
  EXPECT_TRUE(_walk_uni_records(f).empty());
  EXPECT_EQ(parse_uni_best_lap(f), UniBestLap{});
}

struct LapCase {
  const char* label;
  std::vector<std::uint32_t> laps;
  std::optional<int> best_ms;
  int count;
};
void PrintTo(const LapCase& c, std::ostream* os) { *os << c.label; }

class LapSummary : public ::testing::TestWithParam<LapCase> {};

TEST_P(LapSummary, BestLapAndCount) {
  const auto& c = GetParam();
  Bytes p;
  for (auto v : c.laps) {
    auto e = summary({v});
    p.insert(p.end(), e.begin(), e.end());
  }
  auto result = parse_uni_best_lap(uni({record("OTHERREC", {1, 2}), record("RECRSMRY", p)}));
  EXPECT_EQ(result.best_lap_ms, c.best_ms);
  EXPECT_EQ(result.lap_count, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Uni, LapSummary,
    ::testing::Values(LapCase{"mixed", {456785, 0, 1500000}, 45678, 1},
                      LapCase{"half_to_even_down", {456785}, 45678, 1},
                      LapCase{"half_to_even_up", {456795}, 45680, 1},
                      LapCase{"rounds_up", {456786}, 45679, 1},
                      LapCase{"rounds_down", {456784}, 45678, 1},
                      LapCase{"smallest_of_many", {612345, 456795, 700000}, 45680, 3},
                      LapCase{"bounds_excluded", {200000, 1200000}, std::nullopt, 0},
                      LapCase{"just_inside", {200001, 1199999}, 20000, 2},
                      LapCase{"no_laps", {0, 0}, std::nullopt, 0},
                      LapCase{"no_entries", {}, std::nullopt, 0}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(LapSummaryLayout, EntriesAre128BytesAndAShortTailStillCounts) {
  // Two entries then a third of only four bytes: all three lap values are read.
  Bytes p = summary({500000, 400000});
  p.insert(p.end(), {0x00, 0x04, 0x93, 0xE0});  // 300000
  EXPECT_EQ(parse_uni_best_lap(uni({record("RECRSMRY", p)})), (UniBestLap{30000, 3}));
  // A value in bytes 4..7 of an entry is not a lap.
  Bytes q(128, 0);
  q[4] = 0x00, q[5] = 0x06, q[6] = 0xF8, q[7] = 0x51;
  EXPECT_EQ(parse_uni_best_lap(uni({record("RECRSMRY", q)})), UniBestLap{});
  // Missing summary.
  EXPECT_EQ(parse_uni_best_lap(uni({record("OTHERREC", summary({456785}))})), UniBestLap{});
}

TEST(LapSummaryLayout, SummaryCutByTheEndOfTheFileUsesWhatIsThere) {
  Bytes p = summary({500000, 400000});
  auto f = uni({record("RECRSMRY", p)});
  f.resize(f.size() - 128 + 3);  // the second entry loses all but three bytes
  EXPECT_EQ(parse_uni_best_lap(f), (UniBestLap{50000, 1}));
}

// A downloaded file is read from the disk record by record, never loaded whole: the reading
// must give what the in-memory walk gives, for every shape of file.
TEST(LapSummaryFile, ReadsWhatTheWalkReads) {
  Bytes cut = uni({record("RECRSMRY", summary({500000, 400000}))});
  cut.resize(cut.size() - 128 + 3);
  Bytes big_filler(200000, 0x55);
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"plain", uni({record("OTHERREC", {1, 2}), record("RECRSMRY", summary({456785, 612345}))})},
      {"later_summary_wins", uni({record("RECRSMRY", summary({456785})),
                                  record("RECRSMRY", summary({612345}))})},
      {"summary_after_filler", uni({record("FILLER01", big_filler), record("RECRSMRY", summary({512345}))})},
      {"cut_summary", cut},
      {"summary_declared_past_end", uni({record("RECRSMRY", summary({456785}), 1000)})},
      {"unprintable_tag_ends_walk", uni({record("BAD\x01TAG1", {}), record("RECRSMRY", summary({456785}))})},
      {"no_summary", uni({record("OTHERREC", summary({456785}))})},
      {"wrong_magic", Bytes{'X', 'U', 'n', 'i', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"short", Bytes{'U', 'U', 'n', 'i'}},
      {"empty", Bytes{}}};
  test::TempDir dir;
  for (const auto& [label, bytes] : files) {
    const auto path = dir.path() / label;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(parse_uni_best_lap_file(path), parse_uni_best_lap(bytes)) << label;
    // The lap times shown for a session are the laps its best lap and count come from.
    const auto best = parse_uni_best_lap(bytes);
    const auto laps = parse_uni_lap_times_file(path);
    EXPECT_EQ(static_cast<int>(laps.size()), best.lap_count) << label;
    if (!laps.empty()) {
      EXPECT_EQ(*std::min_element(laps.begin(), laps.end()), best.best_lap_ms) << label;
    }
  }
  EXPECT_EQ(parse_uni_best_lap_file(dir.path() / "missing"), UniBestLap{});
  EXPECT_TRUE(parse_uni_lap_times_file(dir.path() / "missing").empty());
}

TEST(LapTimesFile, ValidLapsInTheOrderDrivenRoundedAsTheBestLapAndBounded) {
  test::TempDir dir;
  const auto path = dir.path() / "s.uni";
  const Bytes bytes = uni({record("RECRSMRY", summary({612345, 0, 456785, 1500000, 456795, 200000}))});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(parse_uni_lap_times_file(path), (std::vector<int>{61234, 45678, 45680}));
  EXPECT_EQ(parse_uni_lap_times_file(path, 2), (std::vector<int>{61234, 45678}));
}

}  // namespace
}  // namespace zek::unigo
