"""Small supersampled drawing kit used by the asset generator.

Coordinates are given in final pixels (floats); the canvas draws at `ss` times
the size and `result()` filters down.  Paints are either an RGBA tuple, a
`Lin` (linear gradient) or a `Rad` (radial gradient).
"""
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"


def rgba(c, a=255):
    """'#rrggbb' or (r,g,b[,a]) -> (r,g,b,a)."""
    if isinstance(c, str):
        c = c.lstrip("#")
        return (int(c[0:2], 16), int(c[2:4], 16), int(c[4:6], 16), a)
    if len(c) == 3:
        return (c[0], c[1], c[2], a)
    return tuple(c)


def mix(c1, c2, t):
    a, b = rgba(c1), rgba(c2)
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


class Lin:
    def __init__(self, p0, p1, stops):
        self.p0, self.p1 = p0, p1
        self.stops = [(s, rgba(c)) for s, c in stops]


class Rad:
    def __init__(self, c, r, stops, ry=None):
        self.c, self.r, self.ry = c, r, ry if ry is not None else r
        self.stops = [(s, rgba(c)) for s, c in stops]


def _ramp(t, stops):
    t = np.clip(t, 0.0, 1.0)
    pos = np.array([s for s, _ in stops], dtype=np.float64)
    out = np.empty(t.shape + (4,), dtype=np.float64)
    for ch in range(4):
        vals = np.array([c[ch] for _, c in stops], dtype=np.float64)
        out[..., ch] = np.interp(t, pos, vals)
    return out


