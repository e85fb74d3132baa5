"""Every PNG the pages show: window pieces, icons, toolbar, file icons and the
default display pictures."""
import math
import os

import numpy as np

import emoticons as E
import logo
from draw import Canvas, Lin, Rad, mix, save_png

OUT = "#0a2160"
BLUE = [(0, "#bfe0ff"), (0.35, "#4a9cff"), (0.75, "#0058ee"), (1, "#003092")]
GREENG = [(0, "#d8ffc0"), (0.4, "#5ed23a"), (0.8, "#1f9a10"), (1, "#0d6a05")]
REDG = [(0, "#ffc8c0"), (0.4, "#ff4a3a"), (0.8, "#d01010"), (1, "#8a0000")]
ORANGEG = [(0, "#fff0c0"), (0.4, "#ffaa30"), (0.8, "#e06a00"), (1, "#a04000")]
SILVER = [(0, "#ffffff"), (0.5, "#dfe5ef"), (1, "#8a96ad")]
PICS = {}


def pic(path, w, h, ss=4):
    def deco(fn):
        PICS[path] = (fn, w, h, ss)
        return fn
    return deco


def star4(c, x, y, r, col="#ffffff", w=None):
    w = w or max(0.5, r * 0.28)
    c.line([(x - r, y), (x + r, y)], col, w)
    c.line([(x, y - r), (x, y + r)], col, w)
    c.fill(c.ellipse(x, y, w * 0.9), col)


def badge(c, cx, cy, r, grad, out=OUT, ow=None):
    m = c.ellipse(cx, cy, r)
    c.shape(m, Rad((cx - r * 0.35, cy - r * 0.45), r * 1.7, grad), outline=out, ow=ow or max(0.6, r * 0.08))
    c.fill(c.inter(m, c.ellipse(cx - r * 0.05, cy - r * 0.45, r * 0.72, r * 0.45)),
           Lin((cx, cy - r), (cx, cy), [(0, (255, 255, 255, 220)), (1, (255, 255, 255, 30))]))
    return m


def plus(c, cx, cy, r, col="#ffffff", w=None):
    w = w or r * 0.5
    c.line([(cx - r, cy), (cx + r, cy)], col, w, cap=False)
    c.line([(cx, cy - r), (cx, cy + r)], col, w, cap=False)


def person(c, x, y, s, grad=BLUE, out=OUT):
    """Head-and-shoulders figure in the box (x, y, s, s)."""
    body = c.path([(x + 0.08 * s, y + 0.98 * s), ("q", (x + 0.08 * s, y + 0.56 * s), (x + 0.5 * s, y + 0.54 * s)),
                   ("q", (x + 0.92 * s, y + 0.56 * s), (x + 0.92 * s, y + 0.98 * s))])
    head = c.ellipse(x + 0.5 * s, y + 0.30 * s, 0.22 * s, 0.24 * s)
    ow = max(0.6, s * 0.04)
    for m in (body, head):
        c.shape(m, Rad((x + 0.36 * s, y + 0.2 * s), s * 0.95, grad), outline=out, ow=ow)
        c.gloss(m, 0.75)
    return c.union(body, head)


def wordmark(c, x, y, size, text="Velmor", fill=None):
    m = c.text_mask(x, y, text, size, bold=True, italic=True, anchor="ls")
    c.fill(c.grow(m, max(0.6, size * 0.06)), "#ffffff")
    c.shape(m, fill or Lin((0, y - size * 0.8), (0, y), [(0, "#3a8aff"), (0.5, "#0058ee"), (1, "#003092")]),
            outline="#001a5c", ow=max(0.4, size * 0.03))
    return m


# ---- window shell and product marks -----------------------------------------

@pic("qiv-logo.png", 96, 96)
def _(c):
    logo.mark(c, 4, 4, 88)


@pic("qiv.png", 32, 32)
def _(c):
    logo.mark(c, 1, 1, 30)


@pic("background-logo.png", 256, 256, 2)
def _(c):
    logo.mark(c, 8, 8, 240, outline=False)


@pic("velmor-logo.png", 150, 48)
def _(c):
    logo.mark(c, 2, 3, 42)
    wordmark(c, 46, 36, 27)


@pic("velmor-banner.png", 220, 60)
def _(c):
    band = c.rect(0, 0, 220, 60)
    c.fill(band, Lin((0, 0), (220, 0), [(0, (255, 255, 255, 0)), (0.35, (214, 228, 250, 200)), (1, (150, 185, 240, 255))]))
    for k in range(3):
        pts = [(t * 5.0, 44 + k * 6 - 10 * math.sin(t / 44.0 * math.pi * 0.9 + k)) for t in range(46)]
        c.line(pts, (255, 255, 255, 150 - k * 30), 2.0 - k * 0.4)
    logo.mark(c, 164, 4, 52)
    wordmark(c, 58, 30, 20)
    m = c.text_mask(84, 47, "Messenger", 12, bold=True, anchor="ls")
    c.fill(m, "#31497c")


@pic("qiv-background.png", 600, 260, 2)
def _(c):
    for k in range(4):
        pts = [(t * 10.0, 150 + k * 22 - 70 * math.sin(t / 60.0 * math.pi * 0.85 + 0.4 + k * 0.25)) for t in range(61)]
        poly = pts + [(600, 260), (0, 260)]
        c.fill(c.poly(poly), (255, 255, 255, 40 + k * 12))
        c.line(pts, (255, 255, 255, 130), 2.5 - k * 0.4)
    m = logo.mark(c, 440, 40, 150, outline=False, flat=(255, 255, 255, 0))
    c.fill(m, (120, 150, 210, 45))
    # fade out towards the left and top edges so the picture has no visible border
    a = np.asarray(c.img).astype(np.float64)
    xs = np.clip(c._xs / 220.0, 0, 1)
    ys = np.clip(c._ys / 60.0, 0, 1)
    a[..., 3] *= (xs * xs * (3 - 2 * xs)) * (ys * ys * (3 - 2 * ys))
    from PIL import Image
    c.img = Image.fromarray(np.clip(a + 0.5, 0, 255).astype(np.uint8), "RGBA")


# ---- main window icons --------------------------------------------------------

@pic("qiv-person.png", 40, 40)
def _(c):
    person(c, 4, 4, 32)
    c.fill(c.ellipse(31.5, 9.5, 5.2), "#ffffff")
    badge(c, 31.5, 9.5, 4.6, ORANGEG, out="#6a2a00", ow=0.7)


@pic("qiv-ai.png", 40, 40)
def _(c):
    bub = c.union(c.rect(2, 4, 36, 28, 9), c.poly([(9, 26), (7, 36), (18, 27)]))
    c.shape(bub, Lin((2, 4), (36, 34), [(0, "#e0f0ff"), (0.4, "#6ab4ff"), (1, "#0058ee")]), outline=OUT, ow=1.2)
    c.gloss(bub, 0.8, 0.0, 0.5)
    pts = []
    for k in range(8):
        r = 9.5 if k % 2 == 0 else 3.0
        a = math.radians(-90 + k * 45)
        pts.append((19 + r * math.cos(a), 16 + r * math.sin(a)))
    st = c.poly(pts)
    c.shape(st, Rad((17, 13), 11, [(0, "#ffffff"), (0.4, "#fff3a0"), (1, "#f0a000")]), outline="#6a4000", ow=0.8)
    star4(c, 30, 7, 3.2)
    star4(c, 8, 21, 2.2, "#fff8c0")


