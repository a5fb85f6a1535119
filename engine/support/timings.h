#pragma once

// Every time limit and retry pause of the engine, with the product's values.
// Tests construct a scaled copy; the product never changes these.

#include <initializer_list>

#include "unigo/unigo_timings.h"

namespace zek {

struct Timings {
  double socket_timeout_s = 10.0;      // connect timeout and default receive window
  double handshake_timeout_s = 5.0;    // handshake reply window
  double scan_timeout_s = 1.0;         // per-address probe timeout of a scan
  double unigo_ping_timeout_s = 3.0;   // lower bound when pinging a lap timer
  double v25_dead_window_s = 12.0;     // generation-25 dash refuses handshakes this long
  unigo::UnigoTimings unigo;           // lap-timer driver: give it to UnigoDriver
  double presence_supervise_s = 2.0;   // UDP discovery service: one supervision pass this often
  double presence_bind_retry_s = 30.0; // retry of UDP 36002 after a refusal not caused by RS3
  double udp_socket_timeout_s = 0.5;   // receive timeout of the discovery service's sockets
  double udp_sweep_window_s = 2.0;     // how long a UDP sweep listens after its last probe
  double presence_min_interval_s = 1.0;  // presence rounds never come faster than this
  double survey_gateway_window_s = 1.0;  // the survey's "is the gateway a dash?" UDP probe
  // Address scan and quick ping ("scan_timeout" of the configuration is the per-probe limit).
  double scan_unigo_probe_max_s = 1.5;   // lap-timer probe inside a sweep, at most
  double scan_banner_max_s = 1.5;        // second, silent connection to a port-open address
  double scan_mdns_listen_s = 2.5;       // mDNS listening beside a sweep
  double scan_mdns_wait_s = 5.0;         // wait for that listener after the sweep, at most
  double scan_mdns_confirm_s = 2.0;      // lap-timer probe confirming an mDNS candidate
  double quick_ping_udp_min_s = 0.8;     // least UDP window of a quick ping

  // Listing conversation (get_device_info_and_listing): short windows, so a dash that does
  // not answer costs at most about 18 s.
  double listing_connect_timeout_s = 3.0;
  double listing_handshake_timeout_s = 2.0;
  double listing_reply_window_s = 2.0;  // device-info reply, listing ack, table header
  double listing_table_window_s = 5.0;  // the rest of the table
  // Once the table frame is complete, how long to wait for bytes beyond it before taking
  // the table as read (both listings); a dash that keeps its connection open would otherwise
  // cost the whole table window.
  double listing_table_grace_s = 0.2;
  // The older listing (get_file_listing): connect and handshake use the two above.
  double file_listing_reply_window_s = 5.0;     // device-info reply and listing ack
  double file_listing_header_window_s = 8.0;    // table header
  double file_listing_table_window_s = 15.0;    // the rest of the table
  double file_listing_fallback_window_s = 10.0; // 8192 bytes when no header came
  // Download of one session.
  double file_info_timeout_s = 5.0;          // the file-information frame
  double file_info_trailer_timeout_s = 1.0;  // the frame after it, read and dropped
  double chunk_timeout_s = 15.0;             // each data frame: the longest silence
  // A peer may keep every silence short and still never finish (a byte every few seconds):
  // after the grace, the file bytes in must keep up with this least average pace, or the
  // transfer ends. Far below any real link; a rate, so scaled() leaves it alone.
  double transfer_grace_s = 30.0;
  double transfer_min_bytes_per_s = 8192.0;
  double publish_retry_pause_s = 0.5;        // rename over a locked destination
  // Settings write and format.
  double settings_reply_timeout_s = 5.0;  // prep reply, edit reply, first format reply
  double format_timeout_s = 15.0;         // default of format_memory
  double format_completion_min_s = 2.0;   // least wait for the format's completion frame
  // Manual scans and downloads.
  double manual_ping_timeout_s = 0.5;  // quick ping of the Setup dashes in a manual scan
  double single_ping_timeout_s = 1.0;  // quick ping of the one dash of a single-dash scan
  double slow_fetch_s = 2.0;           // a listing slower than this reports "slow"
  double restart_scan_delay_s = 0.4;   // a restarted scan starts this long after cancelling

  // Auto mode.
  double auto_ping_timeout_s = 0.5;     // quick ping of the Setup dashes, and after a failure
  double auto_queue_poll_s = 1.0;       // the downloader's wait for a queued session
  double auto_job_join_s = 5.0;         // a stop waits this long for each running transfer
  double retry_backoff_step_s = 2.0;    // pause before attempt n+1 is n times this
  // All time limits multiplied by factor (tests use e.g. 0.01).
  Timings scaled(double factor) const {
    Timings t = *this;
    t.socket_timeout_s *= factor;
    t.handshake_timeout_s *= factor;
    t.scan_timeout_s *= factor;
    t.unigo_ping_timeout_s *= factor;
    t.v25_dead_window_s *= factor;
    t.unigo = unigo.scaled(factor);
    t.presence_supervise_s *= factor;
    t.presence_bind_retry_s *= factor;
    t.udp_socket_timeout_s *= factor;
    t.udp_sweep_window_s *= factor;
    t.presence_min_interval_s *= factor;
    t.survey_gateway_window_s *= factor;
    for (double* d : {&t.scan_unigo_probe_max_s, &t.scan_banner_max_s, &t.scan_mdns_listen_s,
                      &t.scan_mdns_wait_s, &t.scan_mdns_confirm_s, &t.quick_ping_udp_min_s})
      *d *= factor;
    for (double* d : {&t.listing_connect_timeout_s, &t.listing_handshake_timeout_s,
                      &t.listing_reply_window_s, &t.listing_table_window_s, &t.listing_table_grace_s,
                      &t.file_listing_reply_window_s, &t.file_listing_header_window_s,
                      &t.file_listing_table_window_s, &t.file_listing_fallback_window_s,
                      &t.file_info_timeout_s, &t.file_info_trailer_timeout_s,
                      &t.chunk_timeout_s, &t.transfer_grace_s, &t.publish_retry_pause_s,
                      &t.settings_reply_timeout_s,
                      &t.format_timeout_s, &t.format_completion_min_s})
      *d *= factor;
    t.manual_ping_timeout_s *= factor;
    t.single_ping_timeout_s *= factor;
    t.slow_fetch_s *= factor;
    t.restart_scan_delay_s *= factor;
    t.auto_ping_timeout_s *= factor;
    t.auto_queue_poll_s *= factor;
    t.auto_job_join_s *= factor;
    t.retry_backoff_step_s *= factor;
    return t;
  }
};

}  // namespace zek
