#!/usr/bin/env python3
"""Writes the cjk_*.pdf test documents and their expected text.

Each document shows its text in a standard CJK font that is named and not
embedded (a Type0 font over a CIDFontType0 without a FontFile), through one of
the predefined CMaps: a reader needs the CMap and the character collection's
CID-to-Unicode table to read it, as with many Chinese PDFs. Run from this
folder; the output does not depend on the time or the machine.
"""

import pathlib

HERE = pathlib.Path(__file__).resolve().parent

# name, CMap, character collection (ordering, supplement), font, encoder of
# the shown bytes, lines
DOCUMENTS = [
    ("cjk_unigb_ucs2", "UniGB-UCS2-H", ("GB1", 4), "STSong-Light", "utf-16-be",
     ["光合作用把光能转化为化学能。", "叶绿体是植物细胞的能量工厂。"]),
    ("cjk_gbk_euc", "GBK-EUC-H", ("GB1", 2), "SimSun", "gbk",
     ["细胞膜控制物质进出细胞。", "线粒体为细胞提供能量。"]),
    ("cjk_unicns_ucs2", "UniCNS-UCS2-H", ("CNS1", 3), "MSung-Light", "utf-16-be",
     ["細胞核儲存遺傳資訊。", "葉綠體進行光合作用。"]),
    ("cjk_unijis_ucs2", "UniJIS-UCS2-H", ("Japan1", 4), "HeiseiMin-W3", "utf-16-be",
     ["光合成は光のエネルギーを使う。", "ミトコンドリアは細胞の発電所だ。"]),
    ("cjk_uniks_ucs2", "UniKS-UCS2-H", ("Korea1", 1), "HYSMyeongJo-Medium", "utf-16-be",
     ["광합성은 빛 에너지를 사용한다.", "세포막은 물질의 출입을 조절한다."]),
]


def content(lines, encoding):
    ops = ["BT", "/F1 20 Tf", "24 TL", "72 760 Td"]
    for i, line in enumerate(lines):
        if i > 0:
            ops.append("T*")
        ops.append("<" + line.encode(encoding).hex().upper() + "> Tj")
    ops.append("ET")
    return ("\n".join(ops) + "\n").encode("ascii")


def pdf(cmap, collection, font, stream):
    ordering, supplement = collection
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842]"
        b" /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"endstream",
        ("<< /Type /Font /Subtype /Type0 /BaseFont /%s-%s /Encoding /%s"
         " /DescendantFonts [6 0 R] >>" % (font, cmap, cmap)).encode("ascii"),
        ("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /%s"
         " /CIDSystemInfo << /Registry (Adobe) /Ordering (%s) /Supplement %d >>"
         " /FontDescriptor 7 0 R /DW 1000 /W [1 95 500] >>" % (font, ordering, supplement)).encode("ascii"),
        ("<< /Type /FontDescriptor /FontName /%s /Flags 6"
         " /FontBBox [-25 -254 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120"
         " /CapHeight 880 /StemV 93 >>" % font).encode("ascii"),
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def main():
    for name, cmap, collection, font, encoding, lines in DOCUMENTS:
        data = pdf(cmap, collection, font, content(lines, encoding))
        (HERE / (name + ".pdf")).write_bytes(data)
        (HERE / "expected" / (name + ".pdf.txt")).write_bytes("\n".join(lines).encode("utf-8"))


if __name__ == "__main__":
    main()
