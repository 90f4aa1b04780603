#!/usr/bin/env bash
# scripts/demo beside a TORVEX that already runs (the user's own, same runtime folder) and
# beside a second demo: each demo serves on its own (no hand-over to the running copy), and
# the last thing it prints is the address with the demo account.
set -euo pipefail
cd "$(dirname "$0")/../../.."
ROOT="$PWD"
BUILD="${TVX_BUILD_DIR:-$ROOT/build}"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do for _ in $(seq 1 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done; done
  for p in "${PIDS[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$WORK"/*.out; do [ -f "$f" ] && sed "s|^|  $(basename "$f"): |" "$f" >&2; done; exit 1; }
wait_until() { # seconds command...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}

# The user's own TORVEX, serving, with its guard in the runtime folder the demos inherit.
mkdir -p -m 700 "$WORK/run" "$WORK/user"
export XDG_RUNTIME_DIR="$WORK/run"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$WORK/user" XDG_CONFIG_HOME="$WORK/user/.config" XDG_DATA_HOME="$WORK/user/.local/share" \
  "$BUILD/host/torvex" --serve 127.0.0.1:0 > "$WORK/user.out" 2>&1 &
PIDS+=($!)
wait_until 60 grep -q 'serve: http' "$WORK/user.out" || fail "the user's TORVEX did not start"

# One after the other (each runs the build first), then both side by side.
for n in 1 2; do
  out="$WORK/demo$n.out"
  env -u DISPLAY -u WAYLAND_DISPLAY TVX_DEMO_DIR="$WORK/demo$n" TVX_BUILD_DIR="$BUILD" scripts/demo > "$out" 2>&1 &
  pid=$!
  PIDS+=($pid)
  summary_or_end() { grep -q 'Stop: *Ctrl-C' "$out" || ! kill -0 "$pid" 2>/dev/null; }
  wait_until 300 summary_or_end || fail "demo $n printed nothing in time"
  grep -q 'Stop: *Ctrl-C' "$out" || fail "demo $n ended without printing its address"
done
for n in 1 2; do
  out="$WORK/demo$n.out"
  grep -q 'already runs' "$out" "$WORK/demo$n/launcher.log" && fail "demo $n handed over to a running TORVEX"
  url=$(sed -n 's/^  Open in a browser: *\(http[^ ]*\)$/\1/p' "$out")
  [ -n "$url" ] || fail "demo $n: no address in its summary"
  # The summary is the end of the output: the address, the account, how to stop.
  tail -n 9 "$out" | grep -q "Open in a browser: *$url" || fail "demo $n: the address is not among the last lines"
  tail -n 9 "$out" | grep -q 'Sign in as: *demo_streamer *password: Demo#2024' || fail "demo $n: the account is not among the last lines"
  [ "$(tail -n 2 "$out" | head -n 1)" = "$(printf '=%.0s' $(seq 1 80))" ] || fail "demo $n: something was printed after its summary"
  code=$(curl -s -o /dev/null -w '%{http_code}' -L -c "$WORK/cookies$n" -b "$WORK/cookies$n" "$url")
  [ "$code" = 200 ] || fail "demo $n: its address answered $code"
  echo "demo $n serves at $url"
done
echo "PASS"
