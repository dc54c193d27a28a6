/*
 * Reads an OpenDocument spreadsheet by SAX-parsing content.xml from its zip package, one sheet per
 * table:table element. The parser reports an element's attributes before its start_element, so
 * attribute() stashes them and start_element copies what that element needs, then clears the
 * stash. A row's cells are gathered as PendingCell and stored only at the row's end, where its
 * repeat count is checked against the book's cell limit and the cells are written once per
 * repeated row. Any failure inside the parse is rethrown as a book error naming the file; on
 * success every sheet selects A1 and the first sheet becomes active.
 */
#include "OdsReader.h"

#include "CWorkbook.h"
#include "SheetFileError.h"
#include "ZipPackage.h"

#include <QDate>
#include <QTime>

#include <orcus/sax_parser.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// A cell's text past what a spreadsheet cell holds is dropped: spaces repeated by <text:s
// text:c=".."> would otherwise let a small part expand a thousandfold.
constexpr qsizetype kMaxCellText = 32767;

class ContentHandler : public orcus::sax_handler {
public:
    explicit ContentHandler(CWorkbook& book) : mBook(book) {}

    // Matches local names only, so the namespace of an attribute is ignored; "c" is the space
    // count of text:s.
    void attribute(const orcus::sax::parser_attribute& a) {
        const std::string_view n = a.name;
        if (n == "name")
            mAttrName = QString::fromUtf8(a.value.data(), qsizetype(a.value.size()));
        else if (n == "number-rows-repeated")
            mRowsRepeated = Count(a.value);
        else if (n == "number-columns-repeated")
            mColumnsRepeated = Count(a.value);
        else if (n == "value-type")
            mValueType = a.value;
        else if (n == "value")
            mValue = a.value;
        else if (n == "boolean-value")
            mBooleanValue = a.value;
        else if (n == "date-value" || n == "time-value")
            mValue = a.value; // the value type says which
        else if (n == "c")
            mSpaces = Count(a.value);
    }
    // Every element is counted in mDepth, so Read can tell a document that stops before its
    // elements close.
    void start_element(const orcus::sax::parser_element& e) {
        ++mDepth;
        const std::string_view n = e.name;
        // The sheet is named by the table:name attribute stashed just before.
        if (n == "table" && e.ns == "table") {
            mSheet = mBook.AppendLoadedWorksheet(mAttrName);
            mRow = 1;
        } else if (n == "table-row" && mSheet) {
            mRowRepeat = mRowsRepeated;
            mColumn = 1;
            mRowCells.clear();
        } else if ((n == "table-cell" || n == "covered-table-cell") && mSheet) {
            mCellRepeat = mColumnsRepeated;
            mCellType = mValueType;
            mCellValue = mValue;
            mCellBoolean = mBooleanValue;
            mText.clear();
            mParagraphs = 0;
            mInParagraph = 0;
            mInCell = true;
        } else if (n == "p" && mInCell && mAnnotation == 0) {
            if (mParagraphs++ > 0) mText += u'\n';
            ++mInParagraph;
        } else if (n == "annotation") {
            ++mAnnotation;
        } else if (n == "s" && mInCell && mAnnotation == 0) {
            // Adds the element's count of spaces, at most 1000 at a time, and only while the text
            // is below the limit.
            if (mText.size() < kMaxCellText) mText += QString(std::min(mSpaces, 1000), u' ');
        } else if (n == "tab" && mInCell && mAnnotation == 0) {
            mText += u'\t';
        } else if (n == "line-break" && mInCell && mAnnotation == 0) {
            mText += u'\n';
        }
        // Cleared after each element, so an attribute never carries over to a later element that
        // lacks it; repeat counts fall back to 1.
        mAttrName.clear();
        mRowsRepeated = mColumnsRepeated = mSpaces = 1;
        mValueType.clear();
        mValue.clear();
        mBooleanValue.clear();
    }
    void end_element(const orcus::sax::parser_element& e) {
        --mDepth;
        const std::string_view n = e.name;
        if (n == "annotation") {
            --mAnnotation;
        } else if (n == "p" && mInParagraph > 0 && mAnnotation == 0) {
            --mInParagraph;
        } else if ((n == "table-cell" || n == "covered-table-cell") && mInCell) {
            mInCell = false;
            StoreCell();
            mColumn = std::min(mColumn + mCellRepeat, CWorksheet::kMaxColumns + 1);
        } else if (n == "table-row" && mSheet) {
            // Repeat counts claim cells the file does not spell out: refuse a claim past the
            // limit before storing any of it.
            const quint64 claimed = quint64(mRowRepeat) * mRowCells.size();
            // For example, 3 valued cells repeated over 1,000 rows claim 3,000 cells. Rows with no
            // valued cells claim none, so repeated blank rows cost nothing.
            if (claimed && mBook.LoadedCells() + claimed > CWorkbook::kMaxLoadedCells)
                throw SheetTooLarge(QStringLiteral("シート「%1」の %2 行目から %3 個のセルが %4 行繰り返されています (計 %5 個、上限 %6 個)")
                                        .arg(mSheet->Name())
                                        .arg(mRow)
                                        .arg(GroupedNumber(mRowCells.size()), GroupedNumber(quint64(mRowRepeat)),
                                             GroupedNumber(claimed), GroupedNumber(CWorkbook::kMaxLoadedCells))
                                        .toStdString());
            // Repetitions that would fall past the last row are dropped.
            for (int k = 0; k < mRowRepeat && !mRowCells.empty(); ++k) {
                const long row = long(mRow) + k;
                if (row > CWorksheet::kMaxRows) break;
                for (const auto& c : mRowCells)
                    c.store(*mSheet, int(row));
            }
            mRow = int(std::min<long>(long(mRow) + mRowRepeat, CWorksheet::kMaxRows + 1L));
        } else if (n == "table" && e.ns == "table") {
            mSheet = nullptr;
        }
    }
    void characters(std::string_view val, bool) {
        // Only a paragraph's own text: a pretty-printed file's line breaks and indentation
        // between the paragraphs are no part of the cell.
        if (mInCell && mAnnotation == 0 && mInParagraph > 0 && mText.size() < kMaxCellText)
            mText += QString::fromUtf8(val.data(), qsizetype(val.size()));
    }