def envelope(c, x, y, w, h):
    env = c.rect(x, y, x + w, y + h, h * 0.1)
    c.shape(env, Lin((x, y), (x + w, y + h), [(0, "#ffffff"), (0.6, "#e6eefc"), (1, "#9eb2d8")]), outline=OUT, ow=max(0.6, w * 0.04))
    c.line([(x + w * 0.04, y + h * 0.95), (x + w * 0.5, y + h * 0.5), (x + w * 0.96, y + h * 0.95)], "#7a90c0", max(0.5, w * 0.04))
    flap = c.poly([(x + w * 0.02, y + h * 0.04), (x + w * 0.98, y + h * 0.04), (x + w * 0.5, y + h * 0.62)])
    c.shape(flap, Lin((0, y), (0, y + h * 0.6), [(0, "#fafcff"), (1, "#c4d2ee")]), outline="#4a5f94", ow=max(0.4, w * 0.03))
    return env


@pic("qiv-mail.png", 22, 22)
def _(c):
    envelope(c, 1.5, 4.5, 19, 13.5)
    c.fill(c.ellipse(17, 5, 3.2), "#ffffff")
    badge(c, 17, 5, 3.0, ORANGEG, out="#6a2a00", ow=0.6)


@pic("qiv-add.png", 33, 33)
def _(c):
    person(c, 1, 2, 28)
    badge(c, 24.5, 24.5, 7.5, GREENG, out="#0a4a05", ow=0.9)
    plus(c, 24.5, 24.5, 4.2, w=2.2)


@pic("butterfly.png", 22, 22)
def _(c):
    g = [(0, "#ffe6a8"), (0.45, "#ff9a1a"), (1, "#c0400a")]
    for sx in (1, -1):
        up = c.path([(11, 10), ("c", (11 - sx * 3, 1), (11 - sx * 10, 0), (11 - sx * 9.6, 6)), ("q", (11 - sx * 9, 10.5), (11, 11))])
        lo = c.path([(11, 11), ("c", (11 - sx * 7, 11), (11 - sx * 8, 18), (11 - sx * 4.5, 19)), ("q", (11 - sx * 1.5, 18.5), (11, 12))])
        c.shape(up, Rad((11 - sx * 6, 4), 9, g), outline="#3a1400", ow=0.7)
        c.shape(lo, Rad((11 - sx * 5, 14), 7, [(0, "#fff2c0"), (0.5, "#ffb840"), (1, "#d06010")]), outline="#3a1400", ow=0.7)
        c.fill(c.ellipse(11 - sx * 6.4, 5.2, 1.4), (255, 255, 255, 220))
        c.fill(c.ellipse(11 - sx * 4.4, 15.2, 0.9), (255, 255, 255, 200))
    c.shape(c.ellipse(11, 11.5, 1.1, 6), "#3a2410", outline="#1a0a00", ow=0.4)
    c.line([(10.6, 6), (8.6, 2.2)], "#1a0a00", 0.6)
    c.line([(11.4, 6), (13.4, 2.2)], "#1a0a00", 0.6)


def bubble(c, x, y, w, h, grad=None):
    m = c.union(c.rect(x, y, x + w, y + h * 0.78, h * 0.3),
                c.poly([(x + w * 0.2, y + h * 0.7), (x + w * 0.14, y + h), (x + w * 0.45, y + h * 0.74)]))
    c.shape(m, grad or Lin((x, y), (x + w, y + h), [(0, "#ffffff"), (0.6, "#dfeafc"), (1, "#8aa6da")]), outline=OUT, ow=0.8)
    c.gloss(m, 0.6)
    return m


@pic("chat-plus.png", 20, 20)
def _(c):
    bubble(c, 1, 1.5, 15, 13)
    badge(c, 14.5, 14.5, 4.8, GREENG, out="#0a4a05", ow=0.6)
    plus(c, 14.5, 14.5, 2.7, w=1.4)


def round_button(c, sym):
    m = c.rect(0.5, 0.5, 12.5, 12.5, 2.6)
    c.shape(m, Lin((0, 0), (13, 13), [(0, "#ffffff"), (0.5, "#dbe6fb"), (1, "#8fa9dc")]), outline="#4a64a4", ow=0.6)
    c.line([(3.5, 6.5), (9.5, 6.5)], "#1f3c8c", 1.5, cap=False)
    if sym == "+":
        c.line([(6.5, 3.5), (6.5, 9.5)], "#1f3c8c", 1.5, cap=False)


@pic("group-plus.png", 13, 13)
def _(c):
    round_button(c, "+")


@pic("group-minus.png", 13, 13)
def _(c):
    round_button(c, "-")


@pic("trash.png", 16, 16)
def _(c):
    body = c.poly([(3.2, 4.6), (12.8, 4.6), (11.8, 15.2), (4.2, 15.2)])
    c.shape(body, Lin((3, 0), (13, 0), [(0, "#ffffff"), (0.5, "#c8d2e4"), (1, "#6a7690")]), outline="#1f2a44", ow=0.6)
    for x in (6.0, 8.0, 10.0):
        c.line([(x, 6.4), (x - 0.1 * (x - 8), 13.6)], "#5a6680", 0.55)
    lid = c.rect(2.0, 2.8, 14.0, 4.8, 0.8)
    c.shape(lid, Lin((0, 2.8), (0, 4.8), [(0, "#ffffff"), (1, "#8a96ad")]), outline="#1f2a44", ow=0.6)
    c.shape(c.rect(6.2, 1.0, 9.8, 3.0, 0.6), "#c8d2e4", outline="#1f2a44", ow=0.5)


def model_badge(c, letter, grad, out):
    badge(c, 16, 16, 14.5, grad, out=out, ow=1.1)
    m = c.text_mask(16, 17.2, letter, 18, bold=True, anchor="mm")
    c.fill(c.offset(m, 0.6, 0.8), (0, 0, 0, 70))
    c.fill(m, "#ffffff")


@pic("chatgpt.png", 32, 32)
def _(c):
    model_badge(c, "C", [(0, "#c8fff0"), (0.4, "#28c0a0"), (0.8, "#0a8a70"), (1, "#05584a")], "#033a30")


@pic("claude.png", 32, 32)
def _(c):
    model_badge(c, "A", [(0, "#ffe4c8"), (0.4, "#f09050"), (0.8, "#c05a20"), (1, "#7a3008")], "#4a1a00")


@pic("google.png", 32, 32)
def _(c):
    model_badge(c, "G", [(0, "#d8e8ff"), (0.4, "#5a8aff"), (0.8, "#2a50d8"), (1, "#102a90")], "#081a5a")


@pic("xai.png", 32, 32)
def _(c):
    model_badge(c, "X", [(0, "#e8eaf0"), (0.4, "#6a7080"), (0.8, "#2a2e38"), (1, "#0a0c10")], "#000000")


# ---- conversation window --------------------------------------------------------

FRAME = 8
FRAME_LINE = "#7f9bd4"


def _side(c, left):
    w = FRAME
    xs = range(w) if left else range(w - 1, -1, -1)
    for k, x in enumerate(xs):
        col = [(49, 73, 124, 255), (127, 155, 212, 255), (200, 214, 242, 230), (230, 238, 251, 170),
               (240, 245, 253, 110), (245, 248, 254, 60), (250, 251, 255, 25), (255, 255, 255, 0)][k]
        c.fill(c.rect(x, 0, x + 1, c.h), col)


@pic("main-left.png", FRAME, 16, 1)
def _(c):
    _side(c, True)


@pic("main-right.png", FRAME, 16, 1)
def _(c):
    _side(c, False)


@pic("main-bottom.png", 16, FRAME, 1)
def _(c):
    for k in range(FRAME):
        col = [(49, 73, 124, 255), (127, 155, 212, 255), (200, 214, 242, 230), (230, 238, 251, 170),
               (240, 245, 253, 110), (245, 248, 254, 60), (250, 251, 255, 25), (255, 255, 255, 0)][k]
        y = FRAME - 1 - k
        c.fill(c.rect(0, y, c.w, y + 1), col)


