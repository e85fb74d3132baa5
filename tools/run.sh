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

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

if [ -x "$build_dir/server/velmor-server" ]; then
  data_dir="${VELMOR_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/velmor-server}"
  mkdir -p "$data_dir"
  "$build_dir/server/velmor-server" --data-dir "$data_dir" --host 127.0.0.1 &
  pids+=($!)
fi

# The web engine refuses to run as root with its sandbox on.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

if ((headless)); then
  display=":$((100 + RANDOM % 800))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  DISPLAY="$display" VELMOR_EXIT_AFTER_PAINT=1 timeout 120 "$build_dir/host/velmor-messenger"
else
  "$build_dir/host/velmor-messenger"
fi
