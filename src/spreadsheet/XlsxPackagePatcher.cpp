/*
 * Saves a book that was read from an .xlsx by copying its source package entry by entry and
 * rewriting only the parts the book changed. Write finds the workbook part, its relationships,
 * shared strings, styles and calc chain. It scans each changed or new sheet with SheetScan and
 * rebuilds that sheet's sheetData with SheetDataXml, which copies every untouched cell element
 * byte for byte. It adds the header style once through AddHeaderStyle and appends new shared
 * strings. When sheets were added or renamed, RewriteSheetList rewrites the sheet list and the
 * formulas that name those sheets. The rewritten texts gather in `replaced`, new parts in `added`
 * and removed parts in `dropped`. A second stage then streams the source archive into the target
 * with libzip.
 */
#include "XlsxPackagePatcher.h"

#include "CWorkbook.h"
#include "OoxmlParts.h"
#include "SheetFileError.h"
#include "ZipPackage.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <orcus/sax_parser.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

using namespace OoxmlParts;

namespace {

// Column letters are built last letter first, in base 26 without a zero digit, then written
// reversed. For column 28: (27)%26=1 gives 'B', c becomes 27/26=1, (0)%26=0 gives 'A', c becomes
// 0. The result is "AB". The row digits follow, so row 5 gives "AB5".
void AppendCellRef(std::string& out, int row, int column) {
    char buf[16];
    int n = 0;
    for (int c = column; c > 0; c = (c - 1) / 26)
        buf[n++] = char('A' + (c - 1) % 26);
    while (n > 0)
        out += buf[--n];
    const auto res = std::to_chars(buf, buf + sizeof buf, row);
    out.append(buf, res.ptr);
}

// Where <sheetData> and <dimension> stand in a sheet part, where each cell element stands (so
// that a cell the book did not change is copied as the file held it: shared formulas, formulas
// without a cached value, error cells, anything this layer does not read) and the rows' own
// attributes.
struct SheetScan : orcus::sax_handler {
    // One <c> element of the part. Its positions are offsets into the part text, as the SAX parser
    // reports them.
    struct Cell {
        int row = 0, column = 0;
        std::ptrdiff_t begin = 0, end = 0;   // the whole <c> element
        std::ptrdiff_t fBegin = -1, fEnd = 0; // its <f> element
        std::string style;                    // s, "" for the default
        int sharedGroup = -1;                 // si of a shared formula
        bool sharedMaster = false;            // the cell that holds the group's text
        bool operator<(const Cell& o) const { return row != o.row ? row < o.row : column < o.column; }
    };
    // These stay -1 when the part has no such element. Write refuses a sheet with no sheetData.
    std::ptrdiff_t dataBegin = -1, dataEnd = -1, dimBegin = -1, dimEnd = -1;
    std::string prefix;
    std::map<int, std::string> rowAttrs; // row -> attributes other than r and spans
    std::vector<Cell> cells;             // sorted by position once the part is read
    std::map<int, std::string> sharedText; // si -> the master's formula text, decoded
    // Attribute values of the element whose start tag is being read. The parser reports attributes
    // before start_element, and start_element clears them so that they cannot carry over to the
    // next element.
    std::string attrR, attrS, attrT, attrSi, rowExtra, formula;
    bool hasRef = false, inFormula = false;
    int row = 0, column = 0;
    bool inData = false;

