"""Reads exported files back with independent readers and prints them as JSON.

usage: readback.py xlsx|xlsx-cells|csv|vcf OUT.json FILE...
OUT.json: [{"header": [...] or null, "rows": [[title, mobile, phone, address, city,
keyword, url], ...]}, ...] in the order of the files given.
"""
import csv
import json
import sys


def read_xlsx(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    sheet = book.worksheets[0]
    rows = [["" if v is None else v for v in row] for row in sheet.iter_rows(values_only=True)]
    for row in rows:
        for v in row:
            if not isinstance(v, str):
                raise SystemExit("%s: non-text cell %r" % (path, v))
    return {"header": rows[0], "rows": rows[1:]}


def read_xlsx_cells(path):
    """Every cell as written (Excel's _xHHHH_ escapes stay as they are), the header
    row's bold flags, the column widths and the zip archive's own check."""
    import openpyxl
    import zipfile
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = [[None if v is None else v for v in row] for row in sheet.iter_rows(values_only=True)]
    return {"rows": rows, "bold": [c.font.b for c in sheet[1]],
            "widths": [sheet.column_dimensions[chr(65 + i)].width for i in range(len(rows[0]))],
            "zipError": bad}


def read_csv(path):
    with open(path, "rb") as f:
        if f.read(3) != b"\xef\xbb\xbf":
            raise SystemExit("%s: no UTF-8 byte order mark" % path)
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, strict=True))
    return {"header": rows[0], "rows": rows[1:]}


def read_vcf(path):
    import vobject
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    for line in text.split("\r\n"):
        if len(line.encode("utf-8")) > 75:
            raise SystemExit("%s: line longer than 75 octets: %r" % (path, line))
    rows = []
    for card in vobject.readComponents(text):
        if card.version.value != "3.0":
            raise SystemExit("%s: not a 3.0 card" % path)
        title = card.fn.value
        if card.n.value.family != title:
            raise SystemExit("%s: N %r differs from FN %r" % (path, card.n.value.family, title))
        cells, work = [], []
        for tel in card.contents.get("tel", []):
            kind = tel.params.get("TYPE", [""])[0].upper()
            (cells if kind == "CELL" else work).append(tel.value)
        address = ""
        if "adr" in card.contents:
            address = card.adr.value.street
            if card.label.value != address:
                raise SystemExit("%s: LABEL %r differs from ADR %r" % (path, card.label.value, address))
        city = keyword = ""
        if "note" in card.contents:
            for part in card.note.value.split("\n"):
                if part.startswith("城市："):
                    city = part[len("城市："):]
                elif part.startswith("关键字："):
                    keyword = part[len("关键字："):]
        url = card.url.value if "url" in card.contents else ""
        rows.append([title, " ".join(cells), " ".join(work), address, city, keyword, url])
    return {"header": None, "rows": rows}


def main():
    kind, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    reader = {"xlsx": read_xlsx, "xlsx-cells": read_xlsx_cells, "csv": read_csv, "vcf": read_vcf}[kind]
    with open(out, "w", encoding="utf-8") as f:
        json.dump([reader(p) for p in files], f, ensure_ascii=False)


main()
