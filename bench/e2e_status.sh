#!/usr/bin/env bash
# End to end: `corvdesk-cli status` against corvdesk-sim on 127.0.0.1, a small account and a large
# snapshot (one ORDERS frame of 10,000 orders, then 5,000 positions, both before ACCOUNTS), run
# several times inside a private credential store, as a new user's run would go.
#
#   bench/e2e_status.sh BUILD_DIR [RUNS]
#
# Standard output: rows "| what | measured | budget | met |" (medians of RUNS runs, default 5).
# With E2E_PHASES=FILE the phase table (median milliseconds per phase, from the program's opt-in
# CORVDESK_TIMING marks) is written to FILE.
#
# The status command waits by design 3 s after the ACCOUNTS message before it reports (the
# stream's initial collection); the figures are the wall time minus those 3 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inner ]; then
  # Inside the keyring session: RUNS timed runs per configuration, then peak memory runs.
  shift
  cli=$1 runs=$2 work=$3
  shift 3
  # One run: "total_ms mark=us ..." on one line; t0 is taken just before the program starts.
  timed_run() {
    local config=$1 out=$2 t0 t1
    t0=$EPOCHREALTIME
    CORVDESK_TIMING=1 "$cli" --config "$config" status >"$out.out" 2>"$out.err"
    t1=$EPOCHREALTIME
    awk -v t0="${t0/[.,]/}" -v t1="${t1/[.,]/}" '
      $1 == "[timing]" && !($2 in seen) { seen[$2] = $3 }
      END {
        printf "start=%s end=%s", t0, t1
        for (m in seen) printf " %s=%s", m, seen[m]
        printf "\n"
      }' "$out.err"
  }
  # For scale, on the same machine at the same time: starting a program that does nothing, and
  # the whole of `corvdesk-cli --version` (loader, static initialisers, exit; no connection).
  for ((i = 1; i <= runs; i++)); do
    for program in true version; do
      t0=$EPOCHREALTIME
      if [ $program = true ]; then /bin/true; else "$cli" --version >/dev/null; fi
      t1=$EPOCHREALTIME
      echo "${t0/[.,]/} ${t1/[.,]/}" | awk '{ printf "%.1f\n", ($2 - $1) / 1000 }' >>"$work/$program.ms"
    done
  done
  for name in "$@"; do
    config=$work/$name.toml
    # The first run moves the login from the file into the credential store; it is not timed.
    "$cli" --config "$config" status >"$work/$name.warm.out" 2>"$work/$name.warm.err" || {
      echo "e2e: the warm-up run failed ($name)" >&2
      cat "$work/$name.warm.err" >&2
      exit 1
    }
    for ((i = 1; i <= runs; i++)); do
      timed_run "$config" "$work/$name.$i" >>"$work/$name.marks" ||
        { echo "e2e: run $i failed ($name)" >&2; cat "$work/$name.$i.err" >&2; exit 1; }
      # The start-up floor right after each small run, so both see the same machine.
      if [ "$name" = small ]; then
        t0=$EPOCHREALTIME
        "$work/startup_floor" || { echo "e2e: the start-up floor program failed" >&2; exit 1; }
        t1=$EPOCHREALTIME
        echo "${t0/[.,]/} ${t1/[.,]/}" | awk '{ printf "%.1f\n", ($2 - $1) / 1000 }' >>"$work/floor.ms"
      fi
    done
    for ((i = 1; i <= 3; i++)); do
      /usr/bin/time -f %M -o "$work/$name.rss.$i" "$cli" --config "$config" status \
        >/dev/null 2>&1
      cat "$work/$name.rss.$i" >>"$work/$name.rss"
    done
  done
  exit 0
fi

