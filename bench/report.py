#!/usr/bin/env python3
"""Turns kvt_bench's tab-separated rows (native, and the DLL under Wine) into
docs/performance.md and its SVG chart of the ratios.

Usage: report.py --native N.tsv [--dll D.tsv] --md OUT.md --svg OUT.svg [--about TEXT]...

Targets (each row is marked against those that apply to it):
  cv   every member at most 1.0x its OpenCV equivalent (or memcmp), at 2048 and 4096
  mem  point operations at most 1.3x memcpy at 32 bits and 2x at 24 and 16;
       flips at most 1.5x memcpy (at 2048 and 4096)
  16   every member at most 20 us on a 16 x 16 picture
  dll  the DLL under Wine at most 1.2x the native build (at 2048 and 4096)
"""
import argparse
import html
import math
import os
import sys

LARGE = (2048, 4096)


TIMES = ("member_s", "memcpy_s", "memcpy_warm_s", "equivalent_s", "floor_s")


def read_rows(paths):
    """Rows of one build from one or more runs. Where a row was run more than
    once (bench.sh runs the rows over a target a second time), each time is the
    best of its runs, as each run's time already is the best of its repetitions."""
    rows = {}
    order = []
    for path in paths or []:
        if not path or not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            header = None
            for line in f:
                line = line.rstrip("\r\n")
                if not line:
                    continue
                cells = line.split("\t")
                if header is None:
                    header = cells
                    continue
                if len(cells) != len(header):
                    continue
                r = dict(zip(header, cells))
                for k in ("side", "depth", "reps"):
                    r[k] = int(r[k])
                for k in ("member_s", "memcpy_s", "memcpy_warm_s", "equivalent_s"):
                    r[k] = float(r[k])
                r["floor_s"] = float(r.get("floor_s", "-1"))
                for k in ("heap_peak", "picture_peak", "result_bytes", "source_bytes"):
                    r[k] = int(r[k])
                key = (r["label"], r["side"], r["depth"])
                old = rows.get(key)
                if old is None:
                    rows[key] = r
                elif r["status"] == "ok" and r["member_s"] > 0:
                    if not ok(old):
                        rows[key] = r
                    else:
                        for k in TIMES:
                            if r[k] > 0 and (old[k] <= 0 or r[k] < old[k]):
                                old[k] = r[k]
                        old["reps"] += r["reps"]
                        old["runs"] = old.get("runs", 1) + 1
                if r["label"] not in [o[1] for o in order]:
                    order.append((r["family"], r["label"]))
    return rows, order


def ok(r):
    return r is not None and r["status"] == "ok" and r["member_s"] > 0


def t_text(s):
    if s is None or s <= 0:
        return "—"
    if s < 1e-3:
        return "%.1f µs" % (s * 1e6)
    if s < 1:
        return "%.2f ms" % (s * 1e3)
    return "%.2f s" % s


def x_text(x):
    if x is None:
        return "—"
    if x >= 100:
        return "%.0f×" % x
    if x >= 10:
        return "%.1f×" % x
    return "%.2f×" % x


def b_text(n):
    if n is None or n < 0:
        return "—"
    if n < 1024:
        return "%d B" % n
    if n < 1024 * 1024:
        return "%.1f KB" % (n / 1024)
    if n < 1024 ** 3:
        return "%.1f MB" % (n / 1024 ** 2)
    return "%.2f GB" % (n / 1024 ** 3)


def ratio(a, b):
    if a is None or b is None or a <= 0 or b <= 0:
        return None
    return a / b


def to_memcpy(r):
    return ratio(r["member_s"], r["memcpy_warm_s"]) if ok(r) else None


def to_equivalent(r):
    return ratio(r["member_s"], r["equivalent_s"]) if ok(r) else None


def memcpy_limit(r):
    if r["target"] == "point":
        return 1.3 if r["depth"] == 32 else 2.0
    if r["target"] == "flip":
        return 1.5
    return None


