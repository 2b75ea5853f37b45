#!/usr/bin/env bash
# Runs the stand-in's self-test and every end-to-end file.
#
# The stand-in binds the fixed loopback ports the e2e build points at, so two
# files can only run at the same time on loopbacks of their own. With root
# and `unshare`, the files are shared out among a few lanes, each in a network
# namespace of its own with its own X server, window manager and D-Bus
# session; each lane takes the next file from one queue, the slowest first.
# Without them, one lane runs every file in turn.
#
#   tests/e2e/run.sh [FILE…]        VELMORA_E2E_LANES=N forces N lanes
#
# Each file runs once. Its output is printed whole once it ends, in the order
# the files were queued, then one closing line with the counts. A file that
# fails counts as failed: it is not run again, so a fault that shows only now
# and then fails the run instead of passing on a second try. Exit status 1
# when any test failed.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Runs one file in a session of its own, so that whatever it leaves running (a
# client or a driver after a time-out) goes with it and cannot hold this
# lane's ports or D-Bus names for the next file.
run_file() {
  local status=0
  setsid node --test --test-concurrency=1 --test-timeout=300000 "$1" >"$2" 2>&1 &
  local pid=$!
  wait "$pid" || status=1
  kill -KILL -- -"$pid" 2>/dev/null || true
  return "$status"
}

if [[ "${1:-}" == "--lane" ]]; then
  queue=$2
  while true; do
    # Take the next file's number under the queue's lock.
    n=$(flock "$queue/lock" bash -c 'n=$(cat "$1/next"); echo $((n + 1)) >"$1/next"; echo "$n"' _ "$queue")
    file=$(sed -n "$((n + 1))p" "$queue/files")
    [[ -n "$file" ]] || break
    start=$SECONDS
    status=ok
    run_file "$file" "$queue/out/$n.log" || status=FAILED
    echo "$status" >"$queue/out/$n.status"
    echo "  $status $file ($((SECONDS - start)) s)"
  done
  exit 0
fi

# The slowest files first, so that no lane is left with a long one at the end.
slow_first=(
  tests/e2e/player.test.js tests/e2e/social.test.js tests/e2e/connections.test.js
  tests/e2e/upload-timeout.test.js tests/e2e/player-start-loop.test.js tests/e2e/update.test.js
  tests/e2e/player-start.test.js tests/e2e/overlays.test.js tests/e2e/signin.test.js
)
if (($#)); then
  files=("$@")
else
  files=()
  for f in "${slow_first[@]}"; do [[ -f "$f" ]] && files+=("$f"); done
  for f in tests/standin/*.test.js tests/e2e/*.test.js; do
    [[ " ${files[*]} " == *" $f "* ]] || files+=("$f")
  done
fi

lanes=${VELMORA_E2E_LANES:-}
if [[ -z "$lanes" ]]; then
  lanes=$(($(nproc) / 2))
  ((lanes <= 3)) || lanes=3
fi
((lanes >= 1)) || lanes=1
((lanes <= ${#files[@]})) || lanes=${#files[@]}
# Every lane, even a single one, gets a loopback of its own where it can, so
# that two runs on one machine never meet on the stand-in's fixed ports.
isolate=0
if [[ $(id -u) -eq 0 ]] && unshare -n true 2>/dev/null && command -v ip >/dev/null; then
  isolate=1
elif ((lanes > 1)); then
  echo "no private loopback here (needs root, unshare and ip): one lane"
  lanes=1
fi

queue=$(mktemp -d)
trap 'rm -rf "$queue"' EXIT
mkdir "$queue/out"
printf '%s\n' "${files[@]}" >"$queue/files"
echo 0 >"$queue/next"
: >"$queue/lock"

echo "${#files[@]} files in $lanes lane(s)"
display=90
pids=()
for ((lane = 0; lane < lanes; lane++)); do
  # Each lane's X server gets a display number nobody holds.
  while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
  run=(dbus-run-session -- xvfb-run -n "$display" -s "-screen 0 1920x1080x24 -nolisten tcp"
    bash tests/e2e/with-wm.sh bash tests/e2e/run.sh --lane "$queue")
  if ((isolate)); then
    unshare -n bash -c 'ip link set lo up && exec "$@"' _ "${run[@]}" &
  else
    "${run[@]}" &
  fi
  pids+=($!)
  display=$((display + 1))
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

passed=0
failed=0
for ((n = 0; n < ${#files[@]}; n++)); do
  log="$queue/out/$n.log"
  if [[ ! -f "$log" ]]; then
    echo "not ok - ${files[$n]} never ran"
    failed=$((failed + 1))
    continue
  fi
  cat "$log"
  p=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log" | tail -1)
  f=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -1)
  c=$(sed -n 's/^# cancelled \([0-9]*\)$/\1/p' "$log" | tail -1)
  if [[ -z "$p" || -z "$f" ]]; then
    echo "not ok - ${files[$n]} ended without its counts"
    failed=$((failed + 1))
    continue
  fi
  passed=$((passed + p))
  failed=$((failed + f + ${c:-0}))
  # A file whose run failed outside any test (an error while loading it, say)
  # fails too, though its counts show none.
  if [[ $(cat "$queue/out/$n.status" 2>/dev/null) != ok ]] && ((f + ${c:-0} == 0)); then
    echo "not ok - ${files[$n]} failed outside its tests"
    failed=$((failed + 1))
  fi
done
# The failures once more, at the very end where a truncated log still shows
# them: each failed test's name and error without its stack, and whatever the
# client said about a web process that ended under the file.
for ((n = 0; n < ${#files[@]}; n++)); do
  log="$queue/out/$n.log"
  [[ -f "$log" && $(cat "$queue/out/$n.status" 2>/dev/null) != ok ]] || continue
  echo "== failed in ${files[$n]}:"
  awk '/^ *not ok /{on = 1} on && /^ *stack: /{on = 0} on && /^ *\.\.\.$/{on = 0} on' "$log" | head -60
  grep -F "the client said:" "$log" | head -10 || true
done
echo "end-to-end: $passed passed, $failed failed"
((failed == 0))
