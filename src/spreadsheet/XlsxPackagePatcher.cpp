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
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

using namespace OoxmlParts;

namespace {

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

// Where <sheetData> and <dimension> stand in a sheet part, and the styles of the cells and rows in
// it, so that rewritten cells keep their look.
struct SheetScan : orcus::sax_handler {
    std::ptrdiff_t dataBegin = -1, dataEnd = -1, dimBegin = -1, dimEnd = -1;
    std::string prefix;
    std::map<int, std::string> rowAttrs;                 // row -> attributes other than r and spans
    std::map<int, std::map<int, std::string>> cellStyle; // row -> column -> s
    std::string attrR, attrS, rowExtra;
    int row = 0, column = 0;
    bool inData = false;

    void attribute(const orcus::sax::parser_attribute& a) {
        if (a.name == "r" && a.ns.empty()) {
            attrR = a.value;
            return;
        }
        if (a.name == "s" && a.ns.empty()) attrS = a.value;
        if (a.name == "spans") return;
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
            row = attrR.empty() ? row + 1 : std::atoi(attrR.c_str());
            column = 0;
            if (!rowExtra.empty()) rowAttrs[row] = rowExtra;
        } else if (inData && e.name == "c") {
            int r = row, c = column + 1;
            if (!attrR.empty()) ParseCellRef(attrR, &r, &c);
            column = c;
            if (!attrS.empty() && attrS != "0") cellStyle[r][c] = attrS;
        }
        attrR.clear();
        attrS.clear();
        rowExtra.clear();
    }
    void end_element(const orcus::sax::parser_element& e) {
        if (e.name == "sheetData") {
            dataEnd = e.end_pos;
            inData = false;
        } else if (e.name == "dimension") {
            dimEnd = e.end_pos;
        }
    }
};

// Where the lists of fills, borders and cell formats stand in the styles part.
struct StylesScan : orcus::sax_handler {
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
        if (List* l = Find(e.name); l && depth == 2) {
            l->startBegin = e.begin_pos;
            l->startEnd = e.end_pos;
            l->depth = depth;
        }
        for (List* l : {&fills, &borders, &cellXfs})
            if (l->depth && l->endBegin < 0 && depth == l->depth + 1) ++l->items;
    }
    void end_element(const orcus::sax::parser_element& e) {
        if (List* l = Find(e.name); l && depth == 2 && e.end_pos != l->startEnd) l->endBegin = e.begin_pos;
        --depth;
    }
};

// Adds the header format (centred, bottom, solid fill colour index 40 = #FFCC99, thin automatic
// borders) to the styles part; its cell format index, or -1 when the part has no room for it.
int AddHeaderStyle(std::string& styles) {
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
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    for (const Edit& e : edits)
        styles.replace(size_t(e.at), size_t(e.length), e.text);
    return scan.cellXfs.items;
}

std::string Number(double d) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

