# Sourced by scripts that run corvdesk-sim in the background (scripts/demo.sh,
# bench/e2e_status.sh). Needs $sim (the simulator). Sets $work, a private folder; on exit the
# simulators started with start_sim are stopped and the folder is removed.
sim_pids=()
work=$(mktemp -d)
trap 'stop_sims; rm -rf "$work"' EXIT

# start_sim NAME SCENARIO LINES [IDLE_EXIT [MORE ARGUMENTS...]]: starts a simulator on free ports
# and reads the first LINES lines it prints ("listening on 127.0.0.1:PORT", then "tws listening on
# 127.0.0.1:PORT" with a TWS side) into the files $work/NAME.1, $work/NAME.2.
start_sim() {
  local name=$1 scenario=$2 lines=$3 idle_exit=${4:-120}
  start_background "$name" "$lines" "$sim" --scenario "$scenario" --port 0 \
    --idle-exit "$idle_exit" "${@:5}"
}

# start_background NAME LINES COMMAND...: starts COMMAND (stopped on exit like the simulators)
# and reads the first LINES lines it prints into $work/NAME.1, $work/NAME.2, ...
start_background() {
  local name=$1 lines=$2 fd line i
  shift 2
  mkfifo "$work/$name.out"
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  sim_pids+=($!)
  exec {fd}<"$work/$name.out"
  for ((i = 1; i <= lines; i++)); do
    if ! read -r -t 20 line <&"$fd"; then
      echo "$1 did not start ($name)" >&2
      cat "$work/$name.err" >&2
      exit 1
    fi
    echo "$line" >"$work/$name.$i"
  done
  cat <&"$fd" >/dev/null &
}

# port_of FILE: the port at the end of a "listening on" line.
port_of() {
  local line
  line=$(cat "$1")
  echo "${line##*:}"
}

stop_sims() {
  local pid
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