    // Zero after the parse when every opened element was closed.
    int Depth() const { return mDepth; }

private:
    // A cell's value held until its row ends; kind 0 marks a cell with nothing to store.
    struct PendingCell {
        int column;
        int kind; // 1 number, 2 boolean, 3 text
        double number;
        QString text;
        void store(CWorksheet& sheet, int row) const {
            if (column > CWorksheet::kMaxColumns) return;
            if (kind == 1)
                sheet.LoadNumber(row, column, number);
            else if (kind == 2)
                sheet.LoadBoolean(row, column, number != 0);
            else
                sheet.LoadText(row, column, text);
        }
    };

    // A missing number or one below 1 throws, which Read turns into a book error; larger counts
    // are capped at the row limit.
    static int Count(std::string_view v) {
        long n = 0;
        const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
        if (res.ec != std::errc() || n < 1)
            throw std::runtime_error("繰り返し数が正しくありません: " + std::string(v));
        return int(std::min<long>(n, CWorksheet::kMaxRows));
    }

    // "2022-06-15" or "2022-06-15T13:24:56.5": days since 1899-12-30 with the fraction of the day.
    static bool DateSerial(const std::string& iso, double* serial) {
        static const QDate epoch(1899, 12, 30);
        const QString text = QString::fromStdString(iso);
        // The first ten characters must form a date and anything after must begin with T. For
        // example "1899-12-31T06:00:00" gives 1 day plus 0.25, so 1.25.
        const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
        if (!d.isValid()) return false;
        double fraction = 0;
        if (text.size() > 10) {
            if (text[10] != u'T') return false;
            const QTime t = QTime::fromString(text.mid(11), Qt::ISODateWithMs);
            if (!t.isValid()) return false;
            fraction = t.msecsSinceStartOfDay() / 86400000.0;
        }
        *serial = double(epoch.daysTo(d)) + fraction;
        return true;
    }
    // An ISO 8601 duration as the file keeps a time ("PT13H24M56S", "-PT1H", "P1DT2H"): days.
    static bool DurationDays(std::string_view v, double* days) {
        bool negative = false;
        if (!v.empty() && v[0] == '-') {
            negative = true;
            v.remove_prefix(1);
        }
        // An optional minus, then P.
        if (v.empty() || v[0] != 'P') return false;
        v.remove_prefix(1);
        double total = 0; // seconds
        bool inTime = false, any = false;
        while (!v.empty()) {
            if (v[0] == 'T') {
                inTime = true;
                v.remove_prefix(1);
                continue;
            }
            double n = 0;
            // Each number must be followed by a unit: D only before T, and H, M or S only after
            // it. For example "PT1H30M" gives 5,400 seconds, 0.0625 days, and "-PT1H" gives -1/24.
            const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
            if (res.ec != std::errc() || res.ptr == v.data() + v.size() || n < 0) return false;
            const char unit = *res.ptr;
            v.remove_prefix(size_t(res.ptr - v.data()) + 1);
            if (unit == 'D' && !inTime)
                total += n * 86400;
            else if (unit == 'H' && inTime)
                total += n * 3600;
            else if (unit == 'M' && inTime)
                total += n * 60;
            else if (unit == 'S' && inTime)
                total += n;
            else
                return false; // years and months have no fixed length
            any = true;
        }
        // "P" or "PT" alone, with no number, is rejected.
        if (!any) return false;
        *days = (negative ? -total : total) / 86400;
        return true;
    }

