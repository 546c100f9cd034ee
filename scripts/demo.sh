#!/usr/bin/env bash
# Runs a few corvdesk-cli commands against the loopback simulator, inside a private credential
# store, and shows what they print: first against its DXtrade side, then against its TWS side
# (an IBKR paper account).   Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/demo.sh BUILD_DIR}" && pwd)
cli="$build/corvdesk-cli"
sim="$build/corvdesk-sim"
for program in "$cli" "$sim"; do
  [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 1; }
done

# Sets $work (a private folder) and stops the simulators and removes it on exit.
source "$root/scripts/sim-launch.sh"

start_sim dxtrade "$root/sim/scenarios/demo.json" 1
port=$(port_of "$work/dxtrade.1")
start_sim ibkr "$root/sim/scenarios/ibkr-demo.json" 2
tws_port=$(port_of "$work/ibkr.2")

# The login is written in plain text once; the first run moves it into the credential store and
# rewrites the file without it.
cat >"$work/config.toml" <<TOML
[broker]
broker_type = "dxtrade"
base_url = "http://127.0.0.1:$port"
username = "demo"
password = "demo-pass"

[account]
allow_live = false
TOML

# IBKR needs no login: TWS / IB Gateway is already logged in. The connecting line names base_url
# whatever the broker, so it points at the simulator too.
cat >"$work/ibkr.toml" <<TOML
[broker]
broker_type = "ibkr"
base_url = "http://127.0.0.1:$(port_of "$work/ibkr.1")"
gateway_address = "127.0.0.1:$tws_port"

[account]
allow_live = false
TOML

cat >"$work/commands.sh" <<'SCRIPT'
#!/usr/bin/env bash
# Runs inside the private keyring session.
set -u
cli=$1 config=$2 ibkr_config=$3
run() {
  local file=$1
  shift
  echo
  echo "\$ corvdesk-cli $*"
  local status=0
  "$cli" --config "$file" "$@" >"$TMPDIR/out" 2>"$TMPDIR/err" || status=$?
  # The program's own messages from standard error (not the timestamped wire trace), then the
  # report from standard output.
  grep -v '^\[[0-9]\{4\}-' "$TMPDIR/err" | sed 's/^/  (stderr) /' || true
  cat "$TMPDIR/out"
  echo "  -> exit status $status"
}
echo "=== DXtrade ==="
run "$config" status
run "$config" positions
run "$config" orders
run "$config" lookup aapl tsla
run "$config" locate destinations
run "$config" locate request aapl 100
echo
echo "=== IBKR (paper account DU123 on the simulator's TWS side) ==="
run "$ibkr_config" status
run "$ibkr_config" positions
run "$ibkr_config" orders
run "$ibkr_config" lookup aapl spy
run "$ibkr_config" order-history
SCRIPT
chmod +x "$work/commands.sh"

echo "corvdesk-sim is listening on 127.0.0.1:$port (scenario sim/scenarios/demo.json)"
echo "corvdesk-sim's TWS side is listening on 127.0.0.1:$tws_port (scenario sim/scenarios/ibkr-demo.json)"
TMPDIR="$work" "$root/scripts/with-keyring.sh" "$work/commands.sh" "$cli" "$work/config.toml" \
  "$work/ibkr.toml"
echo
echo "Config file after the first run (the login has moved into the credential store):"
sed "s/^/  /" "$work/config.toml" | head -7