class Canvas:
    def __init__(self, w, h, ss=4, bg=None):
        self.w, self.h, self.ss = w, h, ss
        self.W, self.H = w * ss, h * ss
        self.img = Image.new("RGBA", (self.W, self.H), rgba(bg) if bg else (0, 0, 0, 0))
        ys, xs = np.mgrid[0:self.H, 0:self.W]
        self._xs = (xs + 0.5) / ss
        self._ys = (ys + 0.5) / ss

    # ---- masks -------------------------------------------------------
    def _s(self, v):
        return v * self.ss

    def new_mask(self):
        return Image.new("L", (self.W, self.H), 0)

    def ellipse(self, cx, cy, rx, ry=None):
        ry = rx if ry is None else ry
        m = self.new_mask()
        s = self.ss
        ImageDraw.Draw(m).ellipse([(cx - rx) * s, (cy - ry) * s, (cx + rx) * s - 1, (cy + ry) * s - 1], fill=255)
        return m

    def rect(self, x0, y0, x1, y1, r=0):
        m = self.new_mask()
        s = self.ss
        box = [x0 * s, y0 * s, x1 * s - 1, y1 * s - 1]
        d = ImageDraw.Draw(m)
        if r > 0:
            d.rounded_rectangle(box, radius=r * s, fill=255)
        else:
            d.rectangle(box, fill=255)
        return m

    def poly(self, pts):
        m = self.new_mask()
        s = self.ss
        ImageDraw.Draw(m).polygon([(x * s, y * s) for x, y in pts], fill=255)
        return m

    def path(self, segs, steps=24):
        """Closed outline from a list of points and bezier segments.

        segs: list whose items are (x, y) points or ('q', c, p) quadratic /
        ('c', c1, c2, p) cubic curves continuing from the previous point."""
        return self.poly(path_points(segs, steps))

    def line_mask(self, pts, width, cap=True):
        m = self.new_mask()
        s = self.ss
        d = ImageDraw.Draw(m)
        sp = [(x * s, y * s) for x, y in pts]
        w = max(1, int(round(width * s)))
        d.line(sp, fill=255, width=w, joint="curve")
        if cap:
            r = width * s / 2
            for x, y in (sp[0], sp[-1]):
                d.ellipse([x - r, y - r, x + r, y + r], fill=255)
        return m

    def arc_pts(self, cx, cy, rx, ry, a0, a1, n=24):
        """Points along an ellipse arc, angles in degrees (0 = right, 90 = down)."""
        return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
                 cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(n + 1)]

    def text_mask(self, x, y, text, size, bold=False, italic=False, anchor="la", font=None):
        m = self.new_mask()
        name = font or ("DejaVuSans" + ("-Bold" if bold else "") + ("Oblique" if italic and bold else "-Oblique" if italic else "") + ".ttf")
        f = ImageFont.truetype(FONT_DIR + name, int(round(size * self.ss)))
        ImageDraw.Draw(m).text((x * self.ss, y * self.ss), text, font=f, fill=255, anchor=anchor)
        return m

    # ---- mask algebra --------------------------------------------------
    @staticmethod
    def union(*ms):
        a = np.zeros(np.asarray(ms[0]).shape, dtype=np.uint8)
        for m in ms:
            a = np.maximum(a, np.asarray(m))
        return Image.fromarray(a, "L")

    @staticmethod
    def inter(a, b):
        return Image.fromarray(np.minimum(np.asarray(a), np.asarray(b)), "L")

    @staticmethod
    def sub(a, b):
        return Image.fromarray(np.clip(np.asarray(a).astype(int) - np.asarray(b), 0, 255).astype(np.uint8), "L")

    def grow(self, m, w):
        """Dilate a mask by about w final pixels (round structuring element)."""
        r = w * self.ss
        if r <= 0:
            return m
        b = m.filter(ImageFilter.GaussianBlur(r * 0.5))
        a = np.asarray(b).astype(np.float64)
        # a blurred edge sits at ~50 %; pushing the threshold down moves it outwards
        out = np.clip((a - 8) * 6, 0, 255)
        g = Image.fromarray(out.astype(np.uint8), "L")
        return self.union(g, m.filter(ImageFilter.MaxFilter(_odd(r * 1.2))))

    def shrink(self, m, w):
        inv = Image.fromarray(255 - np.asarray(m), "L")
        return Image.fromarray(255 - np.asarray(self.grow(inv, w)), "L")

    def offset(self, m, dx, dy):
        return m.transform(m.size, Image.AFFINE, (1, 0, -dx * self.ss, 0, 1, -dy * self.ss), resample=Image.BILINEAR)

    # ---- painting ------------------------------------------------------
    def _paint_arr(self, paint):
        if isinstance(paint, Lin):
            (x0, y0), (x1, y1) = paint.p0, paint.p1
            dx, dy = x1 - x0, y1 - y0
            L = dx * dx + dy * dy or 1.0
            t = ((self._xs - x0) * dx + (self._ys - y0) * dy) / L
            return _ramp(t, paint.stops)
        if isinstance(paint, Rad):
            cx, cy = paint.c
            t = np.sqrt(((self._xs - cx) / paint.r) ** 2 + ((self._ys - cy) / paint.ry) ** 2)
            return _ramp(t, paint.stops)
        c = rgba(paint)
        arr = np.empty((self.H, self.W, 4), dtype=np.float64)
        arr[...] = c
        return arr

    def fill(self, mask, paint, opacity=1.0):
        arr = self._paint_arr(paint)
        arr[..., 3] *= np.asarray(mask, dtype=np.float64) / 255.0 * opacity
        layer = Image.fromarray(np.clip(arr + 0.5, 0, 255).astype(np.uint8), "RGBA")
        self.img = Image.alpha_composite(self.img, layer)

    def shape(self, mask, paint, outline=None, ow=1.0, opacity=1.0):
        if outline is not None:
            self.fill(self.grow(mask, ow), outline, opacity)
        self.fill(mask, paint, opacity)

    def gloss(self, mask, strength=0.85, top=0.0, bottom=0.55, inset=0.12):
        """White highlight over the upper part of a shape (light from the top left)."""
        bb = mask.getbbox()
        if not bb:
            return
        x0, y0, x1, y1 = [v / self.ss for v in bb]
        w, h = x1 - x0, y1 - y0
        hm = self.ellipse(x0 + w * 0.45, y0 + h * (top + bottom) / 2 + h * 0.02,
                          w * (0.5 - inset), h * (bottom - top) / 2)
        hm = self.inter(hm, self.shrink(mask, max(w, h) * 0.05))
        self.fill(hm, Lin((x0, y0 + h * top), (x0 + w * 0.3, y0 + h * bottom),
                          [(0, (255, 255, 255, int(255 * strength))), (1, (255, 255, 255, 0))]))

    def line(self, pts, color, width, cap=True, opacity=1.0):
        self.fill(self.line_mask(pts, width, cap), color, opacity)

    def paste(self, other, x=0, y=0):
        """Composite another canvas of the same scale at (x, y) final pixels."""
        layer = Image.new("RGBA", self.img.size, (0, 0, 0, 0))
        layer.paste(other.img, (int(round(x * self.ss)), int(round(y * self.ss))))
        self.img = Image.alpha_composite(self.img, layer)

    def shadow(self, mask, dx=0.6, dy=0.9, blur=0.8, color=(0, 0, 40, 90)):
        m = self.offset(mask, dx, dy).filter(ImageFilter.GaussianBlur(blur * self.ss))
        self.fill(m, color)

    # ---- output --------------------------------------------------------
    def result(self, size=None):
        w, h = size or (self.w, self.h)
        im = self.img.convert("RGBa").resize((w, h), Image.BOX)
        return im.convert("RGBA")


