#pragma once

// Generated Unicode data (scripts/gen_unicode_tables.py): sorted, non-overlapping tables.

#include <cstddef>
#include <cstdint>

namespace zek::unicode_tables {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

struct CaseFold {
  std::uint32_t from;
  std::uint32_t to[3];  // unused slots are 0
};

extern const CodeRange kAlnumRanges[];
extern const std::size_t kAlnumRangeCount;
extern const CaseFold kCaseFolds[];
extern const std::size_t kCaseFoldCount;

}  // namespace zek::unicode_tables
