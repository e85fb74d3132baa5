"""The 69 animated emoticons (19 x 19 GIF, transparent, looping)."""
import math
import os

from draw import Canvas, Lin, Rad, mix, save_gif

S = 19
INK = "#3b2300"          # features on yellow faces
OUT = "#9a5a00"          # face outline
DARK = "#1f2a44"         # outline of objects
YEL = [(0, "#fffbd0"), (0.35, "#ffe34a"), (0.8, "#f8b400"), (1, "#e08a00")]
RED = [(0, "#ffd6c8"), (0.35, "#ff6a4a"), (0.8, "#e0201a"), (1, "#a80c0c")]
GREEN = [(0, "#f2ffd0"), (0.35, "#c4e65a"), (0.8, "#8ab82a"), (1, "#5f8a14")]
EMO = {}


def emo(name, durations):
    def deco(fn):
        EMO[name] = (fn, durations)
        return fn
    return deco


# ---- face parts -----------------------------------------------------------

def face(c, cx=9.5, cy=9.6, r=8.7, grad=YEL, out=OUT, gloss=True):
    m = c.ellipse(cx, cy, r)
    c.shape(m, Rad((cx - 3.2, cy - 3.6), r * 1.75, grad), outline=out, ow=0.85)
    if gloss:
        hm = c.ellipse(cx - 0.6, cy - r * 0.5, r * 0.62, r * 0.36)
        c.fill(hm, Lin((cx, cy - r), (cx, cy - r * 0.1), [(0, (255, 255, 255, 215)), (1, (255, 255, 255, 0))]))
    return m


def eye(c, x, y, rx=1.0, ry=1.55, col=INK):
    c.fill(c.ellipse(x, y, rx, ry), col)
    c.fill(c.ellipse(x - 0.3, y - 0.55, 0.35, 0.4), (255, 255, 255, 200))


def eyes(c, y=7.4, dx=0.0, dy=0.0, rx=1.0, ry=1.55):
    eye(c, 6.5 + dx, y + dy, rx, ry)
    eye(c, 12.5 + dx, y + dy, rx, ry)


def closed_eye(c, x, y, w=1.6, up=True, col=INK):
    pts = c.arc_pts(x, y + (0.5 if up else -0.5), w, 0.9, 200 if up else 20, 340 if up else 160)
    c.line(pts, col, 0.85)


def smile(c, cx=9.5, cy=10.6, rx=4.6, ry=3.4, w=1.05, col=INK):
    c.line(c.arc_pts(cx, cy, rx, ry, 20, 160), col, w)


def frown(c, cx=9.5, cy=15.2, rx=3.6, ry=2.4, w=1.05):
    c.line(c.arc_pts(cx, cy, rx, ry, 200, 340), INK, w)


def open_mouth(c, cx, cy, rx, ry, inner="#7a1b00", tongue=True):
    m = c.ellipse(cx, cy, rx, ry)
    c.shape(m, inner, outline=INK, ow=0.6)
    if tongue:
        c.fill(c.inter(m, c.ellipse(cx, cy + ry * 0.9, rx * 0.75, ry * 0.55)), "#ff6f7d")


def grin(c, top=11.0, bottom=15.6, teeth=True):
    pts = [(4.4, top), (14.6, top)] + c.arc_pts(9.5, top, 5.1, bottom - top, 0, 180)
    m = c.poly(pts)
    c.shape(m, "#6b1400", outline=INK, ow=0.6)
    if teeth:
        c.fill(c.inter(m, c.rect(4, top, 15, top + 1.7)), "#ffffff")
    c.fill(c.inter(m, c.ellipse(9.5, bottom + 0.2, 2.6, 1.4)), "#ff6f7d")


def brows(c, left, right, y=4.6, w=0.9, col=INK):
    """left/right: (dy_inner, dy_outer) tilt of each brow."""
    c.line([(4.8, y + left[1]), (8.0, y + left[0])], col, w)
    c.line([(11.0, y + right[0]), (14.2, y + right[1])], col, w)


def blush(c, a=0.55):
    for x in (4.3, 14.7):
        c.fill(c.ellipse(x, 11.2, 1.9, 1.1), (255, 70, 90, int(255 * a)))


def obj(c, m, grad, out=DARK, ow=0.8, gloss=True):
    c.shape(m, grad, outline=out, ow=ow)
    if gloss:
        c.gloss(m, 0.7)


# ---- smileys ----------------------------------------------------------------

@emo("regular_smile", [2400, 150, 900, 150])
def _(c, i):
    face(c)
    if i in (1, 3):
        closed_eye(c, 6.5, 7.6), closed_eye(c, 12.5, 7.6)
    else:
        eyes(c)
    smile(c)


@emo("sad_smile", [700, 700, 700, 1400])
def _(c, i):
    face(c)
    brows(c, (-0.6, 0.7), (-0.6, 0.7), y=5.0)
    eyes(c, y=8.2, ry=1.35)
    frown(c, cy=15.4 + (0.3 if i % 2 else 0))
    if i >= 2:
        c.fill(c.ellipse(5.6, 11.4 + (i - 2) * 1.5, 0.75, 1.0), "#5ab4ff")


@emo("wink_smile", [1800, 600, 200])
def _(c, i):
    face(c)
    eye(c, 6.5, 7.4)
    if i == 1:
        closed_eye(c, 12.5, 7.8)
    else:
        eye(c, 12.5, 7.4)
    smile(c, rx=4.4, ry=3.6 if i == 1 else 3.2)


@emo("tongue_smile", [300, 300, 300, 300])
def _(c, i):
    face(c)
    eyes(c)
    c.line([(5.0, 11.8), (9.5, 12.6), (14.0, 11.8)], INK, 1.0)
    dx = [-0.8, 0, 0.8, 0][i]
    t = c.union(c.ellipse(10.0 + dx, 14.6, 2.5, 2.6), c.rect(7.5 + dx, 12.2, 12.5 + dx, 14.5))
    c.shape(t, Lin((0, 12), (0, 17), [(0, "#ff9aa6"), (1, "#e0304a")]), outline="#8a1020", ow=0.55)
    c.line([(10.0 + dx, 12.8), (10.0 + dx, 15.4)], "#b8203a", 0.5)


@emo("teeth_smile", [250, 250, 250, 250])
def _(c, i):
    off = [0, -0.6, 0, 0.3][i]
    t = Canvas(S, S)
    face(t, cy=9.6 + off)
    eyes(t, y=6.9 + off, ry=1.6)
    grin(t, top=10.4 + off, bottom=15.8 + off)
    c.paste(t)


@emo("confused_smile", [300, 300, 300, 300])
def _(c, i):
    face(c)
    eyes(c, dx=[0, 0.4, 0, -0.4][i])
    brows(c, (0.4, -0.3), (-0.4, 0.6), y=4.4)
    ph = i * math.pi / 2
    pts = [(4.6 + k * 0.5, 13.2 + 0.9 * math.sin(k * 0.9 + ph)) for k in range(20)]
    c.line(pts, INK, 1.0)


@emo("cry_smile", [180, 180, 180, 180, 180])
def _(c, i):
    face(c)
    brows(c, (-0.7, 0.5), (-0.7, 0.5), y=5.0)
    closed_eye(c, 6.5, 8.0, up=False), closed_eye(c, 12.5, 8.0, up=False)
    open_mouth(c, 9.5, 14.0, 2.6, 1.8, tongue=False)
    for k, x in enumerate((5.2, 13.8)):
        y = 9.4 + ((i + k * 2) % 5) * 1.6
        m = c.union(c.ellipse(x, y, 0.95, 1.15), c.poly([(x - 0.8, y - 0.3), (x, y - 2.0), (x + 0.8, y - 0.3)]))
        c.shape(m, Lin((x, y - 2), (x, y + 1), [(0, "#d8f0ff"), (1, "#2a8cff")]), outline="#1a4fa0", ow=0.4)


@emo("angry_smile", [140, 140, 140, 900])
def _(c, i):
    dx = [-0.5, 0.5, -0.5, 0][i]
    t = Canvas(S, S)
    face(t, cx=9.5 + dx, grad=RED, out="#6a0000")
    brows(t, (1.3, -0.6), (1.3, -0.6), y=5.0, w=1.2)
    eyes(t, y=8.4, dx=dx, ry=1.25)
    frown(t, cx=9.5 + dx, cy=15.2, rx=3.4, ry=2.0, w=1.2)
    c.paste(t)


@emo("angel_smile", [500, 500, 500, 500])
def _(c, i):
    dy = [0, -0.5, -0.8, -0.5][i]
    m = face(c, cy=10.6, r=7.9)
    eye(c, 6.9, 9.0, 0.95, 1.4), eye(c, 12.1, 9.0, 0.95, 1.4)
    smile(c, cy=11.6, rx=4.0, ry=3.0)
    ring = c.sub(c.ellipse(9.5, 2.2 + dy, 5.4, 1.7), c.ellipse(9.5, 2.2 + dy, 3.8, 0.85))
    c.fill(c.grow(ring, 0.45), "#b07800")
    c.fill(ring, Lin((0, 0.5), (0, 4), [(0, "#fffde0"), (1, "#ffd000")]))


@emo("devil_smile", [400, 400, 400])
def _(c, i):
    for sx in (1, -1):
        x0 = 9.5 - sx * 6.2
        h = c.poly([(x0 - sx * 1.9, 5.5), (x0 - sx * 1.6 - sx * (0.4 if i == 1 else 0), 0.2), (x0 + sx * 1.6, 3.5)])
        c.shape(h, Lin((0, 0), (0, 6), [(0, "#ffb0a0"), (1, "#c01010")]), outline="#500000", ow=0.6)
    face(c, cy=10.2, r=8.2, grad=RED, out="#600000")
    brows(c, (1.1, -0.5), (1.1, -0.5), y=5.8)
    eyes(c, y=8.6, ry=1.3)
    c.line(c.arc_pts(9.5, 11.4, 4.4, 3.2, 15, 165), INK, 1.1)
    c.line([(4.9, 12.0), (5.6, 13.1)], INK, 0.8)
    c.line([(14.1, 12.0), (13.4, 13.1)], INK, 0.8)


