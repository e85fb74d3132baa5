#!/usr/bin/env bash
# Builds the preference-store fuzzer (record readers and Base64 decoder) with
# clang's libFuzzer and AddressSanitizer, and runs it for N seconds.
#
#   bench/fuzz/prefs/run.sh [SECONDS] [extra libFuzzer flags...]
#
# Work files go to $VELMOR_FUZZ_DIR (default: a folder under ${TMPDIR:-/tmp}).
set -euo pipefail

seconds="${1:-60}"
shift || true

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
work="${VELMOR_FUZZ_DIR:-${TMPDIR:-/tmp}/velmor-prefs-fuzz}"
cxx="${CXX_FUZZ:-clang++}"
mkdir -p "$work/corpus" "$work/artifacts"

srcs=("$root"/host/src/prefs/*.cpp "$root"/host/src/prefs/detail/*.cpp)
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -Wall -Wextra -I"$root/host/src" \
  "$root/host/tests/prefs/fuzz/prefs_fuzz.cpp" "${srcs[@]}" -lcrypto \
  -o "$work/prefs_fuzz"

cp -n "$root"/host/tests/prefs/fuzz/seeds/* "$work/corpus/" 2>/dev/null || true

exec "$work/prefs_fuzz" "$work/corpus" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@"
