#pragma once

// One answer of the program's HTTP client, as the update check and feedback read it. The
// window gets the client as a hook (the client lives in the program, not in the window), so
// this plain record is what crosses that line.

#include <string>

namespace zek {

struct HttpReply {
  // False when no answer came: no connection, refused, timed out, cut off, over its size cap.
  bool answered = false;
  int status = 0;
  std::string body;
  // Why there was no answer (for the log only; users see fixed texts).
  std::string error;
};

}  // namespace zek
