#!/usr/bin/env python3
"""Box-layout fixtures from headless Chromium.

Builds box trees (hand-written cases plus seeded random ones of a kind: flex, block, grid or mixed),
renders them as HTML pages whose nodes are divs with inline styles, asks headless Chromium for every
node's rectangle, and writes the trees with those rectangles to a JSON fixture file (one case a line)
that the C++ tests replay against our engine.

    generate.py OUT.json [--cases CASES.json] [--kind KIND --random N --seed S]
"""
import argparse
import html
import json
import os
import random
import re
import subprocess
import sys
import tempfile

RESET = """
body { margin: 0; }
.case { width: 800px; position: relative; }
.n { box-sizing: border-box; display: flex; position: relative; margin: 0; border: 0 solid; }
.leaf { display: flow-root; }
.f { float: left; font-size: 0; line-height: 0; }
.f span, .t span { display: inline-block; vertical-align: top; }
.t { font-size: 0; line-height: 0; }
"""

# Leaves hold their content in a float, so that they have no baseline of their own (like the engine's
# leaves, whose baselines are synthesised from their border boxes).
SCRIPT = """
<script>
const out = [];
for (const c of document.querySelectorAll('.case')) {
  const root = c.firstElementChild;
  const r0 = root.getBoundingClientRect();
  const rects = [];
  const walk = (el) => {
    const r = el.getBoundingClientRect();
    rects.push([r.left - r0.left, r.top - r0.top, r.width, r.height]);
    for (const k of el.children) if (k.classList.contains('n')) walk(k);
  };
  walk(root);
  out.push(rects);
}
document.getElementById('out').textContent = JSON.stringify(out);
</script>
"""

# Style keys of the fixtures that are no CSS property: the scrollbar size becomes a class.
SCROLLBAR_KEY = "scrollbar-size"


def scrollbar_classes(cases):
    sizes = set()

    def visit(node):
        size = node.get("style", {}).get(SCROLLBAR_KEY)
        if size:
            sizes.add(int(size.rstrip("px")))
        for c in node.get("children", []):
            visit(c)

    for case in cases:
        visit(case["root"])
    return "".join(f".sb{s}::-webkit-scrollbar {{ width: {s}px; height: {s}px; }}\n" for s in sorted(sizes))


def css_of(style, is_root, is_leaf):
    parts = []
    for k, v in style.items():
        if k == SCROLLBAR_KEY:
            continue
        if k == "display" and v == "block" and is_root:
            v = "flow-root"
        if k == "display" and is_leaf and v != "none":
            continue
        parts.append(f"{k}: {v}")
    return "; ".join(parts)


def node_html(node, is_root=False):
    style = node.get("style", {})
    m = node.get("measure")
    # A text leaf keeps its display: a block holds its words on its own line boxes, as text is laid out.
    is_leaf = bool(m) and m["kind"] != "text" and not node.get("children")
    classes = "n leaf" if is_leaf else "n"
    if SCROLLBAR_KEY in style:
        classes += " sb" + style[SCROLLBAR_KEY].rstrip("px")
    attrs = f'class="{classes}" style="{html.escape(css_of(style, is_root, is_leaf))}"'
    inner = ""
    if m and m["kind"] == "fixed":
        inner = f'<div class="f" style="width:{m["width"]}px;height:{m["height"]}px"></div>'
    elif m and m["kind"] == "words":
        spans = "".join(f'<span style="width:{w}px;height:{h}px"></span>' for w, h in m["words"])
        inner = f'<div class="f" style="width:100%">{spans}</div>'
    elif m and m["kind"] == "text":
        # Words on line boxes: even a line of no height keeps margins from collapsing through the leaf.
        spans = "".join(f'<span style="width:{w}px;height:{h}px"></span>' for w, h in m["words"])
        inner = f'<div class="t">{spans}</div>'
    for c in node.get("children", []):
        inner += node_html(c)
    return f"<div {attrs}>{inner}</div>"


def page(cases):
    body = "".join(f'<div class="case">{node_html(c["root"], True)}</div>' for c in cases)
    return (f"<!DOCTYPE html><html><head><style>{RESET}{scrollbar_classes(cases)}</style></head><body>"
            f"{body}<pre id=out></pre>{SCRIPT}</body></html>")


