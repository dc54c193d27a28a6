// The manual read inside Trelvo: found where the package puts it, read as Markdown, every picture
// it names found beside it.
#include "ui/help/frmManual.h"

#include "motion/StopAllKeys.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace {

const QString kManual = QStringLiteral(TRELVO_SOURCE_DIR "/docs/manual/manual.md");

QStringList imageNames(const QTextDocument& doc) {
    QStringList names;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) names << f.toImageFormat().name();
        }
    return names;
}

// Every picture the manual names is there, next to the manual, and is a picture: a screenshot
// that was renamed, not made, or named with the wrong folder shows as an empty frame.
TEST(ManualWindow, ManualReadAsMarkdown_everyPictureLoadsRelativeToTheManual) {
    frmManual w(kManual);
    QTextBrowser* text = w.txtManual();
    EXPECT_EQ(text->source(), QUrl::fromLocalFile(kManual));
    // Read as Markdown: headings are headings, not text with "#" in front.
    EXPECT_FALSE(text->toPlainText().contains(QStringLiteral("## ")));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("はじめに: デモモードで試す")));

    const QStringList names = imageNames(*text->document());
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QUrl(name).isLocalFile() || QDir::isAbsolutePath(name)) << "named relative to the manual";
        const QVariant data = text->loadResource(QTextDocument::ImageResource, QUrl(name));
        EXPECT_FALSE(QImage::fromData(data.toByteArray()).isNull());
    }
}

// Reading the manual beside a run must not cost the stop keys: the window is no dialog that Esc
// would close, so Pause/Break and Esc pressed while reading it stop every axis.
TEST(ManualWindow, StopAllKeys_actWhileReadingTheManual) {
    frmManual w(kManual);
    for (const int key : {int(Qt::Key_Pause), int(Qt::Key_Escape)}) {
        EXPECT_TRUE(StopAllKeys::IsStopKey(w.txtManual(), key, Qt::NoModifier)) << key;
        EXPECT_TRUE(StopAllKeys::IsStopKey(w.cmdHome(), key, Qt::NoModifier)) << key;
    }
}

// Installed, the manual is in the data folder beside the programs' folder (…/lib/trelvo →
// …/share/trelvo/manual), whatever the prefix; that one is taken before the source tree's.
TEST(ManualWindow, FindManual_installedLayoutFirst) {
    EXPECT_EQ(frmManual::Candidates(QStringLiteral("/usr/lib/trelvo")).value(0),
              QStringLiteral("/usr/share/trelvo/manual/manual.md"));
    EXPECT_EQ(frmManual::Candidates(QStringLiteral("/opt/lab/lib/trelvo")).value(0),
              QStringLiteral("/opt/lab/share/trelvo/manual/manual.md"));

    TempDir root;
    const QString programs = root.file(QStringLiteral("lib/trelvo"));
    ASSERT_TRUE(QDir().mkpath(programs));
    EXPECT_NE(frmManual::FindManual(programs), root.file(QStringLiteral("share/trelvo/manual/manual.md")));
    ASSERT_TRUE(QDir().mkpath(root.file(QStringLiteral("share/trelvo/manual"))));
    root.write(QStringLiteral("share/trelvo/manual/manual.md"), "# x\n");
    EXPECT_EQ(frmManual::FindManual(programs), root.file(QStringLiteral("share/trelvo/manual/manual.md")));
}

} // namespace
