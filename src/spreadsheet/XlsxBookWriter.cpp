/*
 * Writes a whole CWorkbook as a fresh .xlsx file with libxlsxwriter, one worksheet per book sheet
 * in book order. For each sheet, blank cells carrying the header format go down first, then every
 * filled cell with its formula and cached value or its plain value. A failed cell write is held in
 * a local error code, and Check raises it as VbError::PathFileAccess once the sheet is done. On
 * any exception the workbook handle is closed before the exception goes on, so the handle is not
 * leaked.
 */
#include "XlsxBookWriter.h"

#include "CWorkbook.h"
#include "app/VbError.h"

#include <QFile>

#include <xlsxwriter.h>

namespace {

// Turns a libxlsxwriter error code into VbError::PathFileAccess, naming the path and the library's
// own message. LXW_NO_ERROR passes without effect.
void Check(lxw_error e, const QString& path) {
    if (e != LXW_NO_ERROR)
        throw VbError(VbError::PathFileAccess,
                      VbError::standardDescription(VbError::PathFileAccess) +
                          QStringLiteral(" (%1: %2)").arg(path, QString::fromUtf8(lxw_strerror(e))));
}

// One format object is made per workbook and shared by every header cell of every sheet. The
// workbook owns it and frees it in workbook_close.
lxw_format* HeaderFormat(lxw_workbook* wb) {
    lxw_format* h = workbook_add_format(wb);
    format_set_align(h, LXW_ALIGN_CENTER);
    format_set_align(h, LXW_ALIGN_VERTICAL_BOTTOM);
    format_set_bg_color(h, 0xFFCC99); // colour index 40
    format_set_pattern(h, LXW_PATTERN_SOLID);
    format_set_border(h, LXW_BORDER_THIN);
    return h;
}

} // namespace

void XlsxBookWriter::Write(const CWorkbook& book, const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new(file.constData());
    if (!wb)
        throw VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                   QStringLiteral(" (%1)").arg(path));
    try {
        lxw_format* header = HeaderFormat(wb);
        // Book sheets are numbered from 1 up to WorksheetsCount().
        for (int i = 1; i <= book.WorksheetsCount(); ++i) {
            const CWorksheet* sheet = book.Worksheet(i);
            lxw_worksheet* ws = workbook_add_worksheet(wb, sheet->Name().toUtf8().constData());
            // workbook_add_worksheet gives null when the library rejects the name, for instance a
            // duplicate.
            if (!ws)
                throw VbError(VbError::InvalidCall, QStringLiteral("シート名を書けません: ") + sheet->Name());
            // Linear search over the sheet's header ranges, which are 1-based and inclusive: Row 2
            // with LastRow() 3 covers rows 2 and 3. The first range that holds the cell gives the
            // shared header format.
            auto formatOf = [&](int r, int c) -> lxw_format* {
                for (const CRange& h : sheet->HeaderRanges())
                    if (r >= h.Row && r <= h.LastRow() && c >= h.Column && c <= h.LastColumn()) return header;
                return nullptr;
            };
            // ForEachFilled does not visit empty cells, so empty cells inside a header range get a
            // blank write here to carry the format.
            for (const CRange& h : sheet->HeaderRanges())
                for (int r = h.Row; r <= h.LastRow(); ++r)
                    for (int c = h.Column; c <= h.LastColumn(); ++c)
                        if (sheet->Type(r, c) == CWorksheet::CellType::Empty)
                            Check(worksheet_write_blank(ws, lxw_row_t(r - 1), lxw_col_t(c - 1), header),
                                  path);
            // Only the first failure is kept. The callback skips every later cell, and Check
            // raises the failure after the walk.
            lxw_error err = LXW_NO_ERROR;
            sheet->ForEachFilled([&](int r, int c) {
                if (err != LXW_NO_ERROR) return;
                // The book counts from 1 and libxlsxwriter from 0: book cell (1,1) becomes row 0,
                // column 0.
                const lxw_row_t row = lxw_row_t(r - 1);
                const lxw_col_t col = lxw_col_t(c - 1);
                lxw_format* fmt = sheet->HeaderRanges().empty() ? nullptr : formatOf(r, c);
                const QVariant v = sheet->Value(r, c);
                const QString formula = sheet->Formula(r, c);
                if (!formula.isEmpty()) {
                    // Formulas are held without their leading '=' and get it here. The cached
                    // value goes in as a number when it is a Double, otherwise as its text.
                    const QByteArray f = (QLatin1Char('=') + formula).toUtf8();
                    if (v.typeId() == QMetaType::Double)
                        err = worksheet_write_formula_num(ws, row, col, f.constData(), fmt, v.toDouble());
                    else
                        err = worksheet_write_formula_str(ws, row, col, f.constData(), fmt,
                                                          v.toString().toUtf8().constData());
                    return;
                }
                // Plain values by type. Anything that is neither Double nor Bool, dates included,
                // is written as its QVariant text.
                switch (v.typeId()) {
                case QMetaType::Double:
                    err = worksheet_write_number(ws, row, col, v.toDouble(), fmt);
                    break;
                case QMetaType::Bool:
                    err = worksheet_write_boolean(ws, row, col, v.toBool(), fmt);
                    break;
                default:
                    err = worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), fmt);
                    break;
                }
            });
            Check(err, path);
            // Marks the active sheet and puts each sheet's selection on its own active cell,
            // converted to 0-based.
            if (sheet == book.ActiveSheet()) worksheet_activate(ws);
            worksheet_set_selection(ws, lxw_row_t(sheet->ActiveRow() - 1),
                                    lxw_col_t(sheet->ActiveColumn() - 1), lxw_row_t(sheet->ActiveRow() - 1),
                                    lxw_col_t(sheet->ActiveColumn() - 1));
        }
    } catch (...) {
        // workbook_close would write what is there; the caller's temporary file is thrown away.
        workbook_close(wb);
        throw;
    }
    // workbook_close writes the file, so a failure to write shows up only here.
    Check(workbook_close(wb), path);
}
