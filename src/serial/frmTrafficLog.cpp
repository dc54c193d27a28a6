#include "frmTrafficLog.h"

#include "app/AtomicFile.h"
#include "app/ModCommon.h"
#include "app/VbError.h"

#include <QComboBox>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("通信ログ");
const QString kAll = QStringLiteral("すべて");
const QString kUsb = QStringLiteral("USB");

// How often the window looks for new lines.
constexpr int kRefreshMs = 100;

QString lostLine(quint64 count) {
    return QStringLiteral("---- %1 行は表示する前に記録から消えました ----").arg(count);
}

} // namespace

frmTrafficLog::frmTrafficLog(CTrafficLog& log, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint),
      mLog(log) {
    setObjectName(QStringLiteral("frmTrafficLog"));
    setWindowTitle(kCaption);
    setModal(false);

    auto* portLabel = new QLabel(QStringLiteral("ポート "), this);
    portLabel->setObjectName(QStringLiteral("lblPort"));
    mPort = new QComboBox(this);
    mPort->setObjectName(QStringLiteral("cmbPort"));
    mPort->addItem(kAll);
    for (int n = 1; n <= 8; ++n) mPort->addItem(QStringLiteral("COM%1").arg(n));
    mPort->addItem(kUsb);
    mPort->setCurrentIndex(0);

    mPause = new QPushButton(QStringLiteral("一時停止(&P)"), this);
    mPause->setObjectName(QStringLiteral("cmdPause"));
    mPause->setCheckable(true);
    mSave = new QPushButton(QStringLiteral("名前を付けて保存(&A)..."), this);
    mSave->setObjectName(QStringLiteral("cmdSave"));
    mClose = new QPushButton(QStringLiteral("閉じる(&X)"), this);
    mClose->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {mPause, mSave, mClose}) b->setAutoDefault(false);

    mText = new QPlainTextEdit(this);
    mText->setObjectName(QStringLiteral("txtLog"));
    mText->setReadOnly(true);
    mText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mText->setLineWrapMode(QPlainTextEdit::NoWrap);
    mText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mText->setMaximumBlockCount(CTrafficLog::kCapacity);
    mText->setUndoRedoEnabled(false);

    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("lblStatus"));

    connect(mPort, &QComboBox::activated, this, [this] { guarded("cmbPort_Click", [this] { cmbPort_Click(); }); });
    connect(mPause, &QPushButton::clicked, this, [this] { guarded("cmdPause_Click", [this] { cmdPause_Click(); }); });
    connect(mSave, &QPushButton::clicked, this, [this] { guarded("cmdSave_Click", [this] { cmdSave_Click(); }); });
    connect(mClose, &QPushButton::clicked, this, [this] { close(); });

    auto* top = new QHBoxLayout;
    top->addWidget(portLabel);
    top->addWidget(mPort);
    top->addSpacing(12);
    top->addWidget(mPause);
    top->addStretch();
    top->addWidget(mSave);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(mStatus, 1);
    bottom->addWidget(mClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(mText, 1);
    layout->addLayout(bottom);
    resize(760, 420);

    // The window opens on what the ring holds: what went on before it was opened is there too.
    mNext = mLog.FirstSeq();
    mTimer = new QTimer(this);
    mTimer->setInterval(kRefreshMs);
    connect(mTimer, &QTimer::timeout, this, [this] { guarded("tmrRefresh_Timer", [this] { Refresh(); }); });
    mTimer->start();
    Refresh();
}

