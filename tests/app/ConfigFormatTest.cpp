/*
 * Tests the settings-file reader, writer and value conversions through their public calls only.
 * ConfigReader turns bytes or a file into key/value pairs whose ConfigValue kind (Number, Boolean,
 * Time, Text or Empty) comes from the form of each field. ConfigWriter appends one line per write
 * call, exposes the result through text(), and writes it to a path with commit(). Many tests feed
 * the writer's output back into the reader to prove the two agree. Failures surface as VbError,
 * whose number the tests compare. TempDir gives each file test a folder of its own.
 */
#include "app/ConfigReader.h"
#include "app/ConfigValue.h"
#include "app/ConfigWriter.h"
#include "app/Cp932Codec.h"
#include "app/VbError.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Kind = ConfigValue::Kind;

// Drains the reader by calling readPair until atEnd reports true, so a pair cut short by the end
// of the input throws out of here instead of returning a partial list.
std::vector<ConfigReader::Pair> readAllPairs(ConfigReader r) {
    std::vector<ConfigReader::Pair> pairs;
    while (!r.atEnd()) pairs.push_back(r.readPair());
    return pairs;
}

// Convenience overload: the tests that only check parsing start straight from bytes.
std::vector<ConfigReader::Pair> readAllPairs(const QByteArray& bytes) { return readAllPairs(ConfigReader(bytes)); }

// Runs `f`, expecting a VbError with `number`.
template <typename F>
void expectVbError(int number, F&& f) {
    // If f returns normally, the failure is recorded without stopping the test. Any exception that
    // is not a VbError is not caught here, so gtest reports it as an unexpected exception.
    try {
        f();
        ADD_FAILURE() << "expected error " << number << ", got none";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), number) << e.what();
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(ConfigReaderText, DelimiterCrLf_spansTwoLines) {
    // The Delimiter value is a quoted text holding CR LF, so its field spans a physical line
    // break. Getting three pairs, not four, shows that a line end inside quotes does not end the
    // record. The third pair proves the reader carries on correctly after it.
    const auto pairs = readAllPairs(QByteArray("\"DeviceKey\",\"Dev1\"\r\n"
                                               "\"Delimiter\",\"\r\n"
                                               "\"\r\n"
                                               "\"CommandTimeOut\",#00:00:01#\r\n"));
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].key, QStringLiteral("Delimiter"));
    EXPECT_EQ(pairs[1].value.kind(), Kind::Text);
    EXPECT_EQ(pairs[1].value.toText(), QStringLiteral("\r\n"));
    EXPECT_EQ(pairs[2].key, QStringLiteral("CommandTimeOut"));
    EXPECT_EQ(pairs[2].value.toTimeSeconds(), 1);
}

// Inside quotes, commas, leading and trailing blanks, and a lone CR or LF all stay part of the
// text.
TEST(ConfigReaderText, quotedText_keepsCommasBlanksAndLoneLineEnds) {
    const auto pairs = readAllPairs(QByteArray("\"Name\",\"a, b ,c\"\r\n"
                                               "\"Pad\",\"  x  \"\r\n"
                                               "\"CR\",\"\r\"\r\n"
                                               "\"LF\",\"\n\"\r\n"
                                               "\"Empty\",\"\"\r\n"));
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[0].value.toText(), QStringLiteral("a, b ,c"));
    EXPECT_EQ(pairs[1].value.toText(), QStringLiteral("  x  "));
    EXPECT_EQ(pairs[2].value.toText(), QStringLiteral("\r"));
    EXPECT_EQ(pairs[3].value.toText(), QStringLiteral("\n"));
    // Two quotes with nothing between them give an empty Text, a different kind from the Empty
    // value that a bare comma produces.
    EXPECT_EQ(pairs[4].value.kind(), Kind::Text);
    EXPECT_EQ(pairs[4].value.toText(), QString());
}

