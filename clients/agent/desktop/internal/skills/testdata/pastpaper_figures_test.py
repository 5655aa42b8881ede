"""Runs the pastpaper-figures skill's scripts on a small generated exam paper.

    python3 pastpaper_figures_test.py SCRIPTS_FOLDER

The paper has, on page 1, a paragraph of question text, a labelled circuit
drawn with vector strokes and its caption, dotted answer lines and a drawn
rule; on page 2, an embedded raster picture with a caption, a table of text
without rules, and a header and footer on both pages. The scripts must find
exactly the two figures.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import fitz
import numpy as np

SCRIPTS = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None

CIRCUIT = fitz.Rect(170, 270, 394, 414)  # what page 1's drawing covers
PICTURE = fitz.Rect(120, 200, 360, 360)  # where page 2's picture lies


def make_paper(path):
    doc = fitz.open()
    for number in (1, 2):
        page = doc.new_page(width=595, height=842)  # A4
        page.insert_text((60, 30), "Exam Board  Physics 0001/12  Candidate number ______", fontsize=9)
        page.insert_text((280, 820), f"[Turn over   page {number}", fontsize=9)
    p1, p2 = doc[0], doc[1]

    question = ("1  A student sets up the circuit shown in Fig. 1.1 to measure the resistance of a "
                "wire. The supply has negligible internal resistance and the ammeter reads 0.40 A.")
    p1.insert_textbox(fitz.Rect(60, 120, 535, 200), question, fontsize=11)
    # The circuit: a loop of wire, a resistor box, a cell and a meter.
    shape = p1.new_shape()
    shape.draw_rect(fitz.Rect(170, 280, 380, 400))
    shape.finish(color=(0, 0, 0), width=1.2)
    shape.draw_rect(fitz.Rect(250, 270, 300, 290))
    shape.finish(color=(0, 0, 0), fill=(1, 1, 1), width=1.2)
    shape.draw_line((180, 400), (180, 400))
    shape.draw_circle((380, 340), 14)
    shape.finish(color=(0, 0, 0), fill=(1, 1, 1), width=1.2)
    shape.draw_line((265, 392), (265, 408))
    shape.draw_line((275, 386), (275, 414))
    shape.finish(color=(0, 0, 0), width=1.5)
    shape.commit()
    p1.insert_text((265, 265), "R1", fontsize=10)
    p1.insert_text((376, 344), "A", fontsize=10)
    p1.insert_text((262, 425), "6.0 V", fontsize=10)
    p1.insert_text((250, 450), "Fig. 1.1", fontsize=10)
    p1.insert_text((60, 490), "(a) Calculate the resistance of the wire.", fontsize=11)
    for y in (520, 545, 570):
        p1.insert_text((60, y), "." * 110, fontsize=11)
    p1.draw_line((60, 610), (535, 610), color=(0, 0, 0), width=0.8)  # a rule across the page
    p1.insert_text((480, 630), "[2]", fontsize=11)

    p2.insert_textbox(fitz.Rect(60, 120, 535, 190),
                      "2  Fig. 2.1 shows the speed of a trolley recorded by a data logger.",
                      fontsize=11)
    h, w = 120, 180
    yy, xx = np.mgrid[0:h, 0:w]
    grey = (230 - (xx * 0.6) - 60 * ((yy - 60) ** 2 + (xx - 90) ** 2 < 900)).clip(0, 255)
    rgb = np.repeat(grey.astype(np.uint8)[:, :, None], 3, axis=2)
    pix = fitz.Pixmap(fitz.csRGB, w, h, rgb.tobytes(), False)
    p2.insert_image(PICTURE, pixmap=pix)
    p2.insert_text((210, 380), "Fig. 2.1", fontsize=10)
    rows = [("time / s", "speed / m s-1"), ("0.0", "0.00"), ("0.5", "0.42"), ("1.0", "0.81")]
    for i, (a, b) in enumerate(rows):
        p2.insert_text((100, 430 + 18 * i), a, fontsize=11)
        p2.insert_text((260, 430 + 18 * i), b, fontsize=11)
    doc.save(path)
    doc.close()


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script), *args],
                          capture_output=True, text=True, timeout=120)


class PastPaperFiguresTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="figures_test.")
        cls.pdf = os.path.join(cls.tmp, "paper.pdf")
        make_paper(cls.pdf)
        cls.out = os.path.join(cls.tmp, "out")
        cls.result = run("export_figures.py", cls.pdf, "-o", cls.out, "--dpi", "150")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def index(self):
        with open(os.path.join(self.out, "index.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_finds_exactly_the_two_figures(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        figures = self.index()["figures"]
        self.assertEqual([f["page"] for f in figures], [1, 2], json.dumps(figures, indent=1))
        circuit, picture = (fitz.Rect(f["bbox"]) for f in figures)
        self.assertTrue(circuit.contains(CIRCUIT), f"{circuit} must hold the drawing {CIRCUIT}")
        self.assertTrue(circuit.contains(fitz.Point(268, 262)), "label R1 is part of the figure")
        self.assertTrue(circuit.contains(fitz.Point(270, 422)), "label 6.0 V is part of it")
        self.assertLess(circuit.y1, 445, "the caption is not cropped")
        self.assertGreater(circuit.y0, 200, "the question text is not cropped")
        self.assertTrue(picture.contains(PICTURE), f"{picture} must hold the picture {PICTURE}")
        self.assertLess(picture.y1, 378)
        self.assertEqual(figures[0]["caption"], "Fig. 1.1")
        self.assertEqual(figures[1]["caption"], "Fig. 2.1")

    def test_writes_pngs_index_and_contact_sheet(self):
        index = self.index()
        for fig in index["figures"]:
            path = os.path.join(self.out, fig["file"])
            with open(path, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", path)
        self.assertEqual(index["contact_sheets"], ["contact_01.png"])
        self.assertTrue(os.path.isfile(os.path.join(self.out, "contact_01.png")))
        with open(os.path.join(self.out, "index.md"), encoding="utf-8") as f:
            self.assertIn("| p1-f1 | 1 | p001_fig01.png |", f.read())
        self.assertIn("2 figures on 2 of 2 pages", self.result.stdout)

    def test_verify_passes_on_the_export(self):
        check = run("verify_crops.py", self.out)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("all 2 crops pass", check.stdout)

    def test_verify_reports_broken_crops(self):
        broken = os.path.join(self.tmp, "broken")
        shutil.copytree(self.out, broken)
        index = self.index()
        index["figures"][0]["bbox"][2] = 700  # beyond the page's right edge
        index["figures"].append(dict(index["figures"][1], id="p2-f1"))  # duplicate
        os.remove(os.path.join(broken, index["figures"][1]["file"]))
        with open(os.path.join(broken, "index.json"), "w", encoding="utf-8") as f:
            json.dump(index, f)
        check = run("verify_crops.py", broken)
        self.assertEqual(check.returncode, 1, check.stdout)
        self.assertIn("p1-f1: box", check.stdout)
        self.assertIn("leaves the page", check.stdout)
        self.assertIn("p2-f1: duplicate id", check.stdout)
        self.assertIn("is missing", check.stdout)
        self.assertEqual(run("verify_crops.py", os.path.join(self.tmp, "nowhere")).returncode, 2)

    def test_tuning_file(self):
        config = os.path.join(self.tmp, "tuning.json")
        with open(config, "w", encoding="utf-8") as f:
            json.dump({"min_width_pt": 400}, f)
        out = os.path.join(self.tmp, "tuned")
        result = run("export_figures.py", self.pdf, "-o", out, "--config", config)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(out, "index.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["figures"], [])
        self.assertIn("no figures found", result.stdout)

        with open(config, "w", encoding="utf-8") as f:
            json.dump({"min_widht_pt": 1}, f)
        bad = run("export_figures.py", self.pdf, "-o", out, "--config", config)
        self.assertEqual(bad.returncode, 2)
        self.assertIn("unknown setting 'min_widht_pt'", bad.stderr)

    def test_page_selection_and_unreadable_input(self):
        out = os.path.join(self.tmp, "page2")
        result = run("export_figures.py", self.pdf, "-o", out, "--pages", "2")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(out, "index.json"), encoding="utf-8") as f:
            self.assertEqual([fig["page"] for fig in json.load(f)["figures"]], [2])

        missing = run("export_figures.py", os.path.join(self.tmp, "missing.pdf"), "-o", out)
        self.assertEqual(missing.returncode, 1)
        self.assertIn("failed", missing.stderr)

    def test_blank_page_has_no_figures(self):
        sys.path.insert(0, SCRIPTS)
        import figure_bake
        doc = fitz.open()
        page = doc.new_page()
        page.insert_text((72, 100), "Only text on this page.", fontsize=12)
        self.assertEqual(figure_bake.detect_regions(page), [])
        self.assertEqual(figure_bake.parse_pages("1-2,5,7-", 8), [1, 2, 5, 7, 8])
        with self.assertRaises(ValueError):
            figure_bake.parse_pages("0-2", 3)


if __name__ == "__main__":
    if not SCRIPTS:
        sys.exit("usage: pastpaper_figures_test.py SCRIPTS_FOLDER")
    sys.dont_write_bytecode = True
    unittest.main(verbosity=2)
