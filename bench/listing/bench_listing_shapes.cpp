// Reads one listing reply of a chosen shape through the dash's table reading and prints the
// reply's size, the reading's wall time and the sessions it found. Run it under
// /usr/bin/time for the peak memory (bench/listing/listing_shapes.sh does).
//   bench_listing_shapes normal|wide|wide_cap|commas|commas_cap
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "mychron/listing_parse.h"

namespace {

std::string shape(const char* name) {
  const std::string header =
      "name,size,date,hour,nlap,best,track_name,pilota,veicolo,campionato,venue_type,"
      "desired_racem,vehicle_type,duration,maxrpm,maxspeed,device\n";
  std::string text;
  // A full dash: 3000 sessions of ~200 bytes.
  if (!std::strcmp(name, "normal")) {
    text = header;
    for (int i = 0; i < 3000; ++i)
      text += "a_" + std::to_string(i) + ".xrz,1500000,05/03/2026,11:13:00,12,83456,Lonato,Ann,"
              "K12,Club,FP1,,,600,14000,110,Kart A\n";
  }
  // "name" and empty columns, then one-value rows: 32,000 x 16,000 (64 KB), and as much as
  // the listing cap lets through (32 MiB: 16 M columns, 8 M rows).
  auto wide = [&](std::size_t columns, std::size_t rows) {
    text = "name" + std::string(columns, ',') + "\n";
    for (std::size_t i = 0; i < rows; ++i) text += "x\n";
  };
  if (!std::strcmp(name, "wide")) wide(32000, 16000);
  if (!std::strcmp(name, "wide_cap")) wide(16u << 20, 8u << 20);
  // A header, then one row of commas: 16 MB, and the 32 MiB cap.
  if (!std::strcmp(name, "commas")) text = header + std::string(16u << 20, ',') + "\n";
  if (!std::strcmp(name, "commas_cap")) text = header + std::string(32u << 20, ',') + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s normal|wide|wide_cap|commas|commas_cap\n", argv[0]);
    return 2;
  }
  const std::string text = shape(argv[1]);
  if (text.empty()) {
    std::fprintf(stderr, "unknown shape %s\n", argv[1]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const zek::ListingTable table = zek::parse_listing_table(text);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %zu %.3f %zu\n", argv[1], text.size(), took, table.sessions.size());
  return 0;
}
