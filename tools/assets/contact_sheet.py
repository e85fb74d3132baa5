"""Lays every generated picture out on one sheet for a visual check:
  /usr/bin/python3 tools/assets/contact_sheet.py [out.png] [filter]"""
import os
import sys

from PIL import Image, ImageDraw

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PUB = os.path.join(ROOT, "web", "public")


def checker(w, h):
    im = Image.new("RGB", (w, h), "#ffffff")
    d = ImageDraw.Draw(im)
    for y in range(0, h, 8):
        for x in range(0, w, 8):
            if (x // 8 + y // 8) % 2:
                d.rectangle([x, y, x + 7, y + 7], fill="#dde3ee")
    return im


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/contact-sheet.png"
    flt = sys.argv[2] if len(sys.argv) > 2 else ""
    files = []
    for dp, _, fs in os.walk(PUB):
        for f in fs:
            if f.endswith(".png") and flt in os.path.join(dp, f):
                files.append(os.path.relpath(os.path.join(dp, f), PUB))
    files.sort()
    items = []
    for f in files:
        im = Image.open(os.path.join(PUB, f)).convert("RGBA")
        scale = 2 if max(im.size) <= 48 else 1
        if max(im.size) > 260:
            im = im.resize((im.width // 2, im.height // 2), Image.LANCZOS)
        items.append((f, im, scale))
    W = 1400
    x = y = 10
    rowh = 0
    places = []
    for f, im, s in items:
        w = im.width * (1 + s) + 16
        h = max(im.height * s, 1) + 22
        w = max(w, 110)
        if x + w > W:
            x, y = 10, y + rowh + 8
            rowh = 0
        places.append((x, y, f, im, s))
        x += w + 8
        rowh = max(rowh, h)
    sheet = checker(W, y + rowh + 10)
    d = ImageDraw.Draw(sheet)
    for x, y, f, im, s in places:
        sheet.paste(im, (x, y), im)
        if s > 1:
            big = im.resize((im.width * s, im.height * s), Image.NEAREST)
            sheet.paste(big, (x + im.width + 6, y), big)
        d.text((x, y + max(im.height * s, im.height) + 4), os.path.basename(f)[:18], fill="#000000")
    sheet.save(out)


if __name__ == "__main__":
    main()