def chromium_rects(cases, workdir):
    path = os.path.join(workdir, "trees.html")
    with open(path, "w") as f:
        f.write(page(cases))
    profile = tempfile.mkdtemp(dir=workdir)
    cmd = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           f"--user-data-dir={profile}", "--window-size=800,600", "--dump-dom", "file://" + path]
    dom = subprocess.run(cmd, capture_output=True, text=True, timeout=300).stdout
    m = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
    if not m:
        raise RuntimeError("no output from chromium for " + cases[0]["name"])
    return json.loads(html.unescape(m.group(1)))


# --- random trees -------------------------------------------------------------------------------

def length(rng, lo, hi, percent=True, auto=True):
    r = rng.random()
    if auto and r < 0.35:
        return "auto"
    if percent and r < 0.5:
        return f"{rng.choice([10, 25, 33, 50, 75, 100])}%"
    return f"{rng.randint(lo, hi)}px"


def gap(rng):
    return f"{rng.choice([5, 10, 20])}%" if rng.random() < 0.25 else f"{rng.randint(0, 12)}px"


def track_size(rng, fixed_only=False):
    r = rng.random()
    if fixed_only or r < 0.3:
        return f"{rng.randint(10, 90)}px" if rng.random() < 0.8 else f"{rng.choice([10, 20, 25, 50])}%"
    if r < 0.5:
        return f"{rng.choice([1, 1, 2, 0.5])}fr"
    if r < 0.65:
        return "auto"
    if r < 0.72:
        return rng.choice(["min-content", "max-content"])
    if r < 0.8:
        return f"fit-content({rng.randint(10, 80)}px)"
    lo = rng.choice(["auto", "min-content", "max-content", f"{rng.randint(0, 60)}px"])
    hi = rng.choice(["auto", "max-content", f"{rng.choice([1, 2])}fr", f"{rng.randint(40, 120)}px"])
    return f"minmax({lo}, {hi})"


def track_list(rng):
    # Beside an auto-fill or auto-fit repetition only fixed sizes are valid.
    entries = []
    auto_repeat = rng.random() < 0.2
    for _ in range(rng.randint(1, 4)):
        if rng.random() < 0.15:
            inner = " ".join(track_size(rng, fixed_only=auto_repeat) for _ in range(rng.randint(1, 2)))
            entries.append(f"repeat({rng.randint(1, 3)}, {inner})")
        else:
            entries.append(track_size(rng, fixed_only=auto_repeat))
    if auto_repeat:
        lo = f"{rng.randint(20, 70)}px"
        inner = lo if rng.random() < 0.6 else f"minmax({lo}, {rng.choice(['1fr', 'auto', '90px'])})"
        entries.insert(rng.randint(0, len(entries)), f"repeat({rng.choice(['auto-fill', 'auto-fit'])}, {inner})")
    return " ".join(entries)


def areas(rng):
    rows, cols = rng.randint(1, 3), rng.randint(2, 4)
    cells = [["." for _ in range(cols)] for _ in range(rows)]
    names = []
    for name in "abc"[:rng.randint(1, 3)]:
        for _ in range(10):
            h, w = rng.randint(1, rows), rng.randint(1, cols)
            r, c = rng.randint(0, rows - h), rng.randint(0, cols - w)
            if all(cells[i][j] == "." for i in range(r, r + h) for j in range(c, c + w)):
                for i in range(r, r + h):
                    for j in range(c, c + w):
                        cells[i][j] = name
                names.append(name)
                break
    # The engine's areas are rectangles by lines: the explicit grid they make ends at the last named
    # cell, so trailing rows and columns of "." go.
    while len(cells) > 1 and all(c == "." for c in cells[-1]):
        cells.pop()
    while len(cells[0]) > 1 and all(row[-1] == "." for row in cells):
        for row in cells:
            row.pop()
    return " ".join('"' + " ".join(row) + '"' for row in cells), names


def grid_line(rng, names):
    r = rng.random()
    if r < 0.45:
        return None
    if r < 0.65:
        return str(rng.choice([1, 2, 3, 4, -1, -2]))
    if r < 0.85:
        return f"span {rng.randint(1, 3)}"
    if names:
        n = rng.choice(names)
        return rng.choice([n, n + "-start", n + "-end"])
    return str(rng.randint(1, 3))


