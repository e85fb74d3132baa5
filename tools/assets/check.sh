#!/bin/sh
# Checks the committed assets with ImageMagick's identify and sox's soxi:
# every file of asset-list.txt exists with the right format and pixel size,
# emoticons have 2-6 frames and transparency, sounds are 44.1 kHz.
set -u
here=$(cd "$(dirname "$0")" && pwd)
pub="$here/../../web/public"
fail=0
bad() { echo "FAIL: $*"; fail=1; }
grep -v '^#' "$here/asset-list.txt" | while read -r path size; do
  [ -n "$path" ] || continue
  f="$pub$path"
  [ -f "$f" ] || { bad "$path missing"; continue; }
  case "$path" in
    *.png)
      got=$(/usr/bin/identify -format '%m %wx%h %A\n' "$f" 2>/dev/null | head -1)
      [ "$got" = "PNG $size True" ] || [ "$got" = "PNG $size Blend" ] || bad "$path: $got (want PNG $size with alpha)";;
    *.gif)
      info=$(/usr/bin/identify -format '%m %Wx%H %A\n' "$f" 2>/dev/null)
      n=$(echo "$info" | wc -l)
      [ "$n" -ge 2 ] && [ "$n" -le 6 ] || bad "$path: $n frames"
      echo "$info" | grep -qv "^GIF $size True" && bad "$path: $(echo "$info" | head -1) (want GIF $size, transparent)";;
    *.mp3)
      r=$(soxi -r "$f" 2>/dev/null)
      [ "$r" = 44100 ] || bad "$path: rate $r";;
    *.woff2) [ "$(head -c4 "$f")" = wOF2 ] || bad "$path: not woff2";;
    *.woff) [ "$(head -c4 "$f")" = wOFF ] || bad "$path: not woff";;
    *.ttf) file -b "$f" | grep -q TrueType || bad "$path: not TrueType";;
  esac
  [ $fail -eq 0 ] || exit 1
done
rc=$?
[ $rc -eq 0 ] && echo "assets: all files present with the right format and size"
exit $rc