    // "r" is kept apart, and "s", "t", "si" and "ref" are noted. Every attribute except "r" and
    // "spans", namespaced ones included, is also appended to rowExtra as re-escaped attribute
    // text. That text is kept only if the element is a <row>, so "spans" is the one row attribute
    // that gets dropped.
    void attribute(const orcus::sax::parser_attribute& a) {
        if (a.ns.empty()) {
            if (a.name == "r") {
                attrR = a.value;
                return;
            }
            if (a.name == "s") attrS = a.value;
            if (a.name == "t") attrT = a.value;
            if (a.name == "si") attrSi = a.value;
            if (a.name == "ref") hasRef = true;
            if (a.name == "spans") return;
        }
        rowExtra += ' ';
        if (!a.ns.empty()) rowExtra.append(a.ns).append(":");
        rowExtra.append(a.name).append("=\"");
        AppendEscapedXml(rowExtra, a.value, false);
        rowExtra += '"';
    }
    void start_element(const orcus::sax::parser_element& e) {
        if (e.name == "sheetData") {
            dataBegin = e.begin_pos;
            prefix = e.ns.empty() ? std::string() : std::string(e.ns) + ":";
            inData = true;
        } else if (e.name == "dimension") {
            dimBegin = e.begin_pos;
        } else if (inData && e.name == "row") {
            // A row without r follows the previous row: after row 4 it is row 5.
            row = attrR.empty() ? row + 1 : std::atoi(attrR.c_str());
            column = 0;
            if (!rowExtra.empty()) rowAttrs[row] = rowExtra;
        } else if (inData && e.name == "c") {
            // A cell without r takes the column after the previous cell in the same row. The
            // column restarts at 0 on each <row>.
            int r = row, c = column + 1;
            if (!attrR.empty()) ParseCellRef(attrR, &r, &c);
            column = c;
            Cell cell;
            cell.row = r;
            cell.column = c;
            cell.begin = e.begin_pos;
            // Style index "0" is the default format, so it is stored as empty, the same as an
            // absent s.
            if (attrS != "0") cell.style = attrS;
            cells.push_back(std::move(cell));
        } else if (inData && e.name == "f" && !cells.empty()) {
            Cell& cell = cells.back();
            cell.fBegin = e.begin_pos;
            // Only a shared formula's master carries the ref attribute, so hasRef marks the cell
            // whose <f> holds the group's text.
            if (attrT == "shared" && !attrSi.empty()) {
                cell.sharedGroup = std::atoi(attrSi.c_str());
                cell.sharedMaster = hasRef;
            }
            inFormula = true;
            formula.clear();
        }
        attrR.clear();
        attrS.clear();
        attrT.clear();
        attrSi.clear();
        hasRef = false;
        rowExtra.clear();
    }
    void characters(std::string_view text, bool) {
        if (inFormula) formula.append(text);
    }
    void end_element(const orcus::sax::parser_element& e) {
        if (e.name == "sheetData") {
            dataEnd = e.end_pos;
            inData = false;
        } else if (e.name == "dimension") {
            dimEnd = e.end_pos;
        } else if (inData && e.name == "c" && !cells.empty()) {
            cells.back().end = e.end_pos;
        } else if (inData && e.name == "f" && !cells.empty()) {
            Cell& cell = cells.back();
            cell.fEnd = e.end_pos;
            inFormula = false;
            // An empty master formula is not recorded. The group then has no text, and
            // SheetDataXml drops the <f> of its other cells.
            if (cell.sharedMaster && !formula.empty()) sharedText[cell.sharedGroup] = formula;
        }
    }
    // Binary search over cells. It needs cells sorted by row and column, which Write does right
    // after parsing.
    const Cell* Find(int r, int c) const {
        Cell key;
        key.row = r;
        key.column = c;
        const auto it = std::lower_bound(cells.begin(), cells.end(), key);
        return it != cells.end() && it->row == r && it->column == c ? &*it : nullptr;
    }
};

// Where the lists of fills, borders and cell formats stand in the styles part.
struct StylesScan : orcus::sax_handler {
    // startBegin and startEnd span the list's opening tag, and endBegin is where its end tag
    // starts. items counts the list's direct children.
    struct List {
        std::ptrdiff_t startBegin = -1, startEnd = -1, endBegin = -1;
        int items = 0;
        int depth = 0;
    };
    List fills, borders, cellXfs;
    std::string prefix;
    int depth = 0;
    List* Find(std::string_view name) {
        if (name == "fills") return &fills;
        if (name == "borders") return &borders;
        if (name == "cellXfs") return &cellXfs;
        return nullptr;
    }
    void start_element(const orcus::sax::parser_element& e) {
        ++depth;
        if (e.name == "styleSheet") prefix = e.ns.empty() ? std::string() : std::string(e.ns) + ":";
        // Only lists directly under the root element, at depth 2, are taken.
        if (List* l = Find(e.name); l && depth == 2) {
            l->startBegin = e.begin_pos;
            l->startEnd = e.end_pos;
            l->depth = depth;
        }
        // A child at the list's depth + 1 counts as an item until the list's end tag has been
        // seen.
        for (List* l : {&fills, &borders, &cellXfs})
            if (l->depth && l->endBegin < 0 && depth == l->depth + 1) ++l->items;
    }
    void end_element(const orcus::sax::parser_element& e) {
        // A self-closed list reports its end at its start tag's end position. endBegin then stays
        // -1, and AddHeaderStyle gives up for lack of a place to insert.
        if (List* l = Find(e.name); l && depth == 2 && e.end_pos != l->startEnd) l->endBegin = e.begin_pos;
        --depth;
    }
};

// Adds the header format (centred, bottom, solid fill colour index 40 = #FFCC99, thin automatic
// borders) to the styles part; its cell format index, or -1 when the part has no room for it.
int AddHeaderStyle(std::string& styles) {
    // Gives -1 when any of fills, borders or cellXfs is missing or self-closed.
    StylesScan scan;
    orcus::sax_parser<StylesScan>(styles.data(), styles.size(), scan).parse();
    for (const StylesScan::List* l : {&scan.fills, &scan.borders, &scan.cellXfs})
        if (l->startBegin < 0 || l->endBegin < 0) return -1;
    const std::string& p = scan.prefix;
    auto edge = [&](const char* side) {
        return "<" + p + side + " style=\"thin\"><" + p + "color indexed=\"64\"/></" + p + side + ">";
    };
    const std::string fill = "<" + p + "fill><" + p + "patternFill patternType=\"solid\"><" + p +
                             "fgColor rgb=\"FFFFCC99\"/><" + p + "bgColor indexed=\"64\"/></" + p +
                             "patternFill></" + p + "fill>";
    const std::string border = "<" + p + "border>" + edge("left") + edge("right") + edge("top") +
                               edge("bottom") + "<" + p + "diagonal/></" + p + "border>";
    // The new fill and border are appended last, so their indexes are the old item counts. With 2
    // fills already present, fillId="2".
    const std::string xf = "<" + p + "xf numFmtId=\"0\" fontId=\"0\" fillId=\"" +
                           std::to_string(scan.fills.items) + "\" borderId=\"" +
                           std::to_string(scan.borders.items) +
                           "\" xfId=\"0\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><" + p +
                           "alignment horizontal=\"center\" vertical=\"bottom\"/></" + p + "xf>";
    // Edits from the back of the part to the front, so that earlier positions stay right.
    struct Edit {
        std::ptrdiff_t at;
        std::ptrdiff_t length;
        std::string text;
    };
    std::vector<Edit> edits;
    // Inserts the item just before the list's end tag. If the opening tag has a count attribute,
    // its value is replaced by items + 1. The offset 8 is the length of ` count="`.
    auto addTo = [&](const StylesScan::List& l, const std::string& item) {
        edits.push_back({l.endBegin, 0, item});
        const std::string tag = styles.substr(size_t(l.startBegin), size_t(l.startEnd - l.startBegin));
        const size_t count = tag.find(" count=\"");
        if (count != std::string::npos) {
            const size_t v = count + 8, q = tag.find('"', v);
            if (q != std::string::npos)
                edits.push_back(
                    {l.startBegin + std::ptrdiff_t(v), std::ptrdiff_t(q - v), std::to_string(l.items + 1)});
        }
    };
    addTo(scan.fills, fill);
    addTo(scan.borders, border);
    addTo(scan.cellXfs, xf);
    // Edits are applied from the highest offset down. Inserting at endBegin therefore cannot move
    // the count value that sits earlier in the same list.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    for (const Edit& e : edits)
        styles.replace(size_t(e.at), size_t(e.length), e.text);
    // The new xf is appended at the end of cellXfs, so its index is the old count: 5 formats
    // before means index 5.
    return scan.cellXfs.items;
}

// std::to_chars without a format gives the shortest text that reads back as the same double, such
// as "0.1".
std::string Number(double d) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// Shared string indexes: the part's existing strings keep their positions, and each new text gets
// the next free index and goes into Added(). A text already in the table, or added before, reuses
// its index. Available() is false when the package has no shared strings part, and cells then use
// inline strings.
class SharedStrings {
public:
    SharedStrings(const std::vector<QString>& existing, bool available) : mAvailable(available) {
        mCount = existing.size();
        for (size_t i = 0; i < existing.size(); ++i)
            mIndex.emplace(existing[i], i);
    }
    bool Available() const { return mAvailable; }
    // The first call for "x" in a table of 10 strings returns 10 and records "x". Later calls
    // return 10 again.
    size_t IndexOf(const QString& text) {
        const auto found = mIndex.find(text);
        if (found != mIndex.end()) return found->second;
        mIndex.emplace(text, mCount);
        mAdded.push_back(text);
        return mCount++;
    }
    const std::vector<QString>& Added() const { return mAdded; }
    size_t Count() const { return mCount; }

private:
    struct Hash {
        size_t operator()(const QString& s) const { return qHash(s); }
    };
    bool mAvailable;
    size_t mCount = 0;
    std::unordered_map<QString, size_t, Hash> mIndex;
    std::vector<QString> mAdded;
};

// Orders part names as the package matches them: ASCII letters without their case.
struct FoldedLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            return fold(x) < fold(y);
        });
    }
};

