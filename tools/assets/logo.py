"""The Velmor mark: a bird in flight whose two wings form a "V", with an
orange sun-dot head in the opening."""
from draw import Lin, Rad


def _wings(c, x, y, s):
    def P(u, v):
        # keep the outline inside the box
        return (x + (0.03 + 0.94 * u) * s, y + (0.02 + 0.94 * v) * s)

    left = c.path([P(0.02, 0.26), ("q", P(0.30, 0.52), P(0.47, 0.97)), P(0.57, 0.80),
                   ("q", P(0.44, 0.44), P(0.30, 0.28)), ("q", P(0.16, 0.17), P(0.02, 0.26))])
    right = c.path([P(0.47, 0.97), ("q", P(0.66, 0.46), P(0.99, 0.05)), ("q", P(0.80, 0.08), P(0.69, 0.20)),
                    ("q", P(0.56, 0.40), P(0.52, 0.66))])
    return left, right


def mark(c, x, y, s, outline=True, flat=None):
    """Draw the mark into canvas c in the box (x, y, s, s) in final pixels."""
    left, right = _wings(c, x, y, s)
    head = c.ellipse(x + 0.50 * s, y + 0.265 * s, 0.12 * s)
    ow = max(0.5, min(s * 0.035, 0.6 + s * 0.012))
    out = "#001a5c"
    if flat is not None:
        c.fill(c.union(left, right, head), flat)
        return c.union(left, right, head)
    c.shape(right, Lin((x + 0.5 * s, y), (x + s, y + s), [(0, "#9fe0ff"), (0.45, "#2aa0f0"), (1, "#0058ee")]),
            outline=out if outline else None, ow=ow)
    c.shape(left, Lin((x, y + 0.2 * s), (x + 0.55 * s, y + s), [(0, "#7ab4ff"), (0.4, "#0058ee"), (1, "#003092")]),
            outline=out if outline else None, ow=ow)
    c.shape(head, Rad((x + 0.46 * s, y + 0.21 * s), 0.2 * s, [(0, "#fff6c0"), (0.4, "#ffb830"), (1, "#e05a00")]),
            outline="#6a2a00" if outline else None, ow=ow)
    # highlights along the upper edges
    for m in (left, right):
        bb = m.getbbox()
        if bb:
            hx0, hy0, hx1, hy1 = [v / c.ss for v in bb]
            c.fill(c.inter(m, c.shrink(m, s * 0.025)),
                   Lin((hx0, hy0), (hx0 + (hx1 - hx0) * 0.35, hy0 + (hy1 - hy0) * 0.45),
                       [(0, (255, 255, 255, 200)), (1, (255, 255, 255, 0))]))
    c.fill(c.ellipse(x + 0.465 * s, y + 0.225 * s, 0.05 * s, 0.035 * s), (255, 255, 255, 220))
    return c.union(left, right, head)
