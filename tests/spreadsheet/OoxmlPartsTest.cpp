/*
 * Checks three static helpers of OoxmlParts, each called directly without a workbook. ParseNumber
 * is compared bit for bit with std::from_chars read over the whole text, on a fixed list of edge
 * shapes and on 200,000 generated rounds. ParseCellRef is checked against the sheet's limits and
 * the reference syntax. ShiftFormula is checked against the references a spreadsheet shows in a
 * cell moved by a given offset.
 */
#include "spreadsheet/OoxmlParts.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

// What the reader must give for a cell's text: exactly what from_chars gives over the whole of it.
void ExpectSameAsFromChars(const std::string& text) {
    // from_chars serves as the oracle: a text is valid only if it parsed without error and
    // consumed every character. "1e" fails because from_chars stops after the "1", and "1e400"
    // fails with an out-of-range error. "inf" and "-nan" are accepted, so ParseNumber must accept
    // them too.
    double expected = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), expected);
    const bool valid = res.ec == std::errc() && res.ptr == text.data() + text.size();
    double got = 0;
    ASSERT_EQ(OoxmlParts::ParseNumber(text, &got), valid) << '"' << text << '"';
    if (valid) {
        // Bits are compared rather than values with ==, so 0 and -0 count as different and NaN
        // results can still match.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
            << '"' << text << "\": " << got << " instead of " << expected;
    }
}

TEST(ParseNumber, textsOfEveryShape_giveTheDoubleFromCharsGives) {
    // The list holds exact and inexact decimals and 9007199254740993, an odd integer above 2^53
    // that no double holds, so it tests rounding. It also holds the largest and smallest positive
    // doubles, and texts from_chars rejects: a plus sign, blanks, hex, a comma and a full-width
    // digit.
    for (const char* text : {"0",
                             "-0",
                             "0.0",
                             "-0.0",
                             "1",
                             "-1",
                             "0.1",
                             "0.3",
                             "-249.499",
                             "2.5E-3",
                             "1e3",
                             "-7.25e+2",
                             "0000.0100",
                             "999999999999999",
                             "9999999999999999",
                             "0.000000000000001",
                             "0.0000000000000001",
                             "123456789012345.6",
                             "12345678901234567890",
                             "9007199254740993",
                             "1.7976931348623157e308",
                             "4.9e-324",
                             "1e400",
                             "inf",
                             "-nan",
                             "",
                             "-",
                             ".",
                             ".5",
                             "5.",
                             "-.5",
                             "+1",
                             " 1",
                             "1 ",
                             "1.2.3",
                             "1..2",
                             "1e",
                             "0x10",
                             "1,5",
                             "１"})
        ExpectSameAsFromChars(text);
}

TEST(ParseNumber, manyGeneratedDecimals_giveTheDoubleFromCharsGives) {
    // A fixed seed gives the same 200,000 rounds on every run, each checking five texts.
    std::mt19937_64 random(20261213);
    char buf[64];
    for (int i = 0; i < 200000; ++i) {
        // Digit strings of every length around the 15 digits a double holds exactly, the point
        // anywhere in them.
        std::string text = random() % 4 == 0 ? "-" : "";
        // length runs from 1 to 19 digits and point from 0 to length. A point goes before digit k
        // only when k equals point and is not 0, so point 0 or point == length gives an integer;
        // for example length 3 with point 1 gives "d.dd".
        const int length = 1 + int(random() % 19);
        const int point = int(random() % (length + 1));
        for (int k = 0; k < length; ++k) {
            if (k == point && k > 0) text += '.';
            text += char('0' + random() % 10);
        }
        ExpectSameAsFromChars(text);
        // Numbers as programs print them: shortest, 15 and 17 significant digits.
        const double d = std::bit_cast<double>(random());
        if (!std::isfinite(d)) continue;
        // to_chars without a format writes the shortest text that reads back as d.
        const auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
        ExpectSameAsFromChars(std::string(buf, end));
        // An integer from -1,000,000,000 to 1,000,000,000 divided by 1000 gives -1,000,000 to
        // 1,000,000 in steps of 0.001, so even "%.3f" stays well within buf.
        const double small = double(std::int64_t(random() % 2000000001) - 1000000000) / 1000.0;
        for (const char* format : {"%.15g", "%.17g", "%.3f"}) {
            std::snprintf(buf, sizeof buf, format, small);
            ExpectSameAsFromChars(buf);
        }
    }
}

struct CellRefCase {
    const char* ref;
    int row; // 0: not a cell of the sheet
    int column;
};

