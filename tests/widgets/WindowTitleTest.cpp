#include "app/WindowTitle.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

namespace {

// The title names the file, marks changes not saved and a file that may not be written.
TEST(WindowTitle, namesTheFile_marksChangesAndAFileThatMayNotBeWritten) {
    TempDir dir;
    const QString writable = dir.write(QStringLiteral("demo.kvt"), "x");
    const QString locked = dir.write(QStringLiteral("locked.kvt"), "x");
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadUser));
    // Root may write any file: the read-only case holds for an operator's account only.
    const bool lockedHolds = ::geteuid() != 0;
    struct Case {
        QString base, path;
        bool dirty;
        QString expected;
    } cases[] = {
        {QStringLiteral("Trelvo"), QString(), false, QStringLiteral("Trelvo — 新規")},
        {QStringLiteral("Trelvo"), QString(), true, QStringLiteral("Trelvo — 新規 *")},
        {QStringLiteral("インデックス・ポジション"), writable, false, QStringLiteral("インデックス・ポジション — demo.kvt")},
        {QStringLiteral("インデックス・ポジション"), writable, true, QStringLiteral("インデックス・ポジション — demo.kvt *")},
        {QString(), writable, true, QStringLiteral("demo.kvt *")},
        {QString(), dir.file(QStringLiteral("gone.xlsx")), false, QStringLiteral("gone.xlsx")},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowTitle::Compose(c.base, c.path, c.dirty), c.expected);
    if (lockedHolds)
        EXPECT_EQ(WindowTitle::Compose(QStringLiteral("Trelvo"), locked, true),
                  QStringLiteral("Trelvo — locked.kvt * [読み取り専用]"));
    else
        EXPECT_EQ(WindowTitle::Compose(QStringLiteral("Trelvo"), locked, true), QStringLiteral("Trelvo — locked.kvt *"))
            << "root writes every file";
}

} // namespace
