/*
 * Reads an .xlsx package into a CWorkbook. It follows the package relationships to the workbook
 * part, takes from it the sheet list and the active tab, and loads the shared strings into the
 * book's string pool before any sheet, because cells name shared strings by their index. Each
 * worksheet part is then streamed through SheetHandler, which loads cell values, formulas and the
 * selected cell. Errors raised while reading go to RethrowAsBookError with the package path, and
 * the book's name and source are set only after the try block.
 */
#include "XlsxReader.h"

#include "CWorkbook.h"
#include "OoxmlParts.h"
#include "SheetFileError.h"
#include "ZipPackage.h"

#include <QDateTime>

#include <orcus/sax_parser.hpp>

#include <charconv>
#include <exception>
#include <stdexcept>

using namespace OoxmlParts;

namespace {

struct SheetEntry {
    QString name;
    std::string relId;
};

// Collects the workbook part's sheet list and active tab. Attributes arrive before their element,
// so they are held in pending and used by the next start_element.
struct WorkbookHandler : orcus::sax_handler {
    std::vector<SheetEntry> sheets;
    int activeTab = 0;
    SheetEntry pending;
    std::string pendingActiveTab;
    // Names are local names, so the relationship id matches whatever its namespace prefix. An
    // activeTab that is not a number reads as 0 through atoi.
    void attribute(const orcus::sax::parser_attribute& a) {
        if (a.name == "name")
            pending.name = QString::fromUtf8(a.value.data(), qsizetype(a.value.size()));
        else if (a.name == "id")
            pending.relId = a.value;
        else if (a.name == "activeTab")
            pendingActiveTab = a.value;
    }
    // Every element start clears the held attributes, so they belong only to the element that
    // follows them.
    void start_element(const orcus::sax::parser_element& e) {
        if (e.name == "sheet")
            sheets.push_back(pending);
        else if (e.name == "workbookView" && !pendingActiveTab.empty())
            activeTab = std::atoi(pendingActiveTab.c_str());
        pending = SheetEntry();
        pendingActiveTab.clear();
    }
};

// The cells of one sheet part. Attributes arrive before their element's start.
class SheetHandler : public orcus::sax_handler {
public:
    // partBytes serves only to bound what a dimension element may reserve.
    SheetHandler(CWorksheet& sheet, const std::vector<quint32>& sharedStrings, size_t partBytes)
        : mSheet(sheet), mShared(sharedStrings), mPartBytes(partBytes) {}

    // Only r may point into transient parser text, so only r goes through Keep; the others are
    // copied or turned into a Kind at once.
    void attribute(const orcus::sax::parser_attribute& a) {
        const std::string_view n = a.name;
        if (n.size() == 1) {
            if (n[0] == 'r')
                mAttrR = Keep(a, &mAttrRBuf);
            else if (n[0] == 't')
                mAttrT = KindOf(a.value);
        } else if (n == "activeCell") {
            mActiveCell = a.value;
        } else if (n == "ref") {
            mAttrRef = a.value;
        }
    }
    // After each element the per-element attributes are reset, so a stale r or t never leaks
    // forward; a c without t after one with t="s" reads as a number.
    void start_element(const orcus::sax::parser_element& e) {
        ++mDepth;
        const std::string_view n = e.name;
        if (n.size() == 1) {
            switch (n[0]) {
            case 'c':
                StartCell();
                break;
            case 'v':
                mIn = &mValue;
                break;
            case 'f':
                mIn = &mFormula;
                mHasFormula = true;
                break;
            // A t inside rPh is phonetic text and is skipped, so it never joins the inline string;
            // the t runs of rich text all append to mInline.
            case 't':
                if (mPhonetic == 0) mIn = &mInline;
                break;
            }
        } else if (n == "row") {
            StartRow();
        } else if (n == "rPh") {
            ++mPhonetic;
        } else if (n == "selection") {
            // The first selection with an activeCell in each sheetView is kept; every sheetView
            // resets the flag, so a later view's selection replaces an earlier one.
            int r = 0, c = 0;
            if (!mActiveCell.empty() && !mSeenSelection && ParseCellRef(mActiveCell, &r, &c)) {
                mActiveRow = r;
                mActiveColumn = c;
                mSeenSelection = true;
            }
        } else if (n == "dimension") {
            // The size of the sheet: the columns are reserved so that they grow without copying.
            const size_t colon = mAttrRef.find(':');
            // For ref "A1:D100", r=100 and c=4, and 400 cells are reserved only if the part has at
            // least 3200 bytes.
            int r = 0, c = 0;
            // A cell takes at least 8 bytes of the part: a size the part cannot hold is a
            // damaged or hostile claim, and nothing is reserved for it.
            if (colon != std::string::npos &&
                ParseCellRef(std::string_view(mAttrRef).substr(colon + 1), &r, &c) &&
                quint64(r) * quint64(c) <= mPartBytes / 8)
                mSheet.ReserveCells(r, c);
        } else if (n == "sheetView") {
            mSeenSelection = false;
        }
        mAttrR = {};
        mAttrT = Kind::Number;
        mActiveCell.clear();
        mAttrRef.clear();
    }
    // Closing a c loads the cell; closing v, f or t stops collecting text.
    void end_element(const orcus::sax::parser_element& e) {
        --mDepth;
        const std::string_view n = e.name;
        if (n.size() == 1) {
            if (n[0] == 'c')
                Finish();
            else if (n[0] == 'v' || n[0] == 'f' || n[0] == 't')
                mIn = nullptr;
        } else if (n == "rPh") {
            --mPhonetic;
        }
    }
    // transient is passed on so that PartText can copy text the parser will reuse.
    void characters(std::string_view val, bool transient) {
        if (mIn) mIn->Append(val, transient);
    }

