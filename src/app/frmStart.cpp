/*
 * Builds the plain start window, a heading over a sunken, mouse-selectable label, and fills that
 * label from gSystem's current configuration file. The constructor calls refresh once; calling
 * refresh again later brings the label up to date after the file changes.
 */
#include "frmStart.h"

#include "CSystem.h"

#include <QLabel>
#include <QVBoxLayout>

frmStart::frmStart(QWidget* parent) : QWidget(parent), lblConfigFile(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Trelvo"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("設定ファイル"), this);
    layout->addWidget(heading);
    lblConfigFile->setFrameShape(QFrame::Panel);
    lblConfigFile->setFrameShadow(QFrame::Sunken);
    lblConfigFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblConfigFile);
    layout->addStretch();
    resize(480, 120);
    refresh();
}

void frmStart::refresh() {
    // A missing gSystem is read as no file, so the label then shows "(新規)" just as an unsaved
    // configuration does.
    const QString file = gSystem ? gSystem->CurrentFile() : QString();
    lblConfigFile->setText(file.isEmpty() ? QStringLiteral("(新規)") : file);
}