def _corner(c, left):
    # a quarter ring: the frame's bands bent around a 7 px radius
    cx = FRAME if left else 0
    cy = 0
    bands = [(49, 73, 124, 255), (127, 155, 212, 255), (200, 214, 242, 230), (230, 238, 251, 170),
             (240, 245, 253, 110), (245, 248, 254, 60), (250, 251, 255, 25)]
    outer = c.ellipse(cx, cy, FRAME)
    c.fill(c.sub(c.rect(0, 0, FRAME, FRAME), outer), (255, 255, 255, 0))
    for k, col in enumerate(bands):
        r0, r1 = FRAME - k, FRAME - k - 1
        ring = c.sub(c.ellipse(cx, cy, r0), c.ellipse(cx, cy, r1))
        c.fill(ring, col)


@pic("main-corner-left.png", FRAME, FRAME)
def _(c):
    _corner(c, True)


@pic("main-corner-right.png", FRAME, FRAME)
def _(c):
    _corner(c, False)


@pic("down.png", 12, 12)
def _(c):
    m = c.ellipse(6, 6, 5.4)
    c.shape(m, Lin((0, 0), (12, 12), [(0, "#ffffff"), (0.5, "#d6e2fa"), (1, "#8aa4d8")]), outline="#4a64a4", ow=0.6)
    c.line([(3.6, 4.8), (6, 7.4), (8.4, 4.8)], "#1f3c8c", 1.3)


@pic("expand-left.png", 12, 22)
def _(c):
    m = c.rect(0.5, 0.5, 14, 21.5, 3)
    c.shape(m, Lin((0, 0), (12, 22), [(0, "#ffffff"), (0.5, "#dde7fb"), (1, "#9ab0de")]), outline="#586170", ow=0.6)
    c.line([(7.2, 7.6), (4.4, 11), (7.2, 14.4)], "#31497c", 1.3)


@pic("info-icon.png", 28, 28)
def _(c):
    badge(c, 14, 14, 12.6, BLUE, ow=1.0)
    c.fill(c.ellipse(14, 8.2, 2.0), "#ffffff")
    c.fill(c.rect(11.6, 11.6, 16.4, 21.4, 0.6), "#ffffff")
    c.fill(c.rect(10.6, 11.6, 14, 13.2), "#ffffff")
    c.fill(c.rect(10.6, 20, 17.4, 21.6), "#ffffff")


@pic("emoticon.png", 20, 20)
def _(c):
    sub = Canvas(19, 19, ss=4)
    E.EMO["regular_smile"][0](sub, 0)
    c.img = sub.img.resize((c.W, c.H))


@pic("wink.png", 20, 20)
def _(c):
    sub = Canvas(19, 19, ss=4)
    E.EMO["wink_smile"][0](sub, 1)
    c.img = sub.img.resize((c.W, c.H))
    star4(c, 17, 3, 2.6, "#ffd000", 0.9)
    star4(c, 17, 3, 1.4, "#ffffff", 0.5)


@pic("nudge.png", 20, 20)
def _(c):
    m = c.poly([(11.5, 1.0), (4.0, 10.6), (8.8, 10.6), (6.2, 19.0), (15.8, 7.6), (10.8, 7.6), (14.2, 1.0)])
    c.shape(m, Lin((4, 1), (16, 19), [(0, "#fffbe0"), (0.4, "#ffd030"), (1, "#e07a00")]), outline="#6a3a00", ow=0.8)
    for y in (6, 10, 14):
        c.line([(0.8, y), (2.8, y)], "#31497c", 0.9)
        c.line([(17.2, y + 1), (19.2, y + 1)], "#31497c", 0.9)


@pic("text.png", 20, 20)
def _(c):
    m = c.text_mask(10, 15.5, "A", 17, bold=True, anchor="ms", font="DejaVuSerif-Bold.ttf")
    c.shape(m, Lin((0, 2), (0, 16), [(0, "#5aa0ff"), (1, "#002a8a")]), outline="#ffffff", ow=0.7)
    bar = c.rect(2.5, 16.6, 17.5, 19.2, 0.6)
    c.shape(bar, Lin((2, 0), (18, 0), [(0, "#ff3030"), (0.5, "#ffd000"), (1, "#20b020")]), outline="#31497c", ow=0.4)


def microphone(c, cx, top, s, grad=SILVER):
    head = c.rect(cx - 0.22 * s, top, cx + 0.22 * s, top + 0.6 * s, 0.22 * s)
    c.line(c.arc_pts(cx, top + 0.36 * s, 0.34 * s, 0.34 * s, 0, 180), "#2a3450", max(0.7, s * 0.08))
    c.line([(cx, top + 0.7 * s), (cx, top + 0.92 * s)], "#2a3450", max(0.7, s * 0.08))
    c.line([(cx - 0.22 * s, top + 0.94 * s), (cx + 0.22 * s, top + 0.94 * s)], "#2a3450", max(0.7, s * 0.08))
    c.shape(head, Lin((cx - 0.22 * s, 0), (cx + 0.22 * s, 0), grad), outline="#1f2a44", ow=max(0.5, s * 0.05))
    for k in range(3):
        y = top + (0.16 + k * 0.14) * s
        c.line([(cx - 0.12 * s, y), (cx + 0.12 * s, y)], (60, 70, 100, 150), max(0.4, s * 0.035))


@pic("mic.png", 14, 14)
def _(c):
    microphone(c, 7, 0.6, 13.2)


def speaker(c, x, y, s, waves=2):
    m = c.poly([(x, y + 0.35 * s), (x + 0.22 * s, y + 0.35 * s), (x + 0.5 * s, y + 0.08 * s), (x + 0.5 * s, y + 0.92 * s),
                (x + 0.22 * s, y + 0.65 * s), (x, y + 0.65 * s)])
    c.shape(m, Lin((x, y), (x + 0.5 * s, y + s), [(0, "#ffffff"), (0.5, "#a8b8d8"), (1, "#3a4a70")]), outline="#1f2a44", ow=max(0.5, s * 0.05))
    for k in range(waves):
        r = (0.22 + k * 0.18) * s
        c.line(c.arc_pts(x + 0.52 * s, y + 0.5 * s, r, r * 1.1, -50, 50, 12), "#0058ee", max(0.6, s * 0.07))


@pic("speaker.png", 14, 14)
def _(c):
    speaker(c, 0.6, 0.6, 12.8)


def webcam(c, cx, cy, s):
    stand = c.path([(cx - 0.28 * s, cy + 0.48 * s), ("q", (cx, cy + 0.3 * s), (cx + 0.28 * s, cy + 0.48 * s))])
    c.line([(cx, cy + 0.3 * s), (cx, cy + 0.44 * s)], "#2a3450", max(0.7, s * 0.08))
    c.shape(c.rect(cx - 0.3 * s, cy + 0.4 * s, cx + 0.3 * s, cy + 0.5 * s, 0.05 * s), "#8a96ad", outline="#1f2a44", ow=max(0.4, s * 0.04))
    ball = c.ellipse(cx, cy - 0.05 * s, 0.4 * s)
    c.shape(ball, Rad((cx - 0.15 * s, cy - 0.25 * s), 0.7 * s, SILVER), outline="#1f2a44", ow=max(0.5, s * 0.05))
    c.fill(c.ellipse(cx, cy - 0.05 * s, 0.2 * s), Rad((cx - 0.05 * s, cy - 0.12 * s), 0.3 * s, [(0, "#7ab0ff"), (0.5, "#1a3a8a"), (1, "#000010")]))
    c.fill(c.ellipse(cx - 0.07 * s, cy - 0.12 * s, 0.06 * s), (255, 255, 255, 220))


@pic("webcam.png", 16, 16)
def _(c):
    webcam(c, 8, 7.6, 15)