@emo("red_smile", [400, 400, 400, 400])
def _(c, i):
    face(c)
    eyes(c, dx=[1.0, 1.0, 1.4, 1.4][i], y=7.8, ry=1.35)
    blush(c, [0.45, 0.65, 0.85, 0.65][i])
    c.line(c.arc_pts(10.5, 12.0, 2.4, 1.4, 20, 160), INK, 1.0)


@emo("shades_smile", [900, 120, 120, 120, 120])
def _(c, i):
    face(c)
    smile(c, cx=10.0, rx=4.2, ry=3.4)
    lens = c.union(c.rect(3.0, 5.6, 9.0, 9.6, 1.8), c.rect(10.0, 5.6, 16.0, 9.6, 1.8), c.rect(8.0, 6.0, 11.0, 7.0))
    c.shape(lens, Lin((0, 5.6), (0, 9.6), [(0, "#4a5568"), (0.5, "#111418"), (1, "#000000")]), outline="#000000", ow=0.5)
    c.line([(1.2, 6.0), (3.0, 6.6)], "#000000", 0.8)
    c.line([(17.8, 6.0), (16.0, 6.6)], "#000000", 0.8)
    if i > 0:
        x = 2.5 + i * 3.2
        g = c.inter(lens, c.poly([(x, 5.4), (x + 1.4, 5.4), (x - 0.6, 9.8), (x - 2.0, 9.8)]))
        c.fill(g, (255, 255, 255, 190))


@emo("omg_smile", [300, 300, 300, 1200])
def _(c, i):
    face(c)
    brows(c, (-0.4, 0.2), (-0.4, 0.2), y=3.6)
    for x in (6.4, 12.6):
        c.shape(c.ellipse(x, 7.4, 1.7, 2.0), "#ffffff", outline=INK, ow=0.55)
        c.fill(c.ellipse(x, 7.6, 0.8, 0.9), INK)
    s = [0.7, 0.85, 1.0, 1.1][i]
    open_mouth(c, 9.5, 13.6, 2.2 * s, 2.6 * s, tongue=False)


@emo("what_smile", [800, 500, 800, 500])
def _(c, i):
    face(c)
    eyes(c, dx=[-1.0, 0, 1.0, 0][i])
    c.line([(5.6, 13.0), (13.4, 13.0)], INK, 1.05)


@emo("kiss", [400, 250, 250, 250, 250])
def _(c, i):
    face(c)
    closed_eye(c, 6.5, 7.6), closed_eye(c, 12.5, 7.6)
    blush(c, 0.4)
    lips = c.union(c.ellipse(9.0, 12.6, 1.7, 1.2), c.ellipse(9.0, 14.2, 1.6, 1.2))
    c.shape(lips, Lin((0, 11), (0, 15.5), [(0, "#ff8a9a"), (1, "#d0103a")]), outline="#700018", ow=0.5)
    if i > 0:
        x, y, s = 12.8 + i * 0.9, 12.6 - i * 2.1, 0.7 + i * 0.1
        heart_shape(c, x, y, 2.6 * s, RED_HEART, out="#7a0010", ow=0.4, gloss=False)


@emo("baring_teeth_smile", [140, 140, 140, 140, 800])
def _(c, i):
    dx = [-0.4, 0.4, -0.4, 0.4, 0][i]
    t = Canvas(S, S)
    face(t, cx=9.5 + dx)
    brows(t, (-0.8, 0.6), (-0.8, 0.6), y=4.4)
    eyes(t, dx=dx, ry=1.35)
    m = t.rect(4.2 + dx, 10.8, 14.8 + dx, 15.2, 1.4)
    t.shape(m, "#ffffff", outline=INK, ow=0.6)
    t.line([(4.4 + dx, 13.0), (14.6 + dx, 13.0)], INK, 0.5)
    for x in (6.8, 9.4, 12.0):
        t.line([(x + dx, 11.0), (x + dx, 15.0)], INK, 0.45)
    c.paste(t)


@emo("eye_rolling_smile", [300, 300, 300, 300, 700])
def _(c, i):
    face(c)
    ang = [200, 250, 300, 340, 270][i]
    for x in (6.4, 12.6):
        c.shape(c.ellipse(x, 7.4, 1.9, 2.1), "#ffffff", outline=INK, ow=0.5)
        px, py = x + 0.9 * math.cos(math.radians(ang)), 7.4 + 1.1 * math.sin(math.radians(ang))
        c.fill(c.ellipse(px, py, 0.85, 0.95), INK)
    c.line([(6.4, 13.4), (12.6, 12.8)], INK, 1.0)


@emo("idk_smile", [450, 450])
def _(c, i):
    up = i == 1
    face(c, cy=10.0, r=7.8)
    brows(c, (-0.9 if up else -0.4, 0), (-0.9 if up else -0.4, 0), y=5.2)
    eye(c, 7.0, 8.4, 0.9, 1.3), eye(c, 12.0, 8.4, 0.9, 1.3)
    c.line(c.arc_pts(9.5, 14.6, 2.4, 1.0, 200, 340), INK, 1.0)
    for sx in (1, -1):
        hx = 9.5 - sx * 8.0
        hy = 13.2 if up else 15.6
        c.line([(9.5 - sx * 6.5, 15.8), (hx, hy)], "#f8b400", 1.2)
        m = c.ellipse(hx, hy - 0.6, 1.3, 1.3)
        c.shape(m, "#ffe34a", outline=OUT, ow=0.5)


@emo("nerd_smile", [1200, 150, 150, 150])
def _(c, i):
    face(c)
    smile(c, cy=10.4, rx=4.3, ry=3.2)
    c.fill(c.rect(8.0, 12.9, 9.5, 15.0), "#ffffff")
    c.fill(c.rect(9.6, 12.9, 11.1, 15.0), "#ffffff")
    c.line([(8.0, 12.9), (8.0, 14.9), (11.1, 14.9), (11.1, 12.9)], INK, 0.45, cap=False)
    c.line([(9.55, 13.0), (9.55, 14.9)], INK, 0.4, cap=False)
    for x in (6.3, 12.7):
        ring = c.sub(c.ellipse(x, 7.5, 2.9), c.ellipse(x, 7.5, 2.1))
        c.fill(c.ellipse(x, 7.5, 2.2), (230, 245, 255, 120))
        c.fill(ring, "#202020")
        eye(c, x, 7.6, 0.8, 1.1)
    c.line([(9.1, 7.0), (9.9, 7.0)], "#202020", 0.7)
    if i > 0:
        x = 3.6 + i * 1.6
        c.line([(x, 8.6), (x + 1.4, 6.0)], (255, 255, 255, 230), 0.55)
        c.line([(x + 6.4, 8.6), (x + 7.8, 6.0)], (255, 255, 255, 230), 0.55)


@emo("party_smile", [220, 220, 220, 220])
def _(c, i):
    face(c, cy=10.4, r=8.1)
    eyes(c, y=8.6, ry=1.35)
    smile(c, cy=11.4, rx=4.2, ry=3.0)
    hat = c.poly([(5.2, 4.8), (10.6, 3.4), (6.0, -0.2)])
    c.shape(hat, Lin((5, 0), (10, 5), [(0, "#7ad0ff"), (1, "#1c5fe0")]), outline="#0a2a70", ow=0.5)
    c.line([(6.6, 3.9), (8.0, 1.6)], "#ffe000", 0.6)
    c.fill(c.ellipse(6.0, 0.4, 1.0), "#ff3070")
    cols = ["#ff3070", "#30c030", "#ffd000", "#3070ff"]
    spots = [(14.0, 2.0), (16.5, 4.5), (12.5, 0.8), (17.0, 1.2), (15.2, 6.2)]
    for k, (x, y) in enumerate(spots):
        if (k + i) % 2 == 0:
            c.fill(c.ellipse(x, y + (i % 2) * 0.6, 0.6), cols[(k + i) % 4])
    c.line([(14.0, 14.2), (17.6, 12.8)], "#ff3070", 1.0)


@emo("sarcastic_smile", [700, 300, 700, 300])
def _(c, i):
    face(c)
    up = i % 2 == 1
    c.line([(4.8, 4.8), (8.0, 4.6)], INK, 0.9)
    c.line([(11.0, 4.0 - (0.8 if up else 0)), (14.2, 3.4 - (0.8 if up else 0))], INK, 0.9)
    eye(c, 6.5, 7.6, 1.0, 1.2), eye(c, 12.5, 7.3, 1.0, 1.5)
    c.line([(6.2, 13.4)] + c.arc_pts(11.2, 11.4, 2.8, 2.0, 90, 0)[1:], INK, 1.05)


@emo("secret_telling_smile", [600, 600, 600])
def _(c, i):
    face(c)
    eyes(c, dx=[1.0, 1.5, -0.6][i], ry=1.35)
    c.line(c.arc_pts(8.6, 12.4, 2.0, 1.2, 20, 160), INK, 0.9)
    hand = c.union(c.rect(11.0, 10.4, 15.2, 16.4, 1.6), c.rect(12.0, 9.0, 13.6, 11.0, 0.8))
    c.shape(hand, Lin((11, 9), (15, 16), [(0, "#fff2a0"), (1, "#f0b000")]), outline=OUT, ow=0.55)
    c.line([(12.6, 12.6), (15.0, 12.6)], OUT, 0.4)
    c.line([(12.6, 14.3), (15.0, 14.3)], OUT, 0.4)


@emo("sick_smile", [500, 500, 500])
def _(c, i):
    g = [GREEN, [(0, "#f0ffd8"), (0.35, "#b6de4c"), (0.8, "#7fae20"), (1, "#587f10")],
         [(0, "#f4ffd0"), (0.35, "#cdee6a"), (0.8, "#96c02e"), (1, "#668f18")]][i]
    face(c, grad=g, out="#3d5a00")
    closed_eye(c, 6.5, 7.8, up=False, col="#263600"), closed_eye(c, 12.5, 7.8, up=False, col="#263600")
    pts = [(5.0 + k * 0.45, 13.4 + 0.6 * math.sin(k * 1.2 + i)) for k in range(21)]
    c.line(pts, "#263600", 1.0)
    th = c.rect(13.0, 12.6, 18.6, 13.8, 0.6)
    c.shape(th, "#ffffff", outline="#404a60", ow=0.4)
    c.fill(c.rect(13.2, 12.9, 14.6 + i * 0.6, 13.5), "#ff2020")