ALIGN = ["start", "end", "center", "stretch", "flex-start", "flex-end", "baseline"]
CONTENT = ["start", "end", "center", "stretch", "space-between", "space-around", "space-evenly", "flex-start",
           "flex-end"]


def container_display(rng, kind, depth):
    if kind == "flex":
        return "flex"
    if kind == "block":
        return "block"
    if kind == "grid":
        return "grid" if depth == 0 or rng.random() < 0.6 else rng.choice(["flex", "block"])
    return rng.choice(["flex", "block", "grid"])


def box_style(rng, s, depth, parent):
    """Sizes, edges, overflow and positioning of any box."""
    if rng.random() < 0.5:
        s["width"] = length(rng, 10, 200)
    if rng.random() < 0.45:
        s["height"] = length(rng, 10, 160)
    for axis, lo, hi in [("width", 10, 120), ("height", 10, 100)]:
        if rng.random() < 0.15:
            s[f"min-{axis}"] = length(rng, lo, hi, auto=False)
        if rng.random() < 0.15:
            s[f"max-{axis}"] = length(rng, lo + 10, hi + 40, auto=False)
    if rng.random() < 0.08:
        s["aspect-ratio"] = str(rng.choice([0.5, 1, 1.5, 2]))
    big = rng.random() < 0.08  # padding and border that outgrow a small size
    for side in ["left", "right", "top", "bottom"]:
        if rng.random() < 0.18:
            s[f"margin-{side}"] = "auto" if rng.random() < 0.25 and depth > 0 else f"{rng.randint(-5, 15)}px"
        if rng.random() < (0.5 if big else 0.18):
            s[f"padding-{side}"] = f"{rng.randint(20, 60) if big else rng.randint(0, 12)}px"
        if rng.random() < 0.1:
            s[f"border-{side}-width"] = f"{rng.randint(1, 6)}px"
    r = rng.random()
    if r < 0.05:
        s["overflow"] = "hidden"
    elif r < 0.1:
        s["overflow"] = "scroll"
        s[SCROLLBAR_KEY] = f"{rng.choice([6, 10, 15])}px"
    elif r < 0.12:
        s["overflow-x"], s["overflow-y"] = rng.sample(["hidden", "scroll"], 2)
        s[SCROLLBAR_KEY] = f"{rng.choice([6, 10])}px"
    if depth > 0 and rng.random() < 0.1:
        s["position"] = "absolute"
        for side in rng.sample(["left", "right", "top", "bottom"], rng.randint(0, 4)):
            s[side] = f"{rng.randint(0, 30)}px" if rng.random() < 0.8 else f"{rng.choice([10, 25, 50])}%"
    elif depth > 0 and rng.random() < 0.1:
        for side in rng.sample(["left", "right", "top", "bottom"], rng.randint(1, 2)):
            s[side] = f"{rng.randint(-15, 15)}px" if rng.random() < 0.8 else f"{rng.choice([10, 25])}%"


def container_style(rng, s, display):
    if display == "flex":
        if rng.random() < 0.5:
            s["flex-direction"] = rng.choice(["row", "column", "row-reverse", "column-reverse"])
        if rng.random() < 0.35:
            s["flex-wrap"] = rng.choice(["wrap", "wrap-reverse", "nowrap"])
        if rng.random() < 0.4:
            s["justify-content"] = rng.choice(CONTENT)
        if rng.random() < 0.4:
            s["align-items"] = rng.choice(ALIGN)
        if rng.random() < 0.25:
            s["align-content"] = rng.choice(CONTENT)
    elif display == "grid":
        if rng.random() < 0.8:
            s["grid-template-columns"] = track_list(rng)
        if rng.random() < 0.6:
            s["grid-template-rows"] = track_list(rng)
        if rng.random() < 0.2:
            s["grid-template-areas"], _ = areas(rng)
        if rng.random() < 0.3:
            s["grid-auto-rows"] = " ".join(track_size(rng) for _ in range(rng.randint(1, 2)))
        if rng.random() < 0.3:
            s["grid-auto-columns"] = " ".join(track_size(rng) for _ in range(rng.randint(1, 2)))
        if rng.random() < 0.35:
            s["grid-auto-flow"] = rng.choice(["row", "column", "row dense", "column dense"])
        for key in ["justify-items", "align-items"]:
            if rng.random() < 0.3:
                s[key] = rng.choice(ALIGN)
        for key in ["justify-content", "align-content"]:
            if rng.random() < 0.3:
                s[key] = rng.choice(CONTENT)
    if rng.random() < 0.25:
        s["column-gap"] = gap(rng)
    if rng.random() < 0.25:
        s["row-gap"] = gap(rng)


