#include "frmTerminal.h"

#include "CComPort.h"
#include "CComPorts.h"
#include "ModMsComm.h"
#include "app/Cp932Codec.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/ModCommonWidgets.h"
#include "app/CSystem.h"
#include "devices/CDevices.h"
#include "devices/IDevice.h"
#include "devices/IRS232CDevice.h"
#include "devices/ModDevice.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("ターミナル画面");

// 8268 x 5556 twips at 15 twips a pixel.
constexpr int kWidth = 551;
constexpr int kHeight = 370;

// How long a receive event waits for the rest of a reply before it reads the port.
constexpr int kReceiveWaitMs = 100;

// Commands kept for Up and Down in the send box.
constexpr int kHistoryLength = 100;

// Starts the echo of a sent command in the receive box.
const QString kSentMark = QStringLiteral("> ");

void switchOffEvents(CComPort* port) {
    if (port && port->RThreshold() != 0) port->SetRThreshold(0);
}

} // namespace

frmTerminal::frmTerminal(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmTerminal"));
    // Esc closes nothing here: it stops every axis, also one a typed command started.
    setProperty("escapeStopsAll", true);
    setWindowTitle(kCaption);

    const QFont terminalFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* deviceLabel = new QLabel(QStringLiteral("対象機器 "), this);
    deviceLabel->setObjectName(QStringLiteral("Label1(0)"));
    deviceLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mDeviceName = new QComboBox(this);
    mDeviceName->setObjectName(QStringLiteral("cmbDeviceName"));
    mDeviceName->setEditable(false);
    mDeviceName->setMinimumContentsLength(24);
    mDeviceName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto* sendLabel = new QLabel(QStringLiteral("送信文字列 "), this);
    sendLabel->setObjectName(QStringLiteral("Label1(1)"));
    sendLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mSendData = new QLineEdit(this);
    mSendData->setObjectName(QStringLiteral("txtSendData"));
    mSendData->setFont(terminalFont);
    mSendData->installEventFilter(this);

    mReceiveData = new QPlainTextEdit(this);
    mReceiveData->setObjectName(QStringLiteral("txtReceiveData"));
    mReceiveData->setFont(terminalFont);
    mReceiveData->setReadOnly(true);
    mReceiveData->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mReceiveData->setLineWrapMode(QPlainTextEdit::NoWrap);
    mReceiveData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mReceiveData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mReceiveData->setTabChangesFocus(true);

    mExit = new QPushButton(QStringLiteral("戻る(&X)"), this);
    mExit->setObjectName(QStringLiteral("cmdExit"));
    // Enter belongs to the send box: no button may take it.
    mExit->setAutoDefault(false);
    mExit->setDefault(false);

    connect(mDeviceName, &QComboBox::activated, this,
            [this] { guarded("cmbDeviceName_Click", [this] { cmbDeviceName_Click(); }); });
    connect(mExit, &QPushButton::clicked, this, [this] { done(Rejected); });

    auto* grid = new QGridLayout;
    grid->addWidget(deviceLabel, 0, 0);
    grid->addWidget(mDeviceName, 0, 1, Qt::AlignLeft);
    grid->addWidget(sendLabel, 1, 0);
    grid->addWidget(mSendData, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mExit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(mReceiveData, 1);
    layout->addLayout(buttons);

    const QSize hint = sizeHint();
    setFixedSize(qMax(kWidth, hint.width()), qMax(kHeight, hint.height()));
}

frmTerminal::~frmTerminal() { Form_Unload(); }

void frmTerminal::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    if (!parentWidget()) ModCommonWidgets::CentreOnScreen(this);
    guarded("Form_Load", [this] { Form_Load(); });
    mSendData->setFocus();
}

void frmTerminal::Form_Load() {
    mDeviceName->clear();
    if (gDevices) {
        for (IDevice* d : gDevices->GetEnableDevicesCollection(0))
            mDeviceName->addItem(ModDevice::GetDeviceLabel(d), d->Key().mid(3).toInt());
    }
    // A drop-down list starts without a choice.
    mDeviceName->setCurrentIndex(-1);
    if (mobjDevice && mobjDevice->Enabled()) {
        ModCommonWidgets::SelectComboItemByText(mDeviceName, ModDevice::GetDeviceLabel(mobjDevice));
        cmbDeviceName_Click();
    }
    mLoaded = true;
    if (gComPorts) {
        QPointer<frmTerminal> self(this);
        gComPorts->SetReceiver([self](int index) {
            if (self) self->OnCommReceive(index);
        });
    }
}

void frmTerminal::Form_Unload() {
    if (!mLoaded) return;
    mLoaded = false;
    mobjDevice = nullptr;
    if (!gComPorts) return;
    gComPorts->SetReceiver(nullptr);
    for (int i = 0; i < 8; ++i) switchOffEvents(gComPorts->Port(i));
}

