/*
 * Dialog for system options: the config file used for new files, the config file loaded at
 * start-up, the connect-test flag, the USB controller driver and the traffic log file. Form_Load
 * fills the controls from gSystem and the two configured paths, then clears mflgChanged. Each edit
 * handler sets mflgChanged. The Save button and saveOnClose both go through storeValues, which
 * writes the values back and applies a changed log file at once. Button handlers run through
 * guarded under their handler names.
 */
#include "frmOptionSystem.h"

#include "CSystem.h"
#include "ModCommon.h"
#include "ModSystem.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "serial/CTrafficLogFile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("frmOptionSystem");

// 8304 twips wide at 15 twips a pixel; the window grows where the captions need more. The
// driver row of the USB controller and the log file row make it taller than the older
// program's 3480 twips.
constexpr int kWidth = 554;
// Minimum size only: the constructor takes the larger of this and the layout's size hint.
constexpr int kHeight = 232;

// A bordered label for a file name: a long path keeps its full text (and shows it as a tip) but
// is drawn shortened in the middle, so the window never grows with it.
class FileNameLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A small minimum width and a fixed preferred width keep a long path from widening the window.
    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(200, QLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawFrame(&p);
        // An inset of 3 px beyond the margin on each side keeps the text clear of the sunken
        // frame.
        const QRect r = contentsRect().adjusted(margin() + 3, 0, -margin() - 3, 0);
        // Middle elision keeps the start and end of a path and drops the middle; the full text
        // stays in text() and in the tooltip.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width());
        style()->drawItemText(&p, r, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown, foregroundRole());
    }
};

} // namespace

