#!/usr/bin/env bash
# Builds everything, starts the local backend on loopback and opens the messenger.
#   --headless   run under a private Xvfb display and exit once the main window has painted
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
headless=0
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    *) echo "usage: tools/run.sh [--headless]" >&2; exit 2 ;;
  esac
done

"$root/tools/build.sh"
build_dir="${VELMOR_BUILD_DIR:-$root/build}"
server="$build_dir/server/velmor-server"
host="$build_dir/host/velmor-messenger"
for binary in "$server" "$host"; do
  [ -x "$binary" ] || { echo "run: $binary is missing after the build" >&2; exit 1; }
done

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/velmor-run.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

# Waits up to `seconds` for `ready` (a command) to succeed while the process `pid` runs; fails naming
# `what` (and showing `log`, the process's output, when one is given) when it exits or the time runs out.
await_start() {
  local pid="$1" seconds="$2" what="$3" log="$4" ready="$5"
  local problem="was not ready after $seconds s"
  for _ in $(seq $((seconds * 10))); do
    eval "$ready" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      problem="exited before it was ready"
      break
    fi
    sleep 0.1
  done
  echo "run: $what $problem" >&2
  [ -z "$log" ] || cat "$log" >&2
  exit 1
}

# The backend on the addresses the front end was built for (127.0.0.1:8787 and :8788). Its output goes to
# the terminal and to a log that tells when both listeners are up.
data_dir="${VELMOR_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/velmor-server}"
mkdir -p "$data_dir"
: >"$run_dir/server.log"
"$server" --data-dir "$data_dir" --host 127.0.0.1 > >(tee -a "$run_dir/server.log") 2>&1 &
pids+=($!)
await_start "${pids[-1]}" 15 "velmor-server (on 127.0.0.1, ports 8787 and 8788, which must be free)" "" \
  'grep -q "hosted listening on" "$run_dir/server.log"'

# The web engine refuses to run as root with its sandbox on.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

if ((headless)); then
  # Xvfb picks a free display itself and writes its number once it accepts clients.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run_dir/display" 2>"$run_dir/xvfb.log" &
  pids+=($!)
  await_start "${pids[-1]}" 15 "Xvfb" "$run_dir/xvfb.log" '[ -s "$run_dir/display" ]'
  display=":$(head -n1 "$run_dir/display")"
  status=0
  DISPLAY="$display" VELMOR_EXIT_AFTER_PAINT=1 timeout 120 "$host" || status=$?
  if ((status)); then
    echo "run: the messenger exited with status $status before its main window painted" >&2
    exit "$status"
  fi
else
  "$host"
fi
