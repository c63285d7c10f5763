#!/usr/bin/env python3
"""Box-layout fixtures from headless Chromium.

Builds box trees (hand-written cases plus seeded random ones), renders each as an HTML page whose nodes
are divs with inline styles, asks headless Chromium for every node's rectangle, and writes the trees with
those rectangles to a JSON fixture file that the C++ tests replay against our engine.

    generate.py OUT.json [--random N] [--seed S]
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
.n { box-sizing: border-box; display: flex; position: relative; margin: 0; border: 0 solid; }
.w { font-size: 0; line-height: 0; }
.w span { display: inline-block; vertical-align: top; }
"""

SCRIPT = """
<script>
const root = document.getElementById('root');
const r0 = root.getBoundingClientRect();
const out = [];
function walk(el) {
  const r = el.getBoundingClientRect();
  out.push([r.left - r0.left, r.top - r0.top, r.width, r.height]);
  for (const c of el.children) if (c.classList.contains('n')) walk(c);
}
walk(root);
document.getElementById('out').textContent = JSON.stringify(out);
</script>
"""


def css_of(style, is_root):
    parts = []
    for k, v in style.items():
        if k == "display" and v == "block" and is_root:
            v = "flow-root"
        parts.append(f"{k}: {v}")
    return "; ".join(parts)


def node_html(node, is_root=False):
    attrs = f'class="n" style="{html.escape(css_of(node.get("style", {}), is_root))}"'
    if is_root:
        attrs += ' id="root"'
    inner = ""
    m = node.get("measure")
    if m and m["kind"] == "fixed":
        inner = f'<div style="width:{m["width"]}px;height:{m["height"]}px;flex:none"></div>'
    elif m and m["kind"] == "words":
        spans = "".join(f'<span style="width:{w}px;height:{h}px"></span>' for w, h in m["words"])
        inner = f'<div class="w">{spans}</div>'
    for c in node.get("children", []):
        inner += node_html(c)
    return f"<div {attrs}>{inner}</div>"


def page(case):
    return (f"<!DOCTYPE html><html><head><style>{RESET}</style></head><body>"
            f"{node_html(case['root'], True)}<pre id=out></pre>{SCRIPT}</body></html>")


def chromium_rects(case, workdir):
    path = os.path.join(workdir, "tree.html")
    with open(path, "w") as f:
        f.write(page(case))
    w, h = case["viewport"]
    profile = tempfile.mkdtemp(dir=workdir)
    cmd = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--hide-scrollbars", f"--user-data-dir={profile}", f"--window-size={w},{h}", "--dump-dom",
           "file://" + path]
    dom = subprocess.run(cmd, capture_output=True, text=True, timeout=60).stdout
    m = re.search(r'<pre id="out">(.*?)</pre>', dom, re.S)
    if not m:
        raise RuntimeError("no output from chromium for " + case["name"])
    return json.loads(html.unescape(m.group(1)))


# --- random trees -------------------------------------------------------------------------------

def length(rng, lo, hi, percent=True, auto=True):
    r = rng.random()
    if auto and r < 0.35:
        return "auto"
    if percent and r < 0.5:
        return f"{rng.choice([10, 25, 33, 50, 75, 100])}%"
    return f"{rng.randint(lo, hi)}px"


