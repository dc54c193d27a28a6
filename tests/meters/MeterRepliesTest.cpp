#include "TempDir.h"
#include "meters/CMeterText.h"
#include "meters/CResultsCsv.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

struct ReplyCase {
    const char* reply;
    bool ok;
    std::vector<double> values;
};

} // namespace

// What an instrument's reply line may hold: numbers as instruments write them, one or several;
// anything else is no reading, never a zero or a partial list.
TEST(MeterReplies, ParseReply_takesListsOfNumbersOnly) {
    const ReplyCase cases[] = {
        {"1.5", true, {1.5}},
        {"+1.234E-03,-7,0", true, {1.234e-3, -7, 0}},
        {" 2.5 , 3 ", true, {2.5, 3}},
        {"9.9E37", true, {9.9e37}},
        {"", false, {}},
        {"1,,2", false, {}},
        {"1,", false, {}},
        {"nan", false, {}},
        {"inf", false, {}},
        {"0x10", false, {}},
        {"1.5V", false, {}},
        {"OVLD", false, {}},
        {"1e999", false, {}},
        {"1 2", false, {}},
    };
    for (const ReplyCase& c : cases) {
        QList<double> values{42};
        EXPECT_EQ(CMeterText::ParseReply(QByteArray(c.reply), values), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(std::vector<double>(values.begin(), values.end()), c.values) << c.reply;
        }
    }
}

class ResultsTable : public ::testing::Test {
protected:
    QByteArray read() const {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    void write(const QByteArray& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    TempDir dir;
    QString path = dir.file(QStringLiteral("結果.csv"));
    QStringList headings{QStringLiteral("点"), QStringLiteral("時刻"), QStringLiteral("X軸(mm)"), QStringLiteral("光量, 平均(mW)")};
};

TEST_F(ResultsTable, NewTable_isUtf8WithBomAndCrLf_quotingWhatNeedsIt) {
    CResultsCsv csv;
    QString why;
    ASSERT_TRUE(csv.create(path, headings, &why)) << why.toStdString();
    ASSERT_TRUE(csv.writeRow({QStringLiteral("1"), QStringLiteral("t"), QStringLiteral("0.5"), QStringLiteral("say \"hi\"")}, &why));
    // Written through before the table is closed: a run killed now keeps the row.
    EXPECT_EQ(read(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("点,時刻,X軸(mm),\"光量, 平均(mW)\"\r\n").toUtf8() +
                          "1,t,0.5,\"say \"\"hi\"\"\"\r\n");
}

// A resume goes on before point `from`: rows of earlier points stay, a row of that point or
// later (written before the interruption, after the journal's last point) goes, and so does a
// row cut short. A table of other columns is not written into.
TEST_F(ResultsTable, Resume_keepsEarlierPointsOnly_andRefusesOtherHeadings) {
    const QByteArray head = QByteArray("\xEF\xBB\xBF") + QStringLiteral("点,時刻,X軸(mm),\"光量, 平均(mW)\"\r\n").toUtf8();
    struct Case {
        QByteArray rows;
        qint32 from;
        QByteArray kept;
    };
    const Case cases[] = {
        {"1,a,0,1\r\n2,b,0,2\r\n3,c,0,3\r\n", 3, "1,a,0,1\r\n2,b,0,2\r\n"},
        {"1,a,0,1\r\n2,b,0,2\r\n", 3, "1,a,0,1\r\n2,b,0,2\r\n"},
        {"1,a,0,1\r\n2,b,0,2\r\n3,c,0", 3, "1,a,0,1\r\n2,b,0,2\r\n"},
        {"1,a,0,1\r\n2,b,0,2\r\n3,c,0", 4, "1,a,0,1\r\n2,b,0,2\r\n"},
        {"1,a,0,1\r\n2,b,0,2\r\n3,c,0,3\r\n4,d,0,4\r\n", 2, "1,a,0,1\r\n"},
    };
    for (const Case& c : cases) {
        write(head + c.rows);
        CResultsCsv csv;
        QString why;
        ASSERT_TRUE(csv.resume(path, headings, c.from, &why)) << why.toStdString();
        ASSERT_TRUE(csv.writeRow({QString::number(c.from), QStringLiteral("z"), QStringLiteral("0"), QStringLiteral("9")}, &why));
        csv.close();
        EXPECT_EQ(read(), head + c.kept + QByteArray::number(c.from) + ",z,0,9\r\n") << c.rows.constData();
    }

    write(QByteArray("\xEF\xBB\xBF") + "点,時刻,Y軸(mm)\r\n1,a,0\r\n");
    const QByteArray other = read();
    CResultsCsv csv;
    QString why;
    EXPECT_FALSE(csv.resume(path, headings, 2, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("見出しが今回の実行と違う"))) << why.toStdString();
    EXPECT_EQ(read(), other);

    // No table yet (the interrupted run was started without one): a new one.
    QFile::remove(path);
    ASSERT_TRUE(csv.resume(path, headings, 5, &why)) << why.toStdString();
    csv.close();
    EXPECT_EQ(read(), head);
}
