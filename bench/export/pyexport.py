"""Reference export for the export benchmark: reads every row of a store (dwz.db) with
Python's sqlite3 module in ascending id and writes the same file the program's export
writes: CSV (UTF-8 with BOM, CRLF, the same quoting) through the csv module, or xlsx
through python3-xlsxwriter in constant-memory mode with strings_to_urls off. Mobiles
are stored scrambled (hex of each character XOR an 8-byte key) and unscrambled here.

usage: pyexport.py csv|xlsx STORE OUT
prints: seconds spent (import to close) and the peak resident memory in KiB.
"""
import sqlite3
import sys
import time

START = time.perf_counter()

HEADER = ["标题名称", "手机", "座机", "地址", "城市", "关键字", "来源网址"]
KEY = bytes([0x5A, 0x3C, 0x96, 0x1E, 0x72, 0xA5, 0x4B, 0xD8])
KEY_INTS = {}


def unscramble(stored):
    raw = bytes.fromhex(stored[: len(stored) // 2 * 2])
    n = len(raw)
    if n == 0:
        return ""
    key = KEY_INTS.get(n)
    if key is None:
        key = KEY_INTS[n] = int.from_bytes((KEY * (n // 8 + 1))[:n], "big")
    return (int.from_bytes(raw, "big") ^ key).to_bytes(n, "big").decode("latin-1")


def rows(store):
    db = sqlite3.connect(store)
    cur = db.execute("SELECT title, mobile, phone, address, city, keyword, url FROM ditudata ORDER BY id")
    for title, mobile, phone, address, city, keyword, url in cur:
        yield [title or "", unscramble(mobile or ""), phone or "", address or "", city or "", keyword or "", url or ""]
    db.close()


def write_csv(store, out):
    import csv
    with open(out, "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADER)
        w.writerows(rows(store))


def write_xlsx(store, out):
    import xlsxwriter
    book = xlsxwriter.Workbook(out, {"constant_memory": True, "strings_to_urls": False})
    sheet = book.add_worksheet()
    bold = book.add_format({"bold": True})
    for c, width in enumerate([40, 28, 22, 50, 10, 12, 45]):
        sheet.set_column(c, c, width)
    for c, h in enumerate(HEADER):
        sheet.write_string(0, c, h, bold)
    r = 1
    for values in rows(store):
        for c, v in enumerate(values):
            sheet.write_string(r, c, v)
        r += 1
    book.close()


kind, store, out = sys.argv[1], sys.argv[2], sys.argv[3]
{"csv": write_csv, "xlsx": write_xlsx}[kind](store, out)
ELAPSED = time.perf_counter() - START
with open("/proc/self/status") as status:
    PEAK = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
print("%.6f %d" % (ELAPSED, PEAK))
