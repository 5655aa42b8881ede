"""Figure-region detection for exam-paper PDFs.

The core that export_figures.py runs on every page. A page is rendered in
grey, the page's text words are erased from the picture, and what ink is left
(line drawings, diagrams, graphs, embedded pictures, tables) is grouped into
regions. Regions that are too small, too thin (rules and answer lines), too
faint or as large as the page are dropped; short text lines next to a region
(axis labels, "R1", "6 V") are pulled into it; a caption such as "Fig. 1.1"
just below or above is recorded but not cropped.

Every constant that shapes the detection is in DEFAULTS and can be overridden
with a JSON file (see references/tuning.md for what each one cures).

Needs PyMuPDF (imported as fitz) and numpy.
"""

import json
import math
import re

import fitz  # PyMuPDF
import numpy as np

DEFAULTS = {
    # Resolution of the detection raster, dots per inch.
    "render_dpi": 100,
    # Grey level (0 black .. 255 white) below which a pixel counts as ink.
    "ink_threshold": 200,
    # Size of one detection cell in points; ink is grouped cell by cell.
    "cell_pt": 2.0,
    # Bands ignored at the page edges (headers, footers, margins, barcodes),
    # as fractions of the page height / width.
    "margin_top": 0.06,
    "margin_bottom": 0.06,
    "margin_side": 0.03,
    # Ink closer than this (points) belongs to the same figure.
    "merge_gap_pt": 10.0,
    # White space kept around each crop (points).
    "pad_pt": 4.0,
    # Smallest figure kept (points, square points).
    "min_width_pt": 40.0,
    "min_height_pt": 30.0,
    "min_area_pt2": 2500.0,
    # A region longer than this many times its thickness is a rule or an
    # answer line, not a figure.
    "line_aspect": 20.0,
    # Share of inked pixels a region needs (drops stray specks and empty boxes).
    "min_ink_fraction": 0.004,
    # A region covering more than this share of the printable area is a page
    # frame or an answer box, not a figure.
    "max_page_fraction": 0.85,
    # Text lines of at most label_max_words words within label_reach_pt of a
    # region, and no wider than it, are labels and join the figure.
    "label_reach_pt": 16.0,
    "label_max_words": 4,
    # How far below (then above) a region its caption is looked for.
    "caption_reach_pt": 30.0,
}

CAPTION_PATTERN = re.compile(r"^\s*(Fig(?:ure)?\.?|Diagram|Table|Graph|图|表)\s*[0-9A-Za-z]", re.I)


class ConfigError(ValueError):
    """A tuning file that cannot be used."""


def load_settings(path=None, overrides=None):
    """DEFAULTS, updated from a JSON object file and then from `overrides`."""
    settings = dict(DEFAULTS)
    updates = {}
    if path:
        try:
            with open(path, encoding="utf-8") as f:
                loaded = json.load(f)
        except (OSError, ValueError) as e:
            raise ConfigError(f"cannot read tuning file {path}: {e}") from e
        if not isinstance(loaded, dict):
            raise ConfigError(f"tuning file {path} must hold a JSON object")
        updates.update(loaded)
    if overrides:
        updates.update(overrides)
    for key, value in updates.items():
        if key not in DEFAULTS:
            raise ConfigError(f"unknown setting {key!r} (known: {', '.join(sorted(DEFAULTS))})")
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise ConfigError(f"setting {key!r} must be a number")
        settings[key] = value
    return settings


def render_grey(page, dpi):
    """The page as a 2-D uint8 array and the number of pixels per point."""
    pix = page.get_pixmap(dpi=dpi, colorspace=fitz.csGRAY, alpha=False)
    grey = np.frombuffer(pix.samples, dtype=np.uint8).reshape(pix.height, pix.stride)
    grey = grey[:, : pix.width].copy()
    return grey, pix.width / page.rect.width


def text_lines(page):
    """The page's text lines: (x0, y0, x1, y1, text, word count), in points."""
    lines = {}
    for x0, y0, x1, y1, word, block, line, _ in page.get_text("words"):
        entry = lines.setdefault((block, line), [x0, y0, x1, y1, [], 0])
        entry[0] = min(entry[0], x0)
        entry[1] = min(entry[1], y0)
        entry[2] = max(entry[2], x1)
        entry[3] = max(entry[3], y1)
        entry[4].append(word)
        entry[5] += 1
    return [(e[0], e[1], e[2], e[3], " ".join(e[4]), e[5]) for e in lines.values()]


def dilate(mask, r):
    """Boolean dilation of `mask` by a square of radius r cells."""
    if r <= 0:
        return mask.copy()
    m = mask.astype(np.int32)
    c = np.pad(m, ((r + 1, r), (r + 1, r))).cumsum(0).cumsum(1)
    k = 2 * r + 1
    s = c[k:, k:] - c[:-k, k:] - c[k:, :-k] + c[:-k, :-k]
    return s > 0


