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

// The folder-relative target of a relationship made a package path: "worksheets/sheet1.xml" from
// "xl/workbook.xml" gives "xl/worksheets/sheet1.xml"; "/xl/x.xml" gives "xl/x.xml".
std::string ResolveTarget(const std::string& sourcePart, const std::string& target);
// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(const std::string& part);

// Raise orcus parse errors (std::exception) on malformed XML.
std::vector<Relationship> ReadRelationships(const std::string& xml, const std::string& sourcePart);
// The texts of <si> items in order: plain <t> and the <t> of rich-text runs, without the
// phonetic readings (<rPh>) that Japanese Excel stores beside them.
std::vector<QString> ReadSharedStrings(const std::string& xml);

// "_x000D_" and the like, as Excel escapes control characters in texts.
QString DecodeEscapes(std::string_view utf8);
// Text for XML content or an attribute, with control characters escaped as Excel does.
std::string EscapeXml(const QString& text);
// Appends UTF-8 text escaped for XML content or an attribute; control characters are escaped as
// Excel does only with `escapeControls` (a value copied from a part keeps them as they were).
void AppendEscapedXml(std::string& out, std::string_view utf8, bool escapeControls);

bool EndsWith(std::string_view s, std::string_view tail);

} // namespace OoxmlParts