namespace {

// One row of the field table. Only the member that matches kind is read: number for Number,
// Boolean and Time, text for Text.
struct FieldCase {
    const char* field; // the value field as it stands in the file
    Kind kind;
    double number;     // Number: the value; Time: seconds; Boolean: 1 or 0
    const char* text;  // Text: the text
};

// Time rows give the full seconds including any day part, so "#1899-12-31 00:00:05#" is listed as
// 86405. Rows that almost match a form but fail (an hour of 24, a number too large for a double
// such as 1E999) must fall back to Text and keep the field as written.
const FieldCase kFieldCases[] = {
    {"12", Kind::Number, 12, nullptr},
    {"-3", Kind::Number, -3, nullptr},
    {".5", Kind::Number, 0.5, nullptr},
    {"-.25", Kind::Number, -0.25, nullptr},
    {"1E-05", Kind::Number, 1e-5, nullptr},
    {"2.5E+20", Kind::Number, 2.5e20, nullptr},
    {"  7  ", Kind::Number, 7, nullptr},
    {"#TRUE#", Kind::Boolean, 1, nullptr},
    {"#FALSE#", Kind::Boolean, 0, nullptr},
    {"#00:00:01#", Kind::Time, 1, nullptr},
    {"#01:01:01#", Kind::Time, 3661, nullptr},
    {"#23:59:59#", Kind::Time, 86399, nullptr},
    {"#1899-12-31 00:00:05#", Kind::Time, 86405, nullptr},
    {"#1899-12-30#", Kind::Time, 0, nullptr},
    {"\"\"", Kind::Text, 0, ""},
    {"\"12\"", Kind::Text, 0, "12"},
    {"\"#TRUE#\"", Kind::Text, 0, "#TRUE#"},
    {"abc", Kind::Text, 0, "abc"},
    {"#24:00:00#", Kind::Text, 0, "#24:00:00#"}, // not a time of day
    {"#x#", Kind::Text, 0, "#x#"},
    {"1E999", Kind::Text, 0, "1E999"},
    {"\"quoted\" trailing", Kind::Text, 0, "quoted"}, // what follows the closing quote is dropped
};

} // namespace

TEST(ConfigReaderFields, table_recognisesEachFieldForm) {
    for (const auto& c : kFieldCases) {
        SCOPED_TRACE(c.field);
        // Each field is followed by a second line, so the test also catches a field that swallows
        // the next line's key.
        const QByteArray bytes = QByteArray("\"Key\",") + c.field + "\r\n\"Next\",1\r\n";
        const auto pairs = readAllPairs(bytes);
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[0].key, QStringLiteral("Key"));
        const ConfigValue& v = pairs[0].value;
        ASSERT_EQ(v.kind(), c.kind);
        switch (c.kind) {
        case Kind::Number: EXPECT_DOUBLE_EQ(v.toDouble(), c.number); break;
        case Kind::Boolean: EXPECT_EQ(v.toBool(), c.number != 0); break;
        // The reader keeps only the time of day, so the expectation is reduced modulo one day:
        // 86405 % 86400 = 5.
        case Kind::Time: EXPECT_EQ(v.toTimeSeconds(), static_cast<qint32>(c.number) % 86400); break;
        case Kind::Text: EXPECT_EQ(v.toText(), QString::fromUtf8(c.text)); break;
        // No row uses Empty. The case is only there so the switch covers every kind.
        case Kind::Empty: break;
        }
        EXPECT_EQ(pairs[1].key, QStringLiteral("Next"));
    }
}

TEST(ConfigReaderFields, emptyValueAtLineEnd_isEmptyAndLeavesTheNextLineAlone) {
    // "Key", with nothing after the comma is an empty value, not the start of a blank run that
    // would take the next line's key as this line's value.
    // A stray comma after a value does not promise another field.
    const auto pairs =
        readAllPairs(QByteArray("\"A\",\r\n\"B\",2\r\n\"C\", \r\n\"D\",,\r\n\"E\",5,\r\n\"F\",\"x\",\r\n\"G\",7\r\n"));
    // A bare comma, a comma followed by a blank, and a double comma all give Empty. A trailing
    // comma after a real value is ignored. Each following key still lands on its own pair.
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_EQ(pairs[0].key, QStringLiteral("A"));
    EXPECT_TRUE(pairs[0].value.isEmpty());
    EXPECT_EQ(pairs[1].key, QStringLiteral("B"));
    EXPECT_EQ(pairs[1].value.toLong(), 2);
    EXPECT_EQ(pairs[2].key, QStringLiteral("C"));
    EXPECT_TRUE(pairs[2].value.isEmpty());
    EXPECT_EQ(pairs[3].key, QStringLiteral("D"));
    EXPECT_TRUE(pairs[3].value.isEmpty());
    EXPECT_EQ(pairs[4].key, QStringLiteral("E"));
    EXPECT_EQ(pairs[4].value.toLong(), 5);
    EXPECT_EQ(pairs[5].key, QStringLiteral("F"));
    EXPECT_EQ(pairs[5].value.toText(), QStringLiteral("x"));
    EXPECT_EQ(pairs[6].key, QStringLiteral("G"));
    EXPECT_EQ(pairs[6].value.toLong(), 7);
}

