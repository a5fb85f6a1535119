// What a hostile listing reply costs the table reading: a dash (or anything answering on its
// port) may send up to the listing cap of text shaped to be expensive. The reading must stay
// linear in the reply and hold no more than a few times its size, whatever the shape.
//
// This binary counts the heap it uses (operator new is replaced below), so it holds only
// these tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "mychron/listing_parse.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};
constexpr std::size_t kHeader = 16;  // keeps the block's size, and the alignment new promises

void* counted_new(std::size_t n) {
  auto* block = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = n;
  const std::size_t live = g_live += n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return block + kHeader;
}

void counted_delete(void* p) noexcept {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  g_live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

// The heap a call needed beyond what was live before it.
template <class F>
std::size_t peak_growth(F&& f) {
  const std::size_t before = g_live.load();
  g_peak = before;
  f();
  return g_peak.load() - before;
}

}  // namespace

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace zek {
namespace {

// A header of "name" and millions of empty columns, then thousands of one-value rows: every
// row used to be checked against every column (width × rows: hours for this reply). Read in
// one pass, it gives its rows like any table.
TEST(ListingCost, AWideHeaderIsReadOnceNotOncePerRow) {
  constexpr std::size_t kColumns = 8'000'000, kRows = 32'000;
  std::string text = "name" + std::string(kColumns, ',') + "\n";
  for (std::size_t i = 0; i < kRows; ++i) text += "s_" + std::to_string(i) + ".xrz\n";
  const ListingTable t = parse_listing_table(text);
  ASSERT_EQ(t.sessions.size(), kRows);
  EXPECT_EQ(t.sessions.back().filename, "s_31999.xrz");
  EXPECT_EQ(t.files_seen.size(), kRows);
}

// Megabytes of commas, in the header and in a row: one value per comma used to be kept
// (600 MB for 16 MB). Only the values a session reads are kept now.
TEST(ListingCost, CommasCostNoMoreThanTheReply) {
  constexpr std::size_t kCommas = 16u << 20;
  const std::string commas(kCommas, ',');
  for (const std::string& text :
       {"name" + commas + "\n", "name,size,pilota\n" + commas + "\n",
        "name,size" + commas + "pilota\na_1.xrz,10" + commas + "Ann\n"}) {
    ListingTable t;
    const std::size_t grew = peak_growth([&] { t = parse_listing_table(text); });
    EXPECT_LT(grew, text.size()) << "heap grew by " << grew << " for " << text.size() << " bytes";
  }
  // The last table still reads its one session, its driver past the commas.
  const ListingTable t = parse_listing_table("name,size" + commas + "pilota\na_1.xrz,10" + commas + "Ann\n");
  ASSERT_EQ(t.sessions.size(), 1u);
  EXPECT_EQ(t.sessions[0].driver, "Ann");
  EXPECT_EQ(t.sessions[0].size, 10);
}

// The caller closing: the reading stops within a few hundred lines of being asked to.
TEST(ListingCost, TheReadingStopsWhenCancelled) {
  std::string text = "name,size\n";
  for (int i = 0; i < 100'000; ++i) text += "s_" + std::to_string(i) + ".xrz,1\n";
  int asked = 0;
  const ListingTable t = parse_listing_table(text, [&] { return ++asked == 2; });
  EXPECT_TRUE(t.cancelled);
  EXPECT_EQ(asked, 2);
  EXPECT_LE(t.sessions.size(), 512u);
  EXPECT_FALSE(t.sessions.empty());
  const ListingTable whole = parse_listing_table(text, [] { return false; });
  EXPECT_FALSE(whole.cancelled);
  EXPECT_EQ(whole.sessions.size(), 100'000u);
}

}  // namespace
}  // namespace zek