def random_style(rng, depth, parent_display):
    s = {}
    if rng.random() < 0.25:
        s["display"] = rng.choice(["block", "block", "flex", "none"]) if depth > 0 else rng.choice(["block", "flex"])
    if rng.random() < 0.5:
        s["flex-direction"] = rng.choice(["row", "column", "row-reverse", "column-reverse"])
    if rng.random() < 0.35:
        s["flex-wrap"] = rng.choice(["wrap", "wrap-reverse", "nowrap"])
    if rng.random() < 0.4:
        s["justify-content"] = rng.choice(["flex-start", "flex-end", "center", "space-between", "space-around",
                                           "space-evenly", "start", "end"])
    if rng.random() < 0.4:
        s["align-items"] = rng.choice(["flex-start", "flex-end", "center", "stretch", "start", "end"])
    if rng.random() < 0.25:
        s["align-content"] = rng.choice(["flex-start", "flex-end", "center", "stretch", "space-between",
                                         "space-around", "space-evenly"])
    if depth > 0 and parent_display == "flex":
        if rng.random() < 0.3:
            s["align-self"] = rng.choice(["flex-start", "flex-end", "center", "stretch"])
        if rng.random() < 0.45:
            s["flex-grow"] = rng.choice([0, 1, 2, 0.5])
        if rng.random() < 0.3:
            s["flex-shrink"] = rng.choice([0, 1, 3])
        if rng.random() < 0.3:
            s["flex-basis"] = length(rng, 0, 120)
    if rng.random() < 0.5:
        s["width"] = length(rng, 10, 200)
    if rng.random() < 0.45:
        s["height"] = length(rng, 10, 160)
    if rng.random() < 0.12:
        s["min-width"] = length(rng, 10, 120, auto=False)
    if rng.random() < 0.12:
        s["max-width"] = length(rng, 20, 160, auto=False)
    if rng.random() < 0.12:
        s["min-height"] = length(rng, 10, 100, auto=False)
    if rng.random() < 0.12:
        s["max-height"] = length(rng, 20, 120, auto=False)
    for side in ["left", "right", "top", "bottom"]:
        if rng.random() < 0.18:
            s[f"margin-{side}"] = "auto" if rng.random() < 0.2 and depth > 0 else f"{rng.randint(-5, 15)}px"
        if rng.random() < 0.18:
            s[f"padding-{side}"] = f"{rng.randint(0, 12)}px"
        if rng.random() < 0.1:
            s[f"border-{side}-width"] = f"{rng.randint(1, 6)}px"
    if rng.random() < 0.2:
        s["column-gap"] = f"{rng.randint(0, 12)}px"
    if rng.random() < 0.2:
        s["row-gap"] = f"{rng.randint(0, 12)}px"
    if depth > 0 and rng.random() < 0.08:
        s["position"] = "absolute"
        for side in rng.sample(["left", "right", "top", "bottom"], rng.randint(0, 3)):
            s[side] = f"{rng.randint(0, 30)}px"
    if rng.random() < 0.06:
        s["overflow"] = "hidden"
    return s


def random_node(rng, depth, parent_display="flex"):
    style = random_style(rng, depth, parent_display)
    display = style.get("display", "flex")
    node = {"style": style}
    if depth < 3 and display != "none" and rng.random() < (0.9 if depth == 0 else 0.45):
        node["children"] = [random_node(rng, depth + 1, display) for _ in range(rng.randint(1, 4))]
    else:
        r = rng.random()
        if r < 0.35:
            node["measure"] = {"kind": "fixed", "width": rng.randint(5, 80), "height": rng.randint(5, 60)}
        elif r < 0.7:
            node["measure"] = {"kind": "words",
                               "words": [[rng.randint(5, 40), rng.choice([10, 12, 16])] for _ in range(rng.randint(1, 8))]}
    return node


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--cases", help="JSON file of hand-written cases", default=None)
    ap.add_argument("--random", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    cases = []
    if args.cases:
        with open(args.cases) as f:
            cases = json.load(f)
    rng = random.Random(args.seed)
    for i in range(args.random):
        root = random_node(rng, 0)
        # The root always has a fixed width, so the browser window's size never matters.
        root["style"]["width"] = f"{rng.randint(150, 400)}px"
        # The page body has no definite height, so the root's percentage heights would not resolve.
        for key in ["height", "min-height", "max-height"]:
            if root["style"].get(key, "").endswith("%"):
                del root["style"][key]
        cases.append({"name": f"random-{args.seed}-{i}", "viewport": [800, 600], "root": root})
    with tempfile.TemporaryDirectory() as workdir:
        for case in cases:
            case["expected"] = chromium_rects(case, workdir)
            print(case["name"], file=sys.stderr)
    with open(args.out, "w") as f:
        json.dump(cases, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
