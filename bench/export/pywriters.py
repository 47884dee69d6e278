"""Reference writers for the export benchmark: the same rows as bench_export.cpp,
written by python3-xlsxwriter (constant memory) and by Python's csv module.

usage: pywriters.py xlsx|csv OUT ROWS; prints the seconds spent writing.
"""
import csv
import sys
import time

HEADER = ["标题名称", "手机", "座机", "地址", "城市", "关键字", "来源网址"]


def rows(n):
    for i in range(n):
        yield ["测试商户名称,第%d号\"店\"" % i, "138%08d 139%08d" % (i, i), "010-%08d" % i,
               "北京市朝阳区建国路%d号" % i, "北京", "火锅", "https://www.example.com/shop/%d" % i]


def write_xlsx(path, n):
    import xlsxwriter
    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    sheet = book.add_worksheet()
    bold = book.add_format({"bold": True})
    for c, h in enumerate(HEADER):
        sheet.write_string(0, c, h, bold)
    for r, values in enumerate(rows(n), start=1):
        for c, v in enumerate(values):
            sheet.write_string(r, c, v)
    book.close()


def write_csv(path, n):
    with open(path, "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADER)
        w.writerows(rows(n))


kind, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
start = time.perf_counter()
{"xlsx": write_xlsx, "csv": write_csv}[kind](out, n)
print("%.6f" % (time.perf_counter() - start))
