#!/usr/bin/env bash
# Builds the libFuzzer targets of the parser libraries with clang and runs each for a short
# time (FUZZ_SECONDS, 20 by default), several at once. Any crash, leak or sanitizer report fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SKERROW_FUZZ_BUILD:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-20}"
jobs="$(nproc)"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DSKERROW_FUZZ=ON -DSKERROW_TESTS=OFF -DSKERROW_BENCH=OFF \
  -DSKERROW_UNITY=ON >/dev/null
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || {
  # A compiler that prints nothing was killed, or the disk is full (the log itself loses lines).
  tail -60 "$build/build.log"; df -h "$build"; exit 1; }

mapfile -t targets < <(find "$build" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort)
echo "fuzz: ${#targets[@]} targets, ${seconds} s each"
logs="$build/logs"
mkdir -p "$logs"
status=0
run_one() {
  local t="$1" name corpus
  name="$(basename "$t")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if "$t" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$logs/$name-" >"$logs/$name.log" 2>&1; then
    echo "fuzz: $name passed ($(grep -o 'Done [0-9]* runs' "$logs/$name.log" | tail -1))"
  else
    echo "fuzz: $name FAILED"; tail -40 "$logs/$name.log"; return 1
  fi
}
pids=()
for t in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do sleep 1; done
  run_one "$t" & pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
