/*
 * Table-driven checks of the ModCommon helpers: input validation by mode, key filtering, path
 * splitting with both separators, conversion between seconds and the time-of-day values of the
 * configuration format, whole-pulse division, check-box states, and the boxes shown through a
 * scripted desktop. Most tests list their cases in a local struct array and trace each one with
 * SCOPED_TRACE, so a failure names its case. Errors are raised as VbError carrying a classic error
 * number, which the tests catch and check.
 */
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/ModCommon.h"
#include "app/VbError.h"

#include "ScriptedDesktop.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ModCommon;

// Each warning is compared with the shared message constant for its mode; an empty QString means
// the text is accepted.
TEST(ModCommonInput, table_warnsWithTheModesText) {
    struct Case {
        int mode;
        const char* text;
        // The reference binds each case to a shared message constant. none is static, so it
        // outlives the array.
        const QString& warning; // empty: acceptable
    };
    static const QString none;
    // Mode 0 needs non-empty text, and a single space passes. Mode 1 needs a number, including
    // forms such as -.5 and 1E-05. Mode 2 needs a non-zero number and gives the non-zero message
    // for empty and non-numeric text too. Modes outside 0 to 2 accept anything.
    const Case cases[] = {
        {0, "", kTextRequired},       {0, " ", none},          {0, "abc", none},
        {1, "", kNumberRequired},     {1, "abc", kNumberRequired}, {1, "1.2.3", kNumberRequired},
        {1, "0", none},               {1, "-.5", none},        {1, "1E-05", none},
        {2, "0", kNonZeroRequired},   {2, "abc", kNonZeroRequired}, {2, "", kNonZeroRequired},
        {2, "0.0", kNonZeroRequired}, {2, "-0", kNonZeroRequired},  {2, "-5", none},
        {2, "0.001", none},           {3, "", none},           {7, "", none},
        {-1, "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " '" << c.text << "'");
        EXPECT_EQ(InputProblem(QString::fromUtf8(c.text), c.mode), c.warning);
    }
}

TEST(ModCommonInput, FilterNumericKey_table) {
    struct Case {
        int mode;
        int key;
        bool passes;
    };
    // Modes 0 and 2 pass digits and the point, and only mode 0 passes the minus sign; mode 3
    // passes digits alone. Every mode passes backspace (8), and modes 1 and 9 pass nothing else.
    // Carriage return and the full-width space are rejected.
    const Case cases[] = {
        {0, '5', true},  {0, '.', true},  {0, '-', true},  {0, 'a', false}, {0, '+', false}, {0, ' ', false},
        {2, '0', true},  {2, '.', true},  {2, '-', false}, {2, 'e', false},
        {3, '9', true},  {3, '.', false}, {3, '-', false},
        {0, 8, true},    {2, 8, true},    {3, 8, true},    {1, 8, true},    {9, 8, true}, // backspace always
        {1, '5', false}, {9, '5', false}, {0, 13, false},  {0, 0x3000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " key " << c.key);
        // An accepted key comes back unchanged, and a rejected key comes back as 0.
        EXPECT_EQ(FilterNumericKey(c.mode, c.key), c.passes ? c.key : 0);
    }
}

TEST(ModCommonPath, fileAndFolderParts_acceptBothSeparators) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    };
    // The split is at the last separator of either kind. A path ending in a separator has an empty
    // name, and a separator at the very start stays as the folder, so the root is kept.
    const Case cases[] = {
        {"C:\\a\\b.kvt", "b.kvt", "C:\\a"},
        {"/home/op/plans/x.kvt", "x.kvt", "/home/op/plans"},
        {"C:\\a/b\\c.kvt", "c.kvt", "C:\\a/b"},
        {"D:/データ\\表示.kvt", "表示.kvt", "D:/データ"},
        {"C:\\a\\", "", "C:\\a"},
        {"\\b.kvt", "b.kvt", "\\"},
        {"/b.kvt", "b.kvt", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(GetFileNamePart(p), QString::fromUtf8(c.name));
        EXPECT_EQ(GetFolderPart(p), QString::fromUtf8(c.folder));
        // Every path in this table has a folder part.
        EXPECT_TRUE(HasFolderPart(p));
    }
}

TEST(ModCommonPath, nameWithoutFolder_andEmptyText) {
    EXPECT_EQ(GetFileNamePart(QStringLiteral("b.kvt")), QStringLiteral("b.kvt"));
    EXPECT_FALSE(HasFolderPart(QStringLiteral("b.kvt")));
    EXPECT_EQ(GetFileNamePart(QString()), QString());
    EXPECT_EQ(GetFolderPart(QString()), QString());
    // Callers never ask for the folder of a bare name; if one does, it is an invalid call.
    try {
        // A bare name has no folder part, so GetFolderPart raises VbError InvalidCall instead of
        // returning empty text.
        GetFolderPart(QStringLiteral("b.kvt"));
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), VbError::InvalidCall);
    }
}