// These cover CR LF, LF only and CR only; leading blank lines, indentation and no final line end;
// and blanks around the comma with a trailing 0x1A end mark. All must parse to the same two pairs.
TEST(ConfigReaderLines, loneLineEndsBlankLinesAndEofMark_readTheSame) {
    const char* variants[] = {
        "\"A\",1\r\n\"B\",\"x\"\r\n",
        "\"A\",1\n\"B\",\"x\"\n",
        "\"A\",1\r\"B\",\"x\"\r",
        "\r\n\r\n  \"A\",1\r\n\n\r\n\t\"B\",\"x\"",
        "\"A\" , 1\r\n\"B\",\"x\"\r\n\x1a",
    };
    for (const char* v : variants) {
        // Percent-encoding makes the control bytes visible in the failure trace.
        SCOPED_TRACE(QByteArray(v).toPercentEncoding().toStdString());
        const auto pairs = readAllPairs(QByteArray(v));
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[0].key, QStringLiteral("A"));
        EXPECT_EQ(pairs[0].value.toLong(), 1);
        EXPECT_EQ(pairs[1].key, QStringLiteral("B"));
        EXPECT_EQ(pairs[1].value.toText(), QStringLiteral("x"));
    }
}

// Input holding only line ends, blanks or the end mark counts as empty. atEnd is true at once, and
// a further read raises InputPastEnd rather than returning Empty.
TEST(ConfigReaderLines, emptyAndBlankFiles_areAtEndAndRaiseInputPastEnd) {
    for (const char* v : {"", "\r\n", "  \n\t\r\n", "\x1a"}) {
        ConfigReader r{QByteArray(v)};
        EXPECT_TRUE(r.atEnd());
        expectVbError(VbError::InputPastEnd, [&] { r.readField(); });
    }
}

TEST(ConfigReaderCut, fileCutBetweenKeyAndValue_raisesInputPastEndAtTheValue) {
    // These cuts are the key alone, the key with its comma, the key plus comma plus line end, the
    // key plus line end plus blanks, and a key cut inside its quotes. Unlike "A",\r\n followed by
    // another line, a trailing comma at end of input gives no Empty value; reading the value
    // raises.
    const char* cuts[] = {"\"Key\"", "\"Key\",", "\"Key\",\r\n", "\"Key\"\r\n  ", "\"Ke"};
    for (const char* cut : cuts) {
        SCOPED_TRACE(QByteArray(cut).toPercentEncoding().toStdString());
        ConfigReader r{QByteArray("\"First\",1\r\n") + cut};
        EXPECT_EQ(r.readPair().key, QStringLiteral("First"));
        // Not yet at end, because the cut key is still there to read.
        ASSERT_FALSE(r.atEnd());
        const ConfigValue key = r.readField();
        // startsWith is used because the last cut stops inside the quotes and yields only "Ke".
        EXPECT_TRUE(key.toText().startsWith(QStringLiteral("Ke")));
        expectVbError(VbError::InputPastEnd, [&] { r.readField(); });
    }
}

// A quote left open at end of input ends the text with what was read, and does not raise as a
// missing value does.
TEST(ConfigReaderCut, fileCutInsideQuotedValue_endsTheText) {
    ConfigReader r{QByteArray("\"Name\",\"half a na")};
    const auto p = r.readPair();
    EXPECT_EQ(p.key, QStringLiteral("Name"));
    EXPECT_EQ(p.value.toText(), QStringLiteral("half a na"));
    EXPECT_TRUE(r.atEnd());
}

