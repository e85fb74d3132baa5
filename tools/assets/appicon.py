"""Bundle icons: PNG sizes, the Windows .ico (six PNG images), the macOS .icns
and the raw 32 x 32 RGBA default window icon."""
import io
import os
import struct

import logo
from draw import Canvas, save_png

PNG_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
ICO_SIZES = (16, 24, 32, 48, 64, 256)
# icns types holding PNG data, by pixel size
ICNS = (("icp4", 16), ("icp5", 32), ("ic11", 32), ("ic12", 64), ("ic07", 128), ("ic13", 256),
        ("ic08", 256), ("ic14", 512), ("ic09", 512))


def render(size):
    c = Canvas(size, size, ss=8 if size <= 64 else 4)
    pad = size * 0.03
    # small sizes get a slightly larger mark so the thin wing survives
    logo.mark(c, pad, pad, size - 2 * pad)
    return c.result()


def png_bytes(im):
    b = io.BytesIO()
    im.save(b, "PNG", optimize=True)
    return b.getvalue()


def write_ico(path, blobs):
    head = struct.pack("<HHH", 0, 1, len(blobs))
    off = 6 + 16 * len(blobs)
    entries, data = b"", b""
    for size, blob in blobs:
        d = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", d, d, 0, 0, 1, 32, len(blob), off + len(data))
        data += blob
    with open(path, "wb") as f:
        f.write(head + entries + data)


def write_icns(path, pngs):
    body = b""
    for kind, size in ICNS:
        blob = pngs[size]
        body += kind.encode("ascii") + struct.pack(">I", len(blob) + 8) + blob
    with open(path, "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(body) + 8) + body)


def render_all(outdir):
    os.makedirs(outdir, exist_ok=True)
    ims = {s: render(s) for s in PNG_SIZES}
    pngs = {s: png_bytes(im) for s, im in ims.items()}
    for s in ICO_SIZES:
        save_png(ims[s], os.path.join(outdir, "%dx%d.png" % (s, s)))
    save_png(ims[128], os.path.join(outdir, "128x128.png"))
    save_png(ims[256], os.path.join(outdir, "128x128@2x.png"))
    write_ico(os.path.join(outdir, "icon.ico"), [(s, pngs[s]) for s in ICO_SIZES])
    write_icns(os.path.join(outdir, "icon.icns"), pngs)
    raw = ims[32].convert("RGBA").tobytes()
    assert len(raw) == 4096
    with open(os.path.join(outdir, "icon-32x32.rgba"), "wb") as f:
        f.write(raw)
