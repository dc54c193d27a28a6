/*
 * Dialog that edits one CMeterText: name, unit and value count, the link (serial slot, TCP host
 * and port, or device file) with its settings, the setup and query commands, the line end and the
 * reply time-out. The widgets are filled from the meter, and a Saved copy of its values is taken.
 * Apply writes the widgets back, calling each setter only when the value differs. ReadTest applies
 * first so the test uses what is on screen, OK applies and accepts, and Cancel runs restore to put
 * the Saved values back the same way.
 */
#include "frmMeterText.h"

#include "CMeterText.h"
#include "app/ModCommon.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QVariant>

// The meter's values as they were when the dialog opened; the brace initialisation at construction
// follows this field order.
struct frmMeterText::Saved {
    QString name, unit, host, path, setup, query, delimiter;
    qint32 count = 1, comPort = 0, timeOut = 1000;
    quint16 tcpPort = 0;
    CMeterText::Link link = CMeterText::Link::Tcp;
    MeterTransport::SerialSettings serial;
    bool dirty = false;
};

namespace {
// Same order as the line-end combo items LF, CR, CR LF, so a combo index picks its string.
const QStringList kDelimiters{QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n")};
} // namespace

frmMeterText::frmMeterText(CMeterText* meter, QWidget* parent) : QDialog(parent), mMeter(meter) {
    setObjectName(QStringLiteral("frmMeterText"));
    setWindowTitle(QStringLiteral("計測器の設定 — %1").arg(meter->Key()));
    auto* root = new QVBoxLayout(this);

    auto* general = new QGroupBox(QStringLiteral("計測器"), this);
    auto* g = new QFormLayout(general);
    mName = new QLineEdit(meter->Name(), general);
    mUnit = new QLineEdit(meter->MeterUnit(), general);
    mCount = new QSpinBox(general);
    // The count can range only from 1 to kMaxDataCount.
    mCount->setRange(1, CMeterText::kMaxDataCount);
    mCount->setValue(meter->DataCount());
    g->addRow(QStringLiteral("名前"), mName);
    g->addRow(QStringLiteral("単位"), mUnit);
    g->addRow(QStringLiteral("1回の値の数"), mCount);
    root->addWidget(general);

    auto* link = new QGroupBox(QStringLiteral("接続"), this);
    auto* l = new QGridLayout(link);
    const QString linkNames[3] = {QStringLiteral("シリアル"), QStringLiteral("TCP"), QStringLiteral("デバイスファイル")};
    // Index 0 is serial, 1 TCP, 2 device file; mLink is indexed by the Link enum's integer value,
    // so this order must follow the enum.
    for (int i = 0; i < 3; ++i) {
        mLink[i] = new QRadioButton(linkNames[i], link);
        mLink[i]->setObjectName(QStringLiteral("optLink(%1)").arg(i));
        // toggled fires for the button turning off and the one turning on; showLink reads all
        // three, so either call gives the same result.
        connect(mLink[i], &QRadioButton::toggled, this, [this] { showLink(); });
    }
    const MeterTransport::SerialSettings serial = meter->Serial();
    mPort = new QComboBox(link);
    for (int n = 1; n <= 8; ++n) mPort->addItem(QStringLiteral("COM%1").arg(n), n);
    // A stored number outside 1..8 is shown clamped: 0 shows COM1, 12 shows COM8.
    mPort->setCurrentIndex(std::clamp(meter->ComPort(), 1, 8) - 1);
    mSpeed = new QComboBox(link);
    for (int speed : {2400, 4800, 9600, 19200, 38400, 57600, 115200}) mSpeed->addItem(QString::number(speed), speed);
    // A speed not in the list matches no item, so the first entry, 2400, stays selected.
    mSpeed->setCurrentText(QString::number(serial.speed));
    mParity = new QComboBox(link);
    mParity->addItems({QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E")});
    mParity->setCurrentText(serial.parity);
    mDatabit = new QComboBox(link);
    mDatabit->addItems({QStringLiteral("7"), QStringLiteral("8")});
    mDatabit->setCurrentText(QString::number(serial.databit));
    mStopbit = new QComboBox(link);
    mStopbit->addItems({QStringLiteral("1"), QStringLiteral("2")});
    // QString::number(1.0) is "1", matching an item; a value such as 1.5 matches none.
    mStopbit->setCurrentText(QString::number(serial.stopbit));
    mHost = new QLineEdit(meter->Host(), link);
    mTcpPort = new QSpinBox(link);
    mTcpPort->setRange(1, 65535);
    mTcpPort->setValue(meter->TcpPort());
    mPath = new QLineEdit(meter->DevicePath(), link);
    auto* serialRow = new QHBoxLayout;
    serialRow->addWidget(mPort);
    serialRow->addWidget(mSpeed);
    serialRow->addWidget(new QLabel(QStringLiteral("bps  パリティ"), link));
    serialRow->addWidget(mParity);
    serialRow->addWidget(new QLabel(QStringLiteral("データ"), link));
    serialRow->addWidget(mDatabit);
    serialRow->addWidget(new QLabel(QStringLiteral("ストップ"), link));
    serialRow->addWidget(mStopbit);
    auto* tcpRow = new QHBoxLayout;
    tcpRow->addWidget(new QLabel(QStringLiteral("ホスト"), link));
    tcpRow->addWidget(mHost, 1);
    tcpRow->addWidget(new QLabel(QStringLiteral("ポート"), link));
    tcpRow->addWidget(mTcpPort);
    l->addWidget(mLink[0], 0, 0);
    l->addLayout(serialRow, 0, 1);
    l->addWidget(mLink[1], 1, 0);
    l->addLayout(tcpRow, 1, 1);
    l->addWidget(mLink[2], 2, 0);
    l->addWidget(mPath, 2, 1);
    root->addWidget(link);

    auto* commands = new QGroupBox(QStringLiteral("コマンド"), this);
    auto* c = new QFormLayout(commands);
    mSetup = new QLineEdit(meter->SetupCommand(), commands);
    mQuery = new QLineEdit(meter->QueryCommand(), commands);
    mDelimiter = new QComboBox(commands);
    mDelimiter->addItems({QStringLiteral("LF"), QStringLiteral("CR"), QStringLiteral("CR LF")});
    // A line end not among the three gives -1, which max turns into LF.
    mDelimiter->setCurrentIndex(std::max<int>(0, int(kDelimiters.indexOf(meter->Delimiter()))));
    mTimeOut = new QSpinBox(commands);
    mTimeOut->setRange(10, 600000);
    mTimeOut->setSuffix(QStringLiteral(" ミリ秒"));
    mTimeOut->setValue(meter->ReplyTimeOutMs());
    c->addRow(QStringLiteral("設定コマンド (計測の前)"), mSetup);
    c->addRow(QStringLiteral("読み取りコマンド"), mQuery);
    c->addRow(QStringLiteral("行の終わり"), mDelimiter);
    c->addRow(QStringLiteral("応答待ち時間"), mTimeOut);
    root->addWidget(commands);

    auto* testRow = new QHBoxLayout;
    mTest = new QPushButton(QStringLiteral("読み取りテスト(&T)"), this);
    mTest->setObjectName(QStringLiteral("cmdTest"));
    mTestResult = new QLabel(this);
    mTestResult->setObjectName(QStringLiteral("lblTest"));
    mTestResult->setWordWrap(true);
    mTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testRow->addWidget(mTest);
    testRow->addWidget(mTestResult, 1);
    root->addLayout(testRow);
    connect(mTest, &QPushButton::clicked, this, [this] { ModCommon::RunHandler(QStringLiteral("frmMeterText cmdTest_Click"), [this] { ReadTest(); }); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // Apply before accept so the meter holds what was on screen.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Apply();
        accept();
    });
    // restore undoes what a read test applied.
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        restore();
        reject();
    });
    root->addWidget(buttons);

    // The snapshot is read from the meter, not the widgets.
    mSaved = std::make_shared<Saved>(Saved{meter->Name(), meter->MeterUnit(), meter->Host(), meter->DevicePath(),
                                           meter->SetupCommand(), meter->QueryCommand(), meter->Delimiter(),
                                           meter->DataCount(), meter->ComPort(), meter->ReplyTimeOutMs(),
                                           meter->TcpPort(), meter->LinkKind(), serial, meter->IsDirty()});
    // showLink is also called directly, so the enabled state is set even if no toggled signal
    // arrives.
    mLink[static_cast<int>(meter->LinkKind())]->setChecked(true);
    showLink();
}

void frmMeterText::showLink() {
    const bool s = mLink[0]->isChecked(), t = mLink[1]->isChecked(), f = mLink[2]->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(mPort), static_cast<QWidget*>(mSpeed), static_cast<QWidget*>(mParity),
                       static_cast<QWidget*>(mDatabit), static_cast<QWidget*>(mStopbit)})
        w->setEnabled(s);
    mHost->setEnabled(t);
    mTcpPort->setEnabled(t);
    mPath->setEnabled(f);
}