@emo("sleepy_smile", [400, 400, 400, 400])
def _(c, i):
    face(c, cx=8.8, cy=10.6, r=7.9)
    closed_eye(c, 6.0, 9.0, up=False), closed_eye(c, 11.6, 9.0, up=False)
    c.fill(c.ellipse(9.2, 14.2, 1.4, 1.0), "#6b1400")
    for k in range(2):
        p = (i + k * 2) % 4
        x, y, s = 13.6 + p * 0.9, 6.0 - p * 1.5, 2.0 + p * 0.35
        c.line([(x, y), (x + s, y), (x, y + s), (x + s, y + s)], "#1c3fa8", 0.7, cap=False)


@emo("thinking_smile", [400, 400, 400, 400])
def _(c, i):
    face(c, cx=8.8, cy=10.2, r=8.0)
    eye(c, 6.4 + 0.6, 7.0, 0.95, 1.3), eye(c, 11.6 + 0.6, 7.0, 0.95, 1.3)
    brows(c, (0, -0.4), (-0.7, 0.0), y=4.4)
    c.line([(6.0, 13.6), (10.0, 13.0)], INK, 1.0)
    hand = c.rect(8.2, 15.0, 12.6, 18.4, 1.4)
    c.shape(hand, "#ffd830", outline=OUT, ow=0.55)
    c.line([(11.8, 15.4), (13.6, 12.6)], "#ffd830", 1.3)
    c.line([(13.1, 13.0), (13.9, 11.9)], OUT, 0.5)
    dots = [(15.4, 8.0, 0.55), (16.6, 5.8, 0.75), (17.6, 3.2, 1.0)]
    for k in range([1, 2, 3, 0][i]):
        x, y, r = dots[k]
        c.shape(c.ellipse(x, y, r), "#ffffff", outline="#5a6a90", ow=0.35)


@emo("zip_smile", [400, 300, 300, 300, 300])
def _(c, i):
    face(c)
    eyes(c, ry=1.4)
    c.line([(4.2, 12.8), (14.8, 12.8)], "#606a80", 1.6)
    for k in range(10):
        x = 4.6 + k * 1.05
        c.line([(x, 12.0), (x, 13.6)], "#dde4f0", 0.45, cap=False)
    x = 5.4 + [0, 2.0, 4.0, 6.0, 8.0][i]
    pull = c.rect(x - 0.9, 11.6, x + 0.9, 15.6, 0.5)
    c.shape(pull, Lin((0, 11.6), (0, 15.6), [(0, "#fff6b0"), (1, "#c08a00")]), outline="#3a2a00", ow=0.4)


# ---- objects ----------------------------------------------------------------

RED_HEART = Rad((6.5, 5.5), 13, [(0, "#ffd0d4"), (0.25, "#ff5a6a"), (0.7, "#e0101e"), (1, "#8a0010")])


def heart_mask(c, cx, cy, s):
    k = s / 8.0
    segs = [(cx, cy + 7 * k),
            ("c", (cx - 3 * k, cy + 4 * k), (cx - 8 * k, cy + 1 * k), (cx - 8 * k, cy - 3 * k)),
            ("c", (cx - 8 * k, cy - 6.5 * k), (cx - 4 * k, cy - 8 * k), (cx, cy - 4.5 * k)),
            ("c", (cx + 4 * k, cy - 8 * k), (cx + 8 * k, cy - 6.5 * k), (cx + 8 * k, cy - 3 * k)),
            ("c", (cx + 8 * k, cy + 1 * k), (cx + 3 * k, cy + 4 * k), (cx, cy + 7 * k))]
    return c.path(segs)


def heart_shape(c, cx, cy, s, paint, out="#6a0010", ow=0.8, gloss=True):
    m = heart_mask(c, cx, cy, s)
    c.shape(m, Rad((cx - s * 0.4, cy - s * 0.5), s * 1.5, paint.stops) if isinstance(paint, Rad) else paint,
            outline=out, ow=ow)
    if gloss:
        c.fill(c.inter(m, c.ellipse(cx - s * 0.42, cy - s * 0.42, s * 0.3, s * 0.22)), (255, 255, 255, 200))
    return m


@emo("heart", [300, 150, 300, 600])
def _(c, i):
    s = [8.2, 8.8, 8.2, 7.8][i]
    heart_shape(c, 9.5, 9.8, s, RED_HEART)


@emo("broken_heart", [700, 250, 700])
def _(c, i):
    gap = [0, 0.9, 1.5][i]
    full = heart_mask(c, 9.5, 9.8, 8.2)
    crack = [(9.8, 3.4), (8.4, 6.4), (10.6, 9.0), (8.6, 12.0), (9.8, 17.2)]
    left = c.inter(full, c.poly([(0, 0)] + crack + [(0, 19)]))
    right = c.sub(full, c.poly([(0, 0)] + crack + [(0, 19)]))
    for m, dx, rot in ((left, -gap, 1), (right, gap, -1)):
        mm = c.offset(m, dx, gap * 0.4)
        c.shape(mm, Rad((6.5, 5.5), 13, RED_HEART.stops), outline="#6a0010", ow=0.75)
    c.fill(c.inter(c.offset(left, -gap, gap * 0.4), c.ellipse(6.2 - gap, 6.2, 2.4, 1.7)), (255, 255, 255, 190))


def petal_rose(c, cx, cy, r, col_grad, out):
    m = c.union(c.ellipse(cx, cy, r, r * 0.92), c.ellipse(cx - r * 0.7, cy - r * 0.5, r * 0.55),
                c.ellipse(cx + r * 0.7, cy - r * 0.5, r * 0.55))
    c.shape(m, col_grad, outline=out, ow=0.6)
    c.line(c.arc_pts(cx, cy - r * 0.1, r * 0.55, r * 0.45, 160, 380), out, 0.5)
    c.line(c.arc_pts(cx, cy - r * 0.2, r * 0.25, r * 0.22, 0, 300), out, 0.45)
    return m


@emo("rose", [500, 500, 500, 500])
def _(c, i):
    sway = [0, 0.4, 0, -0.4][i]
    c.line([(9.0, 18.2), (9.2, 13.0), (9.5 + sway, 9.0)], "#1f7a1f", 1.2)
    leaf = c.path([(9.1, 14.6), ("q", (11.5, 11.0), (14.6, 12.4)), ("q", (12.4, 15.2), (9.1, 14.6))])
    c.shape(leaf, Lin((10, 12), (14, 15), [(0, "#8ee05a"), (1, "#1f8a1f")]), outline="#0f4a0f", ow=0.45)
    leaf2 = c.path([(9.1, 16.0), ("q", (6.6, 13.8), (4.4, 14.8)), ("q", (6.6, 17.2), (9.1, 16.0))])
    c.shape(leaf2, Lin((5, 14), (9, 17), [(0, "#8ee05a"), (1, "#1f8a1f")]), outline="#0f4a0f", ow=0.45)
    petal_rose(c, 9.5 + sway, 6.4, 4.6, Rad((8, 4), 7, [(0, "#ffb0b8"), (0.4, "#ff2a40"), (1, "#a00018")]), "#5a0010")
    if i == 1:
        c.fill(c.ellipse(6.6, 3.0, 0.7), (255, 255, 255, 230))


@emo("wilted_rose", [600, 400, 400, 400])
def _(c, i):
    c.line([(8.0, 18.2), (8.4, 12.0), (10.4, 7.2), (13.2, 6.6)], "#6a6a20", 1.2)
    leaf = c.path([(8.3, 14.2), ("q", (5.4, 13.2), (4.2, 15.8)), ("q", (7.0, 16.6), (8.3, 14.2))])
    c.shape(leaf, Lin((4, 13), (8, 16), [(0, "#b8b060"), (1, "#6a6020")]), outline="#3a3400", ow=0.45)
    m = c.union(c.ellipse(13.8, 10.0, 4.2, 4.6), c.ellipse(11.4, 11.4, 2.6, 3.0))
    c.shape(m, Rad((13, 8), 6, [(0, "#d88a80"), (0.5, "#9a3030"), (1, "#5a1818")]), outline="#3a0808", ow=0.55)
    c.line(c.arc_pts(13.6, 10.4, 2.4, 2.8, 200, 420), "#3a0808", 0.5)
    if i > 0:
        y = 13.0 + i * 1.7
        x = 14.0 + math.sin(i * 1.8) * 1.2
        p = c.ellipse(x, y, 1.1, 0.7)
        c.shape(p, "#9a3030", outline="#3a0808", ow=0.35)


@emo("cake", [180, 180, 180])
def _(c, i):
    plate = c.ellipse(9.5, 16.4, 8.4, 1.6)
    c.shape(plate, Lin((0, 15), (0, 18), [(0, "#ffffff"), (1, "#a8b4d0")]), outline=DARK, ow=0.5)
    body = c.union(c.rect(3.0, 9.0, 16.0, 16.2), c.ellipse(9.5, 9.0, 6.5, 1.7), c.ellipse(9.5, 16.2, 6.5, 1.5))
    obj(c, body, Lin((3, 0), (16, 0), [(0, "#ffe8c8"), (0.4, "#f0b070"), (1, "#a86028")]), out="#5a2a00", ow=0.6, gloss=False)
    icing = c.union(c.ellipse(9.5, 9.0, 6.5, 1.7), c.rect(3.0, 9.0, 16.0, 10.6))
    for x in (4.2, 6.8, 9.4, 12.0, 14.8):
        icing = c.union(icing, c.ellipse(x, 11.0, 1.2, 1.3))
    c.fill(c.inter(icing, body), Lin((0, 7), (0, 12), [(0, "#ffffff"), (1, "#ffc8e0")]))
    c.fill(c.rect(3.0, 13.4, 16.0, 14.1), "#ff6aa0")
    c.shape(c.rect(8.8, 3.6, 10.2, 8.6), Lin((8.8, 0), (10.2, 0), [(0, "#a8d8ff"), (1, "#2a70d0")]), outline="#0a2a70", ow=0.35)
    fx = [0, 0.4, -0.4][i]
    fl = c.path([(9.5, 3.6), ("q", (7.8, 2.4), (9.5 + fx, -0.2)), ("q", (11.2, 2.4), (9.5, 3.6))])
    c.fill(c.grow(fl, 0.5), (255, 200, 0, 110))
    c.fill(fl, Lin((0, 0), (0, 3.6), [(0, "#fff8a0"), (1, "#ff8a00")]))


