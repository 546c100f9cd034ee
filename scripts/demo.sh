#!/usr/bin/env bash
# Runs a few corvdesk-cli commands against the loopback simulator, inside a private credential
# store, and shows what they print.   Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/demo.sh BUILD_DIR}" && pwd)
cli="$build/corvdesk-cli"
sim="$build/corvdesk-sim"
for program in "$cli" "$sim"; do
  [ -x "$program" ] || { echo "demo: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator prints "listening on 127.0.0.1:PORT" first; it picks a free port itself.
mkfifo "$work/sim.out"
"$sim" --scenario "$root/sim/scenarios/demo.json" --port 0 --idle-exit 120 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.out"
if ! read -r -t 20 first_line <&3; then
  echo "demo: the simulator did not start" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
port=${first_line##*:}
cat "$work/sim.out" >/dev/null <&3 &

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

cat >"$work/commands.sh" <<'SCRIPT'
#!/usr/bin/env bash
# Runs inside the private keyring session.
set -u
cli=$1 config=$2
run() {
  echo
  echo "\$ corvdesk-cli $*"
  local status=0
  "$cli" --config "$config" "$@" >"$TMPDIR/out" 2>"$TMPDIR/err" || status=$?
  # The program's own messages from standard error (not the timestamped wire trace), then the
  # report from standard output.
  grep -v '^\[[0-9]\{4\}-' "$TMPDIR/err" | sed 's/^/  (stderr) /' || true
  cat "$TMPDIR/out"
  echo "  -> exit status $status"
}
run status
run positions
run orders
run lookup aapl tsla
run locate destinations
run locate request aapl 100
SCRIPT
chmod +x "$work/commands.sh"

echo "corvdesk-sim is listening on 127.0.0.1:$port (scenario sim/scenarios/demo.json)"
TMPDIR="$work" "$root/scripts/with-keyring.sh" "$work/commands.sh" "$cli" "$work/config.toml"
echo
echo "Config file after the first run (the login has moved into the credential store):"
sed "s/^/  /" "$work/config.toml" | head -7
