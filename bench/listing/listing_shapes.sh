#!/usr/bin/env bash
# The dash's listing table read from hostile shapes of reply (and a full dash's, for scale):
# per shape, the reply's size, the reading's wall time and the program's peak resident
# memory (the reply itself included). Usage: bash bench/listing/listing_shapes.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=${1:-build}/bench/listing/bench_listing_shapes
[ -x "$BIN" ] || { echo "build first: bench_listing_shapes"; exit 1; }
printf '%-11s %-10s %-9s %-9s %s\n' shape reply_MiB read_s sessions peak_rss_MiB
for s in normal wide wide_cap commas commas_cap; do
  out=$(/usr/bin/time -f '%M' -o /tmp/zek-listing-rss.$$ "$BIN" "$s")
  read -r name size took sessions <<<"$out"
  rss_kib=$(tail -n 1 /tmp/zek-listing-rss.$$)
  printf '%-11s %-10s %-9s %-9s %s\n' "$name" "$(awk "BEGIN{printf \"%.2f\", $size/1048576}")" \
    "$took" "$sessions" "$((rss_kib / 1024))"
done
rm -f /tmp/zek-listing-rss.$$