@emo("present", [700, 200, 200])
def _(c, i):
    lift = [0, 1.4, 0.6][i]
    box = c.rect(2.8, 8.2, 16.2, 17.6, 0.8)
    obj(c, box, Lin((3, 8), (16, 18), [(0, "#7ab0ff"), (0.5, "#2060e0"), (1, "#0a2a90")]))
    c.fill(c.rect(8.3, 8.2, 10.7, 17.6), Lin((8, 0), (11, 0), [(0, "#ffd0d0"), (0.5, "#ff2030"), (1, "#a00010")]))
    lid = c.rect(2.0, 5.6 - lift, 17.0, 8.6 - lift, 0.8)
    obj(c, lid, Lin((2, 5), (17, 9), [(0, "#a8ccff"), (0.5, "#3070f0"), (1, "#0a2a90")]), ow=0.6)
    c.fill(c.rect(8.3, 5.6 - lift, 10.7, 8.6 - lift), "#ff2030")
    for sx in (1, -1):
        bow = c.ellipse(9.5 - sx * 2.4, 3.8 - lift, 2.4, 1.6)
        c.shape(bow, Lin((0, 2 - lift), (0, 6 - lift), [(0, "#ff9aa0"), (1, "#c00010")]), outline="#5a0008", ow=0.5)
    c.shape(c.ellipse(9.5, 4.2 - lift, 1.1), "#ff2030", outline="#5a0008", ow=0.4)


@emo("beer_mug", [300, 300, 300])
def _(c, i):
    handle = c.sub(c.rect(12.0, 7.2, 18.0, 15.2, 2.6), c.rect(13.6, 9.0, 16.2, 13.4, 1.2))
    c.shape(handle, Lin((12, 0), (18, 0), [(0, "#ffffff"), (1, "#a0b0c8")]), outline=DARK, ow=0.55)
    mug = c.rect(2.8, 5.6, 13.6, 17.8, 1.2)
    c.shape(mug, Lin((3, 0), (13.6, 0), [(0, "#ffe080"), (0.45, "#f0a010"), (1, "#a86000")]), outline="#4a2a00", ow=0.65)
    for x in (5.4, 8.2, 11.0):
        c.fill(c.rect(x - 0.35, 8.0, x + 0.35, 16.4), (255, 255, 255, 110))
    for k in range(3):
        y = 15.5 - ((i + k) % 3) * 2.6
        c.fill(c.ellipse(4.6 + k * 3.2, y, 0.45), (255, 255, 255, 200))
    foam = c.union(c.ellipse(4.2, 5.4, 2.4, 2.0), c.ellipse(7.6, 4.4, 2.6, 2.4), c.ellipse(11.2, 5.0, 2.6, 2.2),
                   c.rect(2.4, 5.0, 14.0, 7.4, 0.8))
    if i == 1:
        foam = c.union(foam, c.ellipse(13.6, 7.6, 1.1, 1.6))
    c.shape(foam, Lin((0, 2), (0, 8), [(0, "#ffffff"), (1, "#e8e0c8")]), outline="#6a5a3a", ow=0.5)


@emo("martini", [1000, 200, 200])
def _(c, i):
    c.line([(9.5, 10.5), (9.5, 16.6)], "#8aa0c8", 1.0)
    base = c.ellipse(9.5, 17.2, 4.2, 1.1)
    c.shape(base, Lin((0, 16), (0, 18.4), [(0, "#ffffff"), (1, "#8aa0c8")]), outline=DARK, ow=0.45)
    glass = c.poly([(1.4, 2.6), (17.6, 2.6), (9.5, 11.2)])
    c.shape(glass, (225, 240, 255, 150), outline=DARK, ow=0.6)
    drink = c.poly([(3.2, 4.4), (15.8, 4.4), (9.5, 10.6)])
    c.fill(drink, Lin((0, 4), (0, 10), [(0, "#d8f0ff"), (1, "#7ab8e8")]))
    c.line([(12.0, 0.4), (7.4, 6.8)], "#8a5a20", 0.55)
    c.shape(c.ellipse(7.8, 6.0, 1.5), Rad((7.2, 5.4), 2.2, [(0, "#d0f080"), (1, "#4a8a10")]), outline="#2a4a00", ow=0.4)
    c.fill(c.ellipse(8.0, 6.2, 0.5), "#ff4030")
    if i > 0:
        x = [0, 14.2, 4.6][i]
        for a in range(4):
            c.line([(x, 5.6), (x + 1.3 * math.cos(a * math.pi / 2), 5.6 + 1.3 * math.sin(a * math.pi / 2))],
                   (255, 255, 255, 240), 0.45)


@emo("coffee", [300, 300, 300])
def _(c, i):
    saucer = c.ellipse(9.5, 16.8, 8.6, 1.9)
    c.shape(saucer, Lin((0, 15), (0, 19), [(0, "#ffffff"), (1, "#a8b4d0")]), outline=DARK, ow=0.5)
    handle = c.sub(c.ellipse(14.6, 12.2, 3.0, 2.6), c.ellipse(14.6, 12.2, 1.6, 1.3))
    c.shape(handle, "#e8eef8", outline=DARK, ow=0.5)
    cup = c.union(c.rect(3.2, 8.6, 15.0, 12.0), c.ellipse(9.1, 12.0, 5.9, 4.2))
    cup = c.inter(cup, c.rect(0, 8.6, 19, 16.4))
    obj(c, cup, Lin((3, 0), (15, 0), [(0, "#ffffff"), (0.5, "#e4ecf8"), (1, "#8a9ab8")]), ow=0.55, gloss=False)
    c.shape(c.ellipse(9.1, 8.6, 5.9, 1.4), Lin((0, 7.4), (0, 10), [(0, "#4a2408"), (1, "#8a4a1a")]), outline=DARK, ow=0.4)
    for k, x in enumerate((7.0, 10.6)):
        ph = (i + k) * 2.1
        pts = [(x + 0.9 * math.sin(ph + t * 0.9), 6.6 - t * 0.7) for t in range(8)]
        c.line(pts, (150, 160, 180, 200), 0.75)


@emo("phone", [120, 120, 120, 120, 900])
def _(c, i):
    dx = [-0.6, 0.6, -0.6, 0.6, 0][i]
    body = c.path([(3.0, 17.4), (4.4, 9.6), (14.6, 9.6), (16.0, 17.4)])
    obj(c, body, Lin((3, 9), (16, 18), [(0, "#ff9a8a"), (0.5, "#e02010"), (1, "#8a0800")]), ow=0.6)
    c.shape(c.ellipse(9.5, 13.4, 2.6, 2.2), Lin((0, 11), (0, 16), [(0, "#ffffff"), (1, "#c0c8d8")]), outline=DARK, ow=0.4)
    for a in range(0, 360, 60):
        c.fill(c.ellipse(9.5 + 1.4 * math.cos(math.radians(a)), 13.4 + 1.2 * math.sin(math.radians(a)), 0.35), "#404860")
    hs = c.union(c.rect(2.0 + dx, 4.6, 17.0 + dx, 7.4, 1.4), c.ellipse(3.4 + dx, 7.4, 2.0, 1.6), c.ellipse(15.6 + dx, 7.4, 2.0, 1.6))
    obj(c, hs, Lin((2, 4), (17, 9), [(0, "#ffb0a0"), (0.5, "#e02010"), (1, "#7a0800")]), ow=0.6)
    if i < 4:
        for sx in (1, -1):
            c.line(c.arc_pts(9.5, 5.6, 9.0, 4.6, 250 if sx > 0 else 290, 225 if sx > 0 else 315), (30, 50, 140, 200), 0.5)


@emo("camera", [900, 120, 200])
def _(c, i):
    body = c.union(c.rect(1.6, 6.0, 17.4, 15.8, 1.6), c.rect(5.6, 3.8, 10.4, 6.6, 0.8))
    obj(c, body, Lin((2, 4), (17, 16), [(0, "#8a98b8"), (0.5, "#3a4660"), (1, "#141a28")]), out="#000000", ow=0.6)
    c.shape(c.ellipse(9.5, 11.0, 4.0), Rad((8.5, 10), 4.5, [(0, "#ffffff"), (0.3, "#c8d0e0"), (1, "#5a6478")]), outline="#000000", ow=0.45)
    lens = c.ellipse(9.5, 11.0, 2.6)
    c.fill(lens, Rad((8.6, 10.1), 3.6, [(0, "#7ab0ff"), (0.5, "#1a3a8a"), (1, "#000010")]))
    c.fill(c.ellipse(8.6, 10.1, 0.8), (255, 255, 255, 220))
    flash = c.rect(13.0, 7.0, 16.0, 8.8, 0.4)
    c.fill(flash, "#fff8c0" if i == 1 else "#c8d0e0")
    if i == 1:
        for a in range(0, 360, 45):
            r0, r1 = 2.2, 4.0
            cx, cy = 14.5, 7.9
            c.line([(cx + r0 * math.cos(math.radians(a)), cy + r0 * math.sin(math.radians(a))),
                    (cx + r1 * math.cos(math.radians(a)), cy + r1 * math.sin(math.radians(a)))], "#ffe000", 0.7)
        c.fill(c.ellipse(14.5, 7.9, 2.0), (255, 255, 200, 230))