    // Elements still open: a part cut short leaves some.
    int Depth() const { return mDepth; }
    int ActiveRow() const { return mActiveRow; }
    int ActiveColumn() const { return mActiveColumn; }

private:
    // What a cell's t attribute makes of its value; anything unknown reads as a number.
    enum class Kind { Number, Shared, Boolean, Inline, Text, Date };

    // Days since 1899-12-30 (the 1900 date system) and the fraction of the day.
    static bool DateSerial(const QString& iso, double* serial) {
        // For example "1900-01-01" gives 2, "12:00" gives 0.5. Date and time is tried first, then
        // a date alone, then a time alone.
        static const QDate epoch(1899, 12, 30);
        const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (dt.isValid()) {
            *serial = double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
            return true;
        }
        const QDate d = QDate::fromString(iso, Qt::ISODate);
        if (d.isValid()) {
            *serial = double(epoch.daysTo(d));
            return true;
        }
        const QTime t = QTime::fromString(iso, Qt::ISODateWithMs);
        if (t.isValid()) {
            *serial = t.msecsSinceStartOfDay() / 86400000.0;
            return true;
        }
        return false;
    }

    static Kind KindOf(std::string_view t) {
        if (t == "s") return Kind::Shared;
        if (t == "b") return Kind::Boolean;
        if (t == "inlineStr") return Kind::Inline;
        if (t == "d") return Kind::Date;
        // Error values such as #N/A load as text.
        if (t == "str" || t == "e") return Kind::Text;
        return Kind::Number;
    }

    static std::runtime_error Bad(const std::string& what) { return std::runtime_error(what); }

    // An attribute value that lives on: the parser's own text, or a copy of a decoded one.
    static std::string_view Keep(const orcus::sax::parser_attribute& a, std::string* buffer) {
        // A transient value lives in the parser's decode buffer, which the next decoded value
        // overwrites, so it is copied.
        if (!a.transient) return a.value;
        buffer->assign(a.value);
        return *buffer;
    }

    // r="12" gives mRow 12 and mRowText "12". Digits followed by other characters still set the
    // row but clear mRowText, which turns off the fast cell path. A row without r follows the
    // previous one.
    void StartRow() {
        if (!mAttrR.empty()) {
            int r = 0;
            const auto res = std::from_chars(mAttrR.data(), mAttrR.data() + mAttrR.size(), r);
            if (res.ec != std::errc() || r < 1 || r > CWorksheet::kMaxRows)
                throw Bad("行番号が正しくありません: " + std::string(mAttrR));
            mRow = r;
            if (res.ptr == mAttrR.data() + mAttrR.size())
                mRowText.assign(mAttrR);
            else
                mRowText.clear();
        } else {
            ++mRow;
            mRowText.clear();
        }
        mColumn = 0;
    }

