#include "XlsxReader.h"

#include "CWorkbook.h"
#include "OoxmlParts.h"
#include "SheetFileError.h"
#include "ZipPackage.h"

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

struct WorkbookHandler : orcus::sax_handler {
    std::vector<SheetEntry> sheets;
    int activeTab = 0;
    SheetEntry pending;
    std::string pendingActiveTab;
    void attribute(const orcus::sax::parser_attribute& a) {
        if (a.name == "name")
            pending.name = QString::fromUtf8(a.value.data(), qsizetype(a.value.size()));
        else if (a.name == "id")
            pending.relId = a.value;
        else if (a.name == "activeTab")
            pendingActiveTab = a.value;
    }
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
    SheetHandler(CWorksheet& sheet, const std::vector<quint32>& sharedStrings)
        : mSheet(sheet), mShared(sharedStrings) {}

    void attribute(const orcus::sax::parser_attribute& a) {
        if (a.name == "r")
            mAttrR = Keep(a, &mAttrRBuf);
        else if (a.name == "t")
            mAttrT = Keep(a, &mAttrTBuf);
        else if (a.name == "activeCell")
            mActiveCell = a.value;
        else if (a.name == "ref")
            mAttrRef = a.value;
    }
    void start_element(const orcus::sax::parser_element& e) {
        ++mDepth;
        const std::string_view n = e.name;
        if (n == "c") {
            int r = 0, c = 0;
            if (!mAttrR.empty()) {
                if (!ParseCellRef(mAttrR, &r, &c))
                    throw Bad("セルの位置が正しくありません: " + std::string(mAttrR));
                if (r != mRow) mRow = r; // a cell reference outside its row is trusted over the row
            } else {
                c = mColumn + 1;
            }
            mColumn = c;
            mType.assign(mAttrT);
            mValue.clear();
            mFormula.clear();
            mInline.clear();
            mHasFormula = false;
        } else if (n == "row") {
            if (!mAttrR.empty()) {
                int r = 0;
                const auto res = std::from_chars(mAttrR.data(), mAttrR.data() + mAttrR.size(), r);
                if (res.ec != std::errc() || r < 1 || r > CWorksheet::kMaxRows)
                    throw Bad("行番号が正しくありません: " + std::string(mAttrR));
                mRow = r;
            } else {
                ++mRow;
            }
            mColumn = 0;
        } else if (n == "v") {
            mIn = In::Value;
        } else if (n == "f") {
            mIn = In::Formula;
            mHasFormula = true;
        } else if (n == "rPh") {
            ++mPhonetic;
        } else if (n == "t" && mPhonetic == 0) {
            mIn = In::Inline;
        } else if (n == "selection" && !mActiveCell.empty() && !mSeenSelection) {
            int r = 0, c = 0;
            if (ParseCellRef(mActiveCell, &r, &c)) {
                mActiveRow = r;
                mActiveColumn = c;
                mSeenSelection = true;
            }
        } else if (n == "dimension" && !mAttrRef.empty()) {
            const size_t colon = mAttrRef.find(':');
            int r = 0, c = 0;
            if (colon != std::string::npos &&
                ParseCellRef(std::string_view(mAttrRef).substr(colon + 1), &r, &c))
                mSheet.ReserveCells(r, c);
        } else if (n == "sheetView") {
            mSeenSelection = false;
        }
        mAttrR = {};
        mAttrT = {};
        mActiveCell.clear();
        mAttrRef.clear();
    }
    void end_element(const orcus::sax::parser_element& e) {
        --mDepth;
        const std::string_view n = e.name;
        if (n == "c")
            Finish();
        else if (n == "rPh")
            --mPhonetic;
        else if (n == "v" || n == "f" || n == "t")
            mIn = In::None;
    }
    void characters(std::string_view val, bool) {
        switch (mIn) {
        case In::Value:
            mValue.append(val);
            break;
        case In::Formula:
            mFormula.append(val);
            break;
        case In::Inline:
            mInline.append(val);
            break;
        case In::None:
            break;
        }
    }

    // Elements still open: a part cut short leaves some.
    int Depth() const { return mDepth; }
    int ActiveRow() const { return mActiveRow; }
    int ActiveColumn() const { return mActiveColumn; }

private:
    enum class In { None, Value, Formula, Inline };

    static std::runtime_error Bad(const std::string& what) { return std::runtime_error(what); }