class SharedStrings {
public:
    SharedStrings(const std::vector<QString>& existing, bool available) : mAvailable(available) {
        mCount = existing.size();
        for (size_t i = 0; i < existing.size(); ++i)
            mIndex.emplace(existing[i], i);
    }
    bool Available() const { return mAvailable; }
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
    out += '<';
    out += p;
    out += "c r=\"";
    AppendCellRef(out, r, c);
    out += '"';
    if (style) out.append(" s=\"").append(*style).append("\"");
    const QVariant v = sheet.Value(r, c);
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
    if (!formula.isEmpty()) return body("str", EscapeXml(text));
    if (sst.Available()) return body("s", std::to_string(sst.IndexOf(text)));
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

std::string SheetDataXml(const CWorksheet& sheet, const SheetScan& scan, SharedStrings& sst) {
    const std::string& p = scan.prefix;
    std::string out = "<" + p + "sheetData>";
    // Only the rows that hold something are visited, and in them only the filled and the styled
    // cells: a cell far from the others costs what a near one does.
    const std::vector<std::pair<int, int>> filled = sheet.FilledCells(true);
    std::vector<int> rows;
    rows.reserve(filled.size() / 4 + scan.cellStyle.size() + scan.rowAttrs.size());
    for (const auto& rc : filled)
        if (rows.empty() || rows.back() != rc.first) rows.push_back(rc.first);
    for (const auto& styled : scan.cellStyle)
        rows.push_back(styled.first);
    for (const auto& attrs : scan.rowAttrs)
        rows.push_back(attrs.first);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    static const std::map<int, std::string> noStyles;
    constexpr int kNone = std::numeric_limits<int>::max();
    std::string cells;
    size_t k = 0; // the next filled cell
    for (const int r : rows) {
        const auto styled = scan.cellStyle.find(r);
        const auto& styles = styled == scan.cellStyle.end() ? noStyles : styled->second;
        cells.clear();
        auto s = styles.begin();
        for (;;) {
            const int fc = k < filled.size() && filled[k].first == r ? filled[k].second : kNone;
            const int sc = s != styles.end() ? s->first : kNone;
            const int c = std::min(fc, sc);
            if (c == kNone) break;
            const bool hasStyle = sc == c;
            AppendCell(cells, sheet, r, c, hasStyle ? &s->second : nullptr, sst, p);
            if (fc == c) ++k;
            if (hasStyle) ++s;
        }
        const auto attrs = scan.rowAttrs.find(r);
        if (cells.empty() && attrs == scan.rowAttrs.end()) continue;
        out.append("<").append(p).append("row r=\"").append(std::to_string(r)).append("\"");
        if (attrs != scan.rowAttrs.end()) out += attrs->second;
        if (cells.empty()) {
            out += "/>";
        } else {
            out.append(">").append(cells).append("</").append(p).append("row>");
        }
    }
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

std::string WithNewStrings(std::string xml, const SharedStrings& sst) {
    std::string added;
    for (const QString& t : sst.Added())
        added += "<si><t xml:space=\"preserve\">" + EscapeXml(t) + "</t></si>";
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

struct ZipCloser {
    zip_t* z = nullptr;
    ~ZipCloser() {
        if (z) zip_discard(z);
    }
};

} // namespace

bool XlsxPackagePatcher::CanPatch(const CWorkbook& book) {
    if (book.SourceKind() != CWorkbook::Source::Xlsx || book.StructureChanged()) return false;
    if (!QFileInfo(book.SourcePackage()).isFile()) return false;
    for (int i = 1; i <= book.WorksheetsCount(); ++i)
        if (book.SheetPart(book.Worksheet(i)).isEmpty() || book.Worksheet(i)->RowsMoved()) return false;
    return true;
}

void XlsxPackagePatcher::Write(const CWorkbook& book, const QString& path) {
    const QString source = book.SourcePackage();
    ZipPackage package(source);
    // Keyed without regard to ASCII case: the names come from relationships, which find their
    // parts that way, and must meet the package's own spelling below.
    std::map<std::string, std::string, FoldedLess> replaced;
    std::vector<std::string> dropped;
    try {
        std::string workbookPart;
        for (const auto& r : ReadRelationships(package.Read("_rels/.rels"), ""))
            if (EndsWith(r.type, "/officeDocument")) workbookPart = r.target;
        const std::string relsPart = RelsPartOf(workbookPart);
        std::string relsXml = package.Has(relsPart) ? package.Read(relsPart) : std::string();
        std::string sstPart, calcChainPart, stylesPart;
        for (const auto& r :
             relsXml.empty() ? std::vector<Relationship>() : ReadRelationships(relsXml, workbookPart)) {
            if (EndsWith(r.type, "/sharedStrings") && package.Has(r.target)) sstPart = r.target;
            if (EndsWith(r.type, "/calcChain")) calcChainPart = r.target;
            if (EndsWith(r.type, "/styles") && package.Has(r.target)) stylesPart = r.target;
        }
        const std::string sstXml = sstPart.empty() ? std::string() : package.Read(sstPart);
        SharedStrings sst(sstPart.empty() ? std::vector<QString>() : ReadSharedStrings(sstXml),
                          !sstPart.empty());

        // The header format, added to the styles part once for every sheet that needs it.
        std::string headerStyle;
        bool headerStyleTried = false;
        bool anyChanged = false;
        for (int i = 1; i <= book.WorksheetsCount(); ++i) {
            const CWorksheet* sheet = book.Worksheet(i);
            if (!sheet->CellsChanged()) continue;
            anyChanged = true;
            const std::string part = book.SheetPart(sheet).toStdString();
            std::string xml = package.Read(part);
            SheetScan scan;
            orcus::sax_parser<SheetScan>(xml.data(), xml.size(), scan).parse();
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
            if (!headerStyle.empty())
                for (const CRange& h : sheet->HeaderRanges())
                    for (int r = h.Row; r <= h.LastRow(); ++r)
                        for (int c = h.Column; c <= h.LastColumn(); ++c)
                            scan.cellStyle[r][c] = headerStyle;
            if (scan.dataBegin < 0 || scan.dataEnd < scan.dataBegin)
                throw std::runtime_error("シートにセルの部分がありません: " + part);
            std::string data = SheetDataXml(*sheet, scan, sst);
            xml.replace(size_t(scan.dataBegin), size_t(scan.dataEnd - scan.dataBegin), data);
            if (scan.dimBegin >= 0 && scan.dimEnd > scan.dimBegin && scan.dimEnd <= scan.dataBegin) {
                const int lastRow = std::max(sheet->LastRow(), 1),
                          lastColumn = std::max(sheet->LastColumn(), 1);
                const std::string ref = lastRow == 1 && lastColumn == 1
                                            ? "A1"
                                            : "A1:" + CellRefName(lastRow, lastColumn).toStdString();
                xml.replace(size_t(scan.dimBegin), size_t(scan.dimEnd - scan.dimBegin),
                            "<" + scan.prefix + "dimension ref=\"" + ref + "\"/>");
            }
            replaced[part] = std::move(xml);
        }
        if (!sst.Added().empty()) replaced[sstPart] = WithNewStrings(sstXml, sst);
        if (anyChanged && !calcChainPart.empty()) {
            dropped.push_back(calcChainPart);
            RemoveElementContaining(relsXml, "calcChain");
            replaced[relsPart] = relsXml;
            std::string types = package.Read("[Content_Types].xml");
            RemoveElementContaining(types, "/" + calcChainPart + "\"");
            replaced["[Content_Types].xml"] = types;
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
    ZipCloser src, dst;
    src.z = zip_open(QFile::encodeName(source).constData(), ZIP_RDONLY, &err);
    if (!src.z) throw BadBookFile(source, QStringLiteral("zip %1").arg(err));
    dst.z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!dst.z) throw fail(QStringLiteral("zip %1").arg(err));
    const zip_int64_t n = zip_get_num_entries(src.z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(src.z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!name) throw BadBookFile(source, QString::fromUtf8(zip_strerror(src.z)));
        const std::string entry = name;
        if (std::any_of(dropped.begin(), dropped.end(), [&](const std::string& d) {
                return !FoldedLess()(d, entry) && !FoldedLess()(entry, d);
            }))
            continue;
        zip_source_t* s = nullptr;
        const auto r = replaced.find(entry);
        if (r != replaced.end())
            s = zip_source_buffer(dst.z, r->second.data(), r->second.size(), 0);
        else
            s = zip_source_zip(dst.z, src.z, zip_uint64_t(i), 0, 0, -1);
        if (!s) throw fail(QString::fromUtf8(zip_strerror(dst.z)));
        const zip_int64_t added = zip_file_add(dst.z, name, s, ZIP_FL_ENC_RAW);
        if (added < 0) {
            zip_source_free(s);
            throw fail(QString::fromUtf8(zip_strerror(dst.z)));
        }
        // Rewritten parts are large and repetitive: a fast deflate level packs them nearly as
        // small in a fraction of the time of the default.
        if (r != replaced.end()) zip_set_file_compression(dst.z, zip_uint64_t(added), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(dst.z) != 0) throw fail(QString::fromUtf8(zip_strerror(dst.z)));
    dst.z = nullptr;
}
