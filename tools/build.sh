#!/usr/bin/env bash
# Builds the front end, then the host and the local backend (into build/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/setup.sh"

(cd "$root/web" && npm run --silent build)

build_dir="${VELMOR_BUILD_DIR:-$root/build}"
options=(-DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}")
# Warnings are errors by default (CMakeLists.txt), for the run and the test command alike, so that both
# share one build; VELMOR_WERROR=OFF asks otherwise.
[ -z "${VELMOR_WERROR:-}" ] || options+=(-DVELMOR_WERROR="$VELMOR_WERROR")
cmake -S "$root" -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
# VELMOR_JOBS caps the compile jobs (e.g. on a machine shared with other builds).
cmake --build "$build_dir" -j"${VELMOR_JOBS:-$(nproc)}"
