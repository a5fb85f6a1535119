#pragma once

// The time limits of the dash's conversations. Whoever runs the driver fills them from its
// own timings (tests scale them down); the values are the product's, kept in one place there.

namespace zek {

struct DashTimings {
  double socket_timeout_s = 10.0;    // connect timeout and default receive window
  double handshake_timeout_s = 5.0;  // handshake reply window
  double v25_dead_window_s = 12.0;   // generation-25 dash refuses handshakes this long
  // The listing every window path uses: short windows.
  double listing_connect_timeout_s = 3.0;
  double listing_handshake_timeout_s = 2.0;
  double listing_reply_window_s = 2.0;  // device-info reply, listing ack, table header
  double listing_table_window_s = 5.0;  // the rest of the table
  double listing_table_grace_s = 0.2;   // bytes beyond a complete table frame (both listings)
  // The older listing with longer windows.
  double file_listing_reply_window_s = 5.0;
  double file_listing_header_window_s = 8.0;
  double file_listing_table_window_s = 15.0;
  double file_listing_fallback_window_s = 10.0;
  // Download of one session.
  double file_info_timeout_s = 5.0;
  double file_info_trailer_timeout_s = 1.0;
  double chunk_timeout_s = 15.0;
  double transfer_grace_s = 30.0;
  double transfer_min_bytes_per_s = 8192.0;
  double publish_retry_pause_s = 0.5;
  // Settings write and format.
  double settings_reply_timeout_s = 5.0;
  double format_completion_min_s = 2.0;
};

}  // namespace zek