    // The usual cell reference, "B12" in the row r="12": its letters read, its digits compared
    // with the row's own. False for anything else, which ParseCellRef then reads.
    bool ParseRefInRow(std::string_view ref, int* column) const {
        // No row text, or a reference with no letters, falls back to the full parser.
        if (mRowText.empty() || ref.size() <= mRowText.size()) return false;
        const size_t letters = ref.size() - mRowText.size();
        if (letters > 3 || ref.substr(letters) != mRowText) return false;
        unsigned col = 0;
        for (size_t i = 0; i < letters; ++i) {
            // Setting bit 0x20 folds upper case to lower. "B12" gives 2; "AA12" gives 1, then
            // 1*26+0+1 = 27.
            const unsigned letter = (static_cast<unsigned char>(ref[i]) | 0x20u) - unsigned('a');
            if (letter >= 26) return false;
            col = col * 26 + letter + 1;
        }
        if (col > unsigned(CWorksheet::kMaxColumns)) return false;
        *column = int(col);
        return true;
    }

    // A cell without r takes the column after the previous cell in its row.
    void StartCell() {
        int r = 0, c = 0;
        if (!mAttrR.empty()) {
            if (!ParseRefInRow(mAttrR, &c)) {
                if (!ParseCellRef(mAttrR, &r, &c))
                    throw Bad("セルの位置が正しくありません: " + std::string(mAttrR));
                // Moving to another row makes the old row's digits useless for the fast path.
                if (r != mRow) mRowText.clear();
                mRow = r; // a cell reference outside its row is trusted over the row
            }
        } else {
            c = mColumn + 1;
        }
        mColumn = c;
        mType = mAttrT;
        mValue.Clear();
        mFormula.Clear();
        mInline.Clear();
        mHasFormula = false;
    }

    void Finish() {
        // A cell before any row element has no row to go in.
        if (mRow < 1) throw Bad("行のないセルがあります");
        const std::string_view value = mValue.View();
        switch (mType) {
        case Kind::Shared:
            // An empty value loads nothing for shared, boolean, date and number cells, while
            // inline and text cells load even empty text.
            if (!value.empty()) {
                size_t index = 0;
                const auto res = std::from_chars(value.data(), value.data() + value.size(), index);
                if (res.ec != std::errc() || index >= mShared.size())
                    throw Bad("共有文字列の番号が範囲外です: " + std::string(value));
                mSheet.LoadTextIndex(mRow, mColumn, mShared[index]);
            }
            break;
        case Kind::Boolean:
            // Any value but "0" is true.
            if (!value.empty()) mSheet.LoadBoolean(mRow, mColumn, value != "0");
            break;
        case Kind::Inline:
            mSheet.LoadText(mRow, mColumn, DecodeEscapes(mInline.View()));
            break;
        case Kind::Text:
            mSheet.LoadText(mRow, mColumn, DecodeEscapes(value));
            break;
        case Kind::Date:
            // An ISO 8601 date, time or both: the serial number Excel keeps for it; anything
            // else stays the text it is.
            if (!value.empty()) {
                const QString text = DecodeEscapes(value);
                double serial = 0;
                if (DateSerial(text, &serial))
                    mSheet.LoadNumber(mRow, mColumn, serial);
                else
                    mSheet.LoadText(mRow, mColumn, text);
            }
            break;
        case Kind::Number:
            if (!value.empty()) {
                double d = 0;
                if (!ParseNumber(value, &d)) throw Bad("数値が正しくありません: " + std::string(value));
                mSheet.LoadNumber(mRow, mColumn, d);
            }
            break;
        }
        // The cached value has already been loaded, and an empty f, as in a shared formula's
        // dependent cells, adds no formula.
        if (mHasFormula && !mFormula.Empty()) {
            const std::string_view f = mFormula.View();
            mSheet.LoadFormula(mRow, mColumn, QString::fromUtf8(f.data(), qsizetype(f.size())));
        }
    }

    CWorksheet& mSheet;
    // Maps a part's shared string index to the index in the book's pool.
    const std::vector<quint32>& mShared;
    size_t mPartBytes;
    std::string_view mAttrR; // into the part, or into the buffer below
    std::string mAttrRBuf, mActiveCell, mAttrRef;
    std::string mRowText; // the digits of the current row's r, while cells follow it
    Kind mAttrT = Kind::Number;
    Kind mType = Kind::Number;
    PartText mValue, mFormula, mInline;
    PartText* mIn = nullptr;
    int mRow = 0;
    int mColumn = 0;
    int mPhonetic = 0;
    int mDepth = 0;
    bool mHasFormula = false;
    bool mSeenSelection = false;
    // A sheet with no usable selection selects A1.
    int mActiveRow = 1;
    int mActiveColumn = 1;
};

// Shared strings go into the book's pool as they stand in the part; only those with escapes in
// them are decoded now.
class PoolSink : public SharedStringSink {
public:
    PoolSink(CStringPool& pool, std::vector<quint32>& indexes) : mPool(pool), mIndexes(indexes) {}
    // Reserves for the announced count on top of what the pool already holds.
    void Expect(size_t count) override {
        mPool.reserve(mPool.size() + count);
        mIndexes.reserve(mIndexes.size() + count);
    }
    void Text(std::string_view utf8) override {
        // Indexes are pushed in part order, so shared index i maps to mIndexes[i].
        mIndexes.push_back(HasEscapes(utf8) ? mPool.append(DecodeEscapes(utf8)) : mPool.appendUtf8(utf8));
    }

private:
    CStringPool& mPool;
    std::vector<quint32>& mIndexes;
};

// Matched as a suffix of the relationship type, so the namespace before it does not matter.
const char* const kOfficeDocument = "/officeDocument";

} // namespace