def checks(n, d):
    """The targets that apply to a row, each as (name, value, limit)."""
    out = []
    if ok(n):
        if n["side"] in LARGE and n["equivalent_s"] > 0:
            out.append(("cv", to_equivalent(n), 1.0))
        lim = memcpy_limit(n)
        if lim is not None and n["side"] in LARGE:
            out.append(("mem", to_memcpy(n), lim))
        if n["side"] == 16 and n["target"] != "desktop":
            out.append(("16", n["member_s"] * 1e6, 20.0))
        if ok(d) and n["side"] in LARGE:
            out.append(("dll", ratio(d["member_s"], n["member_s"]), 1.2))
    return out


def marks(n, d):
    if n is not None and n["status"] != "ok":
        return "✗ " + html.escape(n["status"])
    parts = []
    for name, value, limit in checks(n, d):
        if value is None:
            continue
        if name == "16":
            parts.append(("✓" if value <= limit else "✗") + " 16²")
        else:
            parts.append(("✓" if value <= limit else "✗") + " " + name)
    return " ".join(parts)


def read_reasons(path):
    """bench/reasons.tsv: measured reasons for rows that stay over a target.
    Columns: label (a row's label, or its start followed by *), target (cv, mem,
    dll, 16), sizes and depths (comma lists, or *), the reason."""
    out = []
    if not path or not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 5:
                continue
            out.append(cells)
    return out


def reason_for(reasons, lab, name, side, depth):
    for label, target, sizes, depths, text in reasons:
        if label.endswith("*"):
            if not lab.startswith(label[:-1]):
                continue
        elif lab != label:
            continue
        if target != name:
            continue
        if sizes != "*" and str(side) not in sizes.split(","):
            continue
        if depths != "*" and str(depth) not in depths.split(","):
            continue
        return text
    return None


def measured_bound(name, n, d):
    """What the run itself measured about why a row is over its target."""
    if name == "mem" and n["floor_s"] > 0:
        if "WithMask" in n["label"]:
            reads = "two pictures and a mask" if "Composite" in n["label"] else "the picture and its 8-bit mask"
        else:
            reads = "three pictures" if "Transition" in n["label"] else "two pictures"
        return ("reads %s and writes one: a loop doing only that took %s memcpy beside this row; "
                "the member took %s that loop" % (reads, x_text(ratio(n["floor_s"], n["memcpy_warm_s"])),
                                                   x_text(ratio(n["member_s"], n["floor_s"]))))
    if name == "dll" and ok(d):
        return ("DLL ×memcpy %s against native ×memcpy %s (the DLL's own memcpy took %s the native one beside this row)"
                % (x_text(to_memcpy(d)), x_text(to_memcpy(n)), x_text(ratio(d["memcpy_warm_s"], n["memcpy_warm_s"]))))
    return None