// Appends one cell: <c r=".." s=".." t=".."><f>..</f><v>..</v></c>, with the prefix `p` of the part.
void AppendCell(std::string& out, const CWorksheet& sheet, int r, int c, const std::string* style,
                SharedStrings& sst, const std::string& p) {
    // A rewritten cell goes out whole. Its type, formula and cached value follow the book's value
    // and formula.
    out += '<';
    out += p;
    out += "c r=\"";
    AppendCellRef(out, r, c);
    out += '"';
    if (style) out.append(" s=\"").append(*style).append("\"");
    const QVariant v = sheet.Value(r, c);
    // The formula is read only when the sheet reports HasFormulas().
    const QString formula = sheet.HasFormulas() ? sheet.Formula(r, c) : QString();
    const auto element = [&](const char* name, const std::string& text) {
        out.append("<")
            .append(p)
            .append(name)
            .append(">")
            .append(text)
            .append("</")
            .append(p)
            .append(name)
            .append(">");
    };
    const auto body = [&](const char* type, const std::string& value) {
        if (type) out.append(" t=\"").append(type).append("\"");
        out += '>';
        if (!formula.isEmpty()) element("f", EscapeXml(formula));
        element("v", value);
        out.append("</").append(p).append("c>");
    };
    switch (v.typeId()) {
    // An empty value gives a self-closed cell, which keeps its style, or a formula cell with no
    // cached value.
    case QMetaType::UnknownType:
        if (formula.isEmpty()) {
            out += "/>";
        } else {
            out += '>';
            element("f", EscapeXml(formula));
            out.append("</").append(p).append("c>");
        }
        return;
    case QMetaType::Double:
        return body(nullptr, Number(v.toDouble()));
    case QMetaType::Bool:
        return body("b", v.toBool() ? "1" : "0");
    default:
        break;
    }
    const QString text = v.toString();
    // A formula with a text result stores that text itself, with t="str". Shared strings are used
    // only for plain text cells.
    if (!formula.isEmpty()) return body("str", EscapeXml(text));
    if (sst.Available()) return body("s", std::to_string(sst.IndexOf(text)));
    // Without a shared strings part, text goes inline. xml:space="preserve" keeps leading and
    // trailing blanks.
    out.append(" t=\"inlineStr\"><").append(p).append("is><").append(p).append("t xml:space=\"preserve\">");
    out.append(EscapeXml(text))
        .append("</")
        .append(p)
        .append("t></")
        .append(p)
        .append("is></")
        .append(p)
        .append("c>");
}

// Builds a sheet's whole new sheetData from the scan of its original part and from the book. Cells
// the book did not touch are copied from `part` verbatim. Edited cells, cells not in the file and
// header cells are written anew by AppendCell.
std::string SheetDataXml(const CWorksheet& sheet, const std::string& part, const SheetScan& scan,
                         const std::map<std::pair<int, int>, std::string>& headerCells, SharedStrings& sst) {
    const std::string& p = scan.prefix;
    // A shared formula whose master cell the book changed has lost its text: every other cell of
    // the group gets the formula as it reads in that cell.
    std::map<int, const SheetScan::Cell*> brokenGroups;
    // A shared formula's master that the book edited, or that takes the header style, is rewritten
    // without the group's text. Such groups are remembered by their master cell.
    for (const SheetScan::Cell& c : scan.cells)
        if (c.sharedMaster && (sheet.Edited(c.row, c.column) || headerCells.count({c.row, c.column})))
            brokenGroups[c.sharedGroup] = &c;

    // Every position written: the file's cells and the book's, in row order. A cell far from the
    // others costs what a near one does.
    std::vector<std::pair<int, int>> cells = sheet.FilledCells(true);
    cells.reserve(cells.size() + scan.cells.size() + headerCells.size());
    for (const SheetScan::Cell& c : scan.cells)
        cells.emplace_back(c.row, c.column);
    for (const auto& h : headerCells)
        cells.push_back(h.first);
    // Column 0 marks a row that has attributes in the file. It sorts ahead of the row's cells and
    // is skipped when cells are written, so the row still gets its element.
    for (const auto& attrs : scan.rowAttrs)
        cells.emplace_back(attrs.first, 0); // a row that holds nothing but its attributes
    // Sort and unique leave each position once, even when both the book and the file hold it.
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());

    std::string out = "<" + p + "sheetData>";
    std::string rowCells;
    // Writes one <row> from the cells gathered for it. A row with neither cells nor file
    // attributes is left out. A row with attributes only is written self-closed.
    const auto flushRow = [&](int r) {
        const auto attrs = scan.rowAttrs.find(r);
        if (rowCells.empty() && attrs == scan.rowAttrs.end()) return;
        out.append("<").append(p).append("row r=\"").append(std::to_string(r)).append("\"");
        if (attrs != scan.rowAttrs.end()) out += attrs->second;
        if (rowCells.empty()) {
            out += "/>";
        } else {
            out.append(">").append(rowCells).append("</").append(p).append("row>");
        }
        rowCells.clear();
    };
    // Row 0 means no row is open yet; sheet rows start at 1.
    int currentRow = 0;
    for (const auto& [r, c] : cells) {
        if (r != currentRow) {
            if (currentRow) flushRow(currentRow);
            currentRow = r;
        }
        if (c == 0) continue;
        const SheetScan::Cell* original = scan.Find(r, c);
        const auto header = headerCells.find({r, c});
        // The cell is written anew when it takes the header style, the book edited it, or the file
        // had no such cell. The header style wins over the file's own style.
        if (header != headerCells.end() || sheet.Edited(r, c) || !original) {
            const std::string* style = header != headerCells.end() ? &header->second
                                       : original && !original->style.empty() ? &original->style
                                                                              : nullptr;
            // A rewritten cell with no style, an empty value and no formula is left out entirely,
            // so a cell cleared in the book disappears from the part.
            if (style || sheet.Type(r, c) != CWorksheet::CellType::Empty ||
                (sheet.HasFormulas() && !sheet.Formula(r, c).isEmpty()))
                AppendCell(rowCells, sheet, r, c, style, sst, p);
            continue;
        }
        const std::string_view element(part.data() + original->begin, size_t(original->end - original->begin));
        const auto broken = original->sharedGroup >= 0 && !original->sharedMaster
                                ? brokenGroups.find(original->sharedGroup)
                                : brokenGroups.end();
        // A cell is copied unchanged unless it is a non-master member of a broken group and has
        // its own <f>. Only that <f> element is then replaced.
        if (broken == brokenGroups.end() || original->fBegin < 0) {
            rowCells.append(element);
            continue;
        }
        // The master's text is moved by the cell's offset from the master. With master B2 and this
        // cell B5, the shift is 3 rows and 0 columns. If the master's text is unknown, the <f> is
        // removed and the cell keeps only what else it held.
        const auto text = scan.sharedText.find(original->sharedGroup);
        const std::string formula =
            text == scan.sharedText.end()
                ? std::string()
                : ShiftFormula(text->second, r - broken->second->row, c - broken->second->column);
        // fBegin and fEnd are offsets in the part. Subtracting the cell's begin makes them offsets
        // into `element`.
        const size_t fFrom = size_t(original->fBegin - original->begin),
                     fTo = size_t(original->fEnd - original->begin);
        rowCells.append(element.substr(0, fFrom));
        if (!formula.empty()) {
            rowCells.append("<").append(p).append("f>");
            AppendEscapedXml(rowCells, formula, false);
            rowCells.append("</").append(p).append("f>");
        }
        rowCells.append(element.substr(fTo));
    }
    if (currentRow) flushRow(currentRow);
    return out + "</" + p + "sheetData>";
}

