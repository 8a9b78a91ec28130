# Sourced by the bench scripts: starts the program on the sample with a given storage duration,
# sets $pid, $port and $work (removed, with the program stopped, on exit).
start_program() {
  local storage=$1
  work=$(mktemp -d)
  local log=$work/program.log
  trap 'stop_program' EXIT
  NO_COLOR=1 "$PROGRAM" --pcap-file "$SAMPLE" --bind-addr 127.0.0.1:0 --storage-duration "$storage" >"$log" 2>&1 &
  pid=$!
  port=
  for _ in $(seq 100); do
    port=$(grep -o 'http://localhost:[0-9]*' "$log" | head -1 | cut -d: -f3 || true)
    [[ -n $port ]] && break
    sleep 0.1
  done
  [[ -n $port ]] || { echo "the program did not start:"; cat "$log"; exit 1; } >&2
}

stop_program() {
  [[ -n ${pid:-} ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
