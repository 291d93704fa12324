"""Reads and writes workbooks with openpyxl for the interoperability tests.

    openpyxl_io.py dump PATH    prints the workbook as JSON: per sheet its name, cell values, comments,
                                and the cells whose comment is shown (from the comments' drawing)
    openpyxl_io.py write PATH   writes a workbook with values and comments as another program would
"""
import json
import re
import sys
import zipfile

import openpyxl
from openpyxl.comments import Comment


def shown_comments(path):
    """Cells whose note shape carries <x:Visible/>, by drawing part."""
    shown = set()
    with zipfile.ZipFile(path) as package:
        for name in package.namelist():
            if not name.endswith(".vml"):
                continue
            vml = package.read(name).decode("utf-8")
            for data in re.findall(r"<x:ClientData ObjectType=\"Note\">(.*?)</x:ClientData>", vml, re.S):
                if "<x:Visible" in data:
                    row = int(re.search(r"<x:Row>(\d+)</x:Row>", data).group(1)) + 1
                    column = int(re.search(r"<x:Column>(\d+)</x:Column>", data).group(1)) + 1
                    shown.add(openpyxl.utils.get_column_letter(column) + str(row))
    return sorted(shown)


def dump(path):
    # A file object: openpyxl goes by the content, not by the ".XLS" extension the logger uses.
    with open(path, "rb") as stream:
        book = openpyxl.load_workbook(stream)
    sheets = []
    for sheet in book.worksheets:
        values, comments = {}, {}
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    values[cell.coordinate] = cell.value
                if cell.comment is not None:
                    comments[cell.coordinate] = cell.comment.text
        sheets.append({"name": sheet.title, "values": values, "comments": comments})
    print(json.dumps({"sheets": sheets, "active": book.index(book.active), "shown": shown_comments(path)},
                     ensure_ascii=False))


def write(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Замеры"
    sheet["B2"] = 6
    for k in range(1, 4):
        sheet.cell(row=4, column=k + 1, value="Точка %d" % k)
    sheet["A5"] = "10:00:00"
    sheet["B5"] = 1.5
    sheet["C5"] = -2
    sheet["D5"] = "note"
    sheet["D5"].comment = Comment("checked by hand", "Operator")
    sheet["A6"] = "10:00:04"
    sheet["B6"] = 1.75
    extra = book.create_sheet("Notes")
    extra["A1"] = "kept as it was"
    book.save(path)


if __name__ == "__main__":
    {"dump": dump, "write": write}[sys.argv[1]](sys.argv[2])