@pic("audio-clip.png", 20, 20)
def _(c):
    microphone(c, 7, 1.2, 17)
    for k in range(2):
        r = 3 + k * 2.6
        c.line(c.arc_pts(12.6, 7.4, r, r * 1.1, -45, 45, 12), "#0058ee", 0.9)


@pic("audio-recording.png", 20, 20)
def _(c):
    microphone(c, 7, 1.2, 17, grad=[(0, "#ffe0e0"), (0.5, "#ff6a6a"), (1, "#a01010")])
    badge(c, 15.6, 4.6, 3.6, REDG, out="#5a0000", ow=0.6)


@pic("sound.png", 40, 40)
def _(c):
    speaker(c, 3, 5, 30, waves=3)


# ---- toolbar ---------------------------------------------------------------

@pic("toolbar/invite.png", 32, 32)
def _(c):
    person(c, 1, 2, 26)
    badge(c, 24, 23.5, 7, GREENG, out="#0a4a05", ow=0.9)
    plus(c, 24, 23.5, 3.8, w=2.0)


@pic("toolbar/send-files.png", 32, 32)
def _(c):
    back = c.rect(2, 6, 28, 28, 2)
    c.shape(back, Lin((2, 6), (28, 28), [(0, "#fff0b0"), (0.5, "#f0c040"), (1, "#b07810")]), outline="#5a3a00", ow=0.9)
    c.shape(c.rect(2, 4, 13, 9, 1.6), "#f0c040", outline="#5a3a00", ow=0.9)
    doc = c.poly([(8, 2), (20, 2), (24, 6), (24, 20), (8, 20)])
    c.shape(doc, Lin((8, 2), (24, 20), [(0, "#ffffff"), (1, "#d8e0ee")]), outline="#3a4a70", ow=0.7)
    for y in (8, 11, 14):
        c.line([(11, y), (21, y)], "#8a9ac0", 0.8)
    front = c.poly([(1, 12), (30, 12), (28, 29), (3, 29)])
    c.shape(front, Lin((1, 12), (28, 29), [(0, "#fff4c0"), (0.5, "#ffd050"), (1, "#c08a10")]), outline="#5a3a00", ow=0.9)
    c.gloss(front, 0.6)
    arrow = c.poly([(17, 15.5), (24, 15.5), (24, 12.5), (30, 18.5), (24, 24.5), (24, 21.5), (17, 21.5)])
    c.shape(arrow, Lin((17, 12), (30, 25), GREENG), outline="#0a4a05", ow=0.8)


@pic("toolbar/webcam.png", 32, 32)
def _(c):
    webcam(c, 16, 15, 28)


@pic("toolbar/voice.png", 32, 32)
def _(c):
    band = c.line_mask(c.arc_pts(16, 16, 11, 11, 180, 360), 2.6)
    c.shape(band, "#4a5678", outline="#1f2a44", ow=0.6)
    for sx in (1, -1):
        cup = c.rect(16 - sx * 11 - 4, 13, 16 - sx * 11 + 4, 25, 3)
        c.shape(cup, Rad((16 - sx * 11 - 1, 15), 10, BLUE), outline=OUT, ow=0.8)
        c.gloss(cup, 0.6)
    c.line([(9, 23), (12, 28), (18, 28.5)], "#2a3450", 1.2)
    c.shape(c.ellipse(19.5, 28.4, 2.2, 1.7), "#2a3450", outline="#101828", ow=0.5)


@pic("toolbar/games.png", 32, 32)
def _(c):
    for cx, cy, rot, g in ((11, 18, -12, REDG), (21, 13, 10, BLUE)):
        sq = []
        for k in range(4):
            a = math.radians(rot + 45 + k * 90)
            sq.append((cx + 9.5 * math.cos(a), cy + 9.5 * math.sin(a)))
        m = c.poly(sq)
        c.shape(m, Lin((cx - 7, cy - 7), (cx + 7, cy + 7), [(0, "#ffffff"), (0.5, "#e8eef8"), (1, "#a8b4cc")]), outline="#1f2a44", ow=0.8)
        for du, dv in ((-3.5, -3.5), (3.5, 3.5), (0, 0), (3.5, -3.5), (-3.5, 3.5)):
            r = math.radians(rot)
            x = cx + du * math.cos(r) - dv * math.sin(r)
            y = cy + du * math.sin(r) + dv * math.cos(r)
            c.fill(c.ellipse(x, y, 1.35), Rad((x - 0.4, y - 0.4), 2, g))


@pic("toolbar/activities.png", 32, 32)
def _(c):
    m = c.ellipse(16, 16, 13)
    c.shape(m, Rad((11, 10), 22, [(0, "#e8ffd8"), (0.4, "#7ad84a"), (0.8, "#2a9a1a"), (1, "#0d6a05")]), outline="#0a3a05", ow=1.0)
    c.gloss(m, 0.8)
    pts = []
    for k in range(10):
        r = 9 if k % 2 == 0 else 3.8
        a = math.radians(-90 + k * 36)
        pts.append((16 + r * math.cos(a), 17 + r * math.sin(a)))
    c.shape(c.poly(pts), Rad((14, 13), 10, [(0, "#ffffff"), (0.4, "#fff080"), (1, "#f0a000")]), outline="#6a4000", ow=0.7)


@pic("toolbar/small-block.png", 16, 16)
def _(c):
    person(c, 1.5, 1.5, 13)
    ring = c.sub(c.ellipse(10.5, 10.5, 5.2), c.ellipse(10.5, 10.5, 3.6))
    bar = c.inter(c.line_mask([(7.2, 13.8), (13.8, 7.2)], 1.6, cap=False), c.ellipse(10.5, 10.5, 4.0))
    sign = c.union(ring, bar)
    c.fill(c.grow(sign, 0.5), "#ffffff")
    c.fill(sign, Lin((5, 5), (16, 16), [(0, "#ff6a5a"), (1, "#b00000")]))


@pic("toolbar/small-paint.png", 16, 16)
def _(c):
    handle = c.line_mask([(14.2, 1.8), (7.6, 8.4)], 2.2)
    c.shape(handle, Lin((8, 2), (14, 8), [(0, "#ffd8a0"), (1, "#a05a10")]), outline="#3a1a00", ow=0.5)
    c.shape(c.line_mask([(8.6, 7.4), (6.8, 9.2)], 2.8, cap=False), "#c8d0dc", outline="#2a3040", ow=0.4)
    tip = c.path([(6.6, 8.6), ("q", (7.8, 10.6), (6.0, 11.6)), ("q", (3.4, 13.0), (1.4, 14.8)), ("q", (2.4, 11.6), (4.0, 10.0)),
                  ("q", (5.0, 8.4), (6.6, 8.6))])
    c.shape(tip, Lin((1, 9), (7, 15), [(0, "#6ab4ff"), (1, "#0038b0")]), outline="#001a5c", ow=0.5)


STRIP_H = 58


def strip_left_grad(c):
    return Lin((0, 0), (0, STRIP_H), [(0, "#ffffff"), (0.45, "#e9effb"), (0.5, "#dce6f8"), (1, "#c2d2f0")])


def strip_right_grad(c):
    return Lin((0, 0), (0, STRIP_H), [(0, "#f4f8ff"), (0.45, "#d4e2f8"), (0.5, "#c4d6f4"), (1, "#a8c0ea")])


def strip_edges(c, x0, x1):
    c.fill(c.rect(x0, 0, x1, 1), (255, 255, 255, 255))
    c.fill(c.rect(x0, STRIP_H - 1, x1, STRIP_H), "#8ea6d8")


@pic("toolbar/background/1_806.png", 10, STRIP_H)
def _(c):
    m = c.rect(0, 0, 20, STRIP_H, 5)
    c.fill(c.grow(m, 0.1), "#8ea6d8")
    c.fill(c.shrink(m, 1), strip_left_grad(c))
    c.fill(c.inter(c.shrink(m, 1), c.rect(0, 1, 20, 2)), (255, 255, 255, 255))