@emo("film", [160, 160, 160, 160])
def _(c, i):
    strip = c.rect(0.6, 3.0, 18.4, 16.0, 0.6)
    c.shape(strip, Lin((0, 3), (0, 16), [(0, "#4a4a52"), (1, "#141418")]), outline="#000000", ow=0.5)
    off = i * 1.1
    for k in range(-1, 6):
        x = 1.4 + k * 4.4 + off
        for y in (3.8, 14.2):
            c.fill(c.inter(strip, c.rect(x, y, x + 2.0, y + 1.1, 0.3)), "#ffffff")
    for k in range(-1, 3):
        x = 1.6 + k * 8.8 + off * 2
        fr = c.inter(c.rect(x, 5.9, x + 7.2, 13.2, 0.4), c.rect(0.6, 0, 18.4, 19))
        c.fill(fr, Lin((0, 6), (0, 13), [(0, "#b8e0ff"), (0.6, "#ffe8a0"), (1, "#e08a30")]))


@emo("note", [300, 300, 300, 300])
def _(c, i):
    dy = [0, -1.0, 0, 0.6][i]
    rot = [0, 0.5, 0, -0.5][i]
    m = c.union(c.ellipse(5.6, 14.6 + dy, 3.1, 2.3), c.ellipse(13.4, 12.8 + dy, 3.1, 2.3),
                c.rect(7.6, 3.2 + dy, 8.8, 14.6 + dy), c.rect(15.4, 1.4 + dy, 16.6, 12.8 + dy),
                c.poly([(7.6, 3.2 + dy), (16.6, 1.0 + dy + rot), (16.6, 4.0 + dy + rot), (7.6, 6.2 + dy)]))
    obj(c, m, Lin((3, 2), (17, 17), [(0, "#7aa8ff"), (0.5, "#1a4ad8"), (1, "#0a1a70")]), out="#000a30", ow=0.6)


@emo("envelope", [900, 250, 250])
def _(c, i):
    dy = [0, -0.6, 0][i]
    env = c.rect(1.4, 4.6 + dy, 17.6, 15.6 + dy, 0.8)
    obj(c, env, Lin((1, 4), (17, 16), [(0, "#ffffff"), (0.6, "#e8eef8"), (1, "#a8b8d8")]), ow=0.6, gloss=False)
    c.line([(1.8, 15.0 + dy), (9.5, 9.4 + dy), (17.2, 15.0 + dy)], "#8898b8", 0.55)
    flap = c.poly([(1.6, 5.0 + dy), (17.4, 5.0 + dy), (9.5, 11.4 + dy)])
    c.shape(flap, Lin((0, 5), (0, 11), [(0, "#f8fbff"), (1, "#c8d4ec")]), outline="#5a6a90", ow=0.45)
    seal = c.ellipse(9.5, 10.6 + dy, 1.6)
    c.shape(seal, Rad((9, 10), 2.5, [(0, "#ff9a9a"), (1, "#c00010")]), outline="#5a0008", ow=0.4)
    if i == 1:
        for a in range(4):
            c.line([(16.0, 2.4), (16.0 + 1.6 * math.cos(a * math.pi / 2 + 0.78), 2.4 + 1.6 * math.sin(a * math.pi / 2 + 0.78))], "#ffd000", 0.5)


@emo("clock", [400, 400, 400, 400, 400, 400])
def _(c, i):
    m = c.ellipse(9.5, 9.8, 8.3)
    c.shape(m, Lin((2, 2), (17, 17), [(0, "#a8ccff"), (0.5, "#2a64e0"), (1, "#0a2a80")]), outline="#001040", ow=0.6)
    face_ = c.ellipse(9.5, 9.8, 6.6)
    c.fill(face_, Rad((7.5, 7.5), 10, [(0, "#ffffff"), (0.7, "#f0f4fc"), (1, "#b8c8e8")]))
    for k in range(12):
        a = math.radians(k * 30)
        r0 = 5.2 if k % 3 else 4.6
        c.line([(9.5 + r0 * math.cos(a), 9.8 + r0 * math.sin(a)), (9.5 + 5.9 * math.cos(a), 9.8 + 5.9 * math.sin(a))],
               "#203060", 0.5 if k % 3 else 0.75, cap=False)
    am = math.radians(-90 + i * 60)
    ah = math.radians(-90 + 120 + i * 5)
    c.line([(9.5, 9.8), (9.5 + 4.6 * math.cos(am), 9.8 + 4.6 * math.sin(am))], "#101830", 0.7)
    c.line([(9.5, 9.8), (9.5 + 3.0 * math.cos(ah), 9.8 + 3.0 * math.sin(ah))], "#101830", 1.0)
    c.fill(c.ellipse(9.5, 9.8, 0.8), "#e02020")
    c.fill(c.inter(m, c.ellipse(7.0, 5.0, 4.4, 2.4)), (255, 255, 255, 120))


@emo("lightbulb", [600, 600])
def _(c, i):
    on = i == 0
    if on:
        for a in range(-150, -20, 32):
            r = math.radians(a)
            c.line([(9.5 + 7.2 * math.cos(r), 7.2 + 7.2 * math.sin(r)), (9.5 + 9.2 * math.cos(r), 7.2 + 9.2 * math.sin(r))], "#ffb800", 0.8)
        c.fill(c.grow(c.ellipse(9.5, 7.2, 5.6), 1.2), (255, 230, 80, 90))
    bulb = c.union(c.ellipse(9.5, 7.2, 5.6), c.poly([(5.4, 10.4), (13.6, 10.4), (12.2, 13.8), (6.8, 13.8)]))
    g = [(0, "#ffffff"), (0.3, "#fff6a0"), (0.8, "#ffd000"), (1, "#d09000")] if on else \
        [(0, "#ffffff"), (0.4, "#e8eef8"), (1, "#a0acc4")]
    c.shape(bulb, Rad((7.4, 5.0), 9.5, g), outline="#5a4a10" if on else "#505a70", ow=0.6)
    c.line([(7.8, 10.6), (8.8, 8.0), (9.5, 9.6), (10.2, 8.0), (11.2, 10.6)], "#a07000" if on else "#707a90", 0.45)
    base = c.rect(6.6, 13.6, 12.4, 17.2, 0.8)
    c.shape(base, Lin((6.6, 0), (12.4, 0), [(0, "#e0e4ec"), (0.4, "#ffffff"), (1, "#6a7488")]), outline="#2a3040", ow=0.5)
    for y in (14.8, 16.0):
        c.line([(6.8, y), (12.2, y)], "#4a5468", 0.45, cap=False)
    c.fill(c.ellipse(9.5, 17.8, 1.6, 0.8), "#2a3040")
    c.fill(c.ellipse(7.4, 4.8, 1.5, 1.1), (255, 255, 255, 230))


@emo("airplane", [300, 300, 300, 300])
def _(c, i):
    dy = [0, -0.5, -0.8, -0.4][i]
    t = Canvas(S, S)
    wing = t.poly([(7.6, 8.6 + dy), (13.2, 8.6 + dy), (6.0, 1.6 + dy), (4.4, 1.6 + dy)])
    wing2 = t.poly([(7.6, 10.4 + dy), (13.2, 10.4 + dy), (6.0, 17.4 + dy), (4.4, 17.4 + dy)])
    tail = t.poly([(2.2, 9.4 + dy), (1.0, 5.2 + dy), (2.4, 5.2 + dy), (4.8, 9.0 + dy)])
    g = Lin((0, 2), (0, 17), [(0, "#ffffff"), (0.5, "#c8d4ea"), (1, "#7a8ab0")])
    for m in (wing2, tail, wing):
        t.shape(m, g, outline=DARK, ow=0.55)
    body = t.union(t.rect(1.6, 8.2 + dy, 15.6, 10.8 + dy, 1.3), t.ellipse(15.8, 9.5 + dy, 2.8, 1.3))
    obj(t, body, Lin((0, 8 + dy), (0, 11 + dy), [(0, "#ffffff"), (0.5, "#d8e0f0"), (1, "#5a6a90")]), ow=0.55, gloss=False)
    t.line([(5.0, 9.2 + dy), (14.0, 9.2 + dy)], "#2a64e0", 0.5, cap=False)
    t.fill(t.ellipse(16.2, 9.1 + dy, 1.0, 0.55), "#2a4a90")
    c.paste(t)


@emo("bowl", [300, 300, 300])
def _(c, i):
    for k, x in enumerate((6.6, 9.5, 12.4)):
        ph = (i + k) * 2.0
        pts = [(x + 0.8 * math.sin(ph + t * 1.0), 8.0 - t * 0.8) for t in range(9)]
        c.line(pts, (150, 160, 185, 210), 0.7)
    soup = c.ellipse(9.5, 10.0, 8.0, 1.8)
    bowl = c.inter(c.union(c.ellipse(9.5, 10.0, 8.2, 6.6)), c.rect(0, 10.0, 19, 19))
    bowl = c.union(bowl, c.rect(6.4, 15.4, 12.6, 17.6, 0.6))
    obj(c, bowl, Lin((1, 10), (18, 17), [(0, "#ffe8b0"), (0.4, "#f0a030"), (1, "#a05010")]), out="#4a2000", ow=0.6, gloss=False)
    c.fill(c.inter(bowl, c.rect(1.4, 12.4, 17.6, 13.4)), (255, 255, 255, 140))
    c.shape(soup, Lin((0, 8), (0, 12), [(0, "#fff0c0"), (1, "#e0a040")]), outline="#4a2000", ow=0.45)
    c.line([(11.6, 11.2), (17.8, 3.2)], "#804020", 0.8)
    c.line([(12.8, 11.2), (18.6, 4.0)], "#804020", 0.8)