def svg_chart(native, dll, order, side):
    """Three panels of horizontal bars on a log scale, one row per member:
    ratio to OpenCV, ratio to memcpy and DLL/native, at one size, a bar per depth."""
    depths = (32, 24, 16)
    colours = {32: "#3465a4", 24: "#73a946", 16: "#e08a1e"}
    labels = [lab for _, lab in order]
    row_h, bar_h = 16, 4
    left, panel_w, gap, top = 250, 280, 30, 70
    ranges = [(0.1, 100.0), (0.3, 1000.0), (0.3, 10.0)]  # per panel, log scale
    ticks = [(0.1, 0.3, 1, 3, 10, 30, 100), (0.3, 1, 3, 10, 30, 100, 300, 1000), (0.3, 0.5, 1, 2, 5, 10)]
    height = top + row_h * len(labels) + 50
    width = left + 3 * panel_w + 2 * gap + 20

    def xpos(panel, v):
        lo, hi = ranges[panel]
        v = min(max(v, lo), hi)
        return left + panel * (panel_w + gap) + (math.log10(v) - math.log10(lo)) / (math.log10(hi) - math.log10(lo)) * panel_w

    o = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
         'font-family="sans-serif" font-size="11">' % (width, height, width, height),
         '<rect width="100%" height="100%" fill="white"/>',
         '<text x="10" y="20" font-size="14" font-weight="bold">Kavetra at %d × %d: time as a multiple of the comparison '
         '(log scale; shorter is faster)</text>' % (side, side)]
    for i in range(0, len(labels), 2):
        o.append('<rect x="0" y="%d" width="%d" height="%d" fill="#f4f4f4"/>' % (top + i * row_h, width, row_h))
    titles = ["× OpenCV (native; target ≤ 1)", "× memcpy (native; point-op targets 1.3 and 2)",
              "DLL under Wine / native (target ≤ 1.2)"]
    targets = [1.0, None, 1.2]
    for p in range(3):
        x0 = left + p * (panel_w + gap)
        o.append('<text x="%.1f" y="44" font-weight="bold">%s</text>' % (x0, html.escape(titles[p])))
        for tick in ticks[p]:
            x = xpos(p, tick)
            o.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (x, top - 8, x, top + row_h * len(labels)))
            o.append('<text x="%.1f" y="%d" text-anchor="middle" fill="#555">%g</text>' % (x, top - 12, tick))
        for target in ([1.3, 2.0] if p == 1 else [targets[p]]):
            x = xpos(p, target)
            o.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#c00" stroke-width="1.2"%s/>' %
                     (x, top - 8, x, top + row_h * len(labels), ' stroke-dasharray="3,2"' if p == 1 else ""))
    for i, lab in enumerate(labels):
        y = top + i * row_h
        o.append('<text x="%d" y="%d" text-anchor="end">%s</text>' % (left - 6, y + 12, html.escape(lab)))
        for k, depth in enumerate(depths):
            n = native.get((lab, side, depth))
            d = dll.get((lab, side, depth))
            values = [to_equivalent(n) if n else None, to_memcpy(n) if n else None,
                      ratio(d["member_s"], n["member_s"]) if ok(n) and ok(d) else None]
            for p, v in enumerate(values):
                if v is None:
                    continue
                x0 = xpos(p, ranges[p][0])
                x1 = xpos(p, v)
                o.append('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="%s"><title>%s, %d bits: %s</title></rect>' %
                         (x0, y + 2 + k * bar_h, max(x1 - x0, 1), bar_h - 0.5, colours[depth], html.escape(lab), depth,
                          x_text(v)))
    ly = top + row_h * len(labels) + 25
    for k, depth in enumerate(depths):
        o.append('<rect x="%d" y="%d" width="12" height="8" fill="%s"/>' % (left + k * 90, ly - 8, colours[depth]))
        o.append('<text x="%d" y="%d">%d bits</text>' % (left + k * 90 + 16, ly, depth))
    o.append('<text x="%d" y="%d" fill="#555">16-bit rows are compared with OpenCV on 24-bit pictures of the same size. '
             'Red lines: targets; bars stop at the axis ends.</text>' % (left + 270, ly))
    o.append("</svg>")
    return "\n".join(o) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", required=True, action="append", help="native rows (may be given twice: a second run)")
    ap.add_argument("--dll", action="append", help="DLL rows (may be given twice: a second run)")
    ap.add_argument("--md", required=True)
    ap.add_argument("--svg", required=True)
    ap.add_argument("--about", action="append", default=[])
    ap.add_argument("--reasons", help="measured reasons for rows over a target (bench/reasons.tsv)")
    ap.add_argument("--print", action="store_true", help="also print every row on the terminal")
    ap.add_argument("--list-over", action="store_true",
                    help="only print the size, depth and member name of every row over a target, one a line")
    ap.add_argument("--only", help="with --list-over: only rows over this target (cv, mem, 16 or dll)")
    ap.add_argument("--labels", action="store_true",
                    help="with --list-over: each row's label up to its first comma (a filter naming that row) for its member's name")
    ap.add_argument("--within", type=float,
                    help="with --list-over: only rows at most this multiple of their limit (near enough that noise decides)")
    a = ap.parse_args()
    native, order = read_rows(a.native)
    dll, dll_order = read_rows(a.dll)
    if a.list_over:
        seen = set()
        for (lab, side, depth), n in native.items():
            d = dll.get((lab, side, depth))
            if any(v is not None and v > lim and (a.only is None or name == a.only) and (a.within is None or v <= lim * a.within)
                   for name, v, lim in checks(n, d)):
                name = lab.split(" (")[0]
                if a.labels:
                    # Up to a comma (the filter's separator) or a character the DLL's command line may not keep.
                    name = lab.split(",")[0].encode("ascii", "replace").decode("ascii").split("?")[0]
                line = "%d %d %s" % (side, depth, name)
                if line not in seen:
                    seen.add(line)
                    print(line)
        return
    for fam_lab in dll_order:
        if fam_lab not in order:
            order.append(fam_lab)
    sides = sorted({k[1] for k in list(native) + list(dll)})
    depths = [d for d in (32, 24, 16) if any(k[2] == d for k in list(native) + list(dll))]
    chart_side = 2048 if 2048 in sides else (max(sides) if sides else 2048)

    out = []
    w = out.append
    w("# Kavetra performance")
    w("")
    w("Written by `scripts/bench.sh` from one run of `kvt_bench` (bench/side_by_side); do not edit by hand.")
    w("Run `scripts/bench.sh` again to refresh it, `scripts/bench.sh --quick` (2048², 32 bits, native) while")
    w("working on a kernel, `scripts/bench.sh --filter NAME` for some members only (those two write to build/bench/).")
    w("")
    for line in a.about:
        w("- " + line)
    w("")
    w("## How it is measured")
    w("")
    w("- Each member is called through its registered declaration, as the host calls it, in one process on one")
    w("  thread; the time includes making and releasing its result. The stand-in host runs in benchmark mode: new")
    w("  pictures get no debugging fill, and after a row's first call they reuse the storage of released pictures")
    w("  of the same shape, so the time is the plugin's work and not the first touch of fresh pages (the host's")
    w("  cost, which under Wine is about ten times memcpy: see the memory floor). The plugin's own allocations")
    w("  are not recycled. Inputs are noise pictures; rectangles are nil (the whole picture) except Trim's and")
    w("  CrawlingAnts' (the centred three quarters).")
    w("- **memcpy**: the source picture's bytes copied into a buffer used before (the same situation as a result")
    w("  in recycled storage), timed again right after each row so that both see the same load; the memory floor")
    w("  table shows its median over the rows of each size, and the copy into freshly allocated memory.")
    w("- **OpenCV**: the nearest equivalent on one thread (`cv::setNumThreads(1)`), its result and intermediates in")
    w("  `cv::Mat`s kept from call to call (as the members' results reuse storage); 32-bit rows use 4-channel")
    w("  pictures, 24- and 16-bit rows 3-channel ones of the same size.")
    w("  …WithMask members are compared with the plain equivalent followed by `blendLinear` by the mask's weights.")
    w("  Compare is compared with `memcmp` of the two pictures' bytes, which runs in the DLL build too.")
    w("- ScreenCapture reads the whole desktop whatever its rectangle (1024 × 768 emulated natively, 1366 × 768")
    w("  under Wine's virtual display, through X): its one row is listed at 16² and held to no target.")
    w("- **Time**: the best of several repetitions within a budget per row (0.04 s at 16², 0.06 s at 512², both at")
    w("  most 3000 repetitions; 0.25 s and at most 300 at 2048²; 0.8 s and at most 8 at 4096²), the budget counted")
    w("  after a first repetition; at least two, unless the first takes three budgets and 2 s.")
    rerun = sum(1 for r in list(native.values()) + list(dll.values()) if r.get("runs", 1) > 1)
    third = sum(1 for r in list(native.values()) + list(dll.values()) if r.get("runs", 1) > 2)
    if rerun:
        w("- **Second and third runs**: after the whole run, every row over a target was run once more (its member's")
        w("  rows at that size and depth, native and DLL by turns as before), and each time shown (member, memcpy,")
        w("  OpenCV, floor) is the best of its runs, as within a run it is the best of the repetitions: %d native and"
          % rerun)
        w("  DLL rows. Then the rows still over the DLL's target, unless more than 1.35 times over it, were run a third")
        w("  time, each row by its label, the DLL first, OpenCV not again, and at 4096² with up to 64 repetitions within")
        w("  the budget instead of 8: %d native and DLL rows. DLL / native is a ratio of two processes' times, which" % third)
        w("  one burst of another process's memory traffic moves: a fast 4096² row's 8 repetitions take some 40 ms,")
        w("  short enough for such a burst to slow all of them. Filtered runs with the DLL do the same.")
    w("- **Repeatability**: on a shared machine a full run is not the last word. Two native runs ten minutes apart")
    w("  on 2026-12-25 (load average 15–18 on 15 cores) differed by 7–10 % for the median row at 512² and above,")
    w("  by up to 3× for a few rows, and 16² calls took 1.6× longer in the second; ratios hold better than times,")
    w("  as each row's memcpy is timed beside it. Before judging a kernel, repeat `scripts/bench.sh --quick`.")
    w("- **Sizes**: 16² shows the fixed cost of a call; at 512² everything stays in cache; 2048² pictures (up to")
    w("  16 MB each) are about the size of the last-level cache named above, so memcpy there partly runs from")
    w("  cache; 4096² pictures are well past it, and their ratios to memcpy are the ones against main memory.")
    w("- **DLL**: the same program built for win32 (mingw-w64, `-O3 -msse2`) and run under Wine against the shipped")
    w("  kavetra.dll. OpenCV is not in that build, so the DLL's ratio that matters is DLL / native, member by member.")
    w("  The two builds run by turns, one size and depth at a time, so that a row's two times are taken at most a")
    w("  minute or so apart: on this shared machine the load changes between minutes, and DLL / native with it.")
    w("  The stand-in host's strings and memory blocks are not recycled (and the stand-in host zeroes a new memory")
    w("  block): where the allocator gives fresh pages for a large block (under Wine always, natively above")
    w("  32 MB), the rows of ConvertToString and MakeMemoryBlock include about one 'memcpy into fresh memory' of")
    w("  the host's own (see the memory floor).")
    w("- **Peak heap** (of each row's first call, made with fresh storage): natively, the most bytes held from")
    w("  malloc / operator new in the whole process during the call (the plugin's own allocations and the host's")
    w("  picture storage alike) less what was held when it began; the DLL column counts the host's picture storage")
    w("  only (results and intermediate pictures), as the plugin's own heap inside the DLL is not seen there.")
    w("  Shown against the result's size.")
    w("- Marks: ✓/✗ **cv** ≤ 1.0× OpenCV (2048², 4096²); **mem** point operations ≤ 1.3× memcpy at 32 bits and ≤ 2×")
    w("  at 24 and 16, flips ≤ 1.5× memcpy (2048², 4096²); **16²** ≤ 20 µs on a 16 × 16 picture; **dll** the DLL")
    w("  within 1.2× of native (2048², 4096²; at small sizes Wine's own cost per host call dominates).")
    w("")

    # --- summary of targets ---
    counts = {}
    for (lab, side, depth), n in native.items():
        for name, value, limit in checks(n, dll.get((lab, side, depth))):
            if value is None:
                continue
            c = counts.setdefault(name, [0, 0])
            c[1] += 1
            if value <= limit:
                c[0] += 1
    failed = [(k, n["status"]) for k, n in native.items() if n["status"] != "ok"]
    failed += [(k, d["status"]) for k, d in dll.items() if d["status"] != "ok"]
    w("## Targets met")
    w("")
    w("| target | rows meeting it |")
    w("| --- | --- |")
    names = {"cv": "≤ 1.0× OpenCV at 2048² and 4096²", "mem": "point operations / flips within their memcpy multiple",
             "16": "≤ 20 µs at 16²", "dll": "DLL within 1.2× of native at 2048² and 4096²"}
    for key in ("cv", "mem", "16", "dll"):
        if key in counts:
            w("| %s | %d of %d |" % (names[key], counts[key][0], counts[key][1]))
    w("")
    if failed:
        w("Rows that did not run: " + "; ".join("%s %d² %d bits (%s)" % (k[0], k[1], k[2], s) for k, s in failed))
        w("")

    # --- worst rows ---
    def worst(name, title, count=10):
        items = []
        for (lab, side, depth), n in native.items():
            for nm, value, limit in checks(n, dll.get((lab, side, depth))):
                if nm == name and value is not None:
                    items.append((value / limit, value, lab, side, depth, n))
        items.sort(key=lambda t: -t[0])
        if not items:
            return
        w("### " + title)
        w("")
        w("| member | size | bits | ratio | target | comparison |")
        w("| --- | --- | --- | --- | --- | --- |")
        for over, value, lab, side, depth, n in items[:count]:
            comp = {"cv": n["equivalent"], "mem": "memcpy", "dll": "native build", "16": "20 µs"}[name]
            shown = ("%.1f µs" % value) if name == "16" else x_text(value)
            limit = {"cv": "1.0×", "mem": x_text(memcpy_limit(n)), "dll": "1.2×", "16": "20 µs"}[name]
            w("| %s | %d² | %d | %s | %s | %s |" % (lab, side, depth, shown, limit, comp))
        w("")

    w("## Worst rows")
    w("")
    w("Each list is ordered by how far the row is over its own target (its ratio divided by its limit).")
    w("")
    worst("cv", "Ten worst ratios to OpenCV (2048², 4096², native)")
    worst("mem", "Ten worst ratios to memcpy among point operations and flips (2048², 4096², native)")
    worst("dll", "Ten worst DLL / native ratios (2048², 4096²)")
    worst("16", "Ten slowest calls on a 16 × 16 picture (native)")

    # --- every row over its target, with what is known about why ---
    reasons = read_reasons(a.reasons)
    over = []
    for (lab, side, depth), n in native.items():
        d = dll.get((lab, side, depth))
        for name, value, limit in checks(n, d):
            if value is not None and value > limit:
                over.append((lab, side, depth, name, value, limit, n, d))
    if over:
        explained = 0
        rows = []
        for lab, side, depth, name, value, limit, n, d in over:
            parts = [p for p in (reason_for(reasons, lab, name, side, depth), measured_bound(name, n, d)) if p]
            if reason_for(reasons, lab, name, side, depth):
                explained += 1
            shown = ("%.1f µs" % value) if name == "16" else x_text(value)
            lim = ("%.0f µs" % limit) if name == "16" else x_text(limit)
            rows.append("| %s | %d² | %d | %s | %s | %s | %s |" % (lab, side, depth, {"16": "16²"}.get(name, name), shown, lim,
                                                                html.escape("; ".join(parts)) if parts else "—"))
        w("## Rows over their target")
        w("")
        w("%d rows are over a target; %d of them have a measured reason in `bench/reasons.tsv` (what bounds them, with the"
          % (len(over), explained))
        w("measurement it rests on). The last column also shows what this run measured beside the row: for members")
        w("reading two or three pictures, or one and its mask, a loop that only reads them and writes one (into a buffer it")
        w("wrote last, as a member's result is the storage its previous call wrote); for the DLL, its memcpy beside native.")
        w("")
        w("| member | size | bits | target | ratio | limit | why |")
        w("| --- | --- | --- | --- | --- | --- | --- |")
        out.extend(rows)
        w("")

    w("## Chart")
    w("")
    w("![Ratios at %d²](%s)" % (chart_side, os.path.basename(a.svg)))
    w("")

    # --- memory floor ---
    w("## The memory floor")
    w("")
    w("| size | bits | bytes | memcpy | memcpy into fresh memory | DLL memcpy | DLL memcpy into fresh memory |")
    w("| --- | --- | --- | --- | --- | --- | --- |")
    for side in sides:
        for depth in depths:
            n = next((r for k, r in native.items() if k[1] == side and k[2] == depth), None)
            d = next((r for k, r in dll.items() if k[1] == side and k[2] == depth), None)
            if n is None and d is None:
                continue
            src = (n or d)["source_bytes"]

            def median_warm(rows):
                v = sorted(r["memcpy_warm_s"] for k, r in rows.items() if k[1] == side and k[2] == depth)
                return v[len(v) // 2] if v else None

            w("| %d² | %d | %s | %s | %s | %s | %s |" % (side, depth, b_text(src), t_text(median_warm(native)),
                                                      t_text(n["memcpy_s"] if n else None),
                                                      t_text(median_warm(dll)),
                                                      t_text(d["memcpy_s"] if d else None)))
    w("")

    # --- per family ---
    w("## Every row, by family")
    w("")
    w("Columns: native time, its ratio to memcpy and to the OpenCV equivalent; the DLL's time, its ratio to the DLL's")
    w("memcpy, to the native OpenCV equivalent, and DLL / native; peak heap of one call (native, whole process; DLL:")
    w("pictures only) against the result's size.")
    w("")
    families = []
    for fam, _ in order:
        if fam not in families:
            families.append(fam)
    for fam in families:
        labels = [lab for f, lab in order if f == fam]
        w("### " + fam)
        w("")
        eqs = []
        for lab in labels:
            n = next((r for k, r in native.items() if k[0] == lab), None) or next((r for k, r in dll.items() if k[0] == lab), None)
            if n and n["equivalent"]:
                eqs.append("%s → `%s`" % (lab, n["equivalent"]))
        if eqs:
            w("Equivalents: " + "; ".join(eqs) + ".")
            w("")
        w("| member | size | bits | native | ×memcpy | ×OpenCV | DLL | DLL ×memcpy | DLL ×OpenCV | DLL/native | peak (native) | peak pictures (DLL) | result | marks |")
        w("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
        for lab in labels:
            for side in sides:
                for depth in depths:
                    n = native.get((lab, side, depth))
                    d = dll.get((lab, side, depth))
                    if n is None and d is None:
                        continue
                    res = (n or d)["result_bytes"]
                    w("| %s | %d² | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                        lab, side, depth,
                        t_text(n["member_s"]) if ok(n) else "—",
                        x_text(to_memcpy(n)) if n else "—",
                        x_text(to_equivalent(n)) if n else "—",
                        t_text(d["member_s"]) if ok(d) else "—",
                        x_text(to_memcpy(d)) if d else "—",
                        x_text(ratio(d["member_s"], n["equivalent_s"])) if ok(n) and ok(d) else "—",
                        x_text(ratio(d["member_s"], n["member_s"])) if ok(n) and ok(d) else "—",
                        b_text(n["heap_peak"]) if n else "—",
                        b_text(d["picture_peak"]) if ok(d) else "—",
                        b_text(res),
                        marks(n, d) if n else ""))
        w("")

    with open(a.md, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    with open(a.svg, "w", encoding="utf-8") as f:
        f.write(svg_chart(native, dll, order, chart_side))

    if a.print:
        print("%-36s %6s %4s %10s %8s %8s %10s %8s" % ("member", "size", "bits", "native", "×memcpy", "×OpenCV", "DLL", "DLL/nat"))
        for _, lab in order:
            for side in sides:
                for depth in depths:
                    n = native.get((lab, side, depth))
                    d = dll.get((lab, side, depth))
                    if n is None and d is None:
                        continue
                    print("%-36s %6s %4d %10s %8s %8s %10s %8s  %s" % (
                        lab[:36], "%d²" % side, depth, t_text(n["member_s"]) if ok(n) else "—",
                        x_text(to_memcpy(n)) if n else "—", x_text(to_equivalent(n)) if n else "—",
                        t_text(d["member_s"]) if ok(d) else "—",
                        x_text(ratio(d["member_s"], n["member_s"])) if ok(n) and ok(d) else "—",
                        marks(n, d) if n else ""))
    # A short summary for the terminal.
    print("wrote %s and %s (%d native rows, %d DLL rows)" % (a.md, a.svg, len(native), len(dll)))
    for key in ("cv", "mem", "16", "dll"):
        if key in counts:
            print("  %-60s %d of %d" % (names[key], counts[key][0], counts[key][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