def label_components(mask):
    """4-connected components of a boolean 2-D array: (labels, count)."""
    h, w = mask.shape
    parent = [0]

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    runs_by_row = []
    for y in range(h):
        row = mask[y]
        if not row.any():
            runs_by_row.append([])
            continue
        d = np.diff(np.concatenate(([0], row.view(np.int8), [0])))
        starts = np.flatnonzero(d == 1)
        ends = np.flatnonzero(d == -1)
        runs = []
        for s, e in zip(starts, ends):
            parent.append(len(parent))
            runs.append([int(s), int(e), len(parent) - 1])
        if y > 0:
            prev = runs_by_row[y - 1]
            i = j = 0
            while i < len(runs) and j < len(prev):
                s, e, a = runs[i]
                ps, pe, b = prev[j]
                if s < pe and ps < e:
                    ra, rb = find(a), find(b)
                    if ra != rb:
                        parent[max(ra, rb)] = min(ra, rb)
                if e < pe:
                    i += 1
                else:
                    j += 1
        runs_by_row.append(runs)

    labels = np.zeros((h, w), dtype=np.int32)
    ids = {}
    for y, runs in enumerate(runs_by_row):
        for s, e, a in runs:
            root = find(a)
            labels[y, s:e] = ids.setdefault(root, len(ids) + 1)
    return labels, len(ids)


def _union(a, b):
    return (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))


def _overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def _expand(box, d):
    return (box[0] - d, box[1] - d, box[2] + d, box[3] + d)


def _merge_overlapping(boxes):
    boxes = list(boxes)
    merged = True
    while merged:
        merged = False
        out = []
        for box in boxes:
            for i, other in enumerate(out):
                if _overlaps(box, other):
                    out[i] = _union(box, other)
                    merged = True
                    break
            else:
                out.append(box)
        boxes = out
    return boxes