def _odd(v):
    n = int(round(v)) | 1
    return max(3, n)


def path_points(segs, steps=24):
    pts = []
    cur = None
    for s in segs:
        if isinstance(s[0], str):
            kind = s[0]
            if kind == "q":
                c, p = s[1], s[2]
                for i in range(1, steps + 1):
                    t = i / steps
                    pts.append(((1 - t) ** 2 * cur[0] + 2 * (1 - t) * t * c[0] + t * t * p[0],
                                (1 - t) ** 2 * cur[1] + 2 * (1 - t) * t * c[1] + t * t * p[1]))
                cur = p
            elif kind == "c":
                c1, c2, p = s[1], s[2], s[3]
                for i in range(1, steps + 1):
                    t = i / steps
                    u = 1 - t
                    pts.append((u ** 3 * cur[0] + 3 * u * u * t * c1[0] + 3 * u * t * t * c2[0] + t ** 3 * p[0],
                                u ** 3 * cur[1] + 3 * u * u * t * c1[1] + 3 * u * t * t * c2[1] + t ** 3 * p[1]))
                cur = p
        else:
            pts.append(s)
            cur = s
    return pts


def save_png(im, path):
    """PNG without time or text chunks, maximum compression."""
    im.save(path, "PNG", optimize=True)


def to_gif_frames(frames, matte=(255, 255, 255), threshold=110):
    """RGBA frames -> P frames sharing one palette, index 255 transparent."""
    rgbs, masks = [], []
    for f in frames:
        a = np.asarray(f).astype(np.float64)
        al = a[..., 3:4] / 255.0
        # edge pixels are mixed with a light matte: emoticons sit on white or pale blue
        rgb = a[..., :3] * al + np.array(matte, dtype=np.float64) * (1 - al)
        # un-blend partly: keep edges a little darker than pure matte
        rgbs.append(np.clip(rgb + 0.5, 0, 255).astype(np.uint8))
        masks.append(a[..., 3] >= threshold)
    h, w = rgbs[0].shape[:2]
    strip = np.concatenate(rgbs, axis=1)
    q = Image.fromarray(strip, "RGB").quantize(colors=255, method=Image.MEDIANCUT, dither=Image.NONE)
    pal = q.getpalette()[:255 * 3]
    pal += [0] * (255 * 3 - len(pal))
    pal += [255, 0, 255]
    idx = np.asarray(q).copy()
    out = []
    for i, m in enumerate(masks):
        fi = idx[:, i * w:(i + 1) * w].copy()
        fi[~m] = 255
        p = Image.fromarray(fi.astype(np.uint8), "P")
        p.putpalette(pal)
        p.info["transparency"] = 255
        out.append(p)
    return out


def save_gif(frames, durations_ms, path):
    ps = to_gif_frames(frames)
    ps[0].save(path, "GIF", save_all=True, append_images=ps[1:], duration=durations_ms,
               loop=0, disposal=2, transparency=255, optimize=False)