void frmMeterText::Apply() {
    CMeterText* m = mMeter;
    // Setters run only on a real change, for the same reason as in restore.
    if (m->Name() != mName->text()) m->SetName(mName->text());
    if (m->MeterUnit() != mUnit->text()) m->SetUnit(mUnit->text());
    if (m->DataCount() != mCount->value()) m->SetDataCount(mCount->value());
    if (mLink[0]->isChecked()) {
        MeterTransport::SerialSettings serial;
        serial.speed = mSpeed->currentData().toInt();
        serial.parity = mParity->currentText();
        serial.databit = qint16(mDatabit->currentText().toInt());
        serial.stopbit = mStopbit->currentText().toDouble();
        // Handshaking has no widget; the meter's value is kept.
        serial.handshaking = m->Serial().handshaking;
        const qint32 port = mPort->currentData().toInt();
        const auto was = m->Serial();
        // Handshaking is not compared. Switching from TCP to serial calls SetSerial even with
        // unchanged settings, since the link kind differs.
        if (m->LinkKind() != CMeterText::Link::Serial || m->ComPort() != port || was.speed != serial.speed ||
            was.parity != serial.parity || was.databit != serial.databit || was.stopbit != serial.stopbit)
            m->SetSerial(port, serial);
    } else if (mLink[1]->isChecked()) {
        // The host is stored trimmed.
        if (m->LinkKind() != CMeterText::Link::Tcp || m->Host() != mHost->text() || m->TcpPort() != mTcpPort->value())
            m->SetTcp(mHost->text().trimmed(), quint16(mTcpPort->value()));
    } else if (m->LinkKind() != CMeterText::Link::File || m->DevicePath() != mPath->text()) {
        // Only the device file button can be checked here; the path is stored trimmed.
        m->SetFile(mPath->text().trimmed());
    }
    if (m->SetupCommand() != mSetup->text()) m->SetSetupCommand(mSetup->text());
    if (m->QueryCommand() != mQuery->text()) m->SetQueryCommand(mQuery->text());
    const QString delimiter = kDelimiters.value(mDelimiter->currentIndex());
    if (m->Delimiter() != delimiter) m->SetDelimiter(delimiter);
    if (m->ReplyTimeOutMs() != mTimeOut->value()) m->SetReplyTimeOutMs(mTimeOut->value());
}

