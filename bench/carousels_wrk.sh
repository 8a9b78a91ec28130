#!/usr/bin/env bash
# REST latency of the /carousels routes while the bundled sample replays in a loop.
# Run by hand (not in CI), against a Release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKERROW_WEB=OFF
#   cmake --build build-rel --target skerrow nip-sample
#   bench/carousels_wrk.sh build-rel            # [DURATION=20s CONNECTIONS=8 THREADS=2]
# Prints wrk's latency distribution (p50, p99) for get_carousel, get_file_rates and search_files.
set -euo pipefail

BUILD=${1:-build-rel}
PROGRAM=${PROGRAM:-$BUILD/src/skerrow}
SAMPLE=${SAMPLE:-$BUILD/samples/nip-sample.pcap}
DURATION=${DURATION:-20s}
CONNECTIONS=${CONNECTIONS:-8}
THREADS=${THREADS:-2}

for f in "$PROGRAM" "$SAMPLE"; do
  [[ -e $f ]] || { echo "missing $f" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/program.sh"
start_program 120
# Let the sample fill the carousels once (6 s of capture).
sleep 8

endpoint='{"NetworkDestinationGroupAddress":"239.10.1.1","TransportDestinationPort":5000,"MediaTransportSessionIdentifier":10}'
declare -A bodies=(
  [get_carousel]="{\"ctx\":0,\"endpoint\":$endpoint}"
  [get_file_rates]="{\"ctx\":0,\"endpoint\":$endpoint}"
  [search_files]='{"ctx":0,"content_locations":["http://dvb.gw/skerrow/hls/master.m3u8","http://dvb.gw/skerrow/vod/clip-0001.mp4","nowhere"]}'
)
for route in get_carousel get_file_rates search_files; do
  script=$work/$route.lua
  body=${bodies[$route]}
  cat >"$script" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = [[$body]]
done = function(summary, latency, requests)
  io.write(string.format("RESULT $route p50_ms=%.3f p99_ms=%.3f requests=%d errors=%d\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, summary.requests,
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout))
end
LUA
  # The answer must be there before measuring it.
  code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d "$body" \
    "http://127.0.0.1:$port/api/carousels/$route")
  [[ $code == 200 ]] || { echo "$route answers $code" >&2; exit 1; }
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency -s "$script" "http://127.0.0.1:$port/api/carousels/$route" |
    grep -E 'RESULT|Requests/sec'
done