@pic("toolbar/background/2_805.png", 4, STRIP_H, 1)
def _(c):
    c.fill(c.rect(0, 0, 4, STRIP_H), strip_left_grad(c))
    c.fill(c.rect(0, 0, 4, 1), "#8ea6d8")
    c.fill(c.rect(0, 1, 4, 2), (255, 255, 255, 255))
    c.fill(c.rect(0, STRIP_H - 1, 4, STRIP_H), "#8ea6d8")


@pic("toolbar/background/4_802.png", 4, STRIP_H, 1)
def _(c):
    c.fill(c.rect(0, 0, 4, STRIP_H), strip_right_grad(c))
    c.fill(c.rect(0, 0, 4, 1), "#6f8cc8")
    c.fill(c.rect(0, 1, 4, 2), (255, 255, 255, 200))
    c.fill(c.rect(0, STRIP_H - 1, 4, STRIP_H), "#6f8cc8")


@pic("toolbar/background/3_803.png", 36, STRIP_H)
def _(c):
    # the right part begins with a soft S-curve rising out of the left part
    c.fill(c.rect(0, 0, 36, STRIP_H), strip_left_grad(c))
    c.fill(c.rect(0, 0, 36, 1), "#8ea6d8")
    c.fill(c.rect(0, 1, 36, 2), (255, 255, 255, 255))
    c.fill(c.rect(0, STRIP_H - 1, 36, STRIP_H), "#8ea6d8")
    curve = c.path([(36, 0), (8, 0), ("c", (22, 0), (14, STRIP_H), (30, STRIP_H)), (36, STRIP_H)])
    c.fill(c.grow(curve, 0.6), "#6f8cc8")
    c.fill(curve, strip_right_grad(c))
    c.fill(c.inter(curve, c.rect(0, 1, 36, 2)), (255, 255, 255, 200))
    c.fill(c.inter(c.grow(curve, 0.6), c.rect(0, 0, 36, 1)), "#6f8cc8")
    c.fill(c.inter(c.grow(curve, 0.6), c.rect(0, STRIP_H - 1, 36, STRIP_H)), "#6f8cc8")


@pic("toolbar/background/5_804.png", 10, STRIP_H)
def _(c):
    m = c.rect(-10, 0, 10, STRIP_H, 5)
    c.fill(m, "#6f8cc8")
    inner = c.shrink(m, 1)
    c.fill(inner, strip_right_grad(c))
    c.fill(c.inter(inner, c.rect(-10, 1, 10, 2)), (255, 255, 255, 200))


MINI_H = 24


@pic("toolbar/background/mini-1_807.png", 64, MINI_H)
def _(c):
    m = c.rect(0.5, 0.5, 80, MINI_H - 0.5, 11.5)
    c.shape(m, Lin((0, 0), (0, MINI_H), [(0, "#f6f9ff"), (0.5, "#d6e2f6"), (0.55, "#c6d6f2"), (1, "#aec4ec")]),
            outline="#5d7bbd", ow=0.6)
    c.fill(c.inter(m, c.rect(4, 1.2, 80, 2.0)), (255, 255, 255, 220))


@pic("toolbar/background/mini-2_801.png", 12, MINI_H)
def _(c):
    m = c.rect(-30, 0.5, 11.5, MINI_H - 0.5, 11.5)
    c.shape(m, Lin((0, 0), (0, MINI_H), [(0, "#f6f9ff"), (0.5, "#d6e2f6"), (0.55, "#c6d6f2"), (1, "#aec4ec")]),
            outline="#5d7bbd", ow=0.6)
    c.fill(c.inter(m, c.rect(-30, 1.2, 8, 2.0)), (255, 255, 255, 220))


@pic("toolbar/background/small-circle-button_850.png", 22, 22)
def _(c):
    m = c.ellipse(11, 11, 10.2)
    c.shape(m, Rad((8, 6), 18, [(0, "#ffffff"), (0.45, "#e2ebfb"), (0.8, "#b4c8ee"), (1, "#8aa6dc")]), outline="#4a64a4", ow=0.7)
    c.fill(c.inter(m, c.ellipse(11, 6.5, 7.4, 4.2)), Lin((0, 1), (0, 10), [(0, (255, 255, 255, 230)), (1, (255, 255, 255, 0))]))


# ---- file icons ----------------------------------------------------------------

def sheet(c, tint="#ffffff"):
    m = c.poly([(12, 3), (42, 3), (54, 15), (54, 61), (12, 61)])
    c.shadow(m, 1.2, 1.6, 1.4, (0, 0, 40, 70))
    c.shape(m, Lin((12, 3), (54, 61), [(0, "#ffffff"), (0.7, mix(tint, "#ffffff", 0.4)), (1, mix(tint, "#a8b4cc", 0.5))]),
            outline="#4a5a80", ow=1.0)
    fold = c.poly([(42, 3), (42, 15), (54, 15)])
    c.shape(fold, Lin((42, 3), (54, 15), [(0, "#ffffff"), (1, "#b8c4dc")]), outline="#4a5a80", ow=0.8)
    return m


def tag(c, text, grad):
    t = c.rect(6, 40, 44, 54, 3)
    c.shape(t, Lin((6, 40), (6, 54), grad), outline="#1f2a44", ow=0.8)
    c.gloss(t, 0.5)
    c.fill(c.text_mask(25, 47.5, text, 9.5, bold=True, anchor="mm"), "#ffffff")


@pic("file-icons/file.png", 64, 64)
def _(c):
    sheet(c)
    for k, y in enumerate(range(22, 54, 6)):
        c.line([(18, y), (48 - (k % 2) * 8, y)], "#b4c0da", 1.4)


@pic("file-icons/text.png", 64, 64)
def _(c):
    sheet(c)
    for k, y in enumerate(range(14, 38, 5)):
        c.line([(18, y), (48 - (k % 3) * 6, y)], "#5a6a90", 1.3)
    tag(c, "TXT", [(0, "#8ab4ff"), (1, "#1a4ac0")])


@pic("file-icons/image.png", 64, 64)
def _(c):
    sheet(c)
    pic_ = c.rect(17, 16, 49, 42, 1.5)
    c.fill(pic_, Lin((0, 16), (0, 42), [(0, "#5aaaff"), (0.7, "#c8e8ff"), (1, "#ffffff")]))
    c.fill(c.inter(pic_, c.path([(17, 42), ("q", (26, 26), (36, 34)), ("q", (42, 28), (49, 34)), (49, 42)])),
           Lin((0, 28), (0, 42), [(0, "#8ae05a"), (1, "#1f8a10")]))
    c.fill(c.ellipse(41, 22, 3.4), "#ffe040")
    c.line([(17, 16), (49, 16), (49, 42), (17, 42), (17, 16)], "#4a5a80", 1.0, cap=False)


@pic("file-icons/gif.png", 64, 64)
def _(c):
    sheet(c)
    strip = c.rect(16, 12, 50, 38, 1.5)
    c.fill(strip, "#2a2e38")
    for k in range(5):
        for y in (13.5, 34.5):
            c.fill(c.rect(18 + k * 6.6, y, 21.4 + k * 6.6, y + 2.2, 0.5), "#ffffff")
    for k in range(2):
        c.fill(c.rect(18 + k * 16, 17.5, 32 + k * 16, 32.5, 0.8),
               Lin((0, 17), (0, 33), [(0, "#ffe080"), (1, "#ff6a30")] if k else [(0, "#8ad0ff"), (1, "#3a70e0")]))
    tag(c, "GIF", [(0, "#ffb060"), (1, "#d05000")])


