/*
 * Helpers shared by the .xlsx reader and the package saver: cell-reference and number parsing, A1
 * column names, moving a formula's relative references, turning relationship targets into package
 * paths, and orcus SAX handlers for relationship and shared-string parts. ParseCellRef,
 * ReadRefPart and AppendMoved all bound rows and columns by CWorksheet's limits, and ShiftFormula
 * writes moved columns back through ColumnName. ReadSharedStrings streams each item to a
 * SharedStringSink as raw UTF-8. Its vector overload decodes each item at once through
 * DecodeEscapes, which undoes the _xHHHH_ escapes that AppendEscapedXml writes.
 */
#include "OoxmlParts.h"

#include "CWorksheet.h"

#include <orcus/sax_parser.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace OoxmlParts {

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool ParseCellRef(std::string_view ref, int* row, int* column) {
    const char* p = ref.data();
    const char* const end = p + ref.size();
    while (p != end && *p == '$')
        ++p;
    const char* const colStart = p;
    unsigned col = 0;
    for (; p != end; ++p) {
        // Letters of either case; every other byte ends the column.
        const unsigned letter = (static_cast<unsigned char>(*p) | 0x20u) - unsigned('a');
        if (letter >= 26) break;
        // Letters count in bijective base 26, so "AB" is 1*26 + 2 = 28; the check below runs after
        // every letter, so a long run of letters is refused before it can grow further.
        col = col * 26 + letter + 1;
        if (col > unsigned(CWorksheet::kMaxColumns)) return false;
    }
    // No letters at all, as in "12" or "$", is not a reference.
    if (p == colStart) return false;
    if (p != end && *p == '$') ++p;
    const char* const rowStart = p;
    unsigned r = 0;
    for (; p != end; ++p) {
        // A byte below '0' wraps to a large unsigned value, so one comparison refuses every
        // non-digit, including a second '$' or trailing text.
        const unsigned digit = unsigned(*p - '0');
        if (digit >= 10) return false;
        r = r * 10 + digit;
        if (r > unsigned(CWorksheet::kMaxRows)) return false;
    }
    // A missing row ("B") and row 0 are refused; the outputs are written only on success.
    if (p == rowStart || r < 1) return false;
    *row = int(r);
    *column = int(col);
    return true;
}

bool ParseNumber(std::string_view text, double* value) {
    // The short decimals a spreadsheet writes ("-249.499") are read directly: with at most 15
    // digits both the digits and the power of ten are exact doubles, so one division rounds
    // correctly and gives the very double from_chars gives. Anything else goes to from_chars.
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* const end = text.data() + text.size();
    const char* p = text.data();
    // Only '-' is taken here; a '+', an exponent or any other byte leaves p short of end and sends
    // the text to from_chars.
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    // Digits past the 19th wrap around; such a text goes to from_chars anyway.
    std::uint64_t digits = 0;
    const char* const first = p;
    for (unsigned d; p != end && (d = unsigned(*p) - unsigned('0')) < 10; ++p)
        digits = digits * 10 + d;
    const size_t whole = size_t(p - first);
    size_t fraction = 0;
    bool point = false;
    if (p != end && *p == '.') {
        point = true;
        const char* const afterPoint = ++p;
        for (unsigned d; p != end && (d = unsigned(*p) - unsigned('0')) < 10; ++p)
            digits = digits * 10 + d;
        fraction = size_t(p - afterPoint);
    }
    // Fast path only when the whole text was read, with a digit before any point, at most 15
    // digits in all and no bare trailing point: "-249.499" gives digits 249499 and fraction 3, so
    // 249499 / 1e3, negated. ".5", "5." and "1e3" go to from_chars.
    if (p == end && whole > 0 && whole + fraction <= 15 && (fraction > 0 || !point)) {
        double d = double(digits);
        if (fraction > 0) d /= kPow10[fraction];
        *value = negative ? -d : d;
        return true;
    }
    const auto res = std::from_chars(text.data(), end, *value);
    // True only when from_chars read the whole text, so a leading '+', trailing spaces or an
    // out-of-range value give false.
    return res.ec == std::errc() && res.ptr == end;
}

