#include "XlsReader.h"

#include "CWorkbook.h"
#include "SheetFileError.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

#include <algorithm>

namespace {

// Closes the freexl handle on every way out.
struct Handle {
    const void* h = nullptr;
    ~Handle() {
        if (h) freexl_close(h);
    }
};

} // namespace

void XlsReader::Read(const QString& path, CWorkbook& book) {
    if (!QFileInfo(path).isFile())
        throw VbError(VbError::FileNotFound, VbError::standardDescription(VbError::FileNotFound) +
                                                 QStringLiteral(" (%1)").arg(path));
    Handle x;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &x.h);
    if (rc != FREEXL_OK || !x.h) throw BadBookFile(path, QStringLiteral("xls: %1").arg(rc));
    unsigned int password = 0, count = 0;
    if (freexl_get_info(x.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED)
        throw BadBookFile(path, QStringLiteral("パスワードで保護されています"));
    if (freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0)
        throw BadBookFile(path, QStringLiteral("シートがありません"));
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(x.h, (unsigned short)i, &name) != FREEXL_OK || !name)
            throw BadBookFile(path, QStringLiteral("シート名を読めません"));
        CWorksheet* sheet = book.AppendLoadedWorksheet(QString::fromUtf8(name));
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(x.h, (unsigned short)i) != FREEXL_OK ||
            freexl_worksheet_dimensions(x.h, &rows, &columns) != FREEXL_OK)
            throw BadBookFile(path, QStringLiteral("シートを読めません: ") + sheet->Name());
        rows = std::min<unsigned int>(rows, CWorksheet::kMaxRows);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns && c < CWorksheet::kMaxColumns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(x.h, r, c, &v) != FREEXL_OK) continue;
                const int row = int(r) + 1, column = int(c) + 1;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sheet->LoadNumber(row, column, v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    sheet->LoadNumber(row, column, v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value)
                        sheet->LoadText(row, column, QString::fromUtf8(v.value.text_value));
                    break;
                default:
                    break;
                }
            }
        }
        sheet->SelectCell(1, 1);
    }
    book.SetActiveSheet(book.Worksheet(1));
    book.SetFullName(path);
    book.SetSource(CWorkbook::Source::Xls);
}
