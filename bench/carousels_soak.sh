#!/usr/bin/env bash
# Soak: the bundled sample replays in a loop for 5 minutes with a storage duration of 10 s, so
# every file, history and carousel entry is dropped by age and replaced; the resident memory at
# the end must stay within 10% of its value after the first minute. The carousel routes are
# queried now and then meanwhile. Run by hand (not in CI), against a Release build:
#   cmake --build build-rel --target skerrow nip-sample
#   bench/carousels_soak.sh build-rel             # [SOAK_S=300 WARMUP_S=60]
set -euo pipefail

BUILD=${1:-build-rel}
PROGRAM=${PROGRAM:-$BUILD/src/skerrow}
SAMPLE=${SAMPLE:-$BUILD/samples/nip-sample.pcap}
SOAK_S=${SOAK_S:-300}
WARMUP_S=${WARMUP_S:-60}

for f in "$PROGRAM" "$SAMPLE"; do
  [[ -e $f ]] || { echo "missing $f" >&2; exit 1; }
done

source "$(dirname "${BASH_SOURCE[0]}")/program.sh"
start_program 10
log=$work/program.log

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }
endpoint='{"NetworkDestinationGroupAddress":"239.10.1.1","TransportDestinationPort":5000,"MediaTransportSessionIdentifier":10}'
query() {
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    -d "{\"ctx\":0,\"endpoint\":$endpoint}" "http://127.0.0.1:$port/api/carousels/$1"
}

start=$(date +%s)
rss_warm=
echo "t_s rss_kb files_in_carousel"
while :; do
  now=$(( $(date +%s) - start ))
  kill -0 "$pid" 2>/dev/null || { echo "the program ended:"; tail -20 "$log"; exit 1; } >&2
  files=$(curl -s -H 'Content-Type: application/json' -d "{\"ctx\":0,\"endpoint\":$endpoint}" \
    "http://127.0.0.1:$port/api/carousels/get_carousel" | grep -o '"content_location":' | wc -l || true)
  query get_file_rates >/dev/null
  rss=$(rss_kb)
  echo "$now $rss $files"
  if [[ -z $rss_warm && $now -ge $WARMUP_S ]]; then rss_warm=$rss; fi
  (( now >= SOAK_S )) && break
  sleep 10
done
rss_end=$(rss_kb)
pct=$(awk -v a="$rss_warm" -v b="$rss_end" 'BEGIN { printf "%.1f", (b - a) * 100 / a }')
echo "RESULT rss_after_${WARMUP_S}s_kb=$rss_warm rss_end_kb=$rss_end change_pct=$pct"
awk -v p="$pct" 'BEGIN { exit (p <= 10 && p >= -100) ? 0 : 1 }' || { echo "FAIL: resident memory grew by more than 10%"; exit 1; }
echo "PASS"
