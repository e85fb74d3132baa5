#!/usr/bin/env bash
# Installs what the project needs on Debian 12 (as root): the apt packages of apt-packages.txt
# and the npm packages of web/ and e2e/. Quick when everything is already there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$root/tools/apt-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The front end's build (vite, rolldown) asks for Node ^20.19.0 || >=22.12.0 and its tests (jsdom) for
# ^20.19.0 || ^22.13.0 || >=24.0.0: both hold for 20.19 or later on 20, 22.13 or later on 22, or 24 and later.
node_ok='const [a, b] = process.versions.node.split(".").map(Number);
process.exit((a === 20 && b >= 19) || (a === 22 && b >= 13) || a >= 24 ? 0 : 1);'
if ! command -v node >/dev/null || ! node -e "$node_ok"; then
  echo "setup: Node.js 20.19 or later is needed (on Node 22: 22.13 or later; else 24 or later), as the front end's" \
    "build and tests ask (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi

for dir in web e2e; do
  stamp="$root/$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$root/$dir/package-lock.json" -nt "$stamp" ]; then
    echo "setup: npm ci in $dir/"
    (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