@pic("file-icons/audio.png", 64, 64)
def _(c):
    sheet(c)
    n = c.union(c.ellipse(24, 34, 5.2, 4.0), c.ellipse(42, 30, 5.2, 4.0), c.rect(27.6, 12, 30, 34),
                c.rect(45.6, 8, 48, 30), c.poly([(27.6, 12), (48, 8), (48, 13), (27.6, 17)]))
    c.shape(n, Lin((20, 8), (48, 38), [(0, "#d0a8ff"), (0.5, "#7a30e0"), (1, "#3a0a90")]), outline="#1a0050", ow=0.9)
    c.gloss(n, 0.5)
    tag(c, "AUDIO", [(0, "#c89aff"), (1, "#6020c0")])


# ---- default display pictures --------------------------------------------------

def backdrop(c, top, bottom):
    c.fill(c.rect(0, 0, 96, 96), Lin((0, 0), (0, 96), [(0, top), (1, bottom)]))


def sun(c, x, y, r, col="#fff6b0"):
    c.fill(c.ellipse(x, y, r * 1.8), Rad((x, y), r * 1.8, [(0, (255, 250, 200, 160)), (1, (255, 250, 200, 0))]))
    c.fill(c.ellipse(x, y, r), Rad((x - r * 0.3, y - r * 0.3), r * 1.4, [(0, "#ffffff"), (0.5, col), (1, "#ffc830")]))


def cloud(c, x, y, s, alpha=230):
    m = c.union(c.ellipse(x, y, 7 * s, 4.5 * s), c.ellipse(x + 7 * s, y - 2.5 * s, 6 * s, 5.5 * s),
                c.ellipse(x + 14 * s, y, 6.5 * s, 4.2 * s))
    c.fill(m, Lin((0, y - 8 * s), (0, y + 4 * s), [(0, (255, 255, 255, alpha)), (1, (225, 235, 250, alpha))]))


def palm(c, x, y, h, lean=1.0, trunk="#8a5a2a", leaf=GREENG):
    top = (x + lean * h * 0.25, y - h)
    pts = [(x + (top[0] - x) * t + math.sin(t * 2.5) * lean * h * 0.06, y + (top[1] - y) * t) for t in np.linspace(0, 1, 14)]
    c.fill(c.line_mask(pts, h * 0.07), trunk)
    for t in np.linspace(0.05, 0.95, 9):
        px, py = pts[int(t * 13)]
        c.line([(px - h * 0.035, py), (px + h * 0.035, py + h * 0.015)], "#5a3a10", h * 0.012)
    for ang in (-160, -120, -75, -35, 0, 200):
        a = math.radians(ang)
        ex, ey = top[0] + h * 0.42 * math.cos(a), top[1] + h * 0.42 * math.sin(a) + h * 0.18
        cx_, cy_ = top[0] + h * 0.25 * math.cos(a), top[1] + h * 0.3 * math.sin(a) - h * 0.06
        frond = c.path([top, ("q", (cx_, cy_ - h * 0.05), (ex, ey)), ("q", (cx_, cy_ + h * 0.05), top)])
        c.shape(frond, Lin((top[0], top[1] - h * 0.2), (ex, ey), leaf), outline="#0a4a05", ow=0.7)
    c.fill(c.ellipse(top[0], top[1] + h * 0.03, h * 0.045), "#5a3010")


@pic("default-profile-pictures/beach_chairs.png", 96, 96)
def _(c):
    backdrop(c, "#3a9cf0", "#bfe6ff")
    sun(c, 76, 18, 9)
    cloud(c, 10, 22, 0.9)
    c.fill(c.rect(0, 50, 96, 64), Lin((0, 50), (0, 64), [(0, "#1a7ad8"), (1, "#5ac0f0")]))
    c.line([(8, 55), (22, 55)], (255, 255, 255, 160), 1.0)
    c.line([(50, 58), (70, 58)], (255, 255, 255, 160), 1.0)
    c.fill(c.rect(0, 62, 96, 96), Lin((0, 62), (0, 96), [(0, "#fff0c0"), (1, "#e8c070")]))
    for x0, cols in ((14, ("#ff3a3a", "#ffffff")), (50, ("#2a64e0", "#ffffff"))):
        # back rest and seat of a deck chair
        back = c.poly([(x0 + 4, 44), (x0 + 14, 44), (x0 + 22, 74), (x0 + 12, 74)])
        seat = c.poly([(x0 + 12, 72), (x0 + 32, 72), (x0 + 34, 78), (x0 + 14, 78)])
        for m in (back, seat):
            c.fill(c.grow(m, 0.8), "#3a2a10")
            c.fill(c.sub(m, c.rect(0, 0, 0.1, 0.1)), cols[1])
            for k in range(6):
                band = c.inter(m, c.poly([(x0 + 2 + k * 6, 40), (x0 + 5 + k * 6, 40), (x0 + 14 + k * 6, 80), (x0 + 11 + k * 6, 80)]))
                c.fill(band, cols[0])
        for a, b in (((x0 + 13, 74), (x0 + 10, 88)), ((x0 + 32, 77), (x0 + 36, 88)), ((x0 + 20, 74), (x0 + 28, 88))):
            c.line([a, b], "#6a4a20", 1.6)
    c.fill(c.ellipse(48, 90, 40, 3), (120, 80, 20, 60))


@pic("default-profile-pictures/chess_pieces.png", 96, 96)
def _(c):
    backdrop(c, "#5a2a6a", "#1a0a2a")
    board = c.poly([(0, 96), (96, 96), (80, 60), (16, 60)])
    for i in range(8):
        for j in range(4):
            y0, y1 = 60 + j * 9, 60 + (j + 1) * 9
            def xl(y, t):
                l = 16 - (y - 60) / 36 * 16
                r = 80 + (y - 60) / 36 * 16
                return l + (r - l) * t
            q = c.poly([(xl(y0, i / 8), y0), (xl(y0, (i + 1) / 8), y0), (xl(y1, (i + 1) / 8), y1), (xl(y1, i / 8), y1)])
            c.fill(q, "#f4e8d0" if (i + j) % 2 == 0 else "#6a3a1a")
    c.fill(board, Lin((0, 60), (0, 96), [(0, (0, 0, 0, 90)), (1, (0, 0, 0, 0))]))
    # king
    g = Lin((30, 0), (60, 0), [(0, "#6a6a78"), (0.35, "#2a2a34"), (1, "#050508")])
    king = c.union(c.path([(26, 78), ("q", (30, 66), (36, 56)), ("q", (30, 50), (34, 40)), (58, 40),
                           ("q", (62, 50), (56, 56)), ("q", (62, 66), (66, 78))]),
                   c.rect(22, 76, 70, 84, 2), c.ellipse(46, 38, 9, 4), c.rect(44, 14, 48, 34), c.rect(39, 19, 53, 23))
    c.shape(king, g, outline="#c0c0d0", ow=0.8)
    c.gloss(king, 0.4)
    # pawn
    pawn = c.union(c.ellipse(76, 52, 6), c.path([(68, 78), ("q", (72, 66), (74, 58)), (78, 58), ("q", (80, 66), (84, 78))]),
                   c.rect(66, 76, 86, 82, 2))
    c.shape(pawn, Lin((66, 0), (86, 0), [(0, "#ffffff"), (0.5, "#f0e4cc"), (1, "#b09a70")]), outline="#4a3010", ow=0.8)
    c.gloss(pawn, 0.6)


