#!/usr/bin/env bash
# Starts scripts/demo (serve shell, no display), waits for its launcher to serve, stops the
# script alone with TERM and then with INT, and checks that none of its children survive.
set -euo pipefail
# Job control: the demo runs in its own process group and, unlike a plain background job,
# does not start with INT ignored (as it would not under a terminal or a process manager).
set -m
cd "$(dirname "$0")/../../.."
ROOT="$PWD"
WORK=$(mktemp -d)
DEMO_PID=""
cleanup() {
  [ -n "$DEMO_PID" ] && kill -KILL "$DEMO_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [ -f "$WORK/out" ] && sed 's/^/  demo: /' "$WORK/out" >&2; exit 1; }

# Every live (not zombie) descendant of a process.
descendants() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root && p != root) print p } }'
}
alive() { # a pid that exists and is not a zombie
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
wait_until() { # seconds command...
  local end=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}

for sig in TERM INT; do
  rm -rf "$WORK/demo"; : > "$WORK/out"
  env -u DISPLAY -u WAYLAND_DISPLAY TVX_DEMO_DIR="$WORK/demo" TVX_BUILD_DIR="${TVX_BUILD_DIR:-$ROOT/build}" \
    scripts/demo > "$WORK/out" 2>&1 &
  DEMO_PID=$!
  wait_until 300 grep -q 'Open in a browser: *http' "$WORK/out" || fail "$sig: the serve shell did not start"
  children=$(descendants "$DEMO_PID")
  echo "$sig: demo $DEMO_PID, children: $(echo $children)"
  [ -n "$children" ] || fail "$sig: no children found"
  ps -o pid=,args= -p "$(echo $children | tr ' ' ,)" | grep -q 'torvex-devserver' || fail "$sig: no devserver among the children"
  ps -o pid=,args= -p "$(echo $children | tr ' ' ,)" | grep -q 'torvex --serve' || fail "$sig: no launcher among the children"
  kill -"$sig" "$DEMO_PID"
  wait_until 60 eval '! alive "$DEMO_PID"' || fail "$sig: the script did not end"
  wait "$DEMO_PID" 2>/dev/null || true
  DEMO_PID=""
  none_left() { local c; for c in $children; do alive "$c" && return 1; done; return 0; }
  left=""
  if ! wait_until 20 none_left; then
    for c in $children; do alive "$c" && left="$left $c"; done
  fi
  if [ -n "$left" ]; then
    ps -o pid=,args= -p "$(echo $left | tr ' ' ,)" >&2 || true
    kill -KILL $left 2>/dev/null || true
    fail "$sig: children still running after the script ended"
  fi
  echo "$sig: no child left"
done
echo "PASS"
