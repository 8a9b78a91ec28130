#!/usr/bin/env bash
# Installs the dependencies, builds the program (Release) with the bundled sample capture and
# starts it. Without arguments it replays the bundled sample in a loop; any arguments are passed
# to the program instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKERROW_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target skerrow nip-sample
if (($# == 0)); then
  set -- --pcap-file "$build/samples/nip-sample.pcap"
fi
exec "$build/src/skerrow" "$@"