@pic("default-profile-pictures/dirt_bike.png", 96, 96)
def _(c):
    backdrop(c, "#ff9a40", "#ffe0a0")
    sun(c, 20, 22, 10)
    c.fill(c.path([(0, 70), ("q", (30, 52), (60, 62)), ("q", (80, 68), (96, 58)), (96, 96), (0, 96)]),
           Lin((0, 55), (0, 96), [(0, "#c0763a"), (1, "#7a4018")]))
    for k in range(5):
        c.fill(c.ellipse(14 + k * 5, 72 - k * 1.5, 6 - k * 0.8), (230, 190, 140, 120 - k * 18))
    ink = "#1a1410"
    for x in (34, 70):
        c.fill(c.sub(c.ellipse(x, 66, 11), c.ellipse(x, 66, 6.5)), ink)
        c.fill(c.ellipse(x, 66, 2), "#c0c0c0")
    frame = c.poly([(34, 66), (48, 50), (62, 50), (70, 66), (64, 66), (58, 56), (48, 58), (38, 68)])
    c.fill(frame, "#e03010")
    c.fill(c.poly([(44, 48), (66, 46), (74, 44), (72, 50), (46, 54)]), "#ff5020")
    c.line([(62, 46), (70, 66)], "#303030", 2.5)
    c.line([(60, 42), (66, 40)], ink, 2.0)
    rider = c.union(c.ellipse(54, 28, 6, 6), c.poly([(48, 34), (58, 34), (56, 48), (46, 48)]),
                    c.line_mask([(56, 36), (62, 42)], 3.5), c.line_mask([(48, 46), (56, 52), (54, 60)], 4))
    c.fill(rider, "#203a8a")
    c.fill(c.ellipse(54, 28, 6.4, 6.2), Rad((52, 25), 8, [(0, "#ffffff"), (0.4, "#ffd000"), (1, "#c07000")]))
    c.fill(c.rect(55, 26, 61, 30, 1.5), "#202020")


@pic("default-profile-pictures/friendly_dog.png", 96, 96)
def _(c):
    backdrop(c, "#7ad0ff", "#e8f8ff")
    c.fill(c.ellipse(48, 110, 60, 30), Lin((0, 80), (0, 110), [(0, "#7ad84a"), (1, "#2a9a1a")]))
    sub = Canvas(19, 19, ss=20)
    E.EMO["dog"][0](sub, 0)
    im = sub.img.resize((int(82 * c.ss), int(82 * c.ss)))
    from PIL import Image
    layer = Image.new("RGBA", c.img.size, (0, 0, 0, 0))
    layer.paste(im, (int(7 * c.ss), int(12 * c.ss)))
    c.img = Image.alpha_composite(c.img, layer)


@pic("default-profile-pictures/orange_daisy.png", 96, 96)
def _(c):
    backdrop(c, "#3a8a2a", "#a8e070")
    for k in range(6):
        c.fill(c.ellipse(10 + k * 17, 90 - (k % 2) * 6, 10, 4), (20, 90, 20, 90))
    c.line([(48, 96), (50, 70)], "#1f6a10", 4)
    cx, cy = 48, 44
    for k in range(14):
        a = k * math.tau / 14
        px, py = cx + 21 * math.cos(a), cy + 21 * math.sin(a)
        pts = []
        for t in np.linspace(0, math.tau, 24):
            u, v = 13 * math.cos(t), 5 * math.sin(t)
            pts.append((cx + (u + 12) * math.cos(a) - v * math.sin(a), cy + (u + 12) * math.sin(a) + v * math.cos(a)))
        m = c.poly(pts)
        c.shape(m, Lin((cx, cy), (px, py), [(0, "#ffb040"), (0.5, "#ff8a10"), (1, "#e05a00")]), outline="#a03a00", ow=0.6)
    ctr = c.ellipse(cx, cy, 10)
    c.shape(ctr, Rad((cx - 3, cy - 3), 13, [(0, "#fff0a0"), (0.4, "#e0a010"), (1, "#7a4a00")]), outline="#5a3000", ow=0.7)
    for k in range(20):
        a = k * 2.4
        r = 1.5 * math.sqrt(k + 1)
        c.fill(c.ellipse(cx + r * math.cos(a), cy + r * math.sin(a), 0.8), (90, 50, 0, 150))
    c.fill(c.ellipse(cx - 4, cy - 4, 3, 2), (255, 255, 255, 150))


@pic("default-profile-pictures/palm_trees.png", 96, 96)
def _(c):
    backdrop(c, "#ff6a3a", "#ffd080")
    sun(c, 60, 60, 16, "#ffe070")
    c.fill(c.rect(0, 66, 96, 96), Lin((0, 66), (0, 96), [(0, "#3a5ab0"), (1, "#1a2a6a")]))
    for k in range(5):
        c.line([(52 - k * 3, 70 + k * 5), (68 + k * 3, 70 + k * 5)], (255, 210, 120, 180 - k * 30), 1.4)
    c.fill(c.ellipse(22, 82, 30, 9), "#2a1a20")
    palm(c, 18, 80, 60, 0.7, trunk="#2a1a20", leaf=[(0, "#3a2a30"), (1, "#1a0a10")])
    palm(c, 34, 82, 44, -0.5, trunk="#2a1a20", leaf=[(0, "#3a2a30"), (1, "#1a0a10")])


@pic("default-profile-pictures/rocket_launch.png", 96, 96)
def _(c):
    backdrop(c, "#0a1a4a", "#3a2a8a")
    rng = np.random.default_rng(11)
    for _k in range(30):
        x, y = rng.uniform(2, 94), rng.uniform(2, 70)
        c.fill(c.ellipse(x, y, rng.uniform(0.4, 1.0)), (255, 255, 255, int(rng.uniform(120, 255))))
    c.fill(c.path([(0, 96), (0, 84), ("q", (48, 72), (96, 84)), (96, 96)]), "#2a2a48")
    for k in range(4):
        c.fill(c.ellipse(38 + k * 7 - 10, 84 - k, 10 - k, 7 - k), (220, 220, 240, 150))
    flame = c.path([(42, 64), ("q", (48, 92), (48, 90)), ("q", (50, 92), (54, 64))])
    c.fill(c.grow(flame, 2.5), (255, 160, 40, 110))
    c.fill(flame, Lin((0, 64), (0, 90), [(0, "#ffffff"), (0.3, "#ffe040"), (1, "#ff4000")]))
    body = c.path([(48, 8), ("q", (60, 22), (58, 48)), (57, 64), (39, 64), (38, 48), ("q", (36, 22), (48, 8))])
    for sx in (1, -1):
        fin = c.poly([(48 - sx * 9, 46), (48 - sx * 17, 66), (48 - sx * 9, 62)])
        c.shape(fin, Lin((30, 46), (66, 66), REDG), outline="#300000", ow=0.8)
    c.shape(body, Lin((38, 0), (58, 0), [(0, "#ffffff"), (0.4, "#e8eef8"), (1, "#8a96ad")]), outline="#1f2a44", ow=0.9)
    c.fill(c.inter(body, c.rect(0, 8, 96, 20)), Lin((38, 0), (58, 0), REDG))
    w = c.ellipse(48, 34, 5)
    c.shape(w, Rad((46, 32), 7, [(0, "#c8f0ff"), (0.5, "#3a8ae8"), (1, "#0a2a80")]), outline="#1f2a44", ow=0.9)
    c.fill(c.ellipse(46.5, 32.5, 1.6), (255, 255, 255, 220))
    c.line([(48, 64), (48, 50)], (0, 0, 0, 40), 1)