frmTrafficLog* frmTrafficLog::ShowWindow() {
    static QPointer<frmTrafficLog> window;
    if (!window) {
        // A window of its own, owned by no other: it stays usable while the main window is
        // disabled behind a plan window, and opens from there too.
        window = new frmTrafficLog(CTrafficLog::Instance(), nullptr);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // It does not keep the application running once the main window has closed.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [w = window.data()] { w->close(); });
    }
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QKeySequence frmTrafficLog::Shortcut() { return QKeySequence(Qt::CTRL | Qt::Key_T); }

QAction* frmTrafficLog::AddAction(QWidget* window, QMenu* menu) {
    auto* action = new QAction(QStringLiteral("通信ログ(&L)..."), window);
    action->setObjectName(QStringLiteral("mnuToolTrafficLog"));
    action->setShortcut(Shortcut());
    // The shortcut works wherever the window has the focus, with its menu bar or without.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setStatusTip(QStringLiteral("シリアルポートと RZ-60 ドライバの通信を別のウィンドウで表示します。"));
    window->addAction(action);
    if (menu) menu->addAction(action);
    QObject::connect(action, &QAction::triggered, window, [] { ShowWindow(); });
    return action;
}

bool frmTrafficLog::shown(const CTrafficLog::Entry& e) const {
    const QString filter = mPort->currentText();
    if (filter == kAll) return true;
    if (filter == kUsb) return e.link == CTrafficLog::Link::Usb;
    return e.link == CTrafficLog::Link::Serial && e.ChannelName() == filter;
}

void frmTrafficLog::Refresh() {
    if (mPause->isChecked()) {
        // The ring goes on recording; say how much waits.
        mWaiting = mLog.NextSeq() - mNext;
        updateStatus();
        return;
    }
    const CTrafficLog::Batch b = mLog.Read(mNext);
    mNext = b.next;
    QStringList lines;
    if (b.skipped > 0) lines << lostLine(b.skipped);
    for (const auto& e : b.entries)
        if (shown(e)) lines << CTrafficLog::FormatLine(e);
    mWaiting = 0;
    // The view follows the newest line while it is at the end; someone reading back stays put.
    // Decided here rather than left to the text box, which loses the end when a burst of lines
    // arrives while the window is covered.
    if (!lines.isEmpty()) {
        const QScrollBar* bar = mText->verticalScrollBar();
        const bool atEnd = bar->value() >= bar->maximum();
        mText->appendPlainText(lines.join(QLatin1Char('\n')));
        if (atEnd) showEnd();
    }
    updateStatus();
}

void frmTrafficLog::rebuild() {
    const CTrafficLog::Batch b = mLog.Read(0);
    QStringList lines;
    for (const auto& e : b.entries)
        if (e.seq < mNext && shown(e)) lines << CTrafficLog::FormatLine(e);
    mText->setPlainText(lines.join(QLatin1Char('\n')));
    showEnd();
    updateStatus();
}

void frmTrafficLog::showEnd() {
    mText->moveCursor(QTextCursor::End);
    mText->ensureCursorVisible();
}

void frmTrafficLog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Opened on the newest lines: the text was laid out without a size before.
    if (!event->spontaneous()) {
        showEnd();
        // Once more after the window system has given the window its size: the end found before
        // is short of the end then, and the view would no longer follow new lines.
        QTimer::singleShot(0, this, [this] { showEnd(); });
    }
}

void frmTrafficLog::updateStatus() {
    QString text = QStringLiteral("%1 行").arg(mText->document()->isEmpty() ? 0 : mText->blockCount());
    if (mPause->isChecked()) text += QStringLiteral("  一時停止中 (未表示 %1 行)").arg(mWaiting);
    mStatus->setText(text);
}

void frmTrafficLog::cmbPort_Click() { rebuild(); }

void frmTrafficLog::cmdPause_Click() {
    // Resuming shows what came in the meantime at once.
    Refresh();
}

void frmTrafficLog::cmdSave_Click() {
    dlgSave.title = QStringLiteral("通信ログの保存");
    dlgSave.filter = QStringLiteral("ログファイル (*.log)|*.log|テキストファイル (*.txt)|*.txt|すべてのファイル (*.*)|*.*");
    dlgSave.defaultExt = QStringLiteral("log");
    dlgSave.save = true;
    dlgSave.pathMustExist = true;
    if (!Desktop().fileDialog(dlgSave) || dlgSave.fileName.isEmpty()) return;
    // As the log file holds them: CP932, CR LF.
    QByteArray bytes;
    const QString text = mText->toPlainText();
    if (!text.isEmpty())
        for (const QString& line : text.split(QLatin1Char('\n'))) bytes += CTrafficLog::FileLine(line);
    try {
        AtomicFile::write(dlgSave.fileName, bytes);
    } catch (const VbError& e) {
        Desktop().messageBox(QStringLiteral("通信ログを保存できません。\r\n") + e.description(), IDesktop::Buttons::Ok,
                             IDesktop::Icon::Warning);
    }
}

void frmTrafficLog::guarded(const char* handler, const std::function<void()>& body) {
    ModCommon::RunHandler(kCaption + QStringLiteral("  ") + QLatin1String(handler), body);
}