// Removes the whole element (from its "<" to its "/>" or end tag) around the first `needle`.
void RemoveElementContaining(std::string& xml, const std::string& needle) {
    const size_t at = xml.find(needle);
    if (at == std::string::npos) return;
    const size_t begin = xml.rfind('<', at);
    const size_t close = xml.find('>', at);
    if (begin == std::string::npos || close == std::string::npos) return;
    size_t end = close + 1;
    if (xml[close - 1] != '/') {
        const size_t endTag = xml.find('>', xml.find("</", close));
        if (endTag == std::string::npos) return;
        end = endTag + 1;
    }
    xml.erase(begin, end - begin);
}

// Appends each added text as an <si> just before the part's last end tag. Both uniqueCount and
// count, where present, are set to the number of distinct strings, existing plus added.
std::string WithNewStrings(std::string xml, const SharedStrings& sst) {
    std::string added;
    for (const QString& t : sst.Added())
        added += "<si><t xml:space=\"preserve\">" + EscapeXml(t) + "</t></si>";
    // The last end tag must be </sst> or a prefixed ":sst>". An empty table written as <sst/> has
    // no end tag and is refused.
    const size_t close = xml.rfind("</");
    if (close == std::string::npos) throw std::runtime_error("共有文字列の部品が正しくありません");
    // <sst/> written empty: open it.
    if (xml.compare(close, 6, "</sst>") != 0 && xml.find(":sst>", close) == std::string::npos)
        throw std::runtime_error("共有文字列の部品が正しくありません");
    xml.insert(close, added);
    for (const char* attr : {"uniqueCount=\"", " count=\""}) {
        const size_t a = xml.find(attr);
        if (a == std::string::npos) continue;
        const size_t v = a + std::strlen(attr);
        const size_t q = xml.find('"', v);
        if (q != std::string::npos) xml.replace(v, q - v, std::to_string(sst.Count()));
    }
    return xml;
}

// Where the sheet list, each sheet entry, the defined names and the views' sheet indexes stand
// in the workbook part.
struct WorkbookScan : orcus::sax_handler {
    struct Entry {
        std::ptrdiff_t begin = 0, end = 0;
        std::string relId;
    };
    struct Span {
        std::ptrdiff_t begin = 0, end = 0; // a value or an element's content
    };
    // base is the start of the part text. Attribute values that point into it are turned into
    // offsets from it.
    const char* base = nullptr;
    std::ptrdiff_t sheetsBegin = -1, sheetsEnd = -1;
    std::vector<Entry> sheets;
    std::vector<Span> sheetIndexes; // localSheetId, activeTab and firstSheet values
    std::vector<Span> names;        // defined names' formulas
    std::vector<std::string_view> sheetIds;
    std::string relId;
    std::vector<Span> pendingIndexes;
    std::ptrdiff_t nameStart = -1;

    void attribute(const orcus::sax::parser_attribute& a) {
        // A namespaced "id" attribute is the relationship id of a sheet entry.
        if (a.name == "id" && !a.ns.empty()) relId = a.value;
        // Transient values live in a temporary buffer, not in the part text, so no offset can be
        // taken from them.
        if (a.transient) return;
        // Index attributes are collected for each element and kept only when that element is a
        // definedName or a workbookView. start_element clears them for every other element.
        if (a.name == "localSheetId" || a.name == "activeTab" || a.name == "firstSheet")
            pendingIndexes.push_back({a.value.data() - base, a.value.data() - base + std::ptrdiff_t(a.value.size())});
        if (a.name == "sheetId") sheetIds.push_back(a.value);
    }
    void start_element(const orcus::sax::parser_element& e) {
        // The span from the end of <sheets> to the start of </sheets> is the list's content, which
        // gets replaced whole.
        if (e.name == "sheets") sheetsBegin = e.end_pos;
        if (e.name == "sheet") sheets.push_back({e.begin_pos, 0, relId});
        if (e.name == "definedName") nameStart = e.end_pos;
        if (e.name == "definedName" || e.name == "workbookView")
            sheetIndexes.insert(sheetIndexes.end(), pendingIndexes.begin(), pendingIndexes.end());
        pendingIndexes.clear();
        relId.clear();
    }
    void end_element(const orcus::sax::parser_element& e) {
        if (e.name == "sheets") sheetsEnd = e.begin_pos;
        if (e.name == "sheet" && !sheets.empty()) sheets.back().end = e.end_pos;
        // The content of each definedName, which is its formula, still escaped.
        if (e.name == "definedName" && nameStart >= 0 && e.begin_pos >= nameStart) {
            names.push_back({nameStart, e.begin_pos});
            nameStart = -1;
        }
    }
};