frmOptionSystem::frmOptionSystem(QWidget* parent)
    : SaveQuestionDialog(kName + QLatin1Char(' '), parent,
                         Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(kName);
    setWindowTitle(QStringLiteral("システム・オプション"));

    const QString headings[2] = {QStringLiteral(" 新規作成時に使用する設定ファイル名"),
                                 QStringLiteral(" 起動時に読み込む既定の設定ファイル名")};
    auto* layout = new QVBoxLayout(this);
    // Row 0 is the file for new configurations and row 1 is the start-up default, matching the
    // getters in Form_Load and the setters in storeValues.
    for (int i = 0; i < 2; ++i) {
        auto* heading = new QLabel(headings[i], this);
        heading->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        auto* label = new FileNameLabel(this);
        label->setObjectName(QStringLiteral("lblConfigFileName(%1)").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The extra 6 px leave room for the sunken frame.
        label->setMinimumHeight(label->sizeHint().height() + 6);
        mFileName[i] = label;

        mClear[i] = new QPushButton(QStringLiteral("ファイル名を消去する"), this);
        mClear[i]->setObjectName(QStringLiteral("cmdClearFileName(%1)").arg(i));
        mCurrent[i] = new QPushButton(QStringLiteral("現在の設定ファイルを使用する"), this);
        mCurrent[i]->setObjectName(QStringLiteral("cmdCurrentToDefault(%1)").arg(i));
        mBrowse[i] = new QPushButton(QStringLiteral("..."), this);
        mBrowse[i]->setObjectName(QStringLiteral("cmdFileName(%1)").arg(i));
        QFont bold = mBrowse[i]->font();
        bold.setBold(true);
        mBrowse[i]->setFont(bold);
        // setFixedWidth also sets the minimum width, which the other "..." buttons copy below.
        mBrowse[i]->setFixedWidth(mBrowse[i]->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
        // With autoDefault off, Enter reaches mSave, the default button, instead of the row button
        // that last had focus.
        for (QPushButton* b : {mClear[i], mCurrent[i], mBrowse[i]}) b->setAutoDefault(false);

        // i is captured by value, so each button acts on its own row.
        connect(mClear[i], &QPushButton::clicked, this,
                [this, i] { guarded("cmdClearFileName_Click", [&] { cmdClearFileName_Click(i); }); });
        connect(mCurrent[i], &QPushButton::clicked, this,
                [this, i] { guarded("cmdCurrentToDefault_Click", [&] { cmdCurrentToDefault_Click(i); }); });
        connect(mBrowse[i], &QPushButton::clicked, this,
                [this, i] { guarded("cmdFileName_Click", [&] { cmdFileName_Click(i); }); });

        auto* row = new QHBoxLayout;
        row->addWidget(label, 1);
        row->addWidget(mBrowse[i]);
        auto* actions = new QHBoxLayout;
        actions->addStretch();
        actions->addWidget(mClear[i]);
        actions->addWidget(mCurrent[i]);
        layout->addWidget(heading);
        layout->addLayout(row);
        layout->addLayout(actions);
        if (i == 0) layout->addSpacing(6);
    }

    mConnectTest = new QCheckBox(QStringLiteral("設定ファイル読み込み時に接続テストを行う"), this);
    mConnectTest->setObjectName(QStringLiteral("chkConnectTestInLoading"));
    // clicked fires only on user action, so setChecked in Form_Load does not mark a change.
    connect(mConnectTest, &QCheckBox::clicked, this, [this] { mflgChanged = true; });

    // The RZ-60 driver: a library file, or "sim" for the simulated unit.
    auto* driverHeading = new QLabel(QStringLiteral(" USBコントローラ (RZ-60) のドライバ"), this);
    driverHeading->setObjectName(QStringLiteral("lblUsbDriver"));
    mUsbDriver = new QLineEdit(this);
    mUsbDriver->setObjectName(QStringLiteral("txtUsbDriver"));
    mUsbDriver->setPlaceholderText(QStringLiteral("ドライバのファイル (模擬ユニットは sim)"));
    // textEdited ignores setText, so Form_Load does not mark a change; the browse and sim buttons
    // set mflgChanged themselves.
    connect(mUsbDriver, &QLineEdit::textEdited, this, [this] { mflgChanged = true; });
    mUsbDriverFile = new QPushButton(QStringLiteral("..."), this);
    mUsbDriverFile->setObjectName(QStringLiteral("cmdUsbDriverFile"));
    mUsbDriverFile->setFont(mBrowse[0]->font());
    // Takes its font and width from row 0's browse button, which must already exist, so all "..."
    // buttons match.
    mUsbDriverFile->setFixedWidth(mBrowse[0]->minimumWidth());
    mUsbDriverSim = new QPushButton(QStringLiteral("模擬ユニットを使用する"), this);
    mUsbDriverSim->setObjectName(QStringLiteral("cmdUsbDriverSim"));
    for (QPushButton* b : {mUsbDriverFile, mUsbDriverSim}) b->setAutoDefault(false);
    connect(mUsbDriverFile, &QPushButton::clicked, this,
            [this] { guarded("cmdUsbDriverFile_Click", [this] { cmdUsbDriverFile_Click(); }); });
    connect(mUsbDriverSim, &QPushButton::clicked, this, [this] {
        guarded("cmdUsbDriverSim_Click", [this] {
            mUsbDriver->setText(QLatin1String(UsbDriverLibrary::kSimName));
            mflgChanged = true;
        });
    });
    auto* driverRow = new QHBoxLayout;
    driverRow->addWidget(mUsbDriver, 1);
    driverRow->addWidget(mUsbDriverFile);
    auto* driverActions = new QHBoxLayout;
    driverActions->addStretch();
    driverActions->addWidget(mUsbDriverSim);
    layout->addSpacing(6);
    layout->addWidget(driverHeading);
    layout->addLayout(driverRow);
    layout->addLayout(driverActions);

    // The file the traffic log (通信ログ) is appended to; empty: none.
    auto* logHeading = new QLabel(QStringLiteral(" 通信ログを追記するファイル"), this);
    logHeading->setObjectName(QStringLiteral("lblCommLogFile"));
    mCommLogFile = new QLineEdit(this);
    mCommLogFile->setObjectName(QStringLiteral("txtCommLogFile"));
    mCommLogFile->setPlaceholderText(QStringLiteral("空欄: ファイルには書き込まない"));
    connect(mCommLogFile, &QLineEdit::textEdited, this, [this] { mflgChanged = true; });
    mCommLogFileBrowse = new QPushButton(QStringLiteral("..."), this);
    mCommLogFileBrowse->setObjectName(QStringLiteral("cmdCommLogFile"));
    mCommLogFileBrowse->setFont(mBrowse[0]->font());
    mCommLogFileBrowse->setFixedWidth(mBrowse[0]->minimumWidth());
    mCommLogFileBrowse->setAutoDefault(false);
    connect(mCommLogFileBrowse, &QPushButton::clicked, this,
            [this] { guarded("cmdCommLogFile_Click", [this] { cmdCommLogFile_Click(); }); });
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(mCommLogFile, 1);
    logRow->addWidget(mCommLogFileBrowse);
    layout->addSpacing(6);
    layout->addWidget(logHeading);
    layout->addLayout(logRow);

    mSave = new QPushButton(QStringLiteral("設定(&S)"), this);
    mSave->setObjectName(QStringLiteral("cmdSave"));
    mSave->setDefault(true);
    mCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    mCancel->setObjectName(QStringLiteral("cmdCancel"));
    mCancel->setAutoDefault(false);
    connect(mSave, &QPushButton::clicked, this, [this] { guarded("cmdSave_Click", [this] { cmdSave_Click(); }); });
    // Closes without storing anything.
    connect(mCancel, &QPushButton::clicked, this, [this] { guarded("cmdCancel_Click", [this] { done(Rejected); }); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(mConnectTest);
    bottom->addStretch();
    bottom->addWidget(mSave);
    bottom->addWidget(mCancel);
    layout->addSpacing(6);
    layout->addLayout(bottom);
    // The trailing stretch takes up any height the fixed size adds beyond the hint.
    layout->addStretch();

    const QSize hint = sizeHint();
    setFixedSize(qMax(kWidth, hint.width()), qMax(kHeight, hint.height()));
}

void frmOptionSystem::Form_Load() {
    // Without gSystem both rows show empty.
    const QString names[2] = {gSystem ? gSystem->TemplateConfigFileName() : QString(),
                              gSystem ? gSystem->DefaultConfigFileName() : QString()};
    for (int i = 0; i < 2; ++i) {
        mFileName[i]->setText(names[i]);
        mFileName[i]->setToolTip(names[i]);
    }
    mConnectTest->setChecked(ModCommon::BoolToCheckValue(gSystem && gSystem->ConnectTestInLoading()) == 1);
    // The configured path is shown even when a command-line override is in effect; the tooltip
    // then names the override.
    mUsbDriver->setText(UsbDriverLibrary::ConfiguredPath());
    // A driver named for this run only (--usb-driver) is used instead of the one set here.
    const QString override = UsbDriverLibrary::OverridePath();
    mUsbDriver->setToolTip(override.isEmpty()
                               ? QString()
                               : QStringLiteral("この実行では --usb-driver の %1 を使用しています。").arg(override));
    mCommLogFile->setText(CTrafficLogFile::ConfiguredPath());
    const QString logOverride = CTrafficLogFile::OverridePath();
    mCommLogFile->setToolTip(logOverride.isEmpty()
                                 ? QString()
                                 : QStringLiteral("この実行では --log の %1 に書き込んでいます。").arg(logOverride));
    // Cleared last, so filling the controls does not count as a change.
    mflgChanged = false;
}

void frmOptionSystem::cmdClearFileName_Click(int index) {
    // The tooltip is cleared too, so it never shows a name the label no longer has.
    mFileName[index]->clear();
    mFileName[index]->setToolTip(QString());
    mflgChanged = true;
}

void frmOptionSystem::cmdCurrentToDefault_Click(int index) {
    const QString current = gSystem ? gSystem->CurrentFile() : QString();
    mFileName[index]->setText(current);
    mFileName[index]->setToolTip(current);
    mflgChanged = true;
}

void frmOptionSystem::cmdFileName_Click(int index) {
    const QString name = ModSystem::GetConfigFileName(dlgFile, 2);
    // An empty result leaves the row and the change flag untouched.
    if (name.isEmpty()) return;
    mFileName[index]->setText(name);
    mFileName[index]->setToolTip(name);
    mflgChanged = true;
}

void frmOptionSystem::cmdUsbDriverFile_Click() {
    dlgDriver.title = QStringLiteral("USBドライバ");
    // The filter lists description and pattern pairs separated by '|'.
    dlgDriver.filter = QStringLiteral("共有ライブラリ (*.so)|*.so|すべてのファイル (*.*)|*.*");
    dlgDriver.fileMustExist = true;
    dlgDriver.pathMustExist = true;
    // A cancelled dialog or an empty name leaves the field and the change flag as they were.
    if (!Desktop().fileDialog(dlgDriver) || dlgDriver.fileName.isEmpty()) return;
    mUsbDriver->setText(dlgDriver.fileName);
    mflgChanged = true;
}

void frmOptionSystem::cmdCommLogFile_Click() {
    dlgCommLog.title = QStringLiteral("通信ログのファイル");
    dlgCommLog.filter = QStringLiteral("ログファイル (*.log)|*.log|すべてのファイル (*.*)|*.*");
    dlgCommLog.defaultExt = QStringLiteral("log");
    // A save dialog lets the operator name a log file that does not exist yet; only its folder
    // must exist.
    dlgCommLog.save = true;
    dlgCommLog.pathMustExist = true;
    if (!Desktop().fileDialog(dlgCommLog) || dlgCommLog.fileName.isEmpty()) return;
    mCommLogFile->setText(dlgCommLog.fileName);
    mflgChanged = true;
}

void frmOptionSystem::storeValues() {
    if (gSystem) {
        gSystem->SetTemplateConfigFileName(mFileName[0]->text());
        gSystem->SetDefaultConfigFileName(mFileName[1]->text());
        gSystem->SetConnectTestInLoading(ModCommon::CheckValueToBool(mConnectTest->isChecked() ? 1 : 0));
        // Blanks are trimmed before storing, so a field of spaces stores an empty path.
        UsbDriverLibrary::SetConfiguredPath(mUsbDriver->text().trimmed());
        const QString logFile = mCommLogFile->text().trimmed();
        // Compared before SetConfiguredPath, because afterwards the two would always be equal.
        const bool logChanged = logFile != CTrafficLogFile::ConfiguredPath();
        CTrafficLogFile::SetConfiguredPath(logFile);
        // The log file changes at once, not at the next start; a file that cannot be written is
        // said now, while the operator can still choose another.
        QString why;
        // The log is re-applied only when its path changed, so saving other options leaves it
        // alone. On failure the reason is shown as a warning; the new path stays stored and the
        // dialog still closes.
        if (logChanged && !CTrafficLogFile::Apply(&why))
            Desktop().messageBox(why, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    }
    // Cleared even without gSystem.
    mflgChanged = false;
}

void frmOptionSystem::cmdSave_Click() {
    storeValues();
    done(Accepted);
}

// Stores the values and returns true, which lets the close go ahead.
bool frmOptionSystem::saveOnClose() {
    storeValues();
    return true;
}

// The dialog is created with the given parent; with a null parent the caller must delete it.
QWidget* CreateSystemOptionsDialog(QWidget* parent) { return new frmOptionSystem(parent); }