@emo("car", [200, 200])
def _(c, i):
    dy = [0, -0.5][i]
    body = c.union(c.rect(1.0, 8.6 + dy, 18.0, 14.4 + dy, 2.0),
                   c.path([(4.4, 9.0 + dy), ("q", (6.0, 3.6 + dy), (10.0, 3.8 + dy)), ("q", (13.6, 3.8 + dy), (15.4, 9.0 + dy))]))
    obj(c, body, Lin((1, 4), (18, 15), [(0, "#ff9a8a"), (0.45, "#e82010"), (1, "#800800")]), out="#300000", ow=0.6)
    win = c.path([(5.6, 9.0 + dy), ("q", (6.8, 5.0 + dy), (9.6, 5.0 + dy)), (9.6, 9.0 + dy)])
    win2 = c.path([(10.4, 9.0 + dy), (10.4, 5.0 + dy), ("q", (13.0, 5.0 + dy), (14.2, 9.0 + dy))])
    for w in (win, win2):
        c.fill(w, Lin((0, 5), (0, 9), [(0, "#e0f4ff"), (1, "#5aa0e0")]))
    c.fill(c.ellipse(17.2, 10.6 + dy, 0.8, 0.7), "#fff8a0")
    for x in (5.0, 14.2):
        rot = i * 45
        c.shape(c.ellipse(x, 14.4, 2.5), "#202228", outline="#000000", ow=0.4)
        c.fill(c.ellipse(x, 14.4, 1.2), "#c8d0dc")
        a = math.radians(rot)
        c.line([(x - math.cos(a), 14.4 - math.sin(a)), (x + math.cos(a), 14.4 + math.sin(a))], "#5a6070", 0.4)


@emo("computer", [500, 500, 500])
def _(c, i):
    c.shape(c.rect(7.2, 13.0, 11.8, 15.6), "#a0a8b8", outline=DARK, ow=0.45)
    c.shape(c.rect(3.6, 15.4, 15.4, 17.6, 0.8), Lin((0, 15), (0, 18), [(0, "#ffffff"), (1, "#8a94a8")]), outline=DARK, ow=0.5)
    mon = c.rect(1.0, 1.6, 18.0, 13.4, 1.2)
    obj(c, mon, Lin((1, 1), (18, 14), [(0, "#ffffff"), (0.6, "#d8dce8"), (1, "#8a94a8")]), ow=0.6, gloss=False)
    scr = c.rect(2.6, 3.0, 16.4, 11.6, 0.4)
    g = [[(0, "#7ab8ff"), (1, "#0a3aa8")], [(0, "#8ac8ff"), (1, "#1a4ac0")], [(0, "#6aa8f0"), (1, "#0a3498")]][i]
    c.fill(scr, Lin((2, 3), (16, 12), g))
    c.fill(c.inter(scr, c.path([(9.0, 11.6), ("q", (10.8, 7.6), (16.4, 7.0)), (16.4, 11.6)])), (60, 200, 60, 220))
    for k in range(3):
        c.fill(c.rect(3.8, 4.2 + k * 1.6, 6.0 + (k == i) * 2.0, 5.0 + k * 1.6), (255, 255, 255, 200))
    c.fill(c.inter(scr, c.poly([(2.6, 3.0), (9.0, 3.0), (2.6, 8.0)])), (255, 255, 255, 70))


