#pragma once

// A listed session known by its file name alone: size, date, hour and serial unknown, so the
// download history matches it against any record of that name the address holds.

#include <string>
#include <utility>

#include "engine/protocol/records.h"

namespace zek::test {

inline SessionInfo named_session(std::string filename) {
  SessionInfo s;
  s.filename = std::move(filename);
  return s;
}

}  // namespace zek::test
