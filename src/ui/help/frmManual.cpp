/*
 * Builds the manual window, a QTextBrowser under Home, Back, Forward and Close buttons wired to
 * the browser's history, and opens a Markdown file in it. ShowWindow looks for that file among
 * Candidates in order. When none exists it shows a warning listing every path it tried. Otherwise
 * it keeps a single window in a static QPointer, which goes null when the window deletes itself on
 * close, so the next call builds a new window.
 */
#include "frmManual.h"

#include "app/IDesktop.h"
#include "ui/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

frmManual::frmManual(const QString& manualFile, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmManual"));
    setWindowTitle(QStringLiteral("マニュアル - Trelvo"));
    setWindowIcon(Pictures::AppIcon());
    mText = new QTextBrowser(this);
    mText->setObjectName(QStringLiteral("txtManual"));
    // Links to the web or to files that are not part of the manual open outside.
    mText->setOpenExternalLinks(true);
    mHome = new QPushButton(QStringLiteral("目次(&H)"), this);
    mBack = new QPushButton(QStringLiteral("戻る(&B)"), this);
    mForward = new QPushButton(QStringLiteral("進む(&F)"), this);
    mClose = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    // Back and Forward start disabled because there is no history yet; the browser's
    // backwardAvailable and forwardAvailable signals enable and disable them from then on.
    mBack->setEnabled(false);
    mForward->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mHome);
    buttons->addWidget(mBack);
    buttons->addWidget(mForward);
    buttons->addStretch();
    buttons->addWidget(mClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(mText);
    connect(mHome, &QPushButton::clicked, mText, &QTextBrowser::home);
    connect(mBack, &QPushButton::clicked, mText, &QTextBrowser::backward);
    connect(mForward, &QPushButton::clicked, mText, &QTextBrowser::forward);
    connect(mText, &QTextBrowser::backwardAvailable, mBack, &QPushButton::setEnabled);
    connect(mText, &QTextBrowser::forwardAvailable, mForward, &QPushButton::setEnabled);
    connect(mClose, &QPushButton::clicked, this, &QWidget::close);
    // The pictures are named relative to the manual: the source's folder resolves them.
    mText->setSource(QUrl::fromLocalFile(QFileInfo(manualFile).absoluteFilePath()), QTextDocument::MarkdownResource);
    resize(960, 720);
}

QStringList frmManual::Candidates(const QString& programFolder) {
    // cleanPath collapses the two "..": a program folder of /opt/t/lib/trelvo gives
    // /opt/t/share/trelvo/manual/manual.md.
    QStringList list{QDir::cleanPath(programFolder + QStringLiteral("/../../share/trelvo/manual/manual.md"))};
#ifdef TRELVO_SOURCE_MANUAL
    // Only builds that define this macro add the source-tree manual, and it comes after the
    // installed one.
    list << QStringLiteral(TRELVO_SOURCE_MANUAL);
#endif
    return list;
}

QString frmManual::FindManual(const QString& programFolder) {
    for (const QString& file : Candidates(programFolder))
        if (QFileInfo(file).isFile()) return file;
    // An empty list, or a candidate that is not a regular file (for example a folder of that
    // name), falls through to this empty result.
    return {};
}

frmManual* frmManual::ShowWindow() {
    // The QPointer becomes null once the window deletes itself on close, so a closed window is
    // rebuilt here and never reused.
    static QPointer<frmManual> window;
    if (!window) {
        const QString file = FindManual(QCoreApplication::applicationDirPath());
        if (file.isEmpty()) {
            // The warning lists the candidate paths so the user can see every place that was
            // searched.
            Desktop().messageBox(QStringLiteral("マニュアルが見つかりません。\n") +
                                     Candidates(QCoreApplication::applicationDirPath()).join(QLatin1Char('\n')),
                                 IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
            return nullptr;
        }
        window = new frmManual(file);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the main window ends the program also while the manual is open.
        window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    // Both a new window and an existing one are shown, raised and activated, so a call always
    // brings the manual to the front.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
