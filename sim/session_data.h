#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace zek::sim {

// How a session's .xrz stream ends.
enum class StreamKind {
  complete,   // a whole zlib stream with its end marker and checksum
  corrupt,    // a damaged block in the middle: inflating fails there
  truncated,  // the recording was cut off: valid as far as it goes, no end marker
  bomb,       // a valid stream whose every KiB inflates to about a MiB of zeros
};

// One file in the dash's memory and the values its listing row shows. Empty recording-time
// names (driver, vehicle, ...) are filled with the dash's settings when the dash records it.
struct SessionSpec {
  std::string name;                // file name on the dash; empty = numbered by the dash
  std::uint64_t size = 24 * 1024;  // wanted .xrz size in bytes (tiny wishes are rounded up)
  std::uint64_t seed = 1;          // content is a pure function of these fields
  std::string date = "01/06/2024";
  std::string hour = "10:15:00";
  int laps = 12;
  std::uint32_t best_ms = 61234;  // 0 = no best lap
  std::string track = "Lonato";
  std::string driver;
  std::string vehicle;
  std::string championship;
  std::string venue_type;  // the session label; also the payload of the VTY frame
  std::string device;      // device name in force when recorded
  bool fill_from_settings = true;  // false keeps empty names empty
  StreamKind stream = StreamKind::complete;
};

// The bytes of one session, built lazily from a few cached blocks: the .xrz is a real zlib
// stream (header, independently deflated pieces, stored padding blocks, end marker and
// Adler-32), the .xrk is what inflating it gives, a sequence of STCP-framed records with a
// VTY frame carrying the label. Nothing is held whole, so sessions may be hundreds of MiB.
class SessionData {
 public:
  static std::shared_ptr<const SessionData> build(const SessionSpec& spec);

  const SessionSpec& spec() const { return spec_; }
  std::uint64_t xrz_size() const { return xrz_.size; }
  std::uint64_t xrk_size() const { return xrk_.size; }

  // Copies up to n bytes from offset; returns the count copied (0 past the end).
  std::size_t read_xrz(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
  std::size_t read_xrk(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;

  // Whole files, for tests on small sessions.
  Bytes xrz_bytes() const;
  // The .xrk the dash recorded (for a corrupt stream: what the stream was meant to hold).
  Bytes xrk_bytes() const;

  struct Piece {
    std::uint64_t offset = 0;
    std::shared_ptr<const Bytes> data;
  };
  struct Layout {
    std::vector<Piece> pieces;
    std::uint64_t size = 0;
    void add(std::shared_ptr<const Bytes> data);
    std::size_t read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const;
  };

 private:
  SessionSpec spec_;
  Layout xrz_;
  Layout xrk_;
};

// Shorthands for tests: the file a dash would send for this spec, and the file the engine
// should produce from it.
Bytes session_xrz_bytes(const SessionSpec& spec);
Bytes session_xrk_bytes(const SessionSpec& spec);

}  // namespace zek::sim