void XlsxReader::Read(const QString& path, CWorkbook& book) {
    Read(ZipPackage(path), book);
}

void XlsxReader::Read(const ZipPackage& zip, CWorkbook& book) {
    const QString& path = zip.Path();
    try {
        std::string workbookPart;
        // If several relationships name an office document, the last one wins.
        for (const auto& r : ReadRelationships(zip.Read("_rels/.rels"), ""))
            if (EndsWith(r.type, kOfficeDocument)) workbookPart = r.target;
        if (workbookPart.empty()) throw std::runtime_error("ブックの部品がありません");

        WorkbookHandler wb;
        const std::string workbookXml = zip.Read(workbookPart);
        orcus::sax_parser<WorkbookHandler>(workbookXml.data(), workbookXml.size(), wb).parse();
        if (wb.sheets.empty()) throw std::runtime_error("シートがありません");

        const std::string relsPart = RelsPartOf(workbookPart);
        // Without workbook relationships no sheet resolves to a worksheet, which ends in the
        // no-worksheet error below.
        const auto rels = zip.Has(relsPart) ? ReadRelationships(zip.Read(relsPart), workbookPart)
                                            : std::vector<Relationship>();
        std::vector<quint32> shared;
        for (const auto& r : rels) {
            if (EndsWith(r.type, "/sharedStrings") && zip.Has(r.target)) {
                const std::vector<unsigned char> xml = zip.ReadRaw(r.target);
                // The part's byte size bounds the text it holds.
                book.Strings().reserve(book.Strings().size(), xml.size()); // its texts are shorter
                PoolSink sink(book.Strings(), shared);
                ReadSharedStrings(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()),
                                  sink);
            }
        }

        CWorksheet* active = nullptr;
        // i counts every sheet in the workbook's list, chart sheets included, as activeTab does;
        // an active chart sheet leaves active null and the first worksheet is chosen.
        for (size_t i = 0; i < wb.sheets.size(); ++i) {
            const SheetEntry& entry = wb.sheets[i];
            std::string part;
            for (const auto& r : rels)
                if (r.id == entry.relId) part = r.target;
            // Chart sheets and dialog sheets have no cells: they stay in the package only.
            bool isWorksheet = false;
            for (const auto& r : rels)
                if (r.id == entry.relId) isWorksheet = EndsWith(r.type, "/worksheet");
            if (!isWorksheet) continue;
            if (part.empty())
                throw std::runtime_error("シートの部品がありません: " + entry.name.toStdString());
            CWorksheet* sheet = book.AppendLoadedWorksheet(entry.name);
            book.SetSheetPart(sheet, QString::fromStdString(part));
            const std::vector<unsigned char> xml = zip.ReadRaw(part);
            SheetHandler h(*sheet, shared, xml.size());
            orcus::sax_parser<SheetHandler>(reinterpret_cast<const char*>(xml.data()), xml.size(), h).parse();
            // Elements still open mean the part ended early.
            if (h.Depth() != 0) throw std::runtime_error("シートの部品が途中で切れています: " + part);
            sheet->SelectCell(h.ActiveRow(), h.ActiveColumn());
            if (int(i) == wb.activeTab) active = sheet;
        }
        if (book.WorksheetsCount() == 0) throw std::runtime_error("ワークシートがありません");
        book.SetActiveSheet(active ? active : book.Worksheet(1));
    } catch (...) {
        // Turns whatever was thrown into a book error naming the package.
        RethrowAsBookError(path);
    }
    book.SetFullName(path);
    book.SetSource(CWorkbook::Source::Xlsx, path);
}