    // An attribute value that lives on: the parser's own text, or a copy of a decoded one.
    static std::string_view Keep(const orcus::sax::parser_attribute& a, std::string* buffer) {
        if (!a.transient) return a.value;
        buffer->assign(a.value);
        return *buffer;
    }

    void Finish() {
        if (mRow < 1) throw Bad("行のないセルがあります");
        if (mType == "s") {
            if (!mValue.empty()) {
                size_t index = 0;
                const auto res = std::from_chars(mValue.data(), mValue.data() + mValue.size(), index);
                if (res.ec != std::errc() || index >= mShared.size())
                    throw Bad("共有文字列の番号が範囲外です: " + mValue);
                mSheet.LoadTextIndex(mRow, mColumn, mShared[index]);
            }
        } else if (mType == "b") {
            if (!mValue.empty()) mSheet.LoadBoolean(mRow, mColumn, mValue != "0");
        } else if (mType == "inlineStr") {
            mSheet.LoadText(mRow, mColumn, DecodeEscapes(mInline));
        } else if (mType == "str" || mType == "e" || mType == "d") {
            mSheet.LoadText(mRow, mColumn, DecodeEscapes(mValue));
        } else if (!mValue.empty()) {
            double d = 0;
            const char* end = mValue.data() + mValue.size();
            const auto res = std::from_chars(mValue.data(), end, d);
            if (res.ec != std::errc() || res.ptr != end) throw Bad("数値が正しくありません: " + mValue);
            mSheet.LoadNumber(mRow, mColumn, d);
        }
        if (mHasFormula && !mFormula.empty())
            mSheet.LoadFormula(mRow, mColumn, QString::fromUtf8(mFormula.data(), qsizetype(mFormula.size())));
    }

    CWorksheet& mSheet;
    const std::vector<quint32>& mShared;
    std::string_view mAttrR, mAttrT; // into the part, or into the buffers below
    std::string mAttrRBuf, mAttrTBuf, mActiveCell, mAttrRef, mType, mValue, mFormula, mInline;
    In mIn = In::None;
    int mRow = 0;
    int mColumn = 0;
    int mPhonetic = 0;
    int mDepth = 0;
    bool mHasFormula = false;
    bool mSeenSelection = false;
    int mActiveRow = 1;
    int mActiveColumn = 1;
};

const char* const kOfficeDocument = "/officeDocument";

} // namespace

void XlsxReader::Read(const QString& path, CWorkbook& book) {
    ZipPackage zip(path);
    try {
        std::string workbookPart;
        for (const auto& r : ReadRelationships(zip.Read("_rels/.rels"), ""))
            if (EndsWith(r.type, kOfficeDocument)) workbookPart = r.target;
        if (workbookPart.empty()) throw std::runtime_error("ブックの部品がありません");

        WorkbookHandler wb;
        const std::string workbookXml = zip.Read(workbookPart);
        orcus::sax_parser<WorkbookHandler>(workbookXml.data(), workbookXml.size(), wb).parse();
        if (wb.sheets.empty()) throw std::runtime_error("シートがありません");

        const std::string relsPart = RelsPartOf(workbookPart);
        const auto rels = zip.Has(relsPart) ? ReadRelationships(zip.Read(relsPart), workbookPart)
                                            : std::vector<Relationship>();
        std::vector<quint32> shared;
        for (const auto& r : rels) {
            if (EndsWith(r.type, "/sharedStrings") && zip.Has(r.target)) {
                const auto texts = ReadSharedStrings(zip.Read(r.target));
                shared.reserve(texts.size());
                for (const auto& t : texts)
                    shared.push_back(book.Strings().append(t));
            }
        }

        CWorksheet* active = nullptr;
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
            SheetHandler h(*sheet, shared);
            orcus::sax_parser<SheetHandler>(reinterpret_cast<const char*>(xml.data()), xml.size(), h).parse();
            if (h.Depth() != 0) throw std::runtime_error("シートの部品が途中で切れています: " + part);
            sheet->SelectCell(h.ActiveRow(), h.ActiveColumn());
            if (int(i) == wb.activeTab) active = sheet;
        }
        if (book.WorksheetsCount() == 0) throw std::runtime_error("ワークシートがありません");
        book.SetActiveSheet(active ? active : book.Worksheet(1));
    } catch (const VbError&) {
        throw;
    } catch (const std::exception& e) {
        throw BadBookFile(path, QString::fromUtf8(e.what()));
    }
    book.SetFullName(path);
    book.SetSource(CWorkbook::Source::Xlsx, path);
}