QString ColumnName(int column) {
    QString name;
    // 28 gives (27 % 26) = 1, 'B', then c = 27 / 26 = 1 gives 'A', so "AB"; zero or a negative
    // column gives an empty name.
    for (int c = column; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString CellRefName(int row, int column) {
    return ColumnName(column) + QString::number(row);
}

namespace {

bool IsNameChar(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes at or above 0x80 count, so a name in multibyte UTF-8 stays one token.
    return std::isalnum(c) || c == '_' || c == '.' || c == '\\' || c >= 0x80;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One side of a reference at `at`: "$"? letters (1-3) or digits (1-7), as `letters` asks.
struct RefPart {
    bool absolute = false;
    int value = 0;
    size_t end = 0;
};

bool ReadRefPart(std::string_view f, size_t at, bool letters, RefPart* part) {
    part->absolute = at < f.size() && f[at] == '$';
    size_t i = at + (part->absolute ? 1 : 0);
    const size_t from = i;
    long v = 0;
    // The scan stops after 8 characters; a run longer than 3 letters or 7 digits is refused below,
    // so "ABCD1" or "Sheet1" is never read as a reference.
    while (i < f.size() && (letters ? IsAsciiLetter(f[i]) : IsDigit(f[i])) && i - from < 8) {
        v = letters ? v * 26 + ((f[i] | 0x20) - 'a' + 1) : v * 10 + (f[i] - '0');
        ++i;
    }
    const size_t n = i - from;
    if (n == 0 || n > (letters ? 3u : 7u)) return false;
    if (v > (letters ? CWorksheet::kMaxColumns : CWorksheet::kMaxRows)) return false;
    part->value = int(v);
    part->end = i;
    return true;
}

// The moved side, or false when it falls off the sheet.
bool AppendMoved(std::string& out, const RefPart& part, int by, bool column) {
    // An absolute side keeps its value and a relative one takes the offset: column "B" moved 2
    // right is 4, written "D"; row 1 moved one up is 0 and fails.
    const int v = part.absolute ? part.value : part.value + by;
    if (v < 1 || v > (column ? CWorksheet::kMaxColumns : CWorksheet::kMaxRows)) return false;
    if (part.absolute) out += '$';
    out += column ? ColumnName(v).toStdString() : std::to_string(v);
    return true;
}

} // namespace

std::string ShiftFormula(std::string_view f, int rows, int columns) {
    std::string out;
    out.reserve(f.size() + 8);
    size_t i = 0;
    while (i < f.size()) {
        const char ch = f[i];
        // A quote closes only where it is not followed by another of its kind; a doubled quote is
        // stepped over as a pair.
        if (ch == '"' || ch == '\'') { // a text, or a quoted sheet name; doubled quotes inside
            size_t j = i + 1;
            while (j < f.size() && !(f[j] == ch && (j + 1 >= f.size() || f[j + 1] != ch)))
                j += f[j] == ch ? 2 : 1;
            // An unclosed quote copies to the end of the formula.
            j = std::min(j + 1, f.size());
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        if (ch == '[') { // an external book's number or a table's column
            // Brackets nest, so "[Table[Col]]" is copied whole; an unbalanced '[' copies to the
            // end.
            size_t j = i, depth = 0;
            do {
                if (f[j] == '[') ++depth;
                if (f[j] == ']') --depth;
                ++j;
            } while (j < f.size() && depth > 0);
            out.append(f.substr(i, j - i));
            i = j;
            continue;
        }
        // A reference can only start where the byte before is not a name byte, so no position
        // inside a token is examined.
        const bool boundary = i == 0 || !IsNameChar(f[i - 1]);
        if (!boundary || !(ch == '$' || IsNameChar(ch))) {
            out += ch;
            ++i;
            continue;
        }
        // After a reference comes no more of a name, no "(" of a function, no "!" of a sheet.
        const auto ends = [&](size_t at) { return at >= f.size() || !(IsNameChar(f[at]) || f[at] == '(' || f[at] == '!'); };
        RefPart a, b, c, d;
        std::string moved;
        bool done = false, onSheet = true;
        if (ReadRefPart(f, i, true, &a)) {
            // The end check keeps names from moving: "LOG10(" reads as letters LOG and digits 10,
            // but the "(" after them marks a function.
            if (ReadRefPart(f, a.end, false, &b) && ends(b.end)) { // A1
                onSheet = AppendMoved(moved, a, columns, true) && AppendMoved(moved, b, rows, false);
                done = true;
                i = b.end;
            } else if (a.end < f.size() && f[a.end] == ':' && ReadRefPart(f, a.end + 1, true, &c) && ends(c.end)) {
                // A whole-column range "A:C" moves by columns only.
                onSheet = AppendMoved(moved, a, columns, true);
                moved += ':';
                onSheet = onSheet && AppendMoved(moved, c, columns, true); // A:C
                done = true;
                i = c.end;
            }
        } else if (ReadRefPart(f, i, false, &a) && a.end < f.size() && f[a.end] == ':' &&
                   ReadRefPart(f, a.end + 1, false, &d) && ends(d.end)) {
            // A whole-row range "1:3" moves by rows only; a lone number such as "5" has no ':' and
            // is copied as it is.
            onSheet = AppendMoved(moved, a, rows, false);
            moved += ':';
            onSheet = onSheet && AppendMoved(moved, d, rows, false); // 1:3
            done = true;
            i = d.end;
        }
        if (done) {
            // One side off the sheet replaces the whole reference or range with #REF!, e.g. "A1"
            // moved one row up, or "A:C" moved far enough left.
            out += onSheet ? moved : std::string("#REF!");
            continue;
        }
        // Any other name or number goes as it is.
        size_t j = i;
        while (j < f.size() && (IsNameChar(f[j]) || f[j] == '$'))
            ++j;
        out.append(f.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string ResolveTarget(const std::string& sourcePart, const std::string& target) {
    std::vector<std::string> parts;
    std::string path;
    // A leading '/' makes the target package-absolute; otherwise it is joined to the source part's
    // folder.
    if (!target.empty() && target[0] == '/') {
        path = target.substr(1);
    } else {
        const size_t slash = sourcePart.rfind('/');
        path = (slash == std::string::npos ? std::string() : sourcePart.substr(0, slash + 1)) + target;
    }
    size_t start = 0;
    // The "<=" lets the piece after the last slash be read too.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string piece = path.substr(start, end - start);
        // ".." drops the last folder and is ignored at the root; empty and "." pieces vanish, so
        // "xl/worksheets/../styles.xml" gives "xl/styles.xml".
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string RelsPartOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

namespace {

struct RelsHandler : orcus::sax_handler {
    std::vector<Relationship> rels;
    Relationship pending;
    // Attributes are gathered in pending and copied when a Relationship element opens; pending is
    // reset at every element, so another element's attributes never carry over.
    void attribute(const orcus::sax::parser_attribute& a) {
        if (a.name == "Id")
            pending.id = a.value;
        else if (a.name == "Type")
            pending.type = a.value;
        else if (a.name == "Target")
            pending.target = a.value;
        else if (a.name == "TargetMode")
            pending.external = a.value == "External";
    }
    void start_element(const orcus::sax::parser_element& e) {
        if (e.name == "Relationship") rels.push_back(pending);
        pending = Relationship();
    }
};

struct SharedStringsHandler : orcus::sax_handler {
    explicit SharedStringsHandler(SharedStringSink& s) : sink(s) {}
    SharedStringSink& sink;
    PartText current;
    int phoneticDepth = 0;
    bool inText = false;
    int depth = 0;
    size_t maxCount = 0; // no more items than the part has room for
    void attribute(const orcus::sax::parser_attribute& a) {
        // At depth 0 only the root element's attributes are seen, as start_element has not raised
        // it yet; a count that fails to parse stays 0, and a lying one is capped by maxCount.
        if (depth == 0 && a.name == "uniqueCount") {
            size_t n = 0;
            std::from_chars(a.value.data(), a.value.data() + a.value.size(), n);
            sink.Expect(std::min(n, maxCount));
        }
    }
    void start_element(const orcus::sax::parser_element& e) {
        ++depth;
        if (e.name == "si")
            current.Clear();
        else if (e.name == "rPh")
            ++phoneticDepth;
        else if (e.name == "t")
            inText = phoneticDepth == 0;
    }
    void end_element(const orcus::sax::parser_element& e) {
        --depth;
        if (e.name == "t")
            inText = false;
        else if (e.name == "rPh")
            --phoneticDepth;
        else if (e.name == "si")
            sink.Text(current.View());
    }
    void characters(std::string_view val, bool transient) {
        // PartText copies transient pieces and may keep others as views into the part's text,
        // which outlives the sink call.
        if (inText) current.Append(val, transient);
    }
};

struct QStringListSink : SharedStringSink {
    std::vector<QString> strings;
    void Expect(size_t count) override { strings.reserve(count); }
    // Decoded at once, so the view need not outlive the call.
    void Text(std::string_view utf8) override { strings.push_back(DecodeEscapes(utf8)); }
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<Relationship> ReadRelationships(const std::string& xml, const std::string& sourcePart) {
    RelsHandler h;
    orcus::sax_parser<RelsHandler> parser(xml.data(), xml.size(), h);
    parser.parse();
    for (auto& r : h.rels)
        if (!r.external) r.target = ResolveTarget(sourcePart, r.target);
    return h.rels;
}

void ReadSharedStrings(std::string_view xml, SharedStringSink& sink) {
    SharedStringsHandler h(sink);
    // The smallest item is 16 bytes, so a part of 1,600 bytes may declare room for at most 100
    // items.
    h.maxCount = xml.size() / 16; // "<si><t></t></si>"
    orcus::sax_parser<SharedStringsHandler> parser(xml.data(), xml.size(), h);
    parser.parse();
    // A part that ends with elements still open leaves depth above zero and is refused.
    if (h.depth != 0) throw std::runtime_error("共有文字列の部品が途中で切れています");
}

std::vector<QString> ReadSharedStrings(std::string_view xml) {
    QStringListSink sink;
    ReadSharedStrings(xml, sink);
    return std::move(sink.strings);
}

bool HasEscapes(std::string_view utf8) {
    return utf8.find("_x") != std::string_view::npos;
}

QString DecodeEscapes(std::string_view utf8) {
    if (!HasEscapes(utf8)) // an empty text is an empty string, never a null one
        return QString::fromUtf8(utf8.empty() ? "" : utf8.data(), qsizetype(utf8.size()));
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Needs the seven bytes "_xHHHH_": "_x000D_" gives v = 13; a malformed one such as
        // "_xZZZZ_" is copied byte by byte.
        if (utf8[i] == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && utf8[i + 6] == '_') {
            int v = 0;
            bool ok = true;
            for (size_t k = 2; k < 6; ++k) {
                const int h = HexValue(utf8[i + k]);
                // Once false, ok stays false; v is then unused.
                ok = ok && h >= 0;
                v = v * 16 + h;
            }
            if (ok) {
                // The UTF-16 unit is written back as UTF-8, so out stays one encoding until the
                // final conversion.
                out += QString(QChar(char16_t(v))).toStdString();
                i += 6;
                continue;
            }
        }
        out += utf8[i];
    }
    return QString::fromStdString(out);
}

void AppendEscapedXml(std::string& out, std::string_view utf8, bool escapeControls) {
    for (const char ch : utf8) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Tab and LF stay raw; other control bytes become escapes, so CR (0x0D) becomes
            // "_x000D_" and is not read back as a line end.
            if (escapeControls && static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n') {
                char buf[8];
                std::snprintf(buf, sizeof buf, "_x%04X_", unsigned(static_cast<unsigned char>(ch)));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
}

std::string EscapeXml(const QString& text) {
    std::string out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(size_t(utf8.size()));
    AppendEscapedXml(out, std::string_view(utf8.constData(), size_t(utf8.size())), true);
    return out;
}

} // namespace OoxmlParts