void frmTerminal::done(int result) {
    Form_Unload();
    QDialog::done(result);
}

void frmTerminal::cmbDeviceName_Click() {
    const int i = mDeviceName->currentIndex();
    if (i < 0) return;
    if (mobjDevice && mobjDevice->ConnectType() == IDevice::SerialConnect)
        if (auto* rs = As<IRS232CDevice>(mobjDevice)) switchOffEvents(rs->COMObj());
    mobjDevice = gDevices ? gDevices->GetDevice(QStringLiteral("Dev%1").arg(mDeviceName->itemData(i).toInt())) : nullptr;
    mReceiveData->clear();
    mPendingLineFeed = false;
}

bool frmTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mSendData && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!mSendData->text().isEmpty()) txtSendData_Enter();
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recallCommand(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmTerminal::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmTerminal::txtSendData_Enter() {
    const QString text = mSendData->text();
    if (mHistory.isEmpty() || mHistory.constLast() != text) mHistory.append(text);
    while (mHistory.size() > kHistoryLength) mHistory.removeFirst();
    mHistoryPos = static_cast<int>(mHistory.size());
    mDraft.clear();
    try {
        // A serial device sends the text when its port is open; whether it went out shows in
        // gCommError. Only what really went out is echoed.
        CComPort* port = nullptr;
        if (mobjDevice && mobjDevice->ConnectType() == IDevice::SerialConnect)
            if (auto* rs = As<IRS232CDevice>(mobjDevice)) port = rs->COMObj();
        const bool canSend = port && port->PortOpen();
        // Errors in sending are not shown: the text simply does not appear.
        const QString reply = mobjDevice ? mobjDevice->SendCommand(text) : QString();
        QString piece = reply;
        // Marked as sent, as the serial devices send it (upper case), on a line of its own
        // before the reply.
        if (canSend && gCommError == 0) piece = kSentMark + text.toUpper() + QStringLiteral("\r\n") + reply;
        const QString box = mReceiveData->toPlainText();
        // Every send starts a new line of the receive box.
        if (box.isEmpty() || box.endsWith(QLatin1Char('\n'))) insertAtCaret(piece);
        else insertAtCaret(QStringLiteral("\r\n") + piece);
    } catch (...) {
    }
    mSendData->clear();
}

void frmTerminal::recallCommand(int step) {
    if (mHistory.isEmpty()) return;
    const int end = static_cast<int>(mHistory.size());
    const int pos = qBound(0, mHistoryPos + step, end);
    if (pos == mHistoryPos) return;
    // What was being typed comes back after the newest command.
    if (mHistoryPos == end) mDraft = mSendData->text();
    mHistoryPos = pos;
    mSendData->setText(pos == end ? mDraft : mHistory.at(pos));
}

void frmTerminal::OnCommReceive(int index) {
    try {
        Desktop().sleep(kReceiveWaitMs);
        CComPort* port = gComPorts ? gComPorts->Port(index) : nullptr;
        if (!port || !port->PortOpen()) return;
        // Read the line again (counting the input does): the event brought only what had come
        // before the wait.
        port->InBufferCount();
        const QByteArray bytes = port->TakeInput();
        if (bytes.isEmpty()) return;
        insertAtCaret(Cp932Codec::decode(bytes));
    } catch (...) {
        // Errors in receiving are not shown.
    }
}

void frmTerminal::insertAtCaret(const QString& text) {
    // The box holds lines; CR LF, CR and LF from the wire each end one. A CR that ends one piece
    // and an LF that starts the next are the same line end.
    QString lines;
    lines.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') && i == 0 && mPendingLineFeed) continue;
        if (c == QLatin1Char('\r')) {
            lines += QLatin1Char('\n');
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
            continue;
        }
        lines += c;
    }
    if (!text.isEmpty()) mPendingLineFeed = text.endsWith(QLatin1Char('\r'));
    if (lines.isEmpty()) return;
    // What is selected stays; the new text follows it, and the caret follows the new text.
    QTextCursor cursor = mReceiveData->textCursor();
    cursor.setPosition(cursor.selectionEnd());
    cursor.insertText(lines);
    mReceiveData->setTextCursor(cursor);
    mReceiveData->ensureCursorVisible();
}

void frmTerminal::guarded(const char* handler, const std::function<void()>& body) {
    ModCommon::RunHandler(kCaption + QStringLiteral("  ") + QLatin1String(handler), body);
}

QWidget* CreateTerminalWindow(IDevice* device, QWidget* parent) {
    auto* w = new frmTerminal(parent);
    w->mobjDevice = device;
    return w;
}
