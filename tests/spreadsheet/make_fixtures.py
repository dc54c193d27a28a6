#!/usr/bin/python3
"""Makes the book fixtures in data/: one instruction table in every kind of file the workbook
layer reads, each written the way its usual producer writes it (Japanese Excel's phonetic runs
and inline strings in the .xlsx, a real BIFF8 file from xlwt, an .ods, a CP932 .csv).
Run it again only to change the fixtures: /usr/bin/python3 make_fixtures.py (needs python3-xlwt)."""
import os
import zipfile

import xlwt

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")

# The table every fixture holds on its sheet "座標指示" (None: empty cell).
TABLE = [
    ["X軸(mm)", "Y軸(mm)", "計測"],
    [0, 0, "開始"],
    [1.25, -2.5, None],
    ["H", 10, "待機"],
    [3, 4.75, "終了"],
]


def zip_parts(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            z.writestr(name, text.encode("utf-8"), zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED)


def make_xlsx():
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    # Shared strings as Japanese Excel keeps them: readings in <rPh> beside the text, rich runs.
    sst = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="6" uniqueCount="6">
<si><t>X軸(mm)</t><rPh sb="1" eb="2"><t>ジク</t></rPh><phoneticPr fontId="1"/></si>
<si><t>Y軸(mm)</t><rPh sb="1" eb="2"><t>ジク</t></rPh><phoneticPr fontId="1"/></si>
<si><t>計測</t><rPh sb="0" eb="2"><t>ケイソク</t></rPh><phoneticPr fontId="1"/></si>
<si><r><t>開</t></r><r><rPr><b/><sz val="11"/></rPr><t>始</t></r><rPh sb="0" eb="2"><t>カイシ</t></rPh><phoneticPr fontId="1"/></si>
<si><t>H</t></si>
<si><t>終了</t><rPh sb="0" eb="2"><t>シュウリョウ</t></rPh><phoneticPr fontId="1"/></si>
</sst>'''
    sheet = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet {ns}><dimension ref="A1:C5"/><sheetViews><sheetView tabSelected="1" workbookViewId="0"><selection activeCell="B3" sqref="B3"/></sheetView></sheetViews>
<sheetFormatPr defaultRowHeight="13.5"/><cols><col min="1" max="3" width="12.625" customWidth="1"/></cols>
<sheetData>
<row r="1" spans="1:3"><c r="A1" s="1" t="s"><v>0</v></c><c r="B1" s="1" t="s"><v>1</v></c><c r="C1" s="1" t="s"><v>2</v></c></row>
<row r="2" spans="1:3"><c r="A2"><v>0</v></c><c r="B2"><v>0</v></c><c r="C2" t="s"><v>3</v></c></row>
<row r="3" spans="1:3"><c r="A3"><v>1.25</v></c><c r="B3"><v>-2.5</v></c></row>
<row r="4" spans="1:3" ht="18" customHeight="1"><c r="A4" t="s"><v>4</v></c><c r="B4"><v>10</v></c><c r="C4" t="inlineStr"><is><t>待機</t></is></c></row>
<row r="5" spans="1:3"><c r="A5"><v>3</v></c><c r="B5"><f>A5+1.75</f><v>4.75</v></c><c r="C5" t="s"><v>5</v></c></row>
</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>'''
    memo = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet {ns}><sheetData><row r="2"><c r="B2" t="inlineStr"><is><t>メモ</t></is></c><c r="C2" t="b"><v>1</v></c></row></sheetData></worksheet>'''
    styles = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="ＭＳ Ｐゴシック"/><family val="3"/><charset val="128"/></font></fonts>
<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor indexed="47"/><bgColor indexed="64"/></patternFill></fill></fills>
<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1" applyAlignment="1"><alignment horizontal="center"/></xf></cellXfs>
<cellStyles count="1"><cellStyle name="標準" xfId="0" builtinId="0"/></cellStyles></styleSheet>'''
    workbook = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook {ns}><bookViews><workbookView activeTab="0"/></bookViews><sheets><sheet name="座標指示" sheetId="1" r:id="rId1"/><sheet name="メモ" sheetId="2" r:id="rId2"/></sheets><calcPr calcId="191029"/></workbook>'''
    wb_rels = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId3" Type="{rel}/styles" Target="styles.xml"/><Relationship Id="rId2" Type="{rel}/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId4" Type="{rel}/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId5" Type="{rel}/calcChain" Target="calcChain.xml"/></Relationships>'''
    root_rels = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>'''
    calc = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B5" i="1"/></calcChain>'''
    ct = 'application/vnd.openxmlformats-officedocument.spreadsheetml'
    types = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="{ct}.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ct}.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="{ct}.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="{ct}.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="{ct}.sharedStrings+xml"/><Override PartName="/xl/calcChain.xml" ContentType="{ct}.calcChain+xml"/></Types>'''
    zip_parts(os.path.join(HERE, "instruction.xlsx"), [
        ("[Content_Types].xml", types), ("_rels/.rels", root_rels), ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels", wb_rels), ("xl/worksheets/sheet1.xml", sheet),
        ("xl/worksheets/sheet2.xml", memo), ("xl/styles.xml", styles), ("xl/sharedStrings.xml", sst),
        ("xl/calcChain.xml", calc)])


def make_xls():
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("座標指示")
    for r, row in enumerate(TABLE):
        for c, v in enumerate(row):
            if v is not None:
                sheet.write(r, c, v)
    formulas = book.add_sheet("数式")
    formulas.write(0, 0, 2)
    formulas.write(0, 1, xlwt.Formula("A1*3"))
    formulas.write(1, 1, xlwt.Formula("A1+1"))
    book.save(os.path.join(HERE, "instruction.xls"))


def make_ods():
    def cell(v):
        if v is None:
            return '<table:table-cell/>'
        if isinstance(v, str):
            return f'<table:table-cell office:value-type="string"><text:p>{v}</text:p></table:table-cell>'
        return f'<table:table-cell office:value-type="float" office:value="{v}"><text:p>{v}</text:p></table:table-cell>'
    rows = "".join("<table:table-row>" + "".join(cell(v) for v in row) +
                   '<table:table-cell table:number-columns-repeated="1021"/></table:table-row>' for row in TABLE)
    content = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3"><office:body><office:spreadsheet>
<table:table table:name="座標指示"><table:table-column table:number-columns-repeated="1024"/>{rows}<table:table-row table:number-rows-repeated="1048571"><table:table-cell table:number-columns-repeated="1024"/></table:table-row></table:table>
<table:table table:name="メモ"><table:table-row table:number-rows-repeated="1"><table:table-cell/></table:table-row><table:table-row><table:table-cell/><table:table-cell office:value-type="string"><text:p>メモ</text:p></table:table-cell><table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document-content>'''
    manifest = '''<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3"><manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>'''
    zip_parts(os.path.join(HERE, "instruction.ods"), [
        ("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), ("content.xml", content),
        ("META-INF/manifest.xml", manifest)])


def make_csv():
    def field(v):
        return "" if v is None else str(v)
    text = "".join(",".join(field(v) for v in row) + "\r\n" for row in TABLE)
    with open(os.path.join(HERE, "instruction.csv"), "wb") as f:
        f.write(text.encode("cp932"))


if __name__ == "__main__":
    make_xlsx()
    make_xls()
    make_ods()
    make_csv()