void frmMeterText::ReadTest() {
    // Applying first makes the test use the dialog's values; Cancel later puts the saved ones
    // back.
    Apply();
    mTestResult->setText(QStringLiteral("読み取り中..."));
    // repaint paints the label at once, before the calls below, which do not return to the event
    // loop until they finish.
    mTestResult->repaint();
    QVariant why;
    QList<double> values;
    // ConnectTest reports its reason through the QVariant; Fetch leaves its reason in ErrMsg.
    if (!mMeter->ConnectTest(why)) {
        mTestResult->setText(QStringLiteral("読み取れませんでした: ") + why.toString());
        return;
    }
    // The connection test itself read once; the value shown is a reading of its own.
    if (!mMeter->Fetch(values)) {
        mTestResult->setText(QStringLiteral("読み取れませんでした: ") + mMeter->ErrMsg());
        return;
    }
    QStringList texts;
    // Up to 9 significant digits, in the shorter of fixed or exponent form.
    for (double v : values) texts << QString::number(v, 'g', 9);
    mTestResult->setText(QStringLiteral("読み取り値: %1 %2").arg(texts.join(QStringLiteral(", ")), mMeter->MeterUnit()));
}

void frmMeterText::restore() {
    // Only what a test changed goes back: a setter that changes nothing would still close the
    // connection and mark the instrument changed.
    const Saved& s = *mSaved;
    CMeterText* m = mMeter;
    if (m->Name() != s.name) m->SetName(s.name);
    if (m->MeterUnit() != s.unit) m->SetUnit(s.unit);
    if (m->DataCount() != s.count) m->SetDataCount(s.count);
    const auto serial = m->Serial();
    const bool sameSerial = serial.speed == s.serial.speed && serial.parity == s.serial.parity &&
                            serial.databit == s.serial.databit && serial.stopbit == s.serial.stopbit &&
                            m->ComPort() == s.comPort;
    // The link is set again only when its kind differs or the saved kind's own settings differ;
    // the switch then takes the saved kind.
    if (m->LinkKind() != s.link || (s.link == CMeterText::Link::Serial && !sameSerial) ||
        (s.link == CMeterText::Link::Tcp && (m->Host() != s.host || m->TcpPort() != s.tcpPort)) ||
        (s.link == CMeterText::Link::File && m->DevicePath() != s.path)) {
        switch (s.link) {
        case CMeterText::Link::Serial: m->SetSerial(s.comPort, s.serial); break;
        case CMeterText::Link::Tcp: m->SetTcp(s.host, s.tcpPort); break;
        case CMeterText::Link::File: m->SetFile(s.path); break;
        }
    }
    if (m->SetupCommand() != s.setup) m->SetSetupCommand(s.setup);
    if (m->QueryCommand() != s.query) m->SetQueryCommand(s.query);
    if (m->Delimiter() != s.delimiter) m->SetDelimiter(s.delimiter);
    if (m->ReplyTimeOutMs() != s.timeOut) m->SetReplyTimeOutMs(s.timeOut);
}