def ink_regions(page, settings):
    """Regions of non-text ink on the page, in points, before filtering."""
    grey, scale = render_grey(page, settings["render_dpi"])
    h, w = grey.shape
    # Erase the text so that only drawings and pictures remain.
    for x0, y0, x1, y1, _, _ in text_lines(page):
        gx0 = max(0, int(math.floor((x0 - 0.5) * scale)))
        gy0 = max(0, int(math.floor((y0 - 0.5) * scale)))
        gx1 = min(w, int(math.ceil((x1 + 0.5) * scale)))
        gy1 = min(h, int(math.ceil((y1 + 0.5) * scale)))
        grey[gy0:gy1, gx0:gx1] = 255
    ink = grey < settings["ink_threshold"]
    top = int(h * settings["margin_top"])
    bottom = h - int(h * settings["margin_bottom"])
    side = int(w * settings["margin_side"])
    ink[:top, :] = False
    ink[bottom:, :] = False
    ink[:, :side] = False
    ink[:, w - side :] = False

    cell = max(1, int(round(settings["cell_pt"] * scale)))
    gh, gw = -(-h // cell), -(-w // cell)
    padded = np.zeros((gh * cell, gw * cell), dtype=bool)
    padded[:h, :w] = ink
    cells = padded.reshape(gh, cell, gw, cell).any(axis=(1, 3))
    reach = int(math.ceil(settings["merge_gap_pt"] / (2 * settings["cell_pt"])))
    labels, count = label_components(dilate(cells, reach))
    if count == 0:
        return [], ink, scale

    ys, xs = np.nonzero(cells & (labels > 0))
    owners = labels[ys, xs]
    x0 = np.full(count + 1, gw)
    y0 = np.full(count + 1, gh)
    x1 = np.full(count + 1, -1)
    y1 = np.full(count + 1, -1)
    np.minimum.at(x0, owners, xs)
    np.minimum.at(y0, owners, ys)
    np.maximum.at(x1, owners, xs)
    np.maximum.at(y1, owners, ys)
    regions = []
    for k in range(1, count + 1):
        if x1[k] < 0:
            continue
        px = (x0[k] * cell, y0[k] * cell, min(w, (x1[k] + 1) * cell), min(h, (y1[k] + 1) * cell))
        regions.append(tuple(v / scale for v in px))
    return regions, ink, scale


def picture_boxes(page, settings):
    """Boxes of the pictures placed on the page, leaving out those whose
    centre lies in the ignored margins (logos, barcodes)."""
    rect = page.rect
    top = rect.y0 + rect.height * settings["margin_top"]
    bottom = rect.y1 - rect.height * settings["margin_bottom"]
    side = rect.width * settings["margin_side"]
    boxes = []
    for info in page.get_image_info():
        x0, y0, x1, y1 = info["bbox"]
        x0, y0 = max(x0, rect.x0), max(y0, rect.y0)
        x1, y1 = min(x1, rect.x1), min(y1, rect.y1)
        if x1 <= x0 or y1 <= y0:
            continue
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        if top <= cy <= bottom and rect.x0 + side <= cx <= rect.x1 - side:
            boxes.append((x0, y0, x1, y1))
    return boxes


def _ink_fraction(ink, scale, box):
    x0, y0, x1, y1 = (int(round(v * scale)) for v in box)
    area = ink[max(0, y0) : max(0, y1), max(0, x0) : max(0, x1)]
    return float(area.mean()) if area.size else 0.0


def detect_regions(page, settings=None):
    """The figures of one page, top to bottom: dicts with bbox (points,
    x0 y0 x1 y1, origin top left), caption (text or "") and ink (share of
    inked pixels)."""
    settings = settings or DEFAULTS
    raw, ink, scale = ink_regions(page, settings)
    rect = page.rect
    printable = (
        rect.width * (1 - 2 * settings["margin_side"])
        * rect.height * (1 - settings["margin_top"] - settings["margin_bottom"])
    )
    lines = text_lines(page)
    # An embedded picture is a figure as a whole, also where it is too light
    # to count as ink (a photograph's pale sky, a faint gradient).
    raw = raw + picture_boxes(page, settings)

    kept = []
    for box in raw:
        bw, bh = box[2] - box[0], box[3] - box[1]
        thin, thick = min(bw, bh), max(bw, bh)
        if thick > settings["line_aspect"] * max(thin, 0.1):
            continue  # a rule or an answer line
        if _ink_fraction(ink, scale, box) < settings["min_ink_fraction"]:
            continue
        # Short lines of text beside or inside the drawing are its labels.
        near = _expand(box, settings["label_reach_pt"])
        for lx0, ly0, lx1, ly1, text, words in lines:
            if words > settings["label_max_words"] or CAPTION_PATTERN.match(text):
                continue  # body text, or a caption (recorded, not cropped)
            line = (lx0, ly0, lx1, ly1)
            if _overlaps(line, near) and (lx1 - lx0) <= bw + 2 * settings["label_reach_pt"]:
                box = _union(box, line)
        kept.append(box)

    regions = []
    for box in _merge_overlapping(kept):
        bw, bh = box[2] - box[0], box[3] - box[1]
        if bw < settings["min_width_pt"] or bh < settings["min_height_pt"]:
            continue
        if bw * bh < settings["min_area_pt2"]:
            continue
        if bw * bh > settings["max_page_fraction"] * printable:
            continue
        pad = settings["pad_pt"]
        padded = (
            max(rect.x0, box[0] - pad),
            max(rect.y0, box[1] - pad),
            min(rect.x1, box[2] + pad),
            min(rect.y1, box[3] + pad),
        )
        regions.append(
            {
                "bbox": [round(v, 2) for v in padded],
                "caption": find_caption(lines, box, settings["caption_reach_pt"]),
                "ink": round(_ink_fraction(ink, scale, box), 4),
            }
        )
    regions.sort(key=lambda r: (round(r["bbox"][1]), r["bbox"][0]))
    return regions


def find_caption(lines, box, reach):
    """The caption line just below the box (else just above), or ""."""
    def horizontally_near(line):
        return line[0] < box[2] and box[0] < line[2]

    below = [l for l in lines if box[3] - 2 <= l[1] <= box[3] + reach and horizontally_near(l)]
    above = [l for l in lines if box[1] - reach <= l[3] <= box[1] + 2 and horizontally_near(l)]
    for candidates, key in ((below, lambda l: l[1]), (above, lambda l: -l[3])):
        for line in sorted(candidates, key=key):
            if CAPTION_PATTERN.match(line[4]):
                return line[4].strip()
    return ""


def parse_pages(spec, count):
    """Page numbers (1-based) from "1-3,5,8-"; all pages for None or ""."""
    if not spec:
        return list(range(1, count + 1))
    pages = []
    for part in spec.split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part:
            a, b = part.split("-", 1)
            first = int(a) if a else 1
            last = int(b) if b else count
        else:
            first = last = int(part)
        if first < 1 or last > count or first > last:
            raise ValueError(f"page selection {part!r} is outside 1-{count}")
        pages.extend(range(first, last + 1))
    return sorted(set(pages))


def detect_document(doc, settings=None, pages=None):
    """Figures of every selected page: dicts with page (1-based) added."""
    settings = settings or DEFAULTS
    found = []
    for number in pages or range(1, doc.page_count + 1):
        for region in detect_regions(doc[number - 1], settings):
            region["page"] = number
            found.append(region)
    return found
