#!/usr/bin/env bash
# What a network costs: `status`, `lookup aapl tsla` and `locate request aapl 100` against
# corvdesk-sim over https/wss (its private CA trusted through SSL_CERT_FILE), once directly and
# once behind bench/delay_proxy.mjs on loopback (DELAY_MS each way, default 25: a 50 ms round
# trip), inside a private credential store, as a new user far from the back end would run them.
#
#   bench/round_trips.sh BUILD_DIR [RUNS]          (RUNS timed runs per command and path, default 3)
#
# Standard output: the round-trip table (markdown), one row per command. The simulator records
# every accepted connection and its TLS handshake; the counts are those of one proxied run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The sequential request/reply exchanges each command needs on top of the connect's three (login
# page, login, WebSocket upgrade), and the connections it needs (one for REST, one WebSocket).
# The floor adds one TCP and one TLS handshake round trip per connection.
declare -A extra_exchanges=([status]=0 [lookup]=4 [locate]=1)
# What the run waits for by design: the 3 s of the initial collection after ACCOUNTS, and for the
# locate the simulator's 0.3 s before it pushes the quote.
declare -A fixed_wait_ms=([status]=3000 [lookup]=3000 [locate]=3300)
declare -A command_line=([status]="status" [lookup]="lookup aapl tsla" [locate]="locate request aapl 100")
order=(status lookup locate)
connect_exchanges=3
connections_needed=2

if [ "${1:-}" = --inner ]; then
  # Inside the keyring session: RUNS runs of each command on each path, alternated.
  cli=$2 runs=$3 work=$4
  "$cli" --config "$work/direct.toml" status >/dev/null 2>"$work/warm.err" || {
    echo "round trips: the warm-up run failed" >&2
    cat "$work/warm.err" >&2
    exit 1
  }
  for ((i = 1; i <= runs; i++)); do
    for name in "${order[@]}"; do
      for path in direct proxied; do
        read -ra words <<<"${command_line[$name]}"
        before=$(wc -l <"$work/record.jsonl")
        t0=$EPOCHREALTIME
        CORVDESK_TIMING=1 "$cli" --config "$work/$path.toml" "${words[@]}" >"$work/run.out" \
          2>"$work/run.err" || {
          echo "round trips: $name ($path) failed" >&2
          cat "$work/run.err" >&2
          exit 1
        }
        t1=$EPOCHREALTIME
        # "whole_ms from_first_request_ms": the run, and its part from the first request on
        # (after process start and the credential lookup, which no network changes).
        awk -v t0="${t0/[.,]/}" -v t1="${t1/[.,]/}" '
          $1 == "[timing]" && $2 == "credentials" && !c { c = $3 }
          END { printf "%.1f %.1f\n", (t1 - t0) / 1000, (t1 - c) / 1000 }' "$work/run.err" \
          >>"$work/$name.$path.ms"
        if [ "$path" = proxied ] && [ "$i" = 1 ]; then
          tail -n +"$((before + 1))" "$work/record.jsonl" >"$work/$name.record"
        fi
      done
    done
  done
  exit 0
fi

build=$(cd "${1:?usage: bench/round_trips.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
delay=${DELAY_MS:-25}
cli=$build/corvdesk-cli
sim=$build/corvdesk-sim
for program in "$cli" "$sim"; do
  [ -x "$program" ] || { echo "round trips: $program is not built" >&2; exit 1; }
done
command -v node >/dev/null || { echo "round trips: node is missing (package nodejs)" >&2; exit 1; }

source "$root/scripts/sim-launch.sh"
start_sim tls "$root/sim/scenarios/demo.json" 1 600 --tls "$work/tls" --record "$work/record.jsonl"
sim_port=$(port_of "$work/tls.1")
start_background proxy 1 node "$root/bench/delay_proxy.mjs" "$sim_port" "$delay"
proxy_port=$(port_of "$work/proxy.1")

for path in direct proxied; do
  port=$sim_port
  [ $path = proxied ] && port=$proxy_port
  cat >"$work/$path.toml" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "https://127.0.0.1:$port"
username = "demo"
password = "demo-pass"

[account]
allow_live = false
TOML
done

SSL_CERT_FILE=$work/tls/ca.pem "$root/scripts/with-keyring.sh" "$0" --inner "$cli" "$runs" "$work"

# median FILE COLUMN
median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) printf "%.1f", v[(NR + 1) / 2]; else printf "%.1f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
rtt=$((2 * delay))
echo "| command (over https, ${rtt} ms round trip; medians of $runs) | connections | TLS handshakes | wall time beyond the fixed waits | the network's part (from the first request: proxied minus direct) | floor | within floor + 1 round trip |"
echo "|---|---|---|---|---|---|---|"
for name in "${order[@]}"; do
  connections=$(grep -c '"kind":"connection"' "$work/$name.record" || true)
  handshakes=$(grep '"kind":"connection"' "$work/$name.record" | grep -c '"tls":' || true)
  proxied=$(median "$work/$name.proxied.ms" 1)
  proxied_span=$(median "$work/$name.proxied.ms" 2)
  direct_span=$(median "$work/$name.direct.ms" 2)
  floor=$((connect_exchanges + extra_exchanges[$name] + 2 * connections_needed))
  awk -v name="${command_line[$name]}" -v c="$connections" -v h="$handshakes" -v p="$proxied" \
    -v ps="$proxied_span" -v ds="$direct_span" -v w="${fixed_wait_ms[$name]}" -v rtt="$rtt" \
    -v floor="$floor" 'BEGIN {
      beyond = p - w; net = ps - ds
      printf "| `%s` | %d | %d | %.0f ms (%.1f round trips) | %.0f ms (%.1f round trips) | %d round trips | %s |\n",
        name, c, h, beyond, beyond / rtt, net, net / rtt, floor, (net / rtt <= floor + 1) ? "yes" : "no"
    }'
done
