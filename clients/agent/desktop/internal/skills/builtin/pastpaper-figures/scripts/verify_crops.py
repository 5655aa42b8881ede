#!/usr/bin/env python3
"""Geometry check of the crops export_figures.py wrote.

    python3 verify_crops.py FOLDER_OR_INDEX.json [MORE ...]

Looks only at numbers, never at pixels: every crop's file exists and is a PNG
whose size matches its box at the index's resolution; every box lies on its
page, is not smaller than the detection minimums, not a thin strip and not
most of the page; ids and files are unique; no two crops of one page overlap
by more than a tenth of the smaller one. Needs only the standard library.

Exit status: 0 when every check passes, 1 when some crop fails (each problem
on its own line), 2 when an index cannot be read.
"""

import json
import os
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
SIZE_TOLERANCE_PX = 2
MAX_OVERLAP = 0.10


def png_size(path):
    """(width, height) from the PNG header, or None when it is not a PNG."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != PNG_SIGNATURE or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def overlap_share(a, b):
    w = min(a[2], b[2]) - max(a[0], b[0])
    h = min(a[3], b[3]) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    smaller = min((a[2] - a[0]) * (a[3] - a[1]), (b[2] - b[0]) * (b[3] - b[1]))
    return (w * h) / smaller if smaller > 0 else 1.0


def check_index(index, folder):
    """The problems of one index, as text lines."""
    problems = []
    settings = index.get("settings", {})
    dpi = index["dpi"]
    min_w = settings.get("min_width_pt", 0)
    min_h = settings.get("min_height_pt", 0)
    aspect = settings.get("line_aspect", float("inf"))
    max_share = settings.get("max_page_fraction", 1.0)
    pad = settings.get("pad_pt", 0)
    sizes = index["page_sizes"]
    seen_ids, seen_files = set(), set()
    by_page = {}
    for fig in index["figures"]:
        fid = fig.get("id", "?")
        if fid in seen_ids:
            problems.append(f"{fid}: duplicate id")
        seen_ids.add(fid)
        if fig["file"] in seen_files:
            problems.append(f"{fid}: file {fig['file']} used twice")
        seen_files.add(fig["file"])

        x0, y0, x1, y1 = fig["bbox"]
        size = sizes.get(str(fig["page"]))
        if size is None:
            problems.append(f"{fid}: page {fig['page']} is not in the index")
            continue
        pw, ph = size
        if x0 >= x1 or y0 >= y1:
            problems.append(f"{fid}: empty box {fig['bbox']}")
            continue
        if x0 < -0.5 or y0 < -0.5 or x1 > pw + 0.5 or y1 > ph + 0.5:
            problems.append(f"{fid}: box {fig['bbox']} leaves the page ({pw} x {ph} pt)")
        w, h = x1 - x0, y1 - y0
        # The detection minimums apply before padding.
        if w + 0.5 < min_w or h + 0.5 < min_h:
            problems.append(f"{fid}: {w:.0f} x {h:.0f} pt is below the minimum "
                            f"{min_w:.0f} x {min_h:.0f} pt")
        if max(w, h) - 2 * pad > aspect * max(min(w, h) - 2 * pad, 0.1):
            problems.append(f"{fid}: a thin strip ({w:.0f} x {h:.0f} pt), probably a rule")
        if w * h > max_share * pw * ph:
            problems.append(f"{fid}: covers {w * h / (pw * ph):.0%} of the page")

        path = os.path.join(folder, fig["file"])
        if not os.path.isfile(path):
            problems.append(f"{fid}: {fig['file']} is missing")
        else:
            got = png_size(path)
            if got is None:
                problems.append(f"{fid}: {fig['file']} is not a PNG file")
            else:
                want = (w * dpi / 72, h * dpi / 72)
                if (abs(got[0] - want[0]) > SIZE_TOLERANCE_PX
                        or abs(got[1] - want[1]) > SIZE_TOLERANCE_PX):
                    problems.append(f"{fid}: {fig['file']} is {got[0]}x{got[1]} px, the box "
                                    f"needs {want[0]:.0f}x{want[1]:.0f} px at {dpi} dpi")
                if (got[0], got[1]) != (fig.get("width_px"), fig.get("height_px")):
                    problems.append(f"{fid}: index says {fig.get('width_px')}x"
                                    f"{fig.get('height_px')} px, the file is {got[0]}x{got[1]}")
        by_page.setdefault(fig["page"], []).append((fid, fig["bbox"]))

    for page, boxes in by_page.items():
        for i in range(len(boxes)):
            for j in range(i + 1, len(boxes)):
                share = overlap_share(boxes[i][1], boxes[j][1])
                if share > MAX_OVERLAP:
                    problems.append(f"{boxes[i][0]} and {boxes[j][0]} overlap by {share:.0%} "
                                    f"on page {page}")
    return problems


def load(target):
    path = os.path.join(target, "index.json") if os.path.isdir(target) else target
    with open(path, encoding="utf-8") as f:
        index = json.load(f)
    for key in ("dpi", "figures", "page_sizes"):
        if key not in index:
            raise ValueError(f"missing key {key!r}")
    return index, os.path.dirname(os.path.abspath(path))


def main(argv=None):
    targets = sys.argv[1:] if argv is None else argv
    if not targets or any(t in ("-h", "--help") for t in targets):
        print(__doc__.strip())
        return 0 if targets else 2
    status = 0
    for target in targets:
        try:
            index, folder = load(target)
        except (OSError, ValueError) as e:
            print(f"{target}: cannot read the index: {e}", file=sys.stderr)
            status = 2
            continue
        problems = check_index(index, folder)
        for line in problems:
            print(f"{target}: {line}")
        count = len(index["figures"])
        if problems:
            print(f"{target}: {len(problems)} problems in {count} crops")
            status = max(status, 1)
        else:
            print(f"{target}: all {count} crops pass")
    return status


if __name__ == "__main__":
    sys.exit(main())
