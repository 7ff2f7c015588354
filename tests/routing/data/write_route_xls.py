#!/usr/bin/env python3
"""Writes the old-format (.xls, BIFF8) workbooks the routing import's tests read.

usage: write_route_xls.py routes OUT.xls    the routes sheet first, a decoy sheet second
       write_route_xls.py header OUT.xls    a header row and no data row
"""
import sys

import xlwt


def routes(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Routes")
    for c, name in enumerate(["Record ID", "Route", "Stop", "Latitude", "Name"]):
        sheet.write(0, c, name)
    sheet.write(1, 0, 12)
    sheet.write(1, 1, "R7")
    sheet.write(1, 2, 2.5)
    sheet.write(1, 3, 41.25)
    sheet.write(1, 4, "Zo\u00eb Ames")
    # A gap: the third column of the third row is empty.
    sheet.write(2, 0, 13)
    sheet.write(2, 1, "R7")
    sheet.write(2, 4, "Bo")
    # Only the first sheet is read.
    book.add_sheet("Other").write(0, 0, "Not this one")
    book.save(path)


def header(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Routes")
    for c, name in enumerate(["Record ID", "Route", "Stop"]):
        sheet.write(0, c, name)
    book.save(path)


if __name__ == "__main__":
    {"routes": routes, "header": header}[sys.argv[1]](sys.argv[2])