    // float, percentage and currency take office:value as the number, and a value that cannot be
    // parsed throws. Date and time become serial numbers; boolean takes boolean-value; any other
    // type keeps the paragraph text. A cell with no value type stores nothing and only moves the
    // column.
    void StoreCell() {
        PendingCell cell{0, 0, 0, {}};
        if (mCellType == "float" || mCellType == "percentage" || mCellType == "currency") {
            const auto res =
                std::from_chars(mCellValue.data(), mCellValue.data() + mCellValue.size(), cell.number);
            if (res.ec != std::errc()) throw std::runtime_error("数値が正しくありません: " + mCellValue);
            cell.kind = 1;
        } else if (mCellType == "date" || mCellType == "time") {
            // Kept as the serial number a spreadsheet keeps for it (days since 1899-12-30), as
            // an .xlsx gives it; the display text is only how the file showed it, and stays
            // the cell's value only where the stored one cannot be read.
            if (mCellType == "date" ? DateSerial(mCellValue, &cell.number) : DurationDays(mCellValue, &cell.number)) {
                cell.kind = 1;
            } else if (!mText.isEmpty()) {
                cell.kind = 3;
                cell.text = mText;
            }
        } else if (mCellType == "boolean") {
            cell.kind = 2;
            // Any value other than exactly "true" reads as false.
            cell.number = mCellBoolean == "true" ? 1 : 0;
        } else if (!mCellType.empty() && !mText.isEmpty()) {
            cell.kind = 3;
            cell.text = mText;
        }
        if (!cell.kind) return;
        // A repeated cell is copied into each column it covers, stopping at the last column.
        for (int k = 0; k < mCellRepeat; ++k) {
            cell.column = mColumn + k;
            if (cell.column > CWorksheet::kMaxColumns) break;
            mRowCells.push_back(cell);
        }
    }

    CWorkbook& mBook;
    CWorksheet* mSheet = nullptr;
    QString mAttrName, mText;
    std::string mValueType, mValue, mBooleanValue, mCellType, mCellValue, mCellBoolean;
    int mRowsRepeated = 1, mColumnsRepeated = 1, mSpaces = 1;
    int mRow = 1, mColumn = 1, mRowRepeat = 1, mCellRepeat = 1, mParagraphs = 0, mInParagraph = 0,
        mAnnotation = 0;
    bool mInCell = false;
    int mDepth = 0;
    std::vector<PendingCell> mRowCells;
};

} // namespace

// Opening the package lies outside the try, so only the reading and parsing below are rethrown as
// a book error naming the path.
void OdsReader::Read(const QString& path, CWorkbook& book) {
    ZipPackage zip(path);
    try {
        const std::string xml = zip.Read("content.xml");
        ContentHandler h(book);
        orcus::sax_parser<ContentHandler>(xml.data(), xml.size(), h).parse();
        // Unclosed elements mean the XML ended before its content did.
        if (h.Depth() != 0) throw std::runtime_error("content.xml が途中で切れています");
        if (book.WorksheetsCount() == 0) throw std::runtime_error("シートがありません");
    } catch (...) {
        RethrowAsBookError(path);
    }
    // Reached only after a successful parse, with at least one sheet.
    for (int i = 1; i <= book.WorksheetsCount(); ++i)
        book.Worksheet(i)->SelectCell(1, 1);
    book.SetActiveSheet(book.Worksheet(1));
    book.SetFullName(path);
    book.SetSource(CWorkbook::Source::Ods);
}