// XFD is 24·676 + 6·26 + 4 = 16384 and 1048576 is the last row, so XFE1 and A1048577 each fall one
// past the sheet. Letters are read in any case. A '$' may come before the letters, even twice, and
// before the digits, but not doubled there or at the end. '@', '[', '`' and '{' lie just outside
// the letter ranges. Over-long letters or digits are refused.
TEST(ParseCellRef, referencesOfEveryShape) {
    for (const CellRefCase& c : std::initializer_list<CellRefCase>{
             {"A1", 1, 1},
             {"b12", 12, 2},
             {"$C$3", 3, 3},
             {"$$Z9", 9, 26},
             {"AA10", 10, 27},
             {"xfd1048576", 1048576, 16384},
             {"XFD1048576", 1048576, 16384},
             {"XFE1", 0, 0},
             {"A1048577", 0, 0},
             {"A0", 0, 0},
             {"A", 0, 0},
             {"1", 0, 0},
             {"", 0, 0},
             {"A1$", 0, 0},
             {"A$$1", 0, 0},
             {"A-1", 0, 0},
             {"A 1", 0, 0},
             {"@1", 0, 0},
             {"[1", 0, 0},
             {"`1", 0, 0},
             {"{1", 0, 0},
             {"\xC3\x84"
              "1",
              0, 0},
             {"A99999999999", 0, 0},
             {"AAAAAAAA1", 0, 0},
         }) {
        // Both start at -1, so outputs left unset on success would not pass.
        int row = -1, column = -1;
        const bool ok = OoxmlParts::ParseCellRef(c.ref, &row, &column);
        EXPECT_EQ(ok, c.row != 0) << c.ref;
        if (ok) {
            EXPECT_EQ(row, c.row) << c.ref;
            EXPECT_EQ(column, c.column) << c.ref;
        }
    }
}

} // namespace

namespace {

// A shared formula's text written into each cell of its group once its first cell is gone: what
// a spreadsheet shows in the cell `rows` down and `columns` right.
TEST(ShiftFormula, movesRelativePartsOnlyAndLeavesTextNamesAndFunctionsAlone) {
    struct Case {
        const char* formula;
        int rows, columns;
        const char* expected;
    };
    // "$A2+A$2" moved 3 down and 2 right keeps column A and moves its row to 5, and keeps row 2
    // while A becomes C. A reference pushed off the sheet, as A1 moved up a row or XFD1 moved
    // right a column, becomes #REF!. Quoted sheet names and strings, names followed by "(", table
    // and external-book brackets, numbers in exponent form and plain names stay as they are. Whole
    // columns and rows move only along their own axis, and lower-case references come out
    // upper-case.
    const Case cases[] = {
        {"A2+B2", 1, 0, "A3+B3"},
        {"$A$2*B2+SUM(A$2:A2)", 2, 0, "$A$2*B4+SUM(A$2:A4)"},
        {"$A2+A$2", 3, 2, "$A5+C$2"},
        {"Z1", 0, 1, "AA1"},
        {"XFD1+A1048576", 0, 0, "XFD1+A1048576"},
        {"A1+B2", -1, 0, "#REF!+B1"},
        {"XFD1", 0, 1, "#REF!"},
        {"Sheet2!B3*'座標 指示'!C3", 1, 1, "Sheet2!C4*'座標 指示'!D4"},
        {"'A1''s'!A1", 1, 0, "'A1''s'!A2"},        // a quoted sheet name that looks like a cell
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},           // text in quotes
        {"\"say \"\"B2\"\"\"&B2", 0, 1, "\"say \"\"B2\"\"\"&C2"},
        {"LOG10(A1)+ATAN2(B1,C1)", 1, 0, "LOG10(A2)+ATAN2(B2,C2)"}, // functions named like cells
        {"SUM(A:A)+SUM($B:C)+SUM(1:1)+SUM($2:3)", 1, 1, "SUM(B:B)+SUM($B:D)+SUM(2:2)+SUM($2:4)"},
        {"Table1[Col1]+[1]Sheet1!A1", 1, 0, "Table1[Col1]+[1]Sheet1!A2"},
        {"IF(TRUE,2.5E+3,1E5)+abc_1+x.y", 1, 1, "IF(TRUE,2.5E+3,1E5)+abc_1+x.y"},
        {"#REF!+A1", 1, 0, "#REF!+A2"},
        {"a1*b1", 1, 0, "A2*B2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OoxmlParts::ShiftFormula(c.formula, c.rows, c.columns), c.expected)
            << c.formula << " moved by " << c.rows << "," << c.columns;
}

} // namespace
