#!/usr/bin/python3
"""Makes the hand-built books of data/corpus/ with nothing but zipfile (xlsxwriter_chart.xlsx
comes from make_corpus.c):
- minimal_zipfile.xlsx: the fewest parts a reader accepts (no styles, no shared strings), with
  what spreadsheet programs write for formulas filled down (shared formulas), a formula not yet
  calculated (no cached value) and error cells, constant and calculated;
- dates.ods: dates, times, date-times, booleans, percentages and a pretty-printed content part.
Run it again only to change them: /usr/bin/python3 make_corpus.py"""
import os
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "corpus")


def zip_parts(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            z.writestr(name, text.encode("utf-8"), zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED)


def make_minimal_xlsx():
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml"
    types = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="{ct}.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="{ct}.worksheet+xml"/></Types>'''
    root_rels = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>'''
    workbook = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="{rel}"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>'''
    wb_rels = f'''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'''
    # C2:C5 filled down from C2, F2:F4 from F2 with anchored and mixed references; D2 never
    # calculated; E2 a constant error, E3 a formula giving one.
    sheet = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
<row r="1"><c r="A1" t="inlineStr"><is><t>X</t></is></c><c r="B1" t="inlineStr"><is><t>Y</t></is></c><c r="C1" t="inlineStr"><is><t>X+Y</t></is></c></row>
<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>10</v></c><c r="C2"><f t="shared" ref="C2:C5" si="0">A2+B2</f><v>11</v></c><c r="D2"><f>SUM(A2:B5)</f></c><c r="E2" t="e"><v>#N/A</v></c><c r="F2"><f t="shared" ref="F2:F4" si="1">$A$2*B2+SUM(A$2:A2)</f><v>11</v></c></row>
<row r="3"><c r="A3"><v>2</v></c><c r="B3"><v>20</v></c><c r="C3"><f t="shared" si="0"/><v>22</v></c><c r="E3" t="e"><f>1/0</f><v>#DIV/0!</v></c><c r="F3"><f t="shared" si="1"/><v>23</v></c></row>
<row r="4"><c r="A4"><v>3</v></c><c r="B4"><v>30</v></c><c r="C4"><f t="shared" si="0"/><v>33</v></c><c r="F4"><f t="shared" si="1"/><v>36</v></c></row>
<row r="5"><c r="A5"><v>4</v></c><c r="B5"><v>40</v></c><c r="C5"><f t="shared" si="0"/><v>44</v></c></row>
</sheetData></worksheet>'''
    zip_parts(os.path.join(HERE, "minimal_zipfile.xlsx"), [
        ("[Content_Types].xml", types), ("_rels/.rels", root_rels), ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels", wb_rels), ("xl/worksheets/sheet1.xml", sheet)])


def make_ods():
    content = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
    xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
    xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">
  <office:body>
    <office:spreadsheet>
      <table:table table:name="日時">
        <table:table-row>
          <table:table-cell office:value-type="date" office:date-value="2022-06-15">
            <text:p>15/06/22</text:p>
          </table:table-cell>
          <table:table-cell office:value-type="time" office:time-value="PT13H24M56S">
            <text:p>13:24:56</text:p>
          </table:table-cell>
          <table:table-cell office:value-type="date" office:date-value="2022-06-15T13:24:56">
            <text:p>15/06/22 13:24</text:p>
          </table:table-cell>
        </table:table-row>
        <table:table-row>
          <table:table-cell office:value-type="boolean" office:boolean-value="false">
            <text:p>FALSE</text:p>
          </table:table-cell>
          <table:table-cell office:value-type="percentage" office:value="0.125">
            <text:p>12.5%</text:p>
          </table:table-cell>
          <table:table-cell office:value-type="string">
            <text:p>二行の</text:p>
            <text:p>指示</text:p>
          </table:table-cell>
          <table:table-cell office:value-type="time" office:time-value="PT36H00M00.5S">
            <text:p>36:00:00</text:p>
          </table:table-cell>
        </table:table-row>
      </table:table>
    </office:spreadsheet>
  </office:body>
</office:document-content>'''
    zip_parts(os.path.join(HERE, "dates.ods"), [
        ("mimetype", "application/vnd.oasis.opendocument.spreadsheet"), ("content.xml", content)])


if __name__ == "__main__":
    make_minimal_xlsx()
    make_ods()