@emo("island", [400, 400, 400])
def _(c, i):
    sea = c.ellipse(9.5, 16.0, 9.4, 2.8)
    c.shape(sea, Lin((0, 13), (0, 19), [(0, "#8ad8ff"), (1, "#1a6ad0")]), outline="#0a2a70", ow=0.45)
    for k in range(3):
        x = 2.6 + k * 5.0 + i * 1.2
        c.line(c.arc_pts(x, 17.4, 1.2, 0.6, 200, 340), (255, 255, 255, 220), 0.45)
    sand = c.ellipse(9.5, 14.8, 6.6, 2.2)
    c.shape(sand, Lin((0, 12.6), (0, 17), [(0, "#fff4c0"), (1, "#e0b050")]), outline="#7a5a10", ow=0.45)
    c.line([(8.4, 14.4), (8.8, 10.0), (10.0, 5.8)], "#8a5020", 1.1)
    sway = [0, 0.4, -0.2][i]
    for a0, a1 in ((200, 260), (270, 330), (300, 380), (170, 230)):
        pts = c.arc_pts(10.0 + sway, 9.6, 6.0, 4.2, a0, a1, 8)
        pts = [(10.0 + sway, 5.8)] + [(x, y - 2) for x, y in pts[len(pts) // 2:]]
        c.line(pts, "#1f8a1f", 1.4)
    c.fill(c.ellipse(10.4 + sway, 6.4, 0.8), "#5a3010")


@emo("mobile_phone", [100, 100, 100, 100, 800])
def _(c, i):
    dx = [-0.5, 0.5, -0.5, 0.5, 0][i]
    t = Canvas(S, S)
    body = t.rect(5.2 + dx, 1.0, 13.8 + dx, 18.2, 2.0)
    obj(t, body, Lin((5, 1), (14, 18), [(0, "#9aa4bc"), (0.5, "#3a4460"), (1, "#10141c")]), out="#000000", ow=0.6)
    scr = t.rect(6.6 + dx, 3.0, 12.4 + dx, 9.0, 0.5)
    t.fill(scr, Lin((0, 3), (0, 9), [(0, "#d8ffd8"), (1, "#60c860")] if i < 4 else [(0, "#c8dcc8"), (1, "#6a8a6a")]))
    for r in range(3):
        for k in range(3):
            t.fill(t.rect(6.8 + dx + k * 2.0, 10.6 + r * 2.2, 8.2 + dx + k * 2.0, 11.8 + r * 2.2, 0.3), "#dce4f0")
    c.paste(t)
    if i < 4:
        for sx in (1, -1):
            x = 9.5 + sx * 6.4
            c.line([(x, 5.0), (x + sx * 0.8, 7.0), (x, 9.0)], "#e02020", 0.55)


@emo("money", [500, 250, 250])
def _(c, i):
    for k in range(3):
        y = 14.8 - k * 1.5
        coin = c.ellipse(5.6, y, 4.4, 1.7)
        c.shape(coin, Lin((1, 0), (10, 0), [(0, "#fff4a0"), (0.5, "#f0b400"), (1, "#a06a00")]), outline="#4a3000", ow=0.45)
    note = c.rect(8.2, 3.2, 18.2, 11.2, 0.6)
    obj(c, note, Lin((8, 3), (18, 11), [(0, "#d8ffd0"), (0.5, "#6ac85a"), (1, "#2a7a2a")]), out="#0a3a0a", ow=0.55, gloss=False)
    c.line([(9.2, 4.2), (17.2, 4.2), (17.2, 10.2), (9.2, 10.2), (9.2, 4.2)], (255, 255, 255, 150), 0.35, cap=False)
    c.fill(c.text_mask(13.2, 7.3, "$", 6.4, bold=True, anchor="mm"), "#0a4a0a")
    if i > 0:
        x, y = (3.4, 11.0) if i == 1 else (16.4, 14.0)
        for a in range(4):
            c.line([(x, y), (x + 1.6 * math.cos(a * math.pi / 2), y + 1.6 * math.sin(a * math.pi / 2))], "#ffffff", 0.55)
        c.fill(c.ellipse(x, y, 0.55), "#fff8b0")


@emo("pizza", [400, 400])
def _(c, i):
    dy = [0, -0.5][i]
    sl = c.poly([(9.5, 18.0 + dy), (1.2, 3.6 + dy), (17.8, 3.6 + dy)])
    crust = c.union(c.rect(1.0, 1.6 + dy, 18.0, 4.6 + dy, 1.4))
    c.shape(sl, Lin((0, 4), (0, 18), [(0, "#ffe070"), (1, "#f0a020")]), outline="#6a3a00", ow=0.6)
    for x, y in ((6.6, 7.0), (12.4, 7.4), (9.6, 12.0), (8.0, 9.6)):
        c.shape(c.ellipse(x, y + dy, 1.4, 1.3), Rad((x - 0.4, y - 0.4 + dy), 2, [(0, "#ff8a6a"), (1, "#b01a0a")]), outline="#5a0800", ow=0.35)
    c.fill(c.ellipse(10.8, 9.6 + dy, 0.6), "#2a8a2a")
    c.shape(crust, Lin((0, 1.6), (0, 4.6), [(0, "#f8d090"), (1, "#b06a20")]), outline="#5a2a00", ow=0.55)
    if i == 1:
        c.line([(9.5, 18.0), (9.3, 18.8)], "#ffe070", 0.8)


@emo("plate", [900, 300])
def _(c, i):
    c.line([(1.6, 3.0), (1.6, 16.6)], "#8a94a8", 1.0)
    for x in (0.8, 1.6, 2.4):
        c.line([(x, 2.0), (x, 6.0)], "#8a94a8", 0.45)
    c.line([(17.4, 2.4), (17.4, 16.6)], "#8a94a8", 1.0)
    c.fill(c.path([(17.0, 2.4), ("q", (18.8, 4.0), (18.0, 9.4)), (17.0, 9.4)]), "#a0aac0")
    plate = c.ellipse(9.5, 9.8, 6.9)
    c.shape(plate, Rad((7, 7), 10, [(0, "#ffffff"), (0.6, "#e8eef8"), (1, "#9aa8c4")]), outline=DARK, ow=0.55)
    c.line(c.arc_pts(9.5, 9.8, 4.8, 4.8, 0, 360, 40), "#c0cade", 0.45)
    if i == 1:
        c.fill(c.inter(plate, c.poly([(4.4, 6.0), (6.0, 4.4), (14.6, 13.0), (13.0, 14.6)])), (255, 255, 255, 200))


@emo("soccer", [200, 200, 200, 200])
def _(c, i):
    dy = [0, -1.0, -1.4, -1.0][i]
    cx, cy, r = 9.5, 9.8 + dy, 7.8
    m = c.ellipse(cx, cy, r)
    c.shape(m, Rad((cx - 2.6, cy - 2.6), r * 1.6, [(0, "#ffffff"), (0.6, "#e8ecf4"), (1, "#8a94a8")]), outline="#000000", ow=0.6)
    rot = i * 18
    pts = [(cx + 2.6 * math.cos(math.radians(rot + 90 + k * 72)), cy + 2.6 * math.sin(math.radians(rot - 90 + k * 72))) for k in range(5)]
    c.fill(c.poly(pts), "#1a1c24")
    for k in range(5):
        a = math.radians(rot - 90 + k * 72)
        px, py = cx + 6.6 * math.cos(a), cy + 6.6 * math.sin(a)
        c.fill(c.inter(m, c.ellipse(px, py, 2.0)), "#1a1c24")
        c.line([(cx + 2.6 * math.cos(a), cy + 2.6 * math.sin(a)), (cx + 5.0 * math.cos(a), cy + 5.0 * math.sin(a))], "#1a1c24", 0.5)
    c.fill(c.inter(m, c.ellipse(cx - 2.8, cy - 3.6, 2.8, 1.8)), (255, 255, 255, 170))
    c.fill(c.ellipse(9.5, 18.4, 4.0 + dy * 0.8, 0.6), (0, 0, 40, 70))


@emo("umbrella", [250, 250, 250])
def _(c, i):
    for k in range(5):
        x = 1.6 + k * 4.0
        y = 1.0 + ((i + k * 2) % 3) * 2.2
        c.line([(x, y), (x - 0.5, y + 1.4)], "#3a8ae8", 0.5)
    canopy = c.path([(0.8, 9.6), ("q", (1.6, 2.6), (9.5, 2.4)), ("q", (17.4, 2.6), (18.2, 9.6)),
                     ("q", (16.2, 8.2), (14.2, 9.6)), ("q", (12.0, 8.2), (9.5, 9.6)), ("q", (7.0, 8.2), (4.8, 9.6)),
                     ("q", (2.8, 8.2), (0.8, 9.6))])
    obj(c, canopy, Lin((1, 2), (18, 10), [(0, "#ff9ad8"), (0.5, "#c0209a"), (1, "#6a0a5a")]), out="#300028", ow=0.6)
    c.line([(9.5, 2.4), (9.5, 0.6)], "#404860", 0.6)
    c.line([(9.5, 9.4), (9.5, 16.0)] + c.arc_pts(11.2, 16.0, 1.7, 1.6, 180, 0)[1:], "#404860", 0.8)


@emo("star", [300, 300, 300])
def _(c, i):
    s = [1.0, 0.92, 1.0][i]
    pts = []
    for k in range(10):
        r = (8.8 if k % 2 == 0 else 3.8) * s
        a = math.radians(-90 + k * 36)
        pts.append((9.5 + r * math.cos(a), 10.2 + r * math.sin(a)))
    m = c.poly(pts)
    obj(c, m, Rad((7.4, 7.4), 10, [(0, "#ffffe0"), (0.35, "#ffe840"), (0.8, "#f0a800"), (1, "#c07800")]), out="#6a4000", ow=0.6, gloss=False)
    c.fill(c.inter(m, c.ellipse(7.6, 7.4, 3.0, 2.0)), (255, 255, 255, 180))
    if i == 1:
        for a in range(4):
            c.line([(15.8, 3.2), (15.8 + 1.8 * math.cos(a * math.pi / 2), 3.2 + 1.8 * math.sin(a * math.pi / 2))], "#ffffff", 0.5)
        c.fill(c.ellipse(15.8, 3.2, 0.6), "#fffbd0")


@emo("moon", [400, 400, 400])
def _(c, i):
    m = c.sub(c.ellipse(9.0, 9.8, 7.8), c.ellipse(12.6, 7.6, 6.6))
    c.fill(c.grow(m, 0.6), "#6a5000")
    c.fill(m, Rad((4.6, 8.0), 10, [(0, "#fffde0"), (0.5, "#ffe040"), (1, "#d09000")]))
    for k, (x, y) in enumerate(((14.6, 11.6), (16.6, 4.4), (11.8, 15.6))):
        s = 1.6 if (k + i) % 3 == 0 else 0.9
        for a in range(4):
            c.line([(x, y), (x + s * math.cos(a * math.pi / 2), y + s * math.sin(a * math.pi / 2))], "#ffd000", 0.5)
        c.fill(c.ellipse(x, y, 0.5), "#ffffff")


def thumb(c, down=False, dy=0.0):
    t = Canvas(S, S)
    fist = t.rect(4.6, 8.0 + dy, 14.4, 17.2 + dy, 2.2)
    th = t.union(t.path([(6.2, 9.0 + dy), ("q", (6.2, 5.0 + dy), (8.4, 1.6 + dy)), ("q", (10.8, 1.0 + dy), (10.6, 3.8 + dy)),
                         (10.0, 8.6 + dy)]))
    g = Lin((4, 2), (15, 17), [(0, "#fff4b0"), (0.45, "#ffcf40"), (1, "#d08a00")])
    cuff = t.rect(1.0, 9.0 + dy, 4.8, 17.4 + dy, 0.6)
    t.shape(cuff, Lin((1, 0), (5, 0), [(0, "#8ab8ff"), (1, "#1a4ac0")]), outline="#001a60", ow=0.5)
    t.shape(t.union(fist, th), g, outline=OUT, ow=0.6)
    for y in (11.0, 13.2, 15.4):
        t.line([(9.0, y + dy), (14.0, y + dy)], OUT, 0.45)
    t.fill(t.ellipse(7.6, 4.6 + dy, 1.0, 1.6), (255, 255, 255, 150))
    im = t.img
    if down:
        im = im.transpose(1)  # flip top to bottom
    c.img = im


@emo("thumbs_up", [300, 300])
def _(c, i):
    thumb(c, dy=[0, -0.8][i])


@emo("thumbs_down", [300, 300])
def _(c, i):
    thumb(c, down=True, dy=[0, -0.8][i])


@emo("lightning", [150, 150, 800])
def _(c, i):
    m = c.poly([(11.8, 0.6), (3.8, 10.4), (8.8, 10.4), (6.0, 18.4), (15.4, 7.4), (10.2, 7.4), (13.8, 0.6)])
    if i < 2:
        c.fill(c.grow(m, 1.2 if i == 0 else 0.7), (255, 240, 120, 120))
    g = [(0, "#ffffff"), (0.4, "#fff060"), (1, "#f0a000")] if i != 1 else [(0, "#ffffff"), (1, "#fff8c0")]
    obj(c, m, Lin((4, 1), (15, 18), g), out="#6a4a00", ow=0.6, gloss=False)


@emo("stormy", [200, 200, 600])
def _(c, i):
    if i < 2:
        bolt = c.poly([(10.6, 10.0), (7.0, 14.6), (9.4, 14.6), (7.6, 18.8), (12.6, 13.0), (10.2, 13.0), (12.4, 10.0)])
        c.shape(bolt, Lin((0, 10), (0, 19), [(0, "#ffffff"), (1, "#ffd000")]), outline="#6a4a00", ow=0.45)
    for k in range(3):
        x = 3.6 + k * 5.4
        y = 12.8 + ((i + k) % 3) * 1.6
        if k != 1 or i == 2:
            c.line([(x, y), (x - 0.6, y + 1.6)], "#3a8ae8", 0.6)
    cloud = c.union(c.ellipse(5.2, 8.4, 4.0, 3.2), c.ellipse(10.2, 6.4, 5.0, 4.6), c.ellipse(14.6, 8.6, 3.8, 3.0),
                    c.rect(2.0, 8.0, 17.4, 11.6, 1.6))
    dark = i < 2
    c.shape(cloud, Lin((2, 2), (16, 12), [(0, "#e8ecf4"), (0.5, "#8a94b0"), (1, "#4a5470")] if dark else
                       [(0, "#f0f4fa"), (0.5, "#a8b4cc"), (1, "#5a6688")]), outline="#1a2030", ow=0.6)
    c.fill(c.inter(cloud, c.ellipse(9.0, 4.8, 3.4, 1.8)), (255, 255, 255, 160))


# ---- animals and people ---------------------------------------------------

@emo("cat", [2000, 150, 600])
def _(c, i):
    fur = Rad((6.5, 7), 12, [(0, "#fff0d8"), (0.4, "#f8b060"), (1, "#b86010")])
    for sx in (1, -1):
        ear = c.poly([(9.5 - sx * 7.6, 9.0), (9.5 - sx * 7.2 - (sx * 0.5 if i == 2 else 0), 1.0), (9.5 - sx * 2.4, 4.6)])
        c.shape(ear, fur, outline="#4a2000", ow=0.55)
        c.fill(c.poly([(9.5 - sx * 6.6, 7.0), (9.5 - sx * 6.6, 2.8), (9.5 - sx * 3.8, 5.2)]), "#ffb0b8")
    head = c.ellipse(9.5, 10.8, 8.0, 7.0)
    c.shape(head, fur, outline="#4a2000", ow=0.6)
    c.fill(c.inter(head, c.ellipse(8.0, 6.2, 4.0, 2.0)), (255, 255, 255, 120))
    for x in (6.2, 12.8):
        if i == 1:
            c.line([(x - 1.4, 9.4), (x + 1.4, 9.4)], "#2a1000", 0.7)
        else:
            c.shape(c.ellipse(x, 9.2, 1.5, 1.7), "#b8e040", outline="#2a1000", ow=0.4)
            c.fill(c.ellipse(x, 9.2, 0.45, 1.4), "#1a1000")
    c.fill(c.poly([(8.5, 12.0), (10.5, 12.0), (9.5, 13.2)]), "#ff6a8a")
    c.line([(9.5, 13.2), (9.5, 14.0)] + c.arc_pts(8.3, 14.0, 1.2, 0.8, 0, 150)[1:], "#2a1000", 0.45)
    c.line([(9.5, 14.0)] + c.arc_pts(10.7, 14.0, 1.2, 0.8, 180, 30)[1:], "#2a1000", 0.45)
    for sx in (1, -1):
        for dy in (-0.6, 0.7):
            c.line([(9.5 - sx * 3.0, 13.0 + dy * 0.5), (9.5 - sx * 8.6, 12.4 + dy * 1.6)], "#2a1000", 0.3)


@emo("dog", [300, 300, 300])
def _(c, i):
    head = c.ellipse(9.5, 9.8, 7.0, 7.4)
    fur = Rad((7, 6), 12, [(0, "#ffffff"), (0.4, "#f0dcc0"), (1, "#a8845a")])
    c.shape(head, fur, outline="#3a2000", ow=0.6)
    for sx in (1, -1):
        lift = [0, 0.8, 0][i] if sx == 1 else [0, 0, 0.8][i]
        ear = c.ellipse(9.5 - sx * 7.0, 9.6 - lift, 2.4, 5.0)
        c.shape(ear, Lin((0, 4), (0, 15), [(0, "#a0643a"), (1, "#4a2a10")]), outline="#2a1000", ow=0.55)
    c.fill(c.ellipse(12.6, 7.2, 2.4, 2.2), "#8a5a2a")
    eye(c, 6.6, 7.6, 0.95, 1.2), eye(c, 12.4, 7.6, 0.95, 1.2)
    muzzle = c.ellipse(9.5, 13.0, 3.6, 2.8)
    c.fill(muzzle, "#fff6ec")
    c.shape(c.ellipse(9.5, 11.2, 1.6, 1.1), "#1a1010", outline="#000000", ow=0.3)
    c.line([(9.5, 12.0), (9.5, 13.4)], "#2a1000", 0.45)
    c.line(c.arc_pts(9.5, 12.6, 2.0, 1.2, 30, 150), "#2a1000", 0.45)
    if i != 2:
        tg = c.union(c.ellipse(10.0, 15.2, 1.3, 1.8))
        c.shape(tg, "#ff6a8a", outline="#8a1020", ow=0.35)


@emo("bat", [180, 180, 180])
def _(c, i):
    up = [-2.4, 0.0, 2.4][i]
    g = Lin((0, 4), (0, 16), [(0, "#7a6a9a"), (1, "#201830")])
    for sx in (1, -1):
        w = c.path([(9.5 - sx * 1.8, 8.6), (9.5 - sx * 9.0, 5.6 + up), (9.5 - sx * 8.0, 9.8 + up * 0.6),
                    (9.5 - sx * 6.6, 9.0 + up * 0.5), (9.5 - sx * 5.4, 12.0 + up * 0.3), (9.5 - sx * 3.8, 10.6),
                    (9.5 - sx * 2.2, 12.6)])
        c.shape(w, g, outline="#000000", ow=0.5)
    body = c.union(c.ellipse(9.5, 10.8, 3.0, 3.8), c.ellipse(9.5, 6.6, 2.6, 2.4),
                   c.poly([(7.0, 5.6), (7.4, 2.8), (8.8, 4.8)]), c.poly([(12.0, 5.6), (11.6, 2.8), (10.2, 4.8)]))
    c.shape(body, Lin((7, 3), (12, 14), [(0, "#8a7aa8"), (1, "#281e3a")]), outline="#000000", ow=0.5)
    c.fill(c.ellipse(8.5, 6.4, 0.6), "#ffe040"), c.fill(c.ellipse(10.5, 6.4, 0.6), "#ffe040")
    c.fill(c.poly([(8.8, 7.8), (9.3, 7.8), (9.05, 8.6)]), "#ffffff")
    c.fill(c.poly([(9.7, 7.8), (10.2, 7.8), (9.95, 8.6)]), "#ffffff")


def person(c, hair, shirt, girl=False, blink=False, arms=None):
    sh = c.union(c.ellipse(9.5, 19.6, 7.0, 5.4))
    c.shape(sh, Lin((3, 14), (16, 19), shirt), outline="#0a1030", ow=0.55)
    if girl:
        back = c.union(c.ellipse(9.5, 8.4, 7.0, 6.8), c.rect(3.0, 8.4, 16.0, 15.4, 2.0))
        c.shape(back, Lin((3, 2), (16, 15), hair), outline="#2a1000", ow=0.55)
    if arms is not None:
        for sx in (1, -1):
            c.line([(9.5 - sx * 5.2, 15.6), (9.5 - sx * 8.6, 15.6 - arms)], shirt[1][1], 1.8)
            c.shape(c.ellipse(9.5 - sx * 8.6, 15.0 - arms, 1.2), "#ffd8b0", outline="#7a4a20", ow=0.4)
    head = c.ellipse(9.5, 8.4, 5.6, 5.8)
    c.shape(head, Rad((7.6, 6.2), 8, [(0, "#fff0e0"), (0.5, "#ffd0a0"), (1, "#d89060")]), outline="#5a3010", ow=0.55)
    if girl:
        fr = c.path([(3.8, 8.0), ("q", (4.4, 2.0), (9.5, 2.2)), ("q", (14.6, 2.0), (15.2, 8.0)),
                     ("q", (12.0, 4.8), (8.0, 5.8)), ("q", (5.6, 6.0), (3.8, 8.0))])
    else:
        fr = c.path([(3.8, 8.2), ("q", (3.6, 2.0), (9.5, 2.0)), ("q", (15.4, 2.0), (15.2, 8.2)),
                     ("q", (14.2, 5.6), (12.4, 5.0)), ("q", (9.0, 6.2), (5.8, 5.2)), ("q", (4.4, 6.0), (3.8, 8.2))])
    c.shape(fr, Lin((4, 2), (15, 8), hair), outline="#2a1000", ow=0.5)
    c.fill(c.inter(fr, c.ellipse(8.0, 3.2, 3.0, 1.0)), (255, 255, 255, 110))
    if blink:
        closed_eye(c, 7.4, 8.8, w=1.0), closed_eye(c, 11.6, 8.8, w=1.0)
    else:
        eye(c, 7.4, 8.6, 0.7, 1.0), eye(c, 11.6, 8.6, 0.7, 1.0)
    c.line(c.arc_pts(9.5, 10.4, 2.2, 1.6, 30, 150), "#7a2a10", 0.6)
    if girl:
        c.fill(c.ellipse(6.4, 10.8, 1.0, 0.6), (255, 100, 120, 110))
        c.fill(c.ellipse(12.6, 10.8, 1.0, 0.6), (255, 100, 120, 110))


BROWN = [(0, "#c88a4a"), (1, "#5a300a")]
BLOND = [(0, "#fff0a0"), (1, "#c89020")]
BLUE_SHIRT = [(0, "#9ac8ff"), (0.5, "#2a64e0"), (1, "#0a2a80")]
PINK_SHIRT = [(0, "#ffc8e8"), (0.5, "#f050a8"), (1, "#900a5a")]


@emo("guy", [2200, 150])
def _(c, i):
    person(c, BROWN, BLUE_SHIRT, blink=i == 1)


@emo("girl", [2000, 150])
def _(c, i):
    person(c, BLOND, PINK_SHIRT, girl=True, blink=i == 1)


@emo("guy_hug", [350, 350])
def _(c, i):
    person(c, BROWN, BLUE_SHIRT, arms=[3.0, 5.6][i])


@emo("girl_hug", [350, 350])
def _(c, i):
    person(c, BLOND, PINK_SHIRT, girl=True, arms=[3.0, 5.6][i])


@emo("messenger", [1500, 200, 200, 200])
def _(c, i):
    import logo
    logo.mark(c, 0.4, 0.2 + [0, -0.6, 0, -0.3][i], 18.2)


@emo("black_sheep", [300, 300])
def _(c, i):
    for k, x in enumerate((5.0, 7.6, 11.6, 14.2)):
        off = 0.6 if (k + i) % 2 else 0
        c.line([(x, 13.0), (x + (off if k % 2 else -off), 17.8)], "#101014", 1.0)
    wool = c.union(*[c.ellipse(x, y, 2.6) for x, y in ((5.0, 8.6), (8.4, 7.0), (12.0, 7.4), (14.2, 9.6),
                                                         (12.4, 12.4), (8.6, 12.8), (5.2, 12.0), (9.4, 9.8))])
    c.shape(wool, Rad((7, 6), 10, [(0, "#8a8a9a"), (0.5, "#3a3a44"), (1, "#101014")]), outline="#000000", ow=0.55)
    for x, y in ((7.0, 7.2), (11.0, 7.0), (9.0, 10.2)):
        c.line(c.arc_pts(x, y, 1.0, 0.8, 200, 340), (200, 200, 220, 150), 0.4)
    head = c.ellipse(3.0, 10.2, 2.6, 3.0)
    c.shape(head, Lin((1, 7), (5, 13), [(0, "#5a5a66"), (1, "#0a0a0e")]), outline="#000000", ow=0.5)
    c.shape(c.ellipse(1.4, 8.2, 1.2, 0.7), "#202028", outline="#000000", ow=0.35)
    c.fill(c.ellipse(2.4, 9.6, 0.6), "#ffffff")
    c.fill(c.ellipse(2.3, 9.7, 0.3), "#000000")


@emo("snail", [400, 400, 400])
def _(c, i):
    dx = [0, 0.3, 0.6][i]
    body = c.union(c.path([(1.6, 16.4), ("q", (1.4, 12.4), (4.6, 12.8)), (14.0, 13.6), ("q", (17.2, 14.6), (17.6, 16.8)),
                           (1.6, 16.8)]), c.rect(14.0, 9.4, 17.0, 16.0, 1.4))
    c.shape(c.offset(body, dx, 0), Lin((0, 10), (0, 17), [(0, "#e8f0a0"), (1, "#9ab030")]), outline="#3a4a00", ow=0.55)
    for sx, ang in ((0, 0), (1, 1)):
        x0, x1 = 15.0 + sx * 1.2 + dx, 14.2 + sx * 3.2 + dx - (0.4 if i == 1 and sx else 0)
        c.line([(x0, 10.0), (x1, 6.2)], "#3a4a00", 0.5)
        c.fill(c.ellipse(x1, 6.0, 0.7), "#1a2000")
    shell = c.ellipse(8.4 + dx * 0.5, 9.4, 5.6, 5.4)
    c.shape(shell, Rad((6.4, 6.8), 9, [(0, "#ffe0b0"), (0.4, "#e08a3a"), (1, "#8a3a0a")]), outline="#3a1400", ow=0.6)
    pts = [(8.4 + dx * 0.5 + (0.3 + t * 0.17) * math.cos(t * 0.5), 9.4 + (0.3 + t * 0.17) * math.sin(t * 0.5)) for t in range(30)]
    c.line(pts, "#5a2000", 0.55)
    c.fill(c.inter(shell, c.ellipse(6.8, 6.0, 2.6, 1.4)), (255, 255, 255, 150))


def render_all(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, (fn, durs) in sorted(EMO.items()):
        frames = []
        for i in range(len(durs)):
            c = Canvas(S, S)
            fn(c, i)
            frames.append(c.result())
        save_gif(frames, durs, os.path.join(outdir, name + ".gif"))
    return sorted(EMO)
