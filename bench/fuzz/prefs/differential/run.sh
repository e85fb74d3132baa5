#!/usr/bin/env bash
# Differential check of the preference record readers against serde_json,
# the reference for their error texts and positions.
#
#   bench/fuzz/prefs/differential/run.sh [N_INPUTS] [SEED] [CORPUS_DIR]
#
# Needs rustc/cargo and Debian's packaged crate sources (not installed by the
# project's set-up; install by hand):
#   apt-get install librust-serde-json-dev librust-serde-derive-dev
# Debian 12 ships serde_json 1.0.87. Two of its behaviours changed in later
# releases and the readers follow the later ones, so the copy used here is
# patched to match: a bad \u escape is reported after its four digits, and
# the values are compared with "unit value" read as "null" and floating
# point values masked (their display changed too).
set -euo pipefail
n="${1:-30000}"; seed="${2:-1}"; corpus="${3:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../../.." && pwd)"
work="${VELMOR_DIFF_DIR:-${TMPDIR:-/tmp}/velmor-prefs-diff}"
mkdir -p "$work/proj/src" "$work/proj/.cargo"
src=$(ls -d /usr/share/cargo/registry/serde_json-1.* | sort -V | tail -1)
rm -rf "$work/serde_json" && cp -r "$src" "$work/serde_json" && chmod -R u+w "$work/serde_json"
echo '{"files":{},"package":null}' > "$work/serde_json/.cargo-checksum.json"
python3 - "$work/serde_json/src/read.rs" <<'PY'
import sys
p = sys.argv[1]; s = open(p).read()
old = """            let ch = decode_hex_val(self.slice[self.index]);
            self.index += 1;
            match ch {
                None => return error(self, ErrorCode::InvalidEscape),"""
new = """            let ch = decode_hex_val(self.slice[self.index]);
            self.index += 1;
            match ch {
                None => bad = true,"""
if old in s:
    s = s.replace(old, new)
    s = s.replace("""        let mut n = 0;
        for _ in 0..4 {
            let ch = decode_hex_val(self.slice[self.index]);""", """        let mut n = 0;
        let mut bad = false;
        for _ in 0..4 {
            let ch = decode_hex_val(self.slice[self.index]);""")
    s = s.replace("""                None => bad = true,
                Some(val) => {
                    n = (n << 4) + val;
                }
            }
        }
        Ok(n)""", """                None => bad = true,
                Some(val) => {
                    n = (n << 4) + val;
                }
            }
        }
        if bad {
            return error(self, ErrorCode::InvalidEscape);
        }
        Ok(n)""")
    open(p, 'w').write(s)
PY
sed "s#WORK#$work#" "$here/Cargo.toml" > "$work/proj/Cargo.toml"
cp "$here/src/main.rs" "$work/proj/src/main.rs"
printf '[source.crates-io]\nreplace-with = "debian"\n[source.debian]\ndirectory = "/usr/share/cargo/registry"\n[net]\noffline = true\n' \
  > "$work/proj/.cargo/config.toml"
(cd "$work/proj" && RUSTFLAGS="--cap-lints=allow" cargo build --release -q)
g++ -std=c++20 -O1 -I"$root/host/src" "$here/record_reader_twin.cpp" "$root"/host/src/prefs/*.cpp \
  "$root"/host/src/prefs/detail/*.cpp -lcrypto -o "$work/twin"
if [[ -n "$corpus" ]]; then
  python3 - "$corpus" > "$work/in.bin" <<'PY'
import glob, struct, sys
for p in glob.glob(sys.argv[1] + "/*"):
    b = open(p, "rb").read()
    sys.stdout.buffer.write(struct.pack("<I", len(b)) + b)
PY
else
  python3 "$here/gen_inputs.py" "$seed" "$n" > "$work/in.bin"
fi
"$work/proj/target/release/prefs-reference-reader" < "$work/in.bin" > "$work/reference.out"
"$work/twin" < "$work/in.bin" > "$work/twin.out"
python3 "$here/compare.py" "$work/reference.out" "$work/twin.out"