def item_style(rng, s, parent_display, parent_style):
    if parent_display == "flex":
        if rng.random() < 0.3:
            s["align-self"] = rng.choice(ALIGN)
        if rng.random() < 0.45:
            s["flex-grow"] = rng.choice([0, 1, 2, 0.5])
        if rng.random() < 0.3:
            s["flex-shrink"] = rng.choice([0, 1, 3])
        if rng.random() < 0.3:
            s["flex-basis"] = length(rng, 0, 120)
    elif parent_display == "grid":
        names = re.findall(r"[abc]", parent_style.get("grid-template-areas", ""))
        names = sorted(set(names))
        for key in ["grid-row-start", "grid-row-end", "grid-column-start", "grid-column-end"]:
            v = grid_line(rng, names)
            if v:
                s[key] = v
        for key in ["justify-self", "align-self"]:
            if rng.random() < 0.25:
                s[key] = rng.choice(ALIGN)


def random_node(rng, kind, depth, parent_display="flex", parent_style=None):
    s = {}
    leafy = depth >= 3 or (depth > 0 and rng.random() >= 0.45)
    display = container_display(rng, kind, depth)
    if depth > 0 and rng.random() < 0.06:
        display = "none"
    if display != "flex" or rng.random() < 0.2:
        s["display"] = display
    item_style(rng, s, parent_display, parent_style or {})
    box_style(rng, s, depth, parent_display)
    if not leafy:
        container_style(rng, s, display)
    node = {"style": s}
    if not leafy and display != "none":
        node["children"] = [random_node(rng, kind, depth + 1, display, s) for _ in range(rng.randint(1, 5))]
    else:
        r = rng.random()
        if r < 0.35:
            node["measure"] = {"kind": "fixed", "width": rng.randint(5, 80), "height": rng.randint(5, 60)}
        elif r < 0.7:
            node["measure"] = {"kind": "words",
                               "words": [[rng.randint(5, 40), rng.choice([10, 12, 16])] for _ in range(rng.randint(1, 8))]}
    return node


def random_case(rng, kind, name):
    root = random_node(rng, kind, 0)
    style = root["style"]
    # The root always has a fixed width, so the page's width never matters, and stays in flow.
    style["width"] = f"{rng.randint(150, 400)}px"
    for key in ["position", "left", "right", "top", "bottom", "margin-left", "margin-right"]:
        style.pop(key, None)
    # The page has no definite height, so the root's percentage heights would not resolve.
    for key in ["height", "min-height", "max-height"]:
        if style.get(key, "").endswith("%"):
            del style[key]
    return {"name": name, "viewport": [800, 600], "root": root}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--cases", help="JSON file of hand-written cases", default=None)
    ap.add_argument("--kind", choices=["flex", "block", "grid", "mixed"], default="mixed")
    ap.add_argument("--random", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--batch", type=int, default=50, help="trees laid out by one browser run")
    args = ap.parse_args()
    cases = []
    if args.cases:
        with open(args.cases) as f:
            cases = json.load(f)
    rng = random.Random(f"{args.kind}-{args.seed}")
    for i in range(args.random):
        cases.append(random_case(rng, args.kind, f"{args.kind}-{args.seed}-{i}"))
    with tempfile.TemporaryDirectory() as workdir:
        for start in range(0, len(cases), args.batch):
            batch = cases[start:start + args.batch]
            for case, rects in zip(batch, chromium_rects(batch, workdir)):
                case["expected"] = rects
            print(f"{args.out}: {start + len(batch)} of {len(cases)}", file=sys.stderr)
    with open(args.out, "w") as f:
        f.write("[\n")
        f.write(",\n".join(json.dumps(c, separators=(",", ":")) for c in cases))
        f.write("\n]\n")


if __name__ == "__main__":
    main()