TEST(ConfigReaderCp932, japaneseUnitsAndNames_decode) {
    // Raw CP932 bytes, so the test does not depend on the encoder it checks. 表 ends in 0x5C, the
    // byte of "\": it must not split the character.
    const QByteArray bytes = QByteArray("\"Unit\",\"\x82\x8d\x82\x8d\"\r\n"      // ｍｍ
                                        "\"Unit\",\"\x83\xca" "m\"\r\n"         // μm
                                        "\"Name\",\"0\x81\x60" "100\"\r\n"      // 0～100
                                        "\"Short\",\"\xcb\xdf\xaf\xc1\"\r\n"    // ﾋﾟｯﾁ
                                        "\"Path\",\"C:\\\x95\x5c\x8e\xa6\\a.kvt\"\r\n" // C:\表示\a.kvt
                                        "\"Mark\",\"\x87\x40\x81\xe0\xee\xef\"\r\n"); // ①≒ⅰ
    const auto pairs = readAllPairs(bytes);
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0].value.toText(), QStringLiteral("ｍｍ"));
    EXPECT_EQ(pairs[1].value.toText(), QStringLiteral("μm"));
    EXPECT_EQ(pairs[2].value.toText(), QStringLiteral("0～100"));
    EXPECT_EQ(pairs[3].value.toText(), QStringLiteral("ﾋﾟｯﾁ"));
    // The backslashes on either side of the double-byte characters stay separators. Only the 0x5C
    // that trails a lead byte belongs to a character.
    EXPECT_EQ(pairs[4].value.toText(), QStringLiteral("C:\\表示\\a.kvt"));
    EXPECT_EQ(pairs[5].value.toText(), QStringLiteral("①≒ⅰ"));
}

TEST(ConfigReaderCp932, bytesThatAreNotCp932_becomeReplacementCharacters) {
    struct Case {
        QByteArray bad;
        QString expected;
    };
    // Each rejected byte becomes one U+FFFD. When a lead byte's follower is not a valid trail
    // byte, only the lead byte is replaced and the follower is read again on its own, which is why
    // "@" and " x" survive.
    const Case cases[] = {
        {QByteArray("\x80"), QStringLiteral("\uFFFD")},
        {QByteArray("\xff\xfd"), QStringLiteral("\uFFFD\uFFFD")},
        {QByteArray("\x85\x40"), QStringLiteral("\uFFFD@")},   // lead byte of an unused row
        {QByteArray("\x81 x"), QStringLiteral("\uFFFD x")},     // a lead byte without its trail
        {QByteArray("a\xa0z"), QStringLiteral("a\uFFFDz")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad.toHex().toStdString());
        const auto pairs = readAllPairs(QByteArray("\"K\",\"") + c.bad + "\"\r\n\"Next\",2\r\n");
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[0].value.toText(), c.expected);
        // The following line still reads as 2, so a damaged text does not upset the quote and line
        // tracking.
        EXPECT_EQ(pairs[1].value.toLong(), 2);
    }
    // A lead byte as the file's last byte.
    EXPECT_EQ(Cp932Codec::decode(QByteArray("ab\x82")), QStringLiteral("ab\uFFFD"));
}

TEST(ConfigReaderUtf8, byteOrderMark_readsTheFileAsUtf8FromItsFirstKey) {
    // An editor's UTF-8 file: the mark must not spoil the first key, the text must not be taken
    // as CP932. Without the mark the same bytes stay CP932 (each UTF-8 byte is then something else).
    const QByteArray utf8 = QStringLiteral("\"[Device]\",\"CRZ80\"\r\n\"Unit\",\"ｍｍ\"\r\n\"Name\",\"自動ステージ ①\"\r\n").toUtf8();
    // The three bytes of the UTF-8 byte order mark are put in front; the first key must come out
    // without them.
    const auto pairs = readAllPairs(QByteArray("\xEF\xBB\xBF") + utf8);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].key, QStringLiteral("[Device]"));
    EXPECT_EQ(pairs[0].value.toText(), QStringLiteral("CRZ80"));
    EXPECT_EQ(pairs[1].value.toText(), QStringLiteral("ｍｍ"));
    EXPECT_EQ(pairs[2].value.toText(), QStringLiteral("自動ステージ ①"));

    // Without the mark the ASCII quotes, commas and line ends still split the same three pairs,
    // but the non-ASCII text decodes differently.
    const auto cp932 = readAllPairs(utf8);
    ASSERT_EQ(cp932.size(), 3u);
    EXPECT_NE(cp932[1].value.toText(), QStringLiteral("ｍｍ"));
    // A mark alone is an empty file.
    EXPECT_TRUE(ConfigReader(QByteArray("\xEF\xBB\xBF")).atEnd());
}

