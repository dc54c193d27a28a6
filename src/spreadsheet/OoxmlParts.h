#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// Pieces of the Office Open XML package format that the .xlsx reader and the package saver share.
namespace OoxmlParts {

struct Relationship {
    std::string id;
    std::string type;   // the full type URI
    std::string target; // resolved against the source part's folder, without a leading "/"
    bool external = false;
};

// "B12" -> row 12, column 2; false for anything else (or outside the sheet).
bool ParseCellRef(std::string_view ref, int* row, int* column);
// A cell's number: the double std::from_chars reads from the whole text, false where it reads
// none or stops short.
bool ParseNumber(std::string_view text, double* value);
QString ColumnName(int column);
QString CellRefName(int row, int column);
// A formula as it reads `rows` down and `columns` right of its cell, as a spreadsheet fills it:
// relative references move, $-anchored parts stay, text in quotes and bracketed parts are left
// alone; a reference moved off the sheet becomes #REF!.
std::string ShiftFormula(std::string_view formula, int rows, int columns);

// The folder-relative target of a relationship made a package path: "worksheets/sheet1.xml" from
// "xl/workbook.xml" gives "xl/worksheets/sheet1.xml"; "/xl/x.xml" gives "xl/x.xml".
std::string ResolveTarget(const std::string& sourcePart, const std::string& target);
// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(const std::string& part);

// Raise orcus parse errors (std::exception) on malformed XML.
std::vector<Relationship> ReadRelationships(const std::string& xml, const std::string& sourcePart);
// The texts of <si> items in order: plain <t> and the <t> of rich-text runs, without the
// phonetic readings (<rPh>) that Japanese Excel stores beside them.
std::vector<QString> ReadSharedStrings(std::string_view xml);
// The same item by item, as UTF-8 with the escapes still in it (see DecodeEscapes), for a reader
// that keeps them as they are.
class SharedStringSink {
public:
    virtual ~SharedStringSink() = default;
    // The count of items the part declares, before the first one (a damaged part may lie).
    virtual void Expect(size_t count) = 0;
    virtual void Text(std::string_view utf8) = 0;
};
void ReadSharedStrings(std::string_view xml, SharedStringSink& sink);

// "_x000D_" and the like, as Excel escapes control characters in texts.
QString DecodeEscapes(std::string_view utf8);
bool HasEscapes(std::string_view utf8);
// Text for XML content or an attribute, with control characters escaped as Excel does.
std::string EscapeXml(const QString& text);
// Appends UTF-8 text escaped for XML content or an attribute; control characters are escaped as
// Excel does only with `escapeControls` (a value copied from a part keeps them as they were).
void AppendEscapedXml(std::string& out, std::string_view utf8, bool escapeControls);

bool EndsWith(std::string_view s, std::string_view tail);

// Text content of an element that may come in pieces: a view into the part while it is one piece
// the parser did not have to decode (the usual case), else a copy. Keeps a part's many short
// texts from being copied one by one.
class PartText {
public:
    void Append(std::string_view piece, bool transient) {
        // Line ends as XML reads them: a CR LF or a lone CR written as such in the part is one
        // LF (the cell shows one line break). A CR the writer escaped (&#13; or _x000D_) comes
        // in a transient, decoded piece or as its escape and stays.
        const bool rawCr = !transient && piece.find('\r') != std::string_view::npos;
        if (!mCopied && mView.empty() && !transient && !rawCr) {
            mView = piece;
            return;
        }
        if (!mCopied) {
            mBuffer.assign(mView);
            mView = {};
            mCopied = true;
        }
        if (!rawCr) {
            mBuffer.append(piece);
            return;
        }
        for (size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] != '\r') {
                mBuffer += piece[i];
            } else if (i + 1 >= piece.size() || piece[i + 1] != '\n') {
                mBuffer += '\n';
            }
        }
    }
    std::string_view View() const { return mCopied ? std::string_view(mBuffer) : mView; }
    bool Empty() const { return View().empty(); }
    void Clear() {
        mView = {};
        mBuffer.clear();
        mCopied = false;
    }

private:
    std::string_view mView;
    std::string mBuffer;
    bool mCopied = false;
};

} // namespace OoxmlParts