TEST(ModCommonPath, JoinPath_addsOneSeparator) {
    // A separator is added only when the folder does not already end in one, and an existing
    // backslash is kept as it is.
    EXPECT_EQ(JoinPath(QStringLiteral("/tmp/x"), QStringLiteral("kvt.ini")), QStringLiteral("/tmp/x/kvt.ini"));
    EXPECT_EQ(JoinPath(QStringLiteral("/tmp/x/"), QStringLiteral("kvt.ini")), QStringLiteral("/tmp/x/kvt.ini"));
    EXPECT_EQ(JoinPath(QStringLiteral("C:\\x\\"), QStringLiteral("kvt.ini")), QStringLiteral("C:\\x\\kvt.ini"));
}

TEST(ModCommonTime, SecondsToTime3661_isWrittenAs010101AndReadsBack) {
    struct Case {
        qint32 seconds;
        const char* written;
        qint32 back;
    };
    // Each count of seconds must be written as #hh:mm:ss# and read back the same: 3661 = 1 h + 1
    // min + 1 s, which is written #01:01:01#.
    const Case cases[] = {
        {0, "#00:00:00#", 0},
        {1, "#00:00:01#", 1},
        {59, "#00:00:59#", 59},
        {3661, "#01:01:01#", 3661},
        {36000, "#10:00:00#", 36000},
        {86399, "#23:59:59#", 86399},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // SecondsToTime gives a qint64 time value, which both formatTime and TimeToSeconds accept.
        const qint64 time = SecondsToTime(c.seconds);
        EXPECT_EQ(ConfigWriter::formatTime(time), QString::fromLatin1(c.written));
        EXPECT_EQ(TimeToSeconds(time), c.back);

        // Writes one "T" pair and reads it back with a reader over the written text, so the #...#
        // form must also parse.
        ConfigWriter w;
        w.writeTime(QStringLiteral("T"), time);
        ConfigReader r = ConfigReader::fromText(w.text());
        EXPECT_EQ(TimeToSeconds(r.readPair().value.toTimeSeconds()), c.back);
    }
}

TEST(ModCommonTime, SecondsToTime_aDayOrMoreOrBelowZero_raisesOverflowInsteadOfWrapping) {
    // 99999 s once became 03:46:39 of the next day and read back as 13599 s.
    for (const qint32 seconds : {86400, 86400 + 30, 99999, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(seconds);
        try {
            SecondsToTime(seconds);
            ADD_FAILURE() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), VbError::Overflow);
        }
    }
}

TEST(ModCommonTime, TimeWithADatePart_fromAnOlderFile_readsAsItsTimeOfDay) {
    // A time that carries a date part is accepted, and only its time of day counts: 30 seconds.
    ConfigReader r = ConfigReader::fromText(QStringLiteral("\"T\",#1899-12-31 00:00:30#\r\n"));
    EXPECT_EQ(TimeToSeconds(r.readPair().value.toTimeSeconds()), 30);
}

TEST(ModCommonTime, TimeOutProblem_numberThenTheRangeOfATimeOfDay) {
    static const QString none;
    const struct {
        const char* text;
        const QString& warning;
    } cases[] = {
        {"0", none},
        {"1", none},
        {"86399", none},
        {"86399.4", none}, // stored as 86399
        {"86399.5", kTimeOutRange},
        {"86400", kTimeOutRange},
        {"99999", kTimeOutRange},
        {"-1", kTimeOutRange},
        {"", kNumberRequired},
        {"1x", kNumberRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimeOutProblem(QString::fromUtf8(c.text)), c.warning);
    }
    // The range message text is fixed.
    EXPECT_EQ(kTimeOutRange, QStringLiteral("設定可能な値は、0～86,399です。"));
}

TEST(ModCommonPulses, IsWholePulses_table) {
    struct Case {
        double value;
        double step;
        bool whole;
        qint32 pulses;
    };
    // IsWholePulses stores the nearest pulse count, halves going to even, and reports whether the
    // value is a whole number of steps, accepting the rounding error of binary division: 0.3 / 0.1
    // counts as 3.
    const Case cases[] = {
        {0.3, 0.1, true, 3},      // 0.3 / 0.1 is 2.9999999999999996 and 3 × 0.1 is 0.30000000000000004
        {0.25, 0.1, false, 2},    // 2.4999999999999996 rounds down
        {-0.3, 0.1, true, -3},
        {0.25, 0.5, false, 0},    // 0.5 pulses: halves to even
        {0.75, 0.5, false, 2},    // 1.5 pulses: halves to even
        {1.0, 0.001, true, 1000},
        {0.7, 0.1, true, 7},
        {123.456, 0.002, true, 61728},
        {0.0, 0.1, true, 0},
        {1e-6, 1e-6, true, 1},
        {0.1, 1.0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " / " << c.step);
        // p starts at a sentinel, so every case proves that the count is written, including the
        // cases that return false.
        qint32 p = -12345;
        EXPECT_EQ(IsWholePulses(c.value, c.step, &p), c.whole);
        EXPECT_EQ(p, c.pulses);
    }
}