TEST(ConfigReaderFile, missingFileOrFolder_raisesFileNotFound53) {
    // A missing file and a path that names a folder both raise FileNotFound.
    TempDir dir;
    expectVbError(VbError::FileNotFound, [&] { ConfigReader::fromFile(dir.file(QStringLiteral("none.kvt"))); });
    expectVbError(VbError::FileNotFound, [&] { ConfigReader::fromFile(dir.path()); });
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(ConfigWriterBytes, record_isCp932WithCrLfQuotesAndMarkers) {
    // Lines come out in call order. Keys and texts are quoted, times and booleans sit between #
    // marks, numbers are bare, and every line ends in CR LF.
    ConfigWriter w;
    w.writeText(QStringLiteral("[Device]"), QStringLiteral("CRZ80"));
    w.writeText(QStringLiteral("Delimiter"), QStringLiteral("\r\n"));
    w.writeTime(QStringLiteral("CommandTimeOut"), 1);
    w.writeLong(QStringLiteral("COMSpeed"), 9600);
    w.writeLong(QStringLiteral("Offset"), -3);
    w.writeDouble(QStringLiteral("COMStopbit"), 1.5);
    w.writeDouble(QStringLiteral("StepPerPulse"), 0.00001);
    w.writeDouble(QStringLiteral("Half"), 0.5);
    w.writeBool(QStringLiteral("On"), true);
    w.writeBool(QStringLiteral("Off"), false);
    w.writeText(QStringLiteral("AxisUnit"), QStringLiteral("μm"));
    w.writeText(QStringLiteral("Name"), QStringLiteral("ｽﾃｰｼﾞ～表"));
    w.writeText(QStringLiteral("[DeviceEnd]"), QString());

    // 0.00001 is written as 1E-05 and 0.5 keeps its leading zero. The empty text is written as two
    // quotes, so it reads back as Text and not Empty.
    const QByteArray expected = QByteArray("\"[Device]\",\"CRZ80\"\r\n"
                                           "\"Delimiter\",\"\r\n\"\r\n"
                                           "\"CommandTimeOut\",#00:00:01#\r\n"
                                           "\"COMSpeed\",9600\r\n"
                                           "\"Offset\",-3\r\n"
                                           "\"COMStopbit\",1.5\r\n"
                                           "\"StepPerPulse\",1E-05\r\n"
                                           "\"Half\",0.5\r\n"
                                           "\"On\",#TRUE#\r\n"
                                           "\"Off\",#FALSE#\r\n"
                                           "\"AxisUnit\",\"\x83\xca" "m\"\r\n"
                                           "\"Name\",\"\xbd\xc3\xb0\xbc\xde\x81\x60\x95\x5c\"\r\n"
                                           "\"[DeviceEnd]\",\"\"\r\n");
    TempDir dir;
    const QString path = dir.file(QStringLiteral("a.kvt"));
    // The check is made on the bytes of the committed file, not on text(), so the CP932 encoding
    // is covered too.
    w.commit(path);
    EXPECT_EQ(dir.read(path), expected);
}

TEST(ConfigWriterBytes, quoteInText_isLeftOutSoTheLineStaysReadable) {
    // The reader ends a quoted text at its closing quote and drops what follows. A quote kept
    // inside the text would therefore cut the value short, so the writer drops the quotes and
    // keeps the rest.
    ConfigWriter w;
    w.writeText(QStringLiteral("Name"), QStringLiteral("a\"b\"c"));
    w.writeLong(QStringLiteral("Next"), 1);
    EXPECT_EQ(w.text(), QStringLiteral("\"Name\",\"abc\"\r\n\"Next\",1\r\n"));
}

TEST(ConfigWriterBytes, times_writeTwoDigitsAndReadBackTheTimeOfDay) {
    struct Case {
        qint64 seconds;
        const char* written;
        qint32 readBack;
    };
    // Below one day, times are written as hh:mm:ss with two digits each. At 86407 seconds the
    // writer adds the date 1899-12-31, and only the 7 seconds of the time of day read back.
    const Case cases[] = {
        {0, "#00:00:00#", 0},
        {1, "#00:00:01#", 1},
        {60, "#00:01:00#", 60},
        {3661, "#01:01:01#", 3661},
        {86399, "#23:59:59#", 86399},
        {86400 + 7, "#1899-12-31 00:00:07#", 7}, // a day or more: only the time of day reads back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        ConfigWriter w;
        w.writeTime(QStringLiteral("T"), c.seconds);
        EXPECT_EQ(w.text(), QStringLiteral("\"T\",%1\r\n").arg(QLatin1String(c.written)));
        const auto pairs = readAllPairs(ConfigReader::fromText(w.text()));
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].value.kind(), Kind::Time);
        EXPECT_EQ(pairs[0].value.toTimeSeconds(), c.readBack);
    }
}

