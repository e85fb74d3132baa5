#!/bin/sh
# Regenerates web/public (pictures, emoticons, sounds, fonts) and icons/ from code.
# Needs Debian's python3-pil python3-numpy python3-fonttools python3-brotli lame fonts-dejavu-core.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 "$here/gen.py" "$@"
