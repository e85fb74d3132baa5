#!/usr/bin/env bash
# Installs, builds and runs every test suite: C++ (CTest), web (ESLint, Vitest) and end-to-end (Node).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/build.sh"
build_dir="${VELMOR_BUILD_DIR:-$root/build}"

echo "== C++ tests"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"

echo "== web lint and tests"
(cd "$root/web" && npm run --silent lint && npx vitest run)

echo "== asset checks"
if compgen -G "$root/tools/assets/*.test.mjs" >/dev/null; then node --test "$root"/tools/assets/*.test.mjs; fi

echo "== end-to-end tests"
export VELMOR_BUILD_DIR="$build_dir"
(cd "$root/e2e" && node --test --test-concurrency=1 tests/)