build=$(cd "${1:?usage: bench/e2e_status.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-5}
cli=$build/corvdesk-cli
sim=$build/corvdesk-sim
for program in "$cli" "$sim"; do
  [ -x "$program" ] || { echo "e2e: $program is not built" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "e2e: /usr/bin/time is missing (package time)" >&2; exit 1; }

# Sets $work (a private folder) and stops the simulators and removes it on exit.
source "$root/scripts/sim-launch.sh"

# write_config NAME USER PASSWORD: the login in plain text; the warm-up run moves it.
write_config() {
  cat >"$work/$1.toml" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$(port_of "$work/$1.1")"
username = "$2"
password = "$3"

[account]
allow_live = false
TOML
}

# The start-up floor (bench/startup_floor.c): the two libraries, the two keyring entries and the
# HTTP library's set-up, nothing else.
# shellcheck disable=SC2046
cc -O2 "$root/bench/startup_floor.c" $(pkg-config --cflags --libs libcurl libsecret-1) \
  -o "$work/startup_floor"

start_sim small "$root/sim/scenarios/demo.json" 1 600
start_sim large "$root/bench/scenarios/large-snapshot.json" 1 600
write_config small demo demo-pass
write_config large bench bench-pass

"$root/scripts/with-keyring.sh" "$0" --inner "$cli" "$runs" "$work" small large

# Phases of one run in milliseconds, from the marks (see core/diag/phase_timing.hpp):
# total-3s, process start, config, credential lookup, login, stream handshake, collection up to
# ACCOUNTS, the 3 s extension, account checks and default route, report, exit.
phases() {
  awk '
    function d(a, b) { return (t[b] - t[a]) / 1000 }
    {
      delete t
      for (i = 1; i <= NF; i++) { split($i, kv, "="); t[kv[1]] = kv[2] }
      printf "%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n",
        d("start", "end") - 3000, d("start", "main"), d("main", "config"),
        d("config", "credentials"), d("credentials", "login"), d("login", "stream_open"),
        d("stream_open", "accounts_applied"), d("accounts_applied", "collected"),
        d("collected", "connected"), d("connected", "reported"), d("reported", "end")
    }' "$1"
}
# median FILE COLUMN
median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) printf "%.1f", v[(NR + 1) / 2]; else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
met() { awk -v m="$1" -v b="$2" 'BEGIN { print (m <= b) ? "yes" : "no" }'; }

phases "$work/small.marks" >"$work/small.phases"
phases "$work/large.marks" >"$work/large.phases"
small=$(median "$work/small.phases" 1)
large=$(median "$work/large.phases" 1)
rss_kb=$(sort -n "$work/large.rss" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
rss_mb=$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')
small_rss_mb=$(sort -n "$work/small.rss" | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1024 }')

echo "| \`status\`, small account: wall time minus the 3 s extension (median of $runs) | $small ms | ≤ 40 ms | $(met "$small" 40) |"
echo "| \`status\`, 10,000 orders (3.4 MB frame) + 5,000 positions before ACCOUNTS: the same (median of $runs) | $large ms | ≤ 150 ms | $(met "$large" 150) |"
floor=$(median "$work/floor.ms" 1)
ratio=$(awk -v s="$small" -v f="$floor" 'BEGIN { printf "%.2f", s / f }')
echo "| \`status\`, small account, as a ratio to the start-up floor measured beside it (\`bench/startup_floor.c\`: $floor ms, median of $runs) | ${ratio}x | ≤ 1.3x | $(met "$ratio" 1.3) |"
echo "| peak resident memory of that run (median of 3; small account: $small_rss_mb MB) | $rss_mb MB | ≤ 40 MB | $(met "$rss_mb" 40) |"

if [ -n "${E2E_PHASES:-}" ]; then
  {
    echo "| phase (median ms of $runs runs) | small account | large snapshot |"
    echo "|---|---|---|"
    column=2
    for label in "process start (exec, loader, static initialisers)" \
      "command line and configuration" "credential lookup (Secret Service)" \
      "login (login page, POST login)" "stream handshake" \
      "collection until ACCOUNTS is applied" "extension after ACCOUNTS (by design)" \
      "live-account guard, default route" "report" "exit"; do
      echo "| $label | $(median "$work/small.phases" $column) | $(median "$work/large.phases" $column) |"
      column=$((column + 1))
    done
    echo "| total minus 3 s | $small | $large |"
    echo "| for scale: \`/bin/true\`, whole run | $(median "$work/true.ms" 1) | |"
    echo "| for scale: \`corvdesk-cli --version\`, whole run | $(median "$work/version.ms" 1) | |"
  } >"$E2E_PHASES"
fi
