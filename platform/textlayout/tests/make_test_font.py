#!/usr/bin/env python3
"""Writes a copy of a font under another family name (name IDs 1, 4, 6 and 16), optionally
mapping extra code points to the glyph of "a", the way patched fonts add icons."""
import sys

from fontTools.ttLib import TTFont


def main() -> None:
    source, target, family = sys.argv[1:4]
    extra = [int(c, 16) for c in sys.argv[4:]]
    font = TTFont(source)
    for table in font["cmap"].tables:
        if table.isUnicode():
            for code in extra:
                table.cmap[code] = table.cmap[ord("a")]
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 16):
            names.setName(family, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 4:
            names.setName(family + " Regular", 4, record.platformID, record.platEncID, record.langID)
        elif record.nameID == 6:
            names.setName(family.replace(" ", "") + "-Regular", 6, record.platformID, record.platEncID, record.langID)
    font.save(target)


if __name__ == "__main__":
    main()
