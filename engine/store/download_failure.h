#pragma once

// How far the last download from an address got before it failed. Retries and the auto
// downloader's verdict ("DASH WEDGED", "file locked", ...) read it; it is never printed.

#include <string_view>

namespace zek {

enum class DownloadFailure {
  none,       // the last download succeeded
  connect,    // no connection was made
  handshake,  // connected, but the dash never answered the handshake
  transfer,   // the handshake passed; the transfer itself broke
  filelock,   // another program holds the destination file
  error,      // any other failure after the transfer started
};

// "", "connect", "handshake", "transfer", "filelock", "error" (for test messages and logs).
constexpr std::string_view download_failure_word(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::none: return "";
    case DownloadFailure::connect: return "connect";
    case DownloadFailure::handshake: return "handshake";
    case DownloadFailure::transfer: return "transfer";
    case DownloadFailure::filelock: return "filelock";
    case DownloadFailure::error: return "error";
  }
  return "";
}

}  // namespace zek
