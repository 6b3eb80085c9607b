#!/usr/bin/python3
"""Builds iconfont.ttf beside this file from the outlines below (python3-fonttools).

Each glyph is a list of strokes on a 1024 grid (y up); a stroke is a thick
segment drawn as a quadrilateral, rectangles are four strokes.
Run: /usr/bin/python3 res/qml/control/iconfont.py (Debian's python3-fonttools)
"""
import math
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1024
W = 96  # stroke width


def seg(x0, y0, x1, y1, w=W):
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy) or 1
    # half-width normal, plus half-width extension at both ends (square caps)
    nx, ny = -dy / n * w / 2, dx / n * w / 2
    ex, ey = dx / n * w / 2, dy / n * w / 2
    return [(x0 - ex + nx, y0 - ey + ny), (x0 - ex - nx, y0 - ey - ny),
            (x1 + ex - nx, y1 + ey - ny), (x1 + ex + nx, y1 + ey + ny)]


def box(x0, y0, x1, y1, w=W):
    return [seg(x0, y0, x1, y0, w), seg(x1, y0, x1, y1, w), seg(x1, y1, x0, y1, w), seg(x0, y1, x0, y0, w)]


def circle(cx, cy, r, steps=32):
    return [[(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
             for i in range(steps)]]


def cross(c, h):
    return [seg(c - h, c - h, c + h, c + h), seg(c - h, c + h, c + h, c - h)]


GLYPHS = {
    "jiantou_jinru": (0xE632, [seg(400, 250, 650, 512), seg(650, 512, 400, 774)]),   # arrow into a submenu
    "duigou": (0xE640, [seg(220, 500, 430, 300), seg(430, 300, 820, 720)]),           # tick
    "jiantou_xiala": (0xE630, [seg(260, 620, 512, 370), seg(512, 370, 764, 620)]),    # drop-down arrow
    "jiantou_zhankai": (0xE631, [seg(260, 400, 512, 650), seg(512, 650, 764, 400)]),  # expand arrow
    "quanping": (0xE65D, box(240, 240, 784, 784)),                                    # full screen
    "guanbi": (0xE65E, cross(512, 260)),                                              # close
    "zuixiaohua": (0xE65C, [seg(240, 512, 784, 512)]),                                # minimise
    "zoom_mac": (0xE68D, circle(512, 512, 400) + [seg(512, 300, 512, 724, 80), seg(300, 512, 724, 512, 80)]),
    "minimise_mac": (0xE68E, circle(512, 512, 400) + [seg(300, 512, 724, 512, 80)]),
    "close_mac": (0xE68C, circle(512, 512, 400) + cross(512, 150)),
    "minimise_windows": (0xE68A, [seg(200, 512, 824, 512, 64)]),
    "close_windows": (0xE68B, [seg(220, 220, 804, 804, 64), seg(220, 804, 804, 220, 64)]),
    "quxiao": (0xE687, [seg(300, 300, 724, 724, 80), seg(300, 724, 724, 300, 80)]),   # cancel
    "tianjia_small": (0xE685, [seg(512, 300, 512, 724, 80), seg(300, 512, 724, 512, 80)]),  # small plus
}


def draw(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pts = [(round(x), round(y)) for x, y in contour]
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def build(path):
    order = [".notdef"] + list(GLYPHS)
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({code: name for name, (code, _) in GLYPHS.items()})
    glyphs = {".notdef": draw(box(100, 0, 924, 824, 60))}
    glyphs.update({name: draw(contours) for name, (_, contours) in GLYPHS.items()})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (EM, 0) for name in order})
    fb.setupHorizontalHeader(ascent=896, descent=-128)
    fb.setupNameTable({"familyName": "iconfont", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=896, sTypoDescender=-128, usWinAscent=896, usWinDescent=128)
    fb.setupPost()
    fb.font["head"].created = fb.font["head"].modified = 0  # reproducible output
    fb.save(path)


if __name__ == "__main__":
    build(os.path.join(os.path.dirname(os.path.abspath(__file__)), "iconfont.ttf"))