TEST(ConfigWriterRoundTrip, awkwardDoubles_readBackBitForBit) {
    // These values need up to 17 significant digits, or are subnormal (5e-324 is the smallest),
    // the limits of double, a literal that rounds to 2^53, the neighbours of 1e-4 and 1.0, or
    // negative zero.
    const double values[] = {0.1,
                             0.1 + 0.2,
                             1e-5,
                             1.0 / 3.0,
                             -2.0 / 3.0,
                             123456789.123,
                             1e15,
                             999999999999999.9,
                             1e300,
                             -1e300,
                             5e-324,
                             2.5e-320,
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             9007199254740993.0,
                             std::nextafter(1e-4, 0.0),
                             std::nextafter(1.0, 2.0),
                             0.0,
                             -0.0,
                             -1.5,
                             2147483648.0};
    ConfigWriter w;
    for (double v : values) w.writeDouble(QStringLiteral("V"), v);
    TempDir dir;
    const QString path = dir.file(QStringLiteral("d.kvt"));
    w.commit(path);

    const auto pairs = readAllPairs(ConfigReader::fromFile(path));
    ASSERT_EQ(pairs.size(), std::size(values));
    for (size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].value.toText().toStdString());
        ASSERT_EQ(pairs[i].value.kind(), Kind::Number);
        const double back = pairs[i].value.toDouble();
        // memcmp compares bit patterns, so it tells -0.0 from 0.0 and catches a difference of a
        // single last bit, which EXPECT_EQ on doubles would not.
        EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << "wrote " << values[i];
    }
}

TEST(ConfigWriterRoundTrip, textsWithCommasLineEndsAndJapanese_readBackUnchanged) {
    // "#TRUE#", "12" and "[DeviceEnd]" must stay Text, which holds only if the writer quotes them.
    // Texts with line ends, commas and a leading blank test the quoting as well.
    const QString texts[] = {QStringLiteral(""),          QStringLiteral("\r\n"),
                             QStringLiteral("\r"),        QStringLiteral("a,b,,c"),
                             QStringLiteral("#TRUE#"),    QStringLiteral("12"),
                             QStringLiteral(" lead"),     QStringLiteral("C:\\データ\\表示.kvt"),
                             QStringLiteral("～μｍ①"),   QStringLiteral("[DeviceEnd]"),
                             QStringLiteral("－∥￥")};
    ConfigWriter w;
    for (const auto& t : texts) w.writeText(QStringLiteral("T"), t);
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.kvt"));
    w.commit(path);
    const auto pairs = readAllPairs(ConfigReader::fromFile(path));
    ASSERT_EQ(pairs.size(), std::size(texts));
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].value.kind(), Kind::Text);
        EXPECT_EQ(pairs[i].value.toText(), texts[i]);
    }
}

TEST(ConfigWriterCommit, characterCp932CannotStore_failsNamingItAndWritesNothing) {
    struct Case {
        QString text;
        QString named; // how the message names the character
    };
    // Each case must fail on commit with InvalidCall and a message naming the character and its
    // code point. A character outside the BMP is named as one character, not as two surrogates.
    const Case cases[] = {
        {QStringLiteral("€"), QStringLiteral("\"€\" (U+20AC)")},
        {QStringLiteral("ｍｍ한"), QStringLiteral("\"한\" (U+D55C)")},
        {QStringLiteral("x😀y"), QStringLiteral("\"😀\" (U+1F600)")}, // beyond U+FFFF: named whole
        // Taken by the converter but read back as another character: the wave dash (the
        // full-width tilde ～ is stored), the minus sign, the yen sign (it would come back as a
        // folder separator), the overline and the double vertical line.
        {QStringLiteral("1月〜3月.xls"), QStringLiteral("\"〜\" (U+301C)")},
        {QStringLiteral("−5"), QStringLiteral("\"−\" (U+2212)")},
        {QStringLiteral("¥data"), QStringLiteral("\"¥\" (U+00A5)")},
        {QStringLiteral("‾"), QStringLiteral("\"‾\" (U+203E)")},
        {QStringLiteral("‖"), QStringLiteral("\"‖\" (U+2016)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TempDir dir;
        const QString fresh = dir.file(QStringLiteral("new.kvt"));
        const QString existing = dir.write(QStringLiteral("old.kvt"), QByteArray("\"Old\",1\r\n"));
        ConfigWriter w;
        w.writeText(QStringLiteral("Unit"), QStringLiteral("μm"));
        w.writeText(QStringLiteral("Name"), c.text);
        // try/catch is used here instead of expectVbError because the message has to be checked as
        // well as the number.
        try {
            w.commit(fresh);
            ADD_FAILURE() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), VbError::InvalidCall);
            EXPECT_TRUE(e.description().contains(c.named)) << e.what();
        }
        // The same writer must also fail when committed over an existing file.
        expectVbError(VbError::InvalidCall, [&] { w.commit(existing); });
        EXPECT_FALSE(QFileInfo::exists(fresh));
        // The old file keeps its contents and the fresh path is never created, so a failed commit
        // changes nothing on disk.
        EXPECT_EQ(dir.read(existing), QByteArray("\"Old\",1\r\n"));
        // No temporary file is left beside the target.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.kvt")});
    }
}