@pic("default-profile-pictures/rubber_ducky.png", 96, 96)
def _(c):
    backdrop(c, "#5ab8f0", "#c8ecff")
    for k in range(4):
        c.fill(c.ellipse(10 + k * 28, 14 + (k % 2) * 8, 5, 5), (255, 255, 255, 90))
    yel = Rad((34, 44), 60, [(0, "#fffbd0"), (0.3, "#ffe030"), (0.8, "#f0b000"), (1, "#c08000")])
    body = c.path([(14, 62), ("q", (12, 84), (46, 84)), ("q", (80, 84), (84, 64)), ("q", (86, 50), (74, 52)),
                   ("q", (64, 54), (58, 54)), ("q", (60, 40), (50, 40)), ("q", (30, 40), (28, 58)), ("q", (20, 50), (14, 62))])
    head = c.ellipse(42, 30, 16, 15)
    c.shape(body, yel, outline="#8a5a00", ow=1.0)
    c.shape(head, yel, outline="#8a5a00", ow=1.0)
    beak = c.path([(24, 32), ("q", (14, 30), (10, 36)), ("q", (16, 42), (28, 38))])
    c.shape(beak, Lin((10, 30), (28, 40), ORANGEG), outline="#7a3000", ow=0.9)
    c.fill(c.ellipse(38, 26, 3.2, 3.8), "#1a1000")
    c.fill(c.ellipse(37, 24.6, 1.2), "#ffffff")
    wing = c.path([(50, 60), ("q", (66, 56), (70, 64)), ("q", (62, 74), (48, 70))])
    c.fill(c.grow(wing, 0.6), "#a07000")
    c.fill(wing, Lin((50, 56), (70, 74), [(0, "#fff080"), (1, "#e0a000")]))
    c.fill(c.inter(head, c.ellipse(40, 20, 9, 5)), (255, 255, 255, 170))
    c.fill(c.rect(0, 78, 96, 96), Lin((0, 78), (0, 96), [(0, (40, 120, 220, 200)), (1, (20, 80, 180, 230))]))
    for k in range(4):
        c.line(c.arc_pts(10 + k * 24, 80, 8, 2, 200, 340), (255, 255, 255, 200), 1.4)


def horse(c, x, y, s, col, mane, phase):
    """A galloping horse seen from the side, facing right, in the box (x, y, s, s)."""
    def P(u, v):
        return (x + u * s, y + v * s)
    leg = s * 0.038
    if phase:
        legs = [[P(0.64, 0.50), P(0.77, 0.62), P(0.88, 0.64)], [P(0.62, 0.52), P(0.68, 0.68), P(0.76, 0.78)],
                [P(0.27, 0.50), P(0.15, 0.62), P(0.04, 0.64)], [P(0.31, 0.52), P(0.28, 0.68), P(0.20, 0.78)]]
    else:
        legs = [[P(0.63, 0.52), P(0.60, 0.68), P(0.66, 0.80)], [P(0.66, 0.50), P(0.76, 0.60), P(0.74, 0.74)],
                [P(0.30, 0.52), P(0.38, 0.66), P(0.34, 0.80)], [P(0.27, 0.52), P(0.20, 0.66), P(0.26, 0.78)]]
    shape = c.union(c.ellipse(*P(0.45, 0.45), 0.24 * s, 0.115 * s), c.ellipse(*P(0.29, 0.46), 0.09 * s, 0.1 * s),
                    c.poly([P(0.56, 0.36), P(0.75, 0.14), P(0.84, 0.19), P(0.70, 0.50)]),
                    c.poly([P(0.745, 0.13), P(0.82, 0.10), P(0.985, 0.30), P(0.965, 0.36), P(0.90, 0.345), P(0.83, 0.25)]),
                    c.poly([P(0.765, 0.125), P(0.78, 0.035), P(0.815, 0.115)]),
                    *[c.line_mask(l, leg) for l in legs])
    c.fill(shape, Lin(P(0.3, 0.2), P(0.6, 0.8), [(0, mix(col, "#ffffff", 0.25)), (1, col)]))
    c.line([P(0.215, 0.39), P(0.12, 0.42), P(0.05, 0.52)], mane, s * 0.045)
    c.line([P(0.60, 0.34), P(0.70, 0.22), P(0.775, 0.13)], mane, s * 0.04)
    c.fill(c.ellipse(*P(0.83, 0.19), s * 0.014), "#ffffff")


@pic("default-profile-pictures/running_horses.png", 96, 96)
def _(c):
    backdrop(c, "#f0a050", "#ffe8b0")
    sun(c, 70, 30, 12)
    c.fill(c.path([(0, 66), ("q", (50, 56), (96, 64)), (96, 96), (0, 96)]), Lin((0, 60), (0, 96), [(0, "#c8b040"), (1, "#7a6a10")]))
    horse(c, 2, 30, 58, "#4a2410", "#1a0a04", True)
    horse(c, 36, 40, 56, "#8a4a20", "#2a1206", False)
    for k in range(6):
        c.fill(c.ellipse(8 + k * 6, 84 - (k % 2) * 2, 3.5, 1.6), (255, 240, 200, 120))


@pic("default-profile-pictures/skateboarder.png", 96, 96)
def _(c):
    backdrop(c, "#30c0c0", "#d0fff0")
    c.fill(c.path([(0, 96), (0, 80), ("q", (48, 70), (96, 80)), (96, 96)]), "#8a94a8")
    c.fill(c.path([(0, 86), ("q", (48, 76), (96, 86)), (96, 96), (0, 96)]), "#5a6478")
    ink = "#20204a"
    board = c.rect(22, 68, 70, 72, 2)
    c.shape(board, Lin((22, 68), (22, 72), [(0, "#ff5a3a"), (1, "#a01a00")]), outline="#1a0a00", ow=0.8)
    for x in (30, 62):
        c.shape(c.ellipse(x, 75, 3), "#ffe040", outline="#3a3000", ow=0.6)
    c.line([(36, 68), (42, 54), (48, 46)], ink, 5)
    c.line([(58, 68), (56, 56), (50, 48)], ink, 5)
    torso = c.line_mask([(49, 46), (46, 28)], 9)
    c.shape(torso, Lin((40, 28), (56, 48), [(0, "#ffe040"), (1, "#e08a00")]), outline="#5a3a00", ow=0.7)
    c.line([(46, 32), (34, 38), (26, 34)], "#f0b080", 3.2)
    c.line([(48, 32), (60, 28), (68, 20)], "#f0b080", 3.2)
    head = c.ellipse(45, 18, 6.5)
    c.shape(head, Rad((43, 16), 8, [(0, "#ffe8d0"), (1, "#d08a50")]), outline="#5a2a10", ow=0.7)
    cap = c.path([(38.5, 17), ("q", (40, 9), (46, 10)), ("q", (52, 11), (51.5, 16)), (56, 17), (56, 18.5), (38.5, 18.5)])
    c.shape(cap, Lin((38, 9), (56, 18), [(0, "#6ab4ff"), (1, "#0038b0")]), outline="#001a5c", ow=0.6)
    for k in range(3):
        c.line([(4, 56 + k * 6), (16 - k * 2, 56 + k * 6)], (255, 255, 255, 190), 1.6)


@pic("default-profile-pictures/soccer_ball.png", 96, 96)
def _(c):
    backdrop(c, "#2a7ad8", "#a8d8ff")
    c.fill(c.path([(0, 62), ("q", (48, 54), (96, 62)), (96, 96), (0, 96)]), Lin((0, 56), (0, 96), [(0, "#5ad03a"), (1, "#1a7a10")]))
    for k in range(12):
        c.line([(k * 8, 96), (k * 8 + 3, 62)], (255, 255, 255, 30), 3)
    c.fill(c.ellipse(50, 84, 26, 5), (0, 30, 0, 90))
    sub = Canvas(19, 19, ss=20)
    E.EMO["soccer"][0](sub, 0)
    from PIL import Image
    im = sub.img.resize((int(70 * c.ss), int(70 * c.ss)))
    layer = Image.new("RGBA", c.img.size, (0, 0, 0, 0))
    layer.paste(im, (int(14 * c.ss), int(12 * c.ss)))
    c.img = Image.alpha_composite(c.img, layer)


def render_all(outdir):
    for path, (fn, w, h, ss) in sorted(PICS.items()):
        c = Canvas(w, h, ss=ss)
        fn(c)
        dest = os.path.join(outdir, path)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        save_png(c.result(), dest)
    return sorted(PICS)
