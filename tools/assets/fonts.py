"""The page font: DejaVu Sans from Debian's fonts-dejavu-core, cut down to the
Latin, Greek and Cyrillic blocks and common symbols, as TTF, WOFF and WOFF2, kept
under the file names the pages use, with DejaVu's licence beside it."""
import logging
import os

from fontTools import subset
from fontTools.ttLib import TTFont

logging.getLogger("fontTools").setLevel(logging.ERROR)

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LICENCE = "/usr/share/doc/fonts-dejavu-core/copyright"
RANGES = [(0x20, 0x7E), (0xA0, 0x24F), (0x250, 0x2FF), (0x300, 0x36F), (0x370, 0x3FF), (0x400, 0x52F),
          (0x1E00, 0x1EFF), (0x2000, 0x206F), (0x2070, 0x209F), (0x20A0, 0x20CF), (0x2100, 0x214F),
          (0x2150, 0x218F), (0x2190, 0x21FF), (0x2200, 0x22FF), (0x2300, 0x23FF), (0x2500, 0x257F),
          (0x2580, 0x259F), (0x25A0, 0x25FF), (0x2600, 0x26FF), (0x2700, 0x27BF), (0xFB00, 0xFB06),
          (0xFFFD, 0xFFFD)]


def _subset():
    opts = subset.Options()
    opts.layout_features = ["*"]
    opts.name_IDs = ["*"]
    opts.name_languages = ["*"]
    opts.notdef_outline = True
    opts.glyph_names = False
    opts.hinting = True
    opts.recalc_timestamp = False
    font = TTFont(SOURCE, recalcTimestamp=False)
    sub = subset.Subsetter(opts)
    sub.populate(unicodes=[u for a, b in RANGES for u in range(a, b + 1)])
    sub.subset(font)
    return font


def render_all(outdir, tooldir):
    os.makedirs(outdir, exist_ok=True)
    for flavor, name in ((None, "verdana.ttf"), ("woff", "verdana.woff"), ("woff2", "verdana.woff2")):
        font = _subset()
        font.flavor = flavor
        font.save(os.path.join(outdir, name), reorderTables=True)
    with open(LICENCE) as f:
        licence = f.read()
    with open(os.path.join(tooldir, "LICENSE-DejaVu.txt"), "w") as f:
        f.write(licence)
    with open(os.path.join(outdir, "LICENSE.txt"), "w") as f:
        f.write("verdana.ttf, verdana.woff and verdana.woff2 are DejaVu Sans from Debian's\n"
                "package fonts-dejavu-core, cut down to the Latin, Greek and Cyrillic blocks and\n"
                "common symbols, and kept under the file names the pages use. Licence: DejaVu's,\n"
                "whose full text follows. Made by tools/assets/generate.sh.\n\n")
        f.write(licence)
