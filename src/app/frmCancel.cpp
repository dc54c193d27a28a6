#include "frmCancel.h"

#include "ModCommon.h"
#include "ModCommonWidgets.h"
#include "ModSystem.h"
#include "Twips.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>

namespace {

const QString kName = QStringLiteral("frmCancel");

// The plain window's inside, in twips; the message area lies below it until the window grows.
constexpr int kClientWidth = 4296;
constexpr int kClientHeight = 1752;
constexpr int kMessageTop = 1800;
constexpr int kMessageHeight = 2772;
// How much the window grows for a message.
constexpr int kGrowth = kMessageHeight + 150;
constexpr int kCancelLeft = 1200;
constexpr int kCancelLeftBesideOK = 2160;
constexpr int kButtonTop = 960;
constexpr int kButtonWidth = 1860;
constexpr int kButtonHeight = 732;

} // namespace

frmCancel::frmCancel(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(kName);
    // Esc closes nothing here: it is the stop of every axis, as anywhere Esc closes nothing.
    setProperty("escapeStopsAll", true);
    setWindowTitle(QStringLiteral("実行中"));

    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("lblStatus"));
    mStatus->setAlignment(Qt::AlignCenter);
    mStatus->setAutoFillBackground(true);
    QPalette grey = mStatus->palette();
    grey.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    mStatus->setPalette(grey);
    mStatus->setGeometry(Twips::rect(600, 100, 3132, 300));

    mProgress = new QProgressBar(this);
    mProgress->setObjectName(QStringLiteral("prgStatus"));
    mProgress->setTextVisible(false);
    mProgress->setGeometry(Twips::rect(120, 480, 4092, 372));

    mCancel = new QPushButton(QStringLiteral("中止(&E)"), this);
    mCancel->setObjectName(QStringLiteral("cmdCancel"));
    mCancel->setGeometry(Twips::rect(kCancelLeft, kButtonTop, kButtonWidth, kButtonHeight));

    mOK = new QPushButton(QStringLiteral("&OK"), this);
    mOK->setObjectName(QStringLiteral("cmdOK"));
    mOK->setGeometry(Twips::rect(240, kButtonTop, kButtonWidth, kButtonHeight));
    mOK->hide();

    mMessage = new QLabel(this);
    mMessage->setObjectName(QStringLiteral("lblMessage"));
    mMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mMessage->setWordWrap(true);
    mMessage->setGeometry(Twips::rect(120, kMessageTop, 4092, kMessageHeight));
    // Below the plain window: shown when the window grows for it.
    mMessage->hide();

    mWaitTime = new QLabel(QStringLiteral("0秒"), this);
    mWaitTime->setObjectName(QStringLiteral("lblWaitTime"));
    mWaitTime->setAlignment(Qt::AlignCenter);
    QFont big = mWaitTime->font();
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setBold(true);
    mWaitTime->setFont(big);
    QPalette red = mWaitTime->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    mWaitTime->setPalette(red);
    mWaitTime->setGeometry(Twips::rect(960, 2760, kClientWidth - 2 * 960, 900));
    mWaitTime->hide();

    setFixedSize(Twips::px(kClientWidth), Twips::px(kClientHeight));
    // On top of every other window while it is open (set before it is shown: a flag changed on a
    // shown window hides it).
    ModCommonWidgets::SetTopMost(this, true);

    connect(mCancel, &QPushButton::clicked, this, [this] {
        // The window stays: the operation ends at its next step and closes it.
        guarded("cmdCancel_Click", [] { gCancelRequested = true; });
    });
    connect(mOK, &QPushButton::clicked, this, [this] { guarded("cmdOK_Click", [this] { mflgReturn = true; }); });
}

frmCancel::~frmCancel() = default;

void frmCancel::guarded(const char* handler, const std::function<void()>& body) {
    ModCommon::RunHandler(kName + QLatin1Char(' ') + QLatin1String(handler), body);
}

void frmCancel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (mCentred) return;
    mCentred = true;
    guarded("Form_Load", [this] { ModCommonWidgets::CentreOnScreen(this); });
}

void frmCancel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmCancel::closeEvent(QCloseEvent* event) {
    // A close request from the window system (Alt+F4, a close box the window manager draws
    // anyway) asks the operation to stop, as 中止 does; the operation decides when the window goes.
    if (!mUnloading) {
        event->ignore();
        guarded("Form_QueryUnload", [] { gCancelRequested = true; });
        return;
    }
    QDialog::closeEvent(event);
}

void frmCancel::Unload() {
    mUnloading = true;
    close();
    mUnloading = false;
    // Hidden now: the flag changes without showing it again.
    ModCommonWidgets::SetTopMost(this, false);
}

void frmCancel::moveCancel(int xTwips) {
    mCancel->move(Twips::px(xTwips), Twips::px(kButtonTop));
}

void frmCancel::growForMessage(const QString& text) {
    mMessage->setText(text);
    mMessage->show();
    setFixedSize(width(), height() + Twips::px(kGrowth));
}

void frmCancel::ShowMessage(const QString& strMsg) {
    mflgReturn = false;
    moveCancel(kCancelLeftBesideOK);
    mOK->setText(QStringLiteral("&OK"));
    mOK->show();
    mOK->setFocus();
    growForMessage(strMsg + QStringLiteral("\r\n"));
}

void frmCancel::ShowMessageOnly(const QString& strMsg) { growForMessage(strMsg + QStringLiteral("\r\n")); }

void frmCancel::ShowWaitTime(int iTime) {
    mflgReturn = false;
    moveCancel(kCancelLeftBesideOK);
    mOK->setText(QStringLiteral("継続(&C)"));
    mOK->show();
    mOK->setFocus();
    // "待機中..." is the whole message: no line end follows it.
    growForMessage(QStringLiteral("待機中..."));
    RefreshWaitTime(iTime);
    mWaitTime->show();
}

void frmCancel::RefreshWaitTime(int iTime) { mWaitTime->setText(QString::number(iTime) + QStringLiteral("秒")); }

void frmCancel::HideMessage() {
    if (mMessage->text().isEmpty()) return;
    mMessage->clear();
    mMessage->hide();
    mWaitTime->hide();
    mOK->hide();
    moveCancel(kCancelLeft);
    mCancel->setFocus();
    setFixedSize(width(), height() - Twips::px(kGrowth));
}
