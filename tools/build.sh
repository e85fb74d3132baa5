#!/usr/bin/env bash
# Builds the front end, then the host and the local backend (into build/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/setup.sh"

(cd "$root/web" && npm run --silent build)

build_dir="${VELMOR_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELMOR_WERROR="${VELMOR_WERROR:-OFF}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