// A sheet name as formulas write it before "!": quoted unless it is a plain name.
std::string SheetRefName(const QString& name) {
    bool plain = !name.isEmpty() && !name[0].isDigit();
    for (const QChar ch : name)
        if (!(ch.isLetterOrNumber() || ch == u'_' || ch == u'.')) plain = false;
    int r = 0, c = 0;
    if (ParseCellRef(name.toStdString(), &r, &c)) plain = false; // "A1" names a cell
    if (plain) return name.toStdString();
    QString quoted = name;
    quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
    return "'" + quoted.toStdString() + "'";
}

// The formula (as it stands in the part, escaped) with its references to sheet `from` made
// references to `to`: both spellings, quoted and plain, outside texts in double quotes.
std::string RenameSheetInFormula(std::string_view f, const QString& from, const QString& to) {
    QString quotedFrom = from;
    quotedFrom.replace(QStringLiteral("'"), QStringLiteral("''"));
    const std::string quoted = EscapeXml(QStringLiteral("'") + quotedFrom + QStringLiteral("'!"));
    const std::string plain = EscapeXml(from + QStringLiteral("!"));
    const std::string replacement = EscapeXml(QString::fromStdString(SheetRefName(to))) + "!";
    std::string out;
    bool inText = false;
    for (size_t i = 0; i < f.size();) {
        if (f.substr(i, 6) == "&quot;" || f[i] == '"') {
            inText = !inText;
            const size_t n = f[i] == '"' ? 1 : 6;
            out.append(f.substr(i, n));
            i += n;
            continue;
        }
        if (!inText) {
            // A letter, digit, '_', '.', apostrophe or any non-ASCII byte just before the match
            // means it is the tail of a longer name.
            const bool boundary = i == 0 || !(std::isalnum(static_cast<unsigned char>(f[i - 1])) ||
                                              f[i - 1] == '_' || f[i - 1] == '.' || f[i - 1] == '\'' ||
                                              static_cast<unsigned char>(f[i - 1]) >= 0x80);
            if (f.substr(i, quoted.size()) == quoted) {
                out += replacement;
                i += quoted.size();
                continue;
            }
            if (f[i] == '\'') { // another sheet's quoted name, '' inside it
                size_t j = i + 1;
                // Inside a quoted name a doubled apostrophe is skipped as a pair. The name ends at
                // the first single apostrophe, which j + 1 then includes.
                while (j < f.size() && !(f[j] == '\'' && (j + 1 >= f.size() || f[j + 1] != '\'')))
                    j += f[j] == '\'' ? 2 : 1;
                j = std::min(j + 1, f.size());
                out.append(f.substr(i, j - i));
                i = j;
                continue;
            }
            if (boundary && f.substr(i, plain.size()) == plain) {
                out += replacement;
                i += plain.size();
                continue;
            }
        }
        out += f[i++];
    }
    return out;
}

// Renames sheets in the formulas of every element named `element` ("f" of cells, "f" of chart
// series, ...), whatever its prefix.
std::string RenameSheetsInElements(const std::string& xml, const std::string& element,
                                   const std::vector<std::pair<QString, QString>>& renames) {
    // Finds each element whose local name equals `element`, whatever its prefix, and rewrites its
    // content up to the first matching end tag. Self-closed elements and elements with no end tag
    // are left as they are.
    std::string out;
    size_t at = 0;
    for (size_t open = xml.find('<'); open != std::string::npos; open = xml.find('<', open + 1)) {
        size_t nameStart = open + 1, nameEnd = nameStart;
        while (nameEnd < xml.size() && !std::strchr(" />\t\r\n", xml[nameEnd]))
            ++nameEnd;
        std::string_view tag(xml.data() + nameStart, nameEnd - nameStart);
        const size_t colon = tag.find(':');
        if ((colon == std::string_view::npos ? tag : tag.substr(colon + 1)) != element) continue;
        const size_t gt = xml.find('>', nameEnd);
        if (gt == std::string::npos || xml[gt - 1] == '/') continue;
        const size_t close = xml.find("</" + std::string(tag) + ">", gt);
        if (close == std::string::npos) continue;
        std::string formula = xml.substr(gt + 1, close - gt - 1);
        for (const auto& [from, to] : renames)
            formula = RenameSheetInFormula(formula, from, to);
        out.append(xml, at, gt + 1 - at).append(formula);
        // Copying resumes at the end tag, and the search for the next '<' goes on from there.
        at = close;
        open = close;
    }
    return out.append(xml, at, std::string::npos);
}

// Decodes only the five predefined entities. Any other '&' sequence is copied as it stands.
std::string XmlUnescaped(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size();) {
        static const std::pair<const char*, char> kEntities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (const auto& [entity, ch] : kEntities)
            if (v.substr(i, std::strlen(entity)) == entity) {
                out += ch;
                i += std::strlen(entity);
                done = true;
                break;
            }
        if (!done) out += v[i++];
    }
    return out;
}

// The value of attribute `name` in an element's text, and where it stands; npos when absent.
size_t AttributeValue(const std::string& element, const std::string& name, size_t* length) {
    for (size_t at = element.find(name + "=\""); at != std::string::npos; at = element.find(name + "=\"", at + 1)) {
        if (at == 0 || !std::isspace(static_cast<unsigned char>(element[at - 1]))) continue;
        const size_t from = at + name.size() + 2, q = element.find('"', from);
        if (q == std::string::npos) return std::string::npos;
        *length = q - from;
        return from;
    }
    return std::string::npos;
}

// A worksheet made in this book since it was read, before its cells are written in.
const char* const kNewSheetXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>)"
    R"(<sheetFormatPr defaultRowHeight="15"/><sheetData/>)"
    R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";

// Two part names are the same when neither sorts before the other with ASCII case folded.
bool SamePart(const std::string& a, const std::string& b) {
    return !FoldedLess()(a, b) && !FoldedLess()(b, a);
}

