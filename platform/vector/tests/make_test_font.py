#!/usr/bin/env python3
"""Builds the rasteriser's test font: 1000 units per em, glyph 1 a plain square, glyph 2 a COLR v0
glyph of two layers (a red square, then a smaller square in the foreground colour), glyphs 3 and 4
its layers, and glyph 5 a square with a square hole."""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.colorLib.builder import buildCOLR, buildCPAL


def square(x0, y0, x1, y1, clockwise=True):
    pen = TTGlyphPen(None)
    pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)] if clockwise else [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()
    return pen


def ring():
    pen = square(0, 0, 1000, 1000)
    pen.moveTo((250, 250))
    pen.lineTo((750, 250))
    pen.lineTo((750, 750))
    pen.lineTo((250, 750))
    pen.closePath()
    return pen


def main(out):
    names = [".notdef", "square", "colour", "layer_big", "layer_small", "ring"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: "square", 0x42: "colour", 0x43: "ring"})
    glyphs = {
        ".notdef": TTGlyphPen(None).glyph(),
        "square": square(0, 0, 500, 500).glyph(),
        "colour": square(0, 0, 1000, 1000).glyph(),
        "layer_big": square(0, 0, 1000, 1000).glyph(),
        "layer_small": square(250, 250, 750, 750).glyph(),
        "ring": ring().glyph(),
    }
    fb.setupGlyf(glyphs)
    # Left side bearings equal each glyph's xMin, or FreeType shifts the outline onto the bearing.
    fb.setupHorizontalMetrics({n: (1000, getattr(glyphs[n], "xMin", 0)) for n in names})
    fb.setupHorizontalHeader(ascent=1000, descent=0)
    fb.setupNameTable({"familyName": "Raster Test", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font["COLR"] = buildCOLR({"colour": [("layer_big", 0), ("layer_small", 0xFFFF)]})
    fb.font["CPAL"] = buildCPAL([[(1.0, 0.0, 0.0, 1.0)]])
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