TEST(ConfigWriterBytes, infinityOrNaN_raisesOverflowAndWritesNoLine) {
    // The reader takes "inf" for a text, so such a file would not load again.
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(v);
        ConfigWriter w;
        w.writeLong(QStringLiteral("Before"), 1);
        // The error comes from writeDouble itself, before any commit.
        expectVbError(VbError::Overflow, [&] { w.writeDouble(QStringLiteral("AxisStepPerPulse"), v); });
        // The text after the failure shows the line holding the infinite value or NaN was never
        // appended.
        EXPECT_EQ(w.text(), QStringLiteral("\"Before\",1\r\n"));
    }
}

TEST(ConfigWriterCommit, replacementCharacterFromADamagedFile_isWrittenAsQuestionMark) {
    // A damaged text loaded earlier can still be saved; the unreadable byte becomes "?".
    const auto pairs = readAllPairs(QByteArray("\"Name\",\"a\x80z\"\r\n"));
    ConfigWriter w;
    // The U+FFFD that the reader produced goes straight into the writer. Unlike the characters in
    // the commit test above, it does not make commit raise.
    w.writeText(pairs.at(0).key, pairs.at(0).value.toText());
    TempDir dir;
    const QString path = dir.file(QStringLiteral("q.kvt"));
    w.commit(path);
    EXPECT_EQ(dir.read(path), QByteArray("\"Name\",\"a?z\"\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Conversions of a field to the type its key needs

namespace {

// Picks which ConfigValue conversion convert calls for a table row.
enum class To { Double, Long, Integer, Bool, Seconds, Text };

// expected is a double so that one member can hold the result of every numeric conversion. An
// error of 0 means the row expects a value, not an exception.
struct ConvCase {
    const char* name;
    ConfigValue value;
    To to;
    double expected; // Double, Long, Integer, Bool (1/0), Seconds
    int error;       // 0: no error expected
    const char* text = nullptr;
};

// Text has no numeric result, so it falls through to 0. A boolean is returned as 1 or 0 so it can
// be compared like the other rows.
double convert(const ConfigValue& v, To to) {
    switch (to) {
    case To::Double: return v.toDouble();
    case To::Long: return v.toLong();
    case To::Integer: return v.toInteger();
    case To::Bool: return v.toBool() ? 1 : 0;
    case To::Seconds: return v.toTimeSeconds();
    case To::Text: break;
    }
    return 0;
}

// T builds a Text value from a UTF-8 literal, and N builds a Number.
ConfigValue T(const char* s) { return ConfigValue::text(QString::fromUtf8(s)); }
ConfigValue N(double d) { return ConfigValue::number(d); }

// Whole-number conversions round halves to even: 2.5 gives 2, 3.5 gives 4, and 2147483647.5 rounds
// to 2147483648, which is out of range and so overflows. For Integer, 32767.5 rounds to 32768 and
// overflows. A number used as a time counts in days, so 0.5 and 1.5 both give 43200 seconds once
// the whole days are dropped. An Empty value converts to zero or false, while an empty Text raises
// TypeMismatch.
const ConvCase kConvCases[] = {
    // text to number: only a text that reads as a number converts
    {"text number", T("12.5"), To::Double, 12.5, 0},
    {"text .5", T(".5"), To::Double, 0.5, 0},
    {"text blanks", T(" 42 "), To::Long, 42, 0},
    {"text word", T("abc"), To::Double, 0, VbError::TypeMismatch},
    {"text word to long", T("12abc"), To::Long, 0, VbError::TypeMismatch},
    {"empty text", T(""), To::Long, 0, VbError::TypeMismatch},
    {"empty text to bool", T(""), To::Bool, 0, VbError::TypeMismatch},
    {"word to bool", T("yes"), To::Bool, 0, VbError::TypeMismatch},
    {"word to seconds", T("00:00:05"), To::Seconds, 0, VbError::TypeMismatch},
    {"empty value", ConfigValue(), To::Long, 0, 0},
    {"empty value to bool", ConfigValue(), To::Bool, 0, 0},
    // whole numbers: halves to even, overflow outside the range
    {"2.5", N(2.5), To::Long, 2, 0},
    {"3.5", N(3.5), To::Long, 4, 0},
    {"-2.5", N(-2.5), To::Long, -2, 0},
    {"text 13.5", T("13.5"), To::Long, 14, 0},
    {"long max", N(2147483647.0), To::Long, 2147483647.0, 0},
    {"long over", N(2147483647.5), To::Long, 0, VbError::Overflow},
    {"long under", N(-2147483649.0), To::Long, 0, VbError::Overflow},
    {"huge", N(1e300), To::Long, 0, VbError::Overflow},
    {"integer 32766.5", N(32766.5), To::Integer, 32766, 0},
    {"integer over", N(32767.5), To::Integer, 0, VbError::Overflow},
    {"integer text over", T("40000"), To::Integer, 0, VbError::Overflow},
    // booleans: any non-zero number is true; True/False texts in any case
    {"bool 0", N(0), To::Bool, 0, 0},
    {"bool -1", N(-1), To::Bool, 1, 0},
    {"bool 0.1", N(0.1), To::Bool, 1, 0},
    {"bool text 0", T("0"), To::Bool, 0, 0},
    {"bool text 2", T("2"), To::Bool, 1, 0},
    {"bool text True", T("True"), To::Bool, 1, 0},
    {"bool text false", T("false"), To::Bool, 0, 0},
    {"bool true to long", ConfigValue::boolean(true), To::Long, -1, 0},
    {"bool false to long", ConfigValue::boolean(false), To::Long, 0, 0},
    // times: seconds of the time of day; the day part is dropped
    {"time", ConfigValue::time(3661), To::Seconds, 3661, 0},
    {"time next day", ConfigValue::time(86400 + 3661), To::Seconds, 3661, 0},
    {"time two days", ConfigValue::time(2 * 86400), To::Seconds, 0, 0},
    {"number as time", N(0.5), To::Seconds, 43200, 0},
    {"number 1.5 days", N(1.5), To::Seconds, 43200, 0},
    {"time as number", ConfigValue::time(43200), To::Double, 0.5, 0},
    {"empty as time", ConfigValue(), To::Seconds, 0, 0},
    {"huge number as time", N(1e300), To::Seconds, 0, VbError::Overflow},
};

} // namespace

// Error rows go through expectVbError. The rest compare with EXPECT_DOUBLE_EQ, which allows a
// difference of a few units in the last place.
TEST(ConfigValueConvert, table) {
    for (const auto& c : kConvCases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            expectVbError(c.error, [&] { convert(c.value, c.to); });
        } else {
            EXPECT_DOUBLE_EQ(convert(c.value, c.to), c.expected);
        }
    }
}

// These display forms differ from the file forms. A number shows 15 significant digits (1/3 gives
// 0.333333333333333), not the digits needed to round-trip. Booleans show as True and False, not
// between # marks, and a time drops the leading zero of its hour.
TEST(ConfigValueConvert, toText_givesTheDisplayForms) {
    EXPECT_EQ(ConfigValue().toText(), QString());
    EXPECT_EQ(N(1e-5).toText(), QStringLiteral("1E-05"));
    EXPECT_EQ(N(1.0 / 3.0).toText(), QStringLiteral("0.333333333333333"));
    EXPECT_EQ(N(-3).toText(), QStringLiteral("-3"));
    EXPECT_EQ(ConfigValue::boolean(true).toText(), QStringLiteral("True"));
    EXPECT_EQ(ConfigValue::boolean(false).toText(), QStringLiteral("False"));
    EXPECT_EQ(ConfigValue::time(3661).toText(), QStringLiteral("1:01:01"));
}