// Writes the book's sheets into the workbook part after sheets were added or renamed: the sheet
// list in the book's order (chart sheets stay after the sheet they followed), a relationship and
// a content type for each new sheet part, the sheet indexes of defined names and views moved
// with their sheets, and a renamed sheet's name in the defined names, charts and cell formulas.
void RewriteSheetList(const CWorkbook& book, const ZipPackage& package, const std::string& workbookPart,
                      const std::vector<std::string>& sheetParts, const std::function<bool(const std::string&)>& isNew,
                      std::string& relsXml, std::string& types,
                      std::map<std::string, std::string, FoldedLess>& replaced) {
    // Any part already changed is taken from `replaced` only for the charts and sheets step. The
    // workbook part itself is read fresh from the package.
    std::string xml = package.Read(workbookPart);
    WorkbookScan scan;
    scan.base = xml.data();
    orcus::sax_parser<WorkbookScan>(xml.data(), xml.size(), scan).parse();
    if (scan.sheetsBegin < 0 || scan.sheetsEnd < scan.sheetsBegin)
        throw std::runtime_error("ブックの部品にシートの一覧がありません: " + workbookPart);
    const std::vector<Relationship> rels = ReadRelationships(relsXml, workbookPart);
    const auto targetOf = [&](const std::string& id) {
        for (const Relationship& r : rels)
            if (r.id == id) return r.target;
        return std::string();
    };

    // Each book sheet's entry in the list as it was, and the entries no book sheet has (chart
    // sheets), after the book sheet they followed.
    const size_t n = size_t(book.WorksheetsCount());
    std::vector<int> entryOf(n, -1);
    std::vector<std::vector<int>> after(n + 1);
    size_t lastBookSheet = 0;
    for (size_t j = 0; j < scan.sheets.size(); ++j) {
        const std::string target = targetOf(scan.sheets[j].relId);
        size_t b = n;
        for (size_t i = 0; i < n && !target.empty(); ++i)
            if (!isNew(sheetParts[i]) && SamePart(sheetParts[i], target)) b = i;
        if (b < n) {
            entryOf[b] = int(j);
            lastBookSheet = b + 1;
        } else {
            after[lastBookSheet].push_back(int(j));
        }
    }

    // The element prefix and the relationships' attribute prefix the part uses.
    std::string prefix, relPrefix = "r";
    if (!scan.sheets.empty()) {
        const std::string first = xml.substr(size_t(scan.sheets[0].begin), size_t(scan.sheets[0].end - scan.sheets[0].begin));
        const size_t name = first.find("sheet");
        prefix = first.substr(1, name == std::string::npos ? 0 : name - 1);
        const size_t id = first.find(":id=\"");
        if (id != std::string::npos) {
            size_t from = id;
            while (from > 0 && !std::isspace(static_cast<unsigned char>(first[from - 1])))
                --from;
            relPrefix = first.substr(from, id - from);
        }
    }
    // New sheetIds continue after the largest existing one.
    int maxSheetId = 0;
    for (const std::string_view id : scan.sheetIds)
        maxSheetId = std::max(maxSheetId, std::atoi(std::string(id).c_str()));
    int nextRel = 1;
    // The first "rIdN" not found in the relationships text. nextRel carries over between calls, so
    // two new sheets get two different ids.
    const auto freeRelId = [&] {
        for (;; ++nextRel) {
            const std::string id = "rId" + std::to_string(nextRel);
            if (relsXml.find("Id=\"" + id + "\"") == std::string::npos) return id;
        }
    };

    std::string list;
    // Each old list position's new position, or -1 when an entry is not written back.
    std::vector<int> newIndex(scan.sheets.size(), -1);
    std::vector<std::pair<QString, QString>> renames;
    int index = 0;
    const auto keep = [&](int j) {
        list.append(xml, size_t(scan.sheets[size_t(j)].begin), size_t(scan.sheets[size_t(j)].end - scan.sheets[size_t(j)].begin));
        newIndex[size_t(j)] = index++;
    };
    for (const int j : after[0])
        keep(j);
    for (size_t b = 0; b < n; ++b) {
        const CWorksheet* sheet = book.Worksheet(int(b) + 1);
        const std::string name = EscapeXml(sheet->Name());
        if (entryOf[b] >= 0) {
            const auto& entry = scan.sheets[size_t(entryOf[b])];
            std::string element = xml.substr(size_t(entry.begin), size_t(entry.end - entry.begin));
            size_t length = 0;
            // An existing entry keeps its attributes. Only the name attribute changes, and only
            // when it differs from the book's name after unescaping. The pair is recorded for
            // renaming formulas.
            const size_t at = AttributeValue(element, "name", &length);
            if (at != std::string::npos) {
                const QString was = QString::fromStdString(XmlUnescaped(std::string_view(element).substr(at, length)));
                if (was != sheet->Name()) {
                    renames.emplace_back(was, sheet->Name());
                    element.replace(at, length, name);
                }
            }
            list += element;
            newIndex[size_t(entryOf[b])] = index++;
        } else {
            const std::string id = freeRelId();
            list += "<" + prefix + "sheet name=\"" + name + "\" sheetId=\"" + std::to_string(++maxSheetId) + "\" " +
                    relPrefix + ":id=\"" + id + "\"/>";
            ++index;
            // The relationship's target as the others write it: relative to the workbook part.
            const size_t slash = workbookPart.rfind('/');
            const std::string folder = slash == std::string::npos ? std::string() : workbookPart.substr(0, slash + 1);
            const std::string& part = sheetParts[b];
            // With workbook part "xl/workbook.xml" and sheet part "xl/worksheets/sheet3.xml", the
            // target is "worksheets/sheet3.xml". A part outside the workbook's folder gets an
            // absolute target with a leading "/".
            const std::string target = part.compare(0, folder.size(), folder) == 0 ? part.substr(folder.size()) : "/" + part;
            const size_t close = relsXml.rfind("</");
            if (close == std::string::npos) throw std::runtime_error("ブックの関係の部品が正しくありません");
            relsXml.insert(close, "<Relationship Id=\"" + id +
                                      "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                      "worksheet\" Target=\"" +
                                      target + "\"/>");
            const size_t typesClose = types.rfind("</");
            if (typesClose == std::string::npos) throw std::runtime_error("[Content_Types].xml が正しくありません");
            types.insert(typesClose, "<Override PartName=\"/" + part +
                                         "\" ContentType=\"application/vnd.openxmlformats-officedocument."
                                         "spreadsheetml.worksheet+xml\"/>");
        }
        for (const int j : after[b + 1])
            keep(j);
    }

    // Edits from the back of the part to the front, so that earlier positions stay right.
    struct Edit {
        std::ptrdiff_t at, length;
        std::string text;
    };
    std::vector<Edit> edits{{scan.sheetsBegin, scan.sheetsEnd - scan.sheetsBegin, list}};
    // Each localSheetId, activeTab or firstSheet value is replaced by its entry's new position.
    // Values out of range, or for entries not written back, are left as they were.
    for (const auto& span : scan.sheetIndexes) {
        const int old = std::atoi(xml.substr(size_t(span.begin), size_t(span.end - span.begin)).c_str());
        if (old >= 0 && size_t(old) < newIndex.size() && newIndex[size_t(old)] >= 0)
            edits.push_back({span.begin, span.end - span.begin, std::to_string(newIndex[size_t(old)])});
    }
    if (!renames.empty())
        for (const auto& span : scan.names) {
            std::string formula = xml.substr(size_t(span.begin), size_t(span.end - span.begin));
            for (const auto& [from, to] : renames)
                formula = RenameSheetInFormula(formula, from, to);
            edits.push_back({span.begin, span.end - span.begin, formula});
        }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    for (const Edit& e : edits)
        xml.replace(size_t(e.at), size_t(e.length), e.text);
    // The workbook part goes into `replaced`. The relationships and content types are changed
    // through relsXml and types, and the caller stores those.
    replaced[workbookPart] = xml;

    if (renames.empty()) return;
    // Charts and cell formulas that name a renamed sheet name it anew.
    for (const std::string& entry : package.Entries()) {
        const bool chart = entry.size() > 10 && SamePart(entry.substr(0, 10), "xl/charts/") && EndsWith(entry, ".xml");
        const bool sheet = std::any_of(sheetParts.begin(), sheetParts.end(),
                                       [&](const std::string& p) { return !isNew(p) && SamePart(p, entry); });
        if (!chart && !sheet) continue;
        const auto done = replaced.find(entry);
        const std::string text = done != replaced.end() ? done->second : package.Read(entry);
        bool named = false;
        for (const auto& rename : renames)
            named = named || text.find(EscapeXml(rename.first)) != std::string::npos;
        if (!named) continue;
        std::string renamed = RenameSheetsInElements(text, "f", renames);
        if (renamed != text) replaced[entry] = std::move(renamed);
    }
}

