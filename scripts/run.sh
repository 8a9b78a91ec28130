#!/usr/bin/env bash
# Installs the dependencies, builds the program (Release) and starts it. Extra arguments are
# passed to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKERROW_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target skerrow
exec "$build/src/skerrow" "$@"