TEST(ModCommonPulses, IsWholePulses_zeroStepOrTooManyPulses_raises) {
    // A zero step raises VbError, and so does a count beyond the qint32 range: 1e10 pulses, or
    // -2e10 at a step of 0.5.
    for (auto [value, step] : {std::pair{1.0, 0.0}, std::pair{0.0, 0.0}, std::pair{1e10, 1.0}, std::pair{-1e10, 0.5}}) {
        SCOPED_TRACE(testing::Message() << value << " / " << step);
        qint32 p = 0;
        EXPECT_THROW(IsWholePulses(value, step, &p), VbError);
    }
}

TEST(ModCommonCheckValue, onlyOneIsChecked) {
    // Only 1 maps to true; the grayed value 2 and -1 are both false.
    EXPECT_EQ(BoolToCheckValue(true), 1);
    EXPECT_EQ(BoolToCheckValue(false), 0);
    EXPECT_TRUE(CheckValueToBool(1));
    EXPECT_FALSE(CheckValueToBool(0));
    EXPECT_FALSE(CheckValueToBool(2)); // the grayed state is not "checked"
    EXPECT_FALSE(CheckValueToBool(-1));
}

// ---------------------------------------------------------------------------------------------
// Boxes

class ModCommonBoxes : public ::testing::Test {
protected:
    // The scripted desktop collects what the box functions show, and each test starts with a new
    // one.
    ScriptedDesktop desktop;
};

TEST_F(ModCommonBoxes, ShowErrorReport_showsTheSevenLinesWithCrLf) {
    // The report goes to errorReports and not to boxes. It is a bracketed place line, the number
    // and the description, a blank line, then four fixed lines, all joined with CR LF and with no
    // final line end.
    ShowErrorReport(QStringLiteral("frmMain cmdSave_Click"), 13, QStringLiteral("型が一致しません。"));
    ASSERT_EQ(desktop.errorReports.size(), 1);
    EXPECT_TRUE(desktop.boxes.isEmpty());
    EXPECT_EQ(desktop.errorReports.at(0),
              QStringLiteral("【frmMain cmdSave_Click】\r\n"
                             "13  型が一致しません。\r\n"
                             "\r\n"
                             "プログラムに異常が発生しました。\r\n"
                             "上記のエラー番号とエラーメッセージを控えた後\r\n"
                             "プログラムを再起動してください。\r\n"
                             "再起動後同じ現象が再現する場合は弊社までご連絡ください。"));
}

TEST_F(ModCommonBoxes, ShowErrorReport_fromCaughtError_usesItsNumberAndDescription) {
    try {
        // A VbError gives its classic number and description, 6 for overflow. Any other
        // std::exception is reported as 51 with its what() text.
        throw VbError(VbError::Overflow);
    } catch (const std::exception& e) {
        ShowErrorReport(QStringLiteral("ModSystem_Main"), e);
    }
    try {
        throw std::runtime_error("bad state");
    } catch (const std::exception& e) {
        ShowErrorReport(QStringLiteral("frmPlanXY  cmdStart_Click"), e);
    }
    ASSERT_EQ(desktop.errorReports.size(), 2);
    EXPECT_EQ(desktop.errorReports.at(0),
              ErrorReportText(QStringLiteral("ModSystem_Main"), 6, QStringLiteral("オーバーフローしました。")));
    EXPECT_TRUE(desktop.errorReports.at(0).startsWith(QStringLiteral("【ModSystem_Main】\r\n6  オーバーフローしました。\r\n")));
    // Anything that is not a classic error is an internal one.
    EXPECT_TRUE(desktop.errorReports.at(1).startsWith(QStringLiteral("【frmPlanXY  cmdStart_Click】\r\n51  bad state\r\n")));
}

TEST_F(ModCommonBoxes, questions_haveTheirTextsButtonsAndIcons) {
    // Answers are dequeued in call order, so the first question gets No and the second gets Ok.
    desktop.answers.enqueue(IDesktop::Answer::No);
    desktop.answers.enqueue(IDesktop::Answer::Ok);
    EXPECT_EQ(AskSaveChanges(), IDesktop::Answer::No);
    EXPECT_EQ(ConfirmDiscardChanges(), IDesktop::Answer::Ok);
    ASSERT_EQ(desktop.boxes.size(), 2);
    // The save-changes question uses Yes/No/Cancel with no icon; the discard question uses
    // OK/Cancel with the question icon.
    EXPECT_EQ(desktop.boxes[0].text, QStringLiteral("設定内容が変更されています。保存しますか。"));
    EXPECT_EQ(desktop.boxes[0].buttons, IDesktop::Buttons::YesNoCancel);
    EXPECT_EQ(desktop.boxes[0].icon, IDesktop::Icon::None);
    EXPECT_EQ(desktop.boxes[1].text, QStringLiteral("変更内容は保存されていません。保存せずに処理を進めますか？"));
    EXPECT_EQ(desktop.boxes[1].buttons, IDesktop::Buttons::OkCancel);
    EXPECT_EQ(desktop.boxes[1].icon, IDesktop::Icon::Question);
}