// Discards an archive that is still open when its scope ends. A failed write then leaves the
// source unchanged and drops the unfinished target. Write sets dst.z to null after a successful
// zip_close so that it is not discarded.
struct ZipCloser {
    zip_t* z = nullptr;
    ~ZipCloser() {
        if (z) zip_discard(z);
    }
};

} // namespace

// Patching needs a book read from an .xlsx whose source package still exists as a file, and no
// sheet whose rows were moved.
bool XlsxPackagePatcher::CanPatch(const CWorkbook& book) {
    // Sheets added (they have no part yet) and renamed are written into the package too.
    if (book.SourceKind() != CWorkbook::Source::Xlsx) return false;
    if (!QFileInfo(book.SourcePackage()).isFile()) return false;
    for (int i = 1; i <= book.WorksheetsCount(); ++i)
        if (book.Worksheet(i)->RowsMoved()) return false;
    return true;
}

void XlsxPackagePatcher::Write(const CWorkbook& book, const QString& path, std::vector<QString>* newParts) {
    const QString source = book.SourcePackage();
    // First stage: every changed text is worked out in memory from the source package.
    ZipPackage package(source);
    // Keyed without regard to ASCII case: the names come from relationships, which find their
    // parts that way, and must meet the package's own spelling below.
    std::map<std::string, std::string, FoldedLess> replaced;
    std::vector<std::string> dropped;
    std::vector<std::pair<std::string, std::string>> added; // new parts and their content
    try {
        std::string workbookPart;
        // The workbook part is the target of the package's officeDocument relationship.
        for (const auto& r : ReadRelationships(package.Read("_rels/.rels"), ""))
            if (EndsWith(r.type, "/officeDocument")) workbookPart = r.target;
        const std::string relsPart = RelsPartOf(workbookPart);
        std::string relsXml = package.Has(relsPart) ? package.Read(relsPart) : std::string();
        std::string sstPart, calcChainPart, stylesPart;
        for (const auto& r :
             relsXml.empty() ? std::vector<Relationship>() : ReadRelationships(relsXml, workbookPart)) {
            // Shared strings and styles are used only when their parts exist in the package. The
            // calc chain is taken from its relationship alone.
            if (EndsWith(r.type, "/sharedStrings") && package.Has(r.target)) sstPart = r.target;
            if (EndsWith(r.type, "/calcChain")) calcChainPart = r.target;
            if (EndsWith(r.type, "/styles") && package.Has(r.target)) stylesPart = r.target;
        }
        const std::string sstXml = sstPart.empty() ? std::string() : package.Read(sstPart);
        SharedStrings sst(sstPart.empty() ? std::vector<QString>() : ReadSharedStrings(sstXml),
                          !sstPart.empty());

        // Sheets added since the book was read get parts of their own, named after the others.
        std::vector<std::string> sheetParts;
        // `next` counts across all new sheets. Each candidate name is checked, with case folded,
        // against the package and the parts already chosen. If sheet1.xml to sheet3.xml exist, the
        // first new sheet gets sheet4.xml.
        for (int i = 1, next = 1; i <= book.WorksheetsCount(); ++i) {
            std::string part = book.SheetPart(book.Worksheet(i)).toStdString();
            if (part.empty()) {
                const auto taken = [&](const std::string& name) {
                    return package.Has(name) ||
                           std::any_of(sheetParts.begin(), sheetParts.end(), [&](const std::string& p) {
                               return !FoldedLess()(p, name) && !FoldedLess()(name, p);
                           });
                };
                do
                    part = "xl/worksheets/sheet" + std::to_string(next++) + ".xml";
                while (taken(part));
                added.emplace_back(part, std::string());
            }
            sheetParts.push_back(part);
        }
        // Compares exactly, because the names tested come from sheetParts, the same strings that
        // went into `added`.
        const auto isNew = [&](const std::string& part) {
            return std::any_of(added.begin(), added.end(), [&](const auto& a) { return a.first == part; });
        };

        // The header format, added to the styles part once for every sheet that needs it.
        std::string headerStyle;
        bool headerStyleTried = false;
        bool anyChanged = false;
        for (int i = 1; i <= book.WorksheetsCount(); ++i) {
            const CWorksheet* sheet = book.Worksheet(i);
            const std::string& part = sheetParts[size_t(i - 1)];
            const bool made = isNew(part);
            // A sheet with unchanged cells that already has a part is not touched, and its entry
            // is copied as it stands.
            if (!sheet->CellsChanged() && !made) continue;
            anyChanged = true;
            std::string xml = made ? std::string(kNewSheetXml) : package.Read(part);
            SheetScan scan;
            orcus::sax_parser<SheetScan>(xml.data(), xml.size(), scan).parse();
            // The styles part is edited once at most, at the first sheet with header ranges. If
            // that fails, headerStyle stays empty and header cells keep whatever style they had.
            if (!sheet->HeaderRanges().empty() && !headerStyleTried) {
                headerStyleTried = true;
                if (!stylesPart.empty()) {
                    std::string styles = package.Read(stylesPart);
                    const int xf = AddHeaderStyle(styles);
                    if (xf >= 0) {
                        headerStyle = std::to_string(xf);
                        replaced[stylesPart] = std::move(styles);
                    }
                }
            }
            std::map<std::pair<int, int>, std::string> headerCells;
            if (!headerStyle.empty())
                for (const CRange& h : sheet->HeaderRanges())
                    for (int r = h.Row; r <= h.LastRow(); ++r)
                        for (int c = h.Column; c <= h.LastColumn(); ++c)
                            headerCells[{r, c}] = headerStyle;
            if (scan.dataBegin < 0 || scan.dataEnd < scan.dataBegin)
                throw std::runtime_error("シートにセルの部分がありません: " + part);
            // Sorting here lets SheetScan::Find use binary search inside SheetDataXml.
            std::sort(scan.cells.begin(), scan.cells.end());
            std::string data = SheetDataXml(*sheet, xml, scan, headerCells, sst);
            xml.replace(size_t(scan.dataBegin), size_t(scan.dataEnd - scan.dataBegin), data);
            // The dimension is rewritten only when it stands before sheetData, so that the
            // sheetData offsets used just above are still right. It runs from A1 to the sheet's
            // last row and column. A sheet with one cell or none gets "A1".
            if (scan.dimBegin >= 0 && scan.dimEnd > scan.dimBegin && scan.dimEnd <= scan.dataBegin) {
                const int lastRow = std::max(sheet->LastRow(), 1),
                          lastColumn = std::max(sheet->LastColumn(), 1);
                const std::string ref = lastRow == 1 && lastColumn == 1
                                            ? "A1"
                                            : "A1:" + CellRefName(lastRow, lastColumn).toStdString();
                xml.replace(size_t(scan.dimBegin), size_t(scan.dimEnd - scan.dimBegin),
                            "<" + scan.prefix + "dimension ref=\"" + ref + "\"/>");
            }
            // New parts go to `added`, which the second stage writes after the copied entries.
            // Changed existing parts go to `replaced`.
            if (made) {
                for (auto& a : added)
                    if (a.first == part) a.second = std::move(xml);
            } else {
                replaced[part] = std::move(xml);
            }
        }
        if (!sst.Added().empty()) replaced[sstPart] = WithNewStrings(sstXml, sst);
        std::string types = package.Read("[Content_Types].xml");
        const std::string relsBefore = relsXml, typesBefore = types;
        if (book.StructureChanged())
            RewriteSheetList(book, package, workbookPart, sheetParts, isNew, relsXml, types, replaced);
        // Once any sheet is rewritten, the calc chain part is dropped and its relationship and
        // content type are removed. Its list of formula cells then cannot disagree with the
        // rewritten sheets.
        if (anyChanged && !calcChainPart.empty()) {
            dropped.push_back(calcChainPart);
            RemoveElementContaining(relsXml, "calcChain");
            RemoveElementContaining(types, "/" + calcChainPart + "\"");
        }
        // Relationships and content types are replaced only when one of the steps above changed
        // them.
        if (relsXml != relsBefore) replaced[relsPart] = relsXml;
        if (types != typesBefore) replaced["[Content_Types].xml"] = types;
        if (newParts) {
            newParts->clear();
            for (const std::string& part : sheetParts)
                newParts->push_back(QString::fromStdString(part));
        }
    } catch (const VbError&) {
        throw;
    } catch (const std::exception& e) {
        throw BadBookFile(source, QString::fromUtf8(e.what()));
    }

    auto fail = [&](const QString& what) {
        return VbError(VbError::PathFileAccess, VbError::standardDescription(VbError::PathFileAccess) +
                                                    QStringLiteral(" (%1: %2)").arg(path, what));
    };
    int err = 0;
    // Second stage: copy the source archive into the target, entry by entry.
    ZipCloser src, dst;
    src.z = zip_open(QFile::encodeName(source).constData(), ZIP_RDONLY, &err);
    if (!src.z) throw BadBookFile(source, QStringLiteral("zip %1").arg(err));
    // ZIP_TRUNCATE means any existing file at `path` is replaced when the archive is closed.
    dst.z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!dst.z) throw fail(QStringLiteral("zip %1").arg(err));
    const zip_int64_t n = zip_get_num_entries(src.z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // Raw names are byte strings, the same form that `replaced` and `dropped` are keyed by.
        // The same raw name is used again when adding the entry.
        const char* name = zip_get_name(src.z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name) throw BadBookFile(source, QString::fromUtf8(zip_strerror(src.z)));
        const std::string entry = name;
        if (std::any_of(dropped.begin(), dropped.end(), [&](const std::string& d) {
                return !FoldedLess()(d, entry) && !FoldedLess()(entry, d);
            }))
            continue;
        zip_source_t* s = nullptr;
        const auto r = replaced.find(entry);
        // zip_source_buffer with freep 0 does not take the bytes. The strings in `replaced` and
        // `added` therefore stay alive, unchanged, until zip_close below.
        if (r != replaced.end())
            s = zip_source_buffer(dst.z, r->second.data(), r->second.size(), 0);
        else
            s = zip_source_zip(dst.z, src.z, zip_uint64_t(i), 0, 0, -1);
        if (!s) throw fail(QString::fromUtf8(zip_strerror(dst.z)));
        const zip_int64_t added = zip_file_add(dst.z, name, s, ZIP_FL_ENC_RAW);
        if (added < 0) {
            // A source that zip_file_add did not accept is still owned here, so it is freed before
            // throwing.
            zip_source_free(s);
            throw fail(QString::fromUtf8(zip_strerror(dst.z)));
        }
        // Rewritten parts are large and repetitive: a fast deflate level packs them nearly as
        // small in a fraction of the time of the default.
        if (r != replaced.end()) zip_set_file_compression(dst.z, zip_uint64_t(added), ZIP_CM_DEFLATE, 1);
    }
    // New sheet parts are added after every copied entry, with names given as UTF-8.
    for (const auto& [name, xml] : added) {
        zip_source_t* s = zip_source_buffer(dst.z, xml.data(), xml.size(), 0);
        if (!s) throw fail(QString::fromUtf8(zip_strerror(dst.z)));
        const zip_int64_t at = zip_file_add(dst.z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (at < 0) {
            zip_source_free(s);
            throw fail(QString::fromUtf8(zip_strerror(dst.z)));
        }
    }
    // zip_close writes the target. Only after it succeeds is the handle released from ZipCloser.
    if (zip_close(dst.z) != 0) throw fail(QString::fromUtf8(zip_strerror(dst.z)));
    dst.z = nullptr;
}
