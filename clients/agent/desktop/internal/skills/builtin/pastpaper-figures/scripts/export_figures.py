#!/usr/bin/env python3
"""Extract every figure of exam-paper PDFs into separate PNG files.

    python3 export_figures.py PAPER.pdf [MORE.pdf ...] [-o OUT] [--dpi 200]
                              [--pages 1-3,5] [--config tuning.json]

For each PDF a folder (OUT/<pdf name>, or "<pdf name>_figures" beside the PDF
when -o is not given) receives:

  p001_fig01.png ...   one PNG per figure, page and position in the name
  index.json           every figure: id, page, bbox (points), PNG size, caption
  index.md             the same as a table, for people
  contact_01.png ...   contact sheets: numbered thumbnails, 20 per sheet

Then run verify_crops.py on the folder. Exit status: 0 when every PDF was
processed (also with no figures found), 1 when a PDF could not be read,
2 for wrong arguments or an unusable tuning file.
"""

import argparse
import json
import os
import sys

sys.dont_write_bytecode = True  # keep the skill folder free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fitz  # noqa: E402  PyMuPDF
import figure_bake  # noqa: E402

SHEET_COLUMNS = 4
SHEET_ROWS = 5
SHEET_CELL_PT = 180
SHEET_LABEL_PT = 14


def crop_name(page, n):
    return f"p{page:03d}_fig{n:02d}.png"


def write_contact_sheets(out_dir, figures):
    """Numbered thumbnails of every crop, SHEET_COLUMNS x SHEET_ROWS a sheet."""
    per_sheet = SHEET_COLUMNS * SHEET_ROWS
    sheets = []
    for start in range(0, len(figures), per_sheet):
        chunk = figures[start : start + per_sheet]
        rows = -(-len(chunk) // SHEET_COLUMNS)
        doc = fitz.open()
        page = doc.new_page(width=SHEET_COLUMNS * SHEET_CELL_PT, height=rows * SHEET_CELL_PT)
        for i, fig in enumerate(chunk):
            col, row = i % SHEET_COLUMNS, i // SHEET_COLUMNS
            x0, y0 = col * SHEET_CELL_PT, row * SHEET_CELL_PT
            cell = fitz.Rect(x0, y0, x0 + SHEET_CELL_PT, y0 + SHEET_CELL_PT)
            page.draw_rect(cell, color=(0.75, 0.75, 0.75), width=0.5)
            image_area = fitz.Rect(x0 + 6, y0 + SHEET_LABEL_PT + 4, cell.x1 - 6, cell.y1 - 6)
            page.insert_image(image_area, filename=os.path.join(out_dir, fig["file"]),
                              keep_proportion=True)
            page.insert_text((x0 + 6, y0 + SHEET_LABEL_PT), fig["id"], fontsize=10,
                             color=(0.8, 0, 0))
        name = f"contact_{len(sheets) + 1:02d}.png"
        page.get_pixmap(dpi=72, alpha=False).save(os.path.join(out_dir, name))
        doc.close()
        sheets.append(name)
    return sheets


def write_markdown(path, index):
    lines = [
        f"# Figures of {os.path.basename(index['source'])}",
        "",
        f"{len(index['figures'])} figures, cropped at {index['dpi']} dpi.",
        "",
        "| id | page | file | size (px) | caption |",
        "|---|---|---|---|---|",
    ]
    for fig in index["figures"]:
        caption = fig["caption"].replace("|", "\\|")
        lines.append(f"| {fig['id']} | {fig['page']} | {fig['file']} | "
                     f"{fig['width_px']}x{fig['height_px']} | {caption} |")
    if index["contact_sheets"]:
        lines += ["", "Contact sheets: " + ", ".join(index["contact_sheets"])]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def export(pdf_path, out_dir, dpi, settings, page_spec=None):
    """Writes the crops, index and contact sheets of one PDF; returns the index."""
    doc = fitz.open(pdf_path)
    try:
        if doc.needs_pass:
            raise RuntimeError("the PDF is encrypted")
        pages = figure_bake.parse_pages(page_spec, doc.page_count)
        figures = figure_bake.detect_document(doc, settings, pages)
        os.makedirs(out_dir, exist_ok=True)
        per_page = {}
        entries = []
        for fig in figures:
            n = per_page[fig["page"]] = per_page.get(fig["page"], 0) + 1
            page = doc[fig["page"] - 1]
            pix = page.get_pixmap(dpi=dpi, clip=fitz.Rect(fig["bbox"]), alpha=False)
            name = crop_name(fig["page"], n)
            pix.save(os.path.join(out_dir, name))
            entries.append({
                "id": f"p{fig['page']}-f{n}",
                "page": fig["page"],
                "bbox": fig["bbox"],
                "file": name,
                "width_px": pix.width,
                "height_px": pix.height,
                "caption": fig["caption"],
                "ink": fig["ink"],
            })
        index = {
            "source": os.path.abspath(pdf_path),
            "dpi": dpi,
            "pages": pages,
            "page_sizes": {str(p): [round(doc[p - 1].rect.width, 2),
                                    round(doc[p - 1].rect.height, 2)] for p in pages},
            "settings": settings,
            "figures": entries,
            "contact_sheets": [],
        }
        index["contact_sheets"] = write_contact_sheets(out_dir, entries)
        with open(os.path.join(out_dir, "index.json"), "w", encoding="utf-8") as f:
            json.dump(index, f, ensure_ascii=False, indent=2)
            f.write("\n")
        write_markdown(os.path.join(out_dir, "index.md"), index)
        return index
    finally:
        doc.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Extract the figures of exam-paper PDFs.")
    parser.add_argument("pdfs", nargs="+", metavar="PDF")
    parser.add_argument("-o", "--out", help="output folder (one subfolder per PDF)")
    parser.add_argument("--dpi", type=int, default=200, help="resolution of the crops (default 200)")
    parser.add_argument("--pages", help="pages to scan, for example 1-3,5 (default all)")
    parser.add_argument("--config", help="JSON file overriding detection constants")
    args = parser.parse_args(argv)
    if args.dpi < 36 or args.dpi > 1200:
        parser.error("--dpi must be between 36 and 1200")
    try:
        settings = figure_bake.load_settings(args.config)
    except figure_bake.ConfigError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2

    failed = 0
    for pdf in args.pdfs:
        stem = os.path.splitext(os.path.basename(pdf))[0]
        if args.out:
            out_dir = os.path.join(args.out, stem) if len(args.pdfs) > 1 else args.out
        else:
            out_dir = os.path.join(os.path.dirname(os.path.abspath(pdf)), stem + "_figures")
        try:
            index = export(pdf, out_dir, args.dpi, settings, args.pages)
        except Exception as e:  # one bad PDF must not stop the others
            print(f"{pdf}: failed: {e}", file=sys.stderr)
            failed += 1
            continue
        pages_with = len({f["page"] for f in index["figures"]})
        print(f"{pdf}: {len(index['figures'])} figures on {pages_with} of "
              f"{len(index['pages'])} pages -> {out_dir}")
        if not index["figures"]:
            print(f"{pdf}: no figures found (scanned pages are one picture each; "
                  "see references/tuning.md)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
