/*
 * The helper window: shape tabs and book settings on the left, the path preview, status line and
 * buttons on the right. Every edit, choice and tab change calls refresh. refresh builds the points
 * of the current tab through MakePoints, checks the book settings with InstructionBookMaker::Check
 * and draws the x and y path; it enables saving and opening only when nothing is wrong. SaveBook
 * and OpenInWorkbook build the points again from the boxes rather than keeping refresh's, so a
 * direct call works on what the form shows. Closing the window quits the spreadsheet application
 * and is cancelled when that refuses.
 */
#include "frmExcelHelper.h"

#include "app/IDesktop.h"
#include "app/VbError.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "ui/PathView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {
// Reads a box as a double, ignoring blanks around the text. On failure the message names the field
// by its caption; *v is written either way.
bool readNumber(const QLineEdit* box, const QString& caption, double* v, QString* error) {
    bool ok = false;
    *v = box->text().trimmed().toDouble(&ok);
    if (!ok && error) *error = caption + QStringLiteral(" に数値を指定してください。");
    return ok;
}
// Like readNumber but for whole numbers, so "11.5" in a count box is refused rather than
// truncated.
bool readCount(const QLineEdit* box, const QString& caption, int* v, QString* error) {
    bool ok = false;
    *v = box->text().trimmed().toInt(&ok);
    if (!ok && error) *error = caption + QStringLiteral(" に整数を指定してください。");
    return ok;
}

// Column headings over the boxes of a shape's grid, from the second column on.
void addHeadings(QGridLayout* grid, std::initializer_list<QString> headings) {
    // Headings start in column 1 because addRow puts the captions in column 0.
    int column = 1;
    for (const QString& heading : headings)
        grid->addWidget(new QLabel(heading), 0, column++);
}

// A row of a shape's grid: its caption in the first column, then the boxes.
void addRow(QGridLayout* grid, int row, const QString& caption, std::initializer_list<QWidget*> boxes) {
    // The caller picks the row: grids with headings start their fields at row 1.
    grid->addWidget(new QLabel(caption), row, 0);
    int column = 1;
    for (QWidget* box : boxes)
        grid->addWidget(box, row, column++);
}
} // namespace

// Each number box is owned by the form, holds at most 16 characters and redraws the preview on
// every keystroke. The initial text is set before the connection is made, so it triggers no
// refresh.
QLineEdit* frmExcelHelper::numberBox(const QString& name, const QString& text) {
    auto* box = new QLineEdit(text, this);
    box->setObjectName(name);
    box->setMaxLength(16);
    connect(box, &QLineEdit::textChanged, this, [this] { refresh(); });
    return box;
}

frmExcelHelper::frmExcelHelper(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmExcelHelper"));
    setWindowTitle(QStringLiteral("指示ファイル作成ヘルパー"));

    // The shapes.
    mShapes = new QTabWidget(this);
    mShapes->setObjectName(QStringLiteral("tabShape"));
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        // The defaults make a 6 by 4 raster: X from 0 to 10 and Y from 0 to 6, both at pitch 2.
        mRasterX0 = numberBox(QStringLiteral("txtRasterX0"), QStringLiteral("0"));
        mRasterX1 = numberBox(QStringLiteral("txtRasterX1"), QStringLiteral("10"));
        mRasterPX = numberBox(QStringLiteral("txtRasterPX"), QStringLiteral("2"));
        mRasterY0 = numberBox(QStringLiteral("txtRasterY0"), QStringLiteral("0"));
        mRasterY1 = numberBox(QStringLiteral("txtRasterY1"), QStringLiteral("6"));
        mRasterPY = numberBox(QStringLiteral("txtRasterPY"), QStringLiteral("2"));
        addHeadings(grid, {QStringLiteral("開始"), QStringLiteral("終了"), QStringLiteral("ピッチ")});
        addRow(grid, 1, QStringLiteral("X "), {mRasterX0, mRasterX1, mRasterPX});
        addRow(grid, 2, QStringLiteral("Y "), {mRasterY0, mRasterY1, mRasterPY});
        // Button id 0 is serpentine and 1 is row by row; MakePoints reads checkedId with the same
        // numbering.
        mOrder = new QButtonGroup(this);
        auto* serpentine = new QRadioButton(QStringLiteral("往復 (行ごとに向きを変える)"));
        serpentine->setObjectName(QStringLiteral("optOrder0"));
        auto* rows = new QRadioButton(QStringLiteral("一方向 (各行を X 開始から)"));
        rows->setObjectName(QStringLiteral("optOrder1"));
        serpentine->setChecked(true);
        mOrder->addButton(serpentine, 0);
        mOrder->addButton(rows, 1);
        // Only clicks redraw; the setChecked above came before this connection.
        connect(mOrder, &QButtonGroup::idClicked, this, [this] { refresh(); });
        grid->addWidget(new QLabel(QStringLiteral("順序")), 3, 0);
        grid->addWidget(serpentine, 3, 1, 1, 3);
        grid->addWidget(rows, 4, 1, 1, 3);
        // The stretch row below the last field keeps the fields packed at the top of the tab.
        grid->setRowStretch(5, 1);
        mShapes->addTab(page, QStringLiteral("ラスター"));
    }
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        mLineX0 = numberBox(QStringLiteral("txtLineX0"), QStringLiteral("0"));
        mLineY0 = numberBox(QStringLiteral("txtLineY0"), QStringLiteral("0"));
        mLineX1 = numberBox(QStringLiteral("txtLineX1"), QStringLiteral("10"));
        mLineY1 = numberBox(QStringLiteral("txtLineY1"), QStringLiteral("5"));
        mLineN = numberBox(QStringLiteral("txtLineN"), QStringLiteral("11"));
        addHeadings(grid, {QStringLiteral("X"), QStringLiteral("Y")});
        addRow(grid, 1, QStringLiteral("始点 "), {mLineX0, mLineY0});
        addRow(grid, 2, QStringLiteral("終点 "), {mLineX1, mLineY1});
        addRow(grid, 3, QStringLiteral("点数 "), {mLineN});
        grid->setRowStretch(4, 1);
        mShapes->addTab(page, QStringLiteral("直線"));
    }
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        mCircleX = numberBox(QStringLiteral("txtCircleX"), QStringLiteral("0"));
        mCircleY = numberBox(QStringLiteral("txtCircleY"), QStringLiteral("0"));
        mCircleR = numberBox(QStringLiteral("txtCircleR"), QStringLiteral("5"));
        mCircleN = numberBox(QStringLiteral("txtCircleN"), QStringLiteral("12"));
        mCircleStart = numberBox(QStringLiteral("txtCircleStart"), QStringLiteral("0"));
        mCircleSweep = numberBox(QStringLiteral("txtCircleSweep"), QStringLiteral("360"));
        addRow(grid, 0, QStringLiteral("中心 X, Y "), {mCircleX, mCircleY});
        addRow(grid, 1, QStringLiteral("半径 "), {mCircleR});
        addRow(grid, 2, QStringLiteral("点数 "), {mCircleN});
        addRow(grid, 3, QStringLiteral("開始角 (度) "), {mCircleStart});
        addRow(grid, 4, QStringLiteral("角度範囲 (度) "), {mCircleSweep});
        grid->addWidget(new QLabel(QStringLiteral("360 で円周、それ以外は両端を含む円弧")), 5, 0, 1, 3);
        grid->setRowStretch(6, 1);
        mShapes->addTab(page, QStringLiteral("円・円弧"));
    }
    {
        auto* page = new QWidget;
        auto* box = new QVBoxLayout(page);
        box->addWidget(
            new QLabel(QStringLiteral("1行に1点 (X Y、4軸なら X Y 3軸目 4軸目)。タブ、カンマ、空白区切り")));
        mList = new QPlainTextEdit;
        mList->setObjectName(QStringLiteral("txtList"));
        mList->setPlaceholderText(QStringLiteral("0\t0\n10\t0\n10\t10"));
        connect(mList, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
        box->addWidget(mList);
        mShapes->addTab(page, QStringLiteral("貼り付け"));
    }
    // Switching tabs redraws, because MakePoints picks the shape by tab index in the order the
    // tabs were added: 0 raster, 1 line, 2 circle, and anything else the pasted list.
    connect(mShapes, &QTabWidget::currentChanged, this, [this] { refresh(); });

    // The book.
    auto* book = new QGroupBox(QStringLiteral("指示ファイル"));
    auto* bookGrid = new QGridLayout(book);
    mAxes = new QComboBox;
    mAxes->setObjectName(QStringLiteral("cmbAxes"));
    mAxes->addItems({QStringLiteral("2軸"), QStringLiteral("4軸")});
    bookGrid->addWidget(new QLabel(QStringLiteral("駆動軸数 ")), 0, 0);
    bookGrid->addWidget(mAxes, 0, 1);
    bookGrid->addWidget(new QLabel(QStringLiteral("軸の名前")), 1, 1);
    bookGrid->addWidget(new QLabel(QStringLiteral("単位")), 1, 2);
    bookGrid->addWidget(new QLabel(QStringLiteral("値 (3・4軸目)")), 1, 3);
    // Names and units start from the values in a default-constructed Options.
    const InstructionBookMaker::Options defaults;
    for (int k = 0; k < 4; ++k) {
        mNames[k] = new QLineEdit(defaults.names[k]);
        mNames[k]->setObjectName(QStringLiteral("txtAxisName%1").arg(k));
        mUnits[k] = new QLineEdit(defaults.units[k]);
        mUnits[k]->setObjectName(QStringLiteral("txtAxisUnit%1").arg(k));
        connect(mNames[k], &QLineEdit::textChanged, this, [this] { refresh(); });
        connect(mUnits[k], &QLineEdit::textChanged, this, [this] { refresh(); });
        // Axis k sits on grid row k + 2, below the combo row and the heading row.
        bookGrid->addWidget(new QLabel(QStringLiteral("%1 列目 ").arg(k + 1)), k + 2, 0);
        bookGrid->addWidget(mNames[k], k + 2, 1);
        bookGrid->addWidget(mUnits[k], k + 2, 2);
    }
    // The third and fourth axis values go on rows 4 and 5, beside those axes' name and unit boxes.
    mZ = numberBox(QStringLiteral("txtAxisValue2"), QStringLiteral("0"));
    mT = numberBox(QStringLiteral("txtAxisValue3"), QStringLiteral("0"));
    bookGrid->addWidget(mZ, 4, 3);
    bookGrid->addWidget(mT, 5, 3);
    mUseCommand = new QCheckBox(QStringLiteral("計測列にコマンドを書く"));
    mUseCommand->setObjectName(QStringLiteral("chkCommand"));
    mCommand = new QLineEdit(QStringLiteral("W1"));
    mCommand->setObjectName(QStringLiteral("txtCommand"));
    mCommand->setToolTip(QStringLiteral("例: W1 (1秒待つ)、STOP (一時停止)"));
    mEvery = new QSpinBox;
    mEvery->setObjectName(QStringLiteral("spnEvery"));
    // Setting the range moves the value from the spin box's 0 to 1. That happens before the
    // valueChanged connection below, so it calls no refresh.
    mEvery->setRange(1, InstructionPoints::kMaxPoints);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(mCommand, 1);
    commandRow->addWidget(mEvery);
    commandRow->addWidget(new QLabel(QStringLiteral("行ごと")));
    bookGrid->addWidget(mUseCommand, 6, 0, 1, 4);
    bookGrid->addLayout(commandRow, 7, 0, 1, 4);
    // These connections come after every widget is filled in, so addItems and setRange above send
    // nothing into refresh while members are still unset. The axes combo goes through axesChanged,
    // which sets the enabled boxes before redrawing.
    connect(mAxes, &QComboBox::currentIndexChanged, this, [this] { axesChanged(); });
    connect(mUseCommand, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(mCommand, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(mEvery, &QSpinBox::valueChanged, this, [this] { refresh(); });

    // The path and the buttons.
    mView = new PathView(this);
    mView->setObjectName(QStringLiteral("picPath"));
    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("lblStatus"));
    mStatus->setWordWrap(true);
    mSave = new QPushButton(QStringLiteral("保存(&S)..."));
    mSave->setObjectName(QStringLiteral("cmdSave"));
    mOpen = new QPushButton(QStringLiteral("ブックで開く(&O)"));
    mOpen->setObjectName(QStringLiteral("cmdOpen"));
    mClose = new QPushButton(QStringLiteral("閉じる(&X)"));
    mClose->setObjectName(QStringLiteral("cmdClose"));
    // guard wraps a button handler. A std::exception thrown by the handler is caught here and
    // reported through the desktop's error report, headed by this window's name and the handler's
    // name.
    auto guard = [this](const char* handler, auto f) {
        return [this, handler, f] {
            try {
                f();
            } catch (const std::exception& e) {
                Desktop().errorReport(objectName() + QStringLiteral(" ") + QString::fromLatin1(handler) +
                                      QStringLiteral("\r\n") + QString::fromLocal8Bit(e.what()));
            }
        };
    };
    connect(mSave, &QPushButton::clicked, this, guard("cmdSave_Click", [this] { SaveBook(); }));
    connect(mOpen, &QPushButton::clicked, this, guard("cmdOpen_Click", [this] { OpenInWorkbook(); }));
    connect(mClose, &QPushButton::clicked, this, [this] { close(); });

    auto* left = new QVBoxLayout;
    left->addWidget(mShapes);
    left->addWidget(book);
    auto* right = new QVBoxLayout;
    right->addWidget(mView, 1);
    right->addWidget(mStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mSave);
    buttons->addWidget(mOpen);
    buttons->addWidget(mClose);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(right, 1);
    // Must run after every member is set, because refresh reads all of them; it applies the
    // two-axis enabled state and draws the first preview.
    axesChanged();
    resize(860, 520);
}

void frmExcelHelper::axesChanged() {
    // Combo index 1 means four axes, as in BookOptions.
    const bool four = mAxes->currentIndex() == 1;
    for (int k = 2; k < 4; ++k) {
        // Disabled boxes keep their text, and BookOptions still reads them whatever the axis
        // count.
        mNames[k]->setEnabled(four);
        mUnits[k]->setEnabled(four);
    }
    mZ->setEnabled(four);
    mT->setEnabled(four);
    refresh();
}

// Fields are read in form order. The first one that does not parse stops the shape, and its
// caption names it in the error; the shape maker then checks ranges such as pitch and point count.
bool frmExcelHelper::MakePoints(std::vector<InstructionPoints::Point>& points, QString* error) const {
    points.clear();
    switch (mShapes->currentIndex()) {
    case 0: {
        InstructionPoints::Raster r;
        if (!readNumber(mRasterX0, QStringLiteral("X の開始"), &r.x0, error) ||
            !readNumber(mRasterX1, QStringLiteral("X の終了"), &r.x1, error) ||
            !readNumber(mRasterPX, QStringLiteral("X のピッチ"), &r.px, error) ||
            !readNumber(mRasterY0, QStringLiteral("Y の開始"), &r.y0, error) ||
            !readNumber(mRasterY1, QStringLiteral("Y の終了"), &r.y1, error) ||
            !readNumber(mRasterPY, QStringLiteral("Y のピッチ"), &r.py, error))
            return false;
        // Checked id 0 is the serpentine button.
        r.serpentine = mOrder->checkedId() == 0;
        return InstructionPoints::MakeRaster(r, points, error);
    }
    case 1: {
        double x0, y0, x1, y1;
        int n;
        if (!readNumber(mLineX0, QStringLiteral("始点の X"), &x0, error) ||
            !readNumber(mLineY0, QStringLiteral("始点の Y"), &y0, error) ||
            !readNumber(mLineX1, QStringLiteral("終点の X"), &x1, error) ||
            !readNumber(mLineY1, QStringLiteral("終点の Y"), &y1, error) ||
            !readCount(mLineN, QStringLiteral("点数"), &n, error))
            return false;
        return InstructionPoints::MakeLine(x0, y0, x1, y1, n, points, error);
    }
    case 2: {
        double cx, cy, r, start, sweep;
        int n;
        if (!readNumber(mCircleX, QStringLiteral("中心の X"), &cx, error) ||
            !readNumber(mCircleY, QStringLiteral("中心の Y"), &cy, error) ||
            !readNumber(mCircleR, QStringLiteral("半径"), &r, error) ||
            !readCount(mCircleN, QStringLiteral("点数"), &n, error) ||
            !readNumber(mCircleStart, QStringLiteral("開始角"), &start, error) ||
            !readNumber(mCircleSweep, QStringLiteral("角度範囲"), &sweep, error))
            return false;
        return InstructionPoints::MakeCircle(cx, cy, r, n, start, sweep, points, error);
    }
    default:
        // The pasted-list tab, and any other tab index.
        return InstructionPoints::ParseList(mList->toPlainText(), points, error);
    }
}

InstructionBookMaker::Options frmExcelHelper::BookOptions() const {
    InstructionBookMaker::Options o;
    o.axes = mAxes->currentIndex() == 1 ? 4 : 2;
    for (int k = 0; k < 4; ++k) {
        o.names[k] = mNames[k]->text();
        o.units[k] = mUnits[k]->text();
    }
    // Read without a check: text that is not a number gives 0.
    o.z = mZ->text().toDouble();
    o.t = mT->text().toDouble();
    // With the box unticked, command keeps whatever a default Options holds.
    if (mUseCommand->isChecked()) o.command = mCommand->text();
    o.every = mEvery->value();
    return o;
}

// The label as refresh or SaveBook last set it.
QString frmExcelHelper::StatusText() const {
    return mStatus->text();
}

void frmExcelHelper::refresh() {
    std::vector<InstructionPoints::Point> points;
    QString error;
    const bool made = MakePoints(points, &error);
    // The book settings are checked only when the shape succeeded, so a shape error always takes
    // the status line.
    const QString problem = made ? InstructionBookMaker::Check(BookOptions()) : error;
    QVector<QPointF> path;
    // Only x and y are drawn; a failed shape leaves points empty, which clears the preview.
    path.reserve(qsizetype(points.size()));
    for (const auto& p : points)
        path << QPointF(p.x, p.y);
    mView->setPoints(path);
    const QStringList headings = InstructionBookMaker::AxisHeadings(BookOptions());
    // value() gives an empty title when fewer than two headings come back.
    mView->setAxisTitles(headings.value(0), headings.value(1));
    // The point count in the default colour, or the problem in red.
    if (problem.isEmpty()) {
        mStatus->setStyleSheet(QString());
        mStatus->setText(QStringLiteral("点数: %1").arg(points.size()));
    } else {
        mStatus->setStyleSheet(QStringLiteral("color: #c00000;"));
        mStatus->setText(problem);
    }
    // Both actions follow the same verdict as the status line.
    mSave->setEnabled(problem.isEmpty());
    mOpen->setEnabled(problem.isEmpty());
}

bool frmExcelHelper::SaveBook(const QString& givenPath) {
    std::vector<InstructionPoints::Point> points;
    QString error;
    // Points are built again from the boxes, so a direct call saves what the form currently shows.
    if (!MakePoints(points, &error)) {
        Desktop().messageBox(error, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    }
    QString path = givenPath;
    // An empty path opens a save dialog. It starts at the last saved file, or at the sheet name
    // plus .xlsx in the home folder; cancelling returns false and leaves the status as it was.
    if (path.isEmpty()) {
        IDesktop::FileDialog dlg;
        dlg.title = QStringLiteral("指示ファイルの保存");
        dlg.filter = QStringLiteral("Excel ブック (*.xlsx)|*.xlsx|CSV (コンマ区切り) (*.csv)|*.csv");
        dlg.defaultExt = QStringLiteral("xlsx");
        dlg.save = true;
        dlg.pathMustExist = true;
        dlg.fileName = mLastFile.isEmpty()
                           ? QDir::home().filePath(InstructionBookMaker::kSheetName + QStringLiteral(".xlsx"))
                           : mLastFile;
        if (!Desktop().fileDialog(dlg)) return false;
        path = dlg.fileName;
    }
    // Only VbError becomes a warning here; any other exception leaves the method, and when the
    // button started the save, guard reports it.
    try {
        InstructionBookMaker::Save(points, BookOptions(), path);
    } catch (const VbError& e) {
        Desktop().messageBox(e.description(), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    }
    // Remembered only after a successful save, so a failed path does not become the next dialog's
    // default.
    mLastFile = path;
    mStatus->setStyleSheet(QString());
    QString status = QStringLiteral("点数: %1　保存しました: %2").arg(points.size()).arg(QDir::toNativeSeparators(path));
    // For a CSV file, the note from CsvSheetNote goes on a second line when it is not empty.
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        const QString note = InstructionBookMaker::CsvSheetNote(path);
        if (!note.isEmpty()) status += QLatin1Char('\n') + note;
    }
    mStatus->setText(status);
    return true;
}

// Builds a new workbook from the current points: its first sheet (index 1) is renamed and filled,
// the book is marked changed, then activated and shown.
bool frmExcelHelper::OpenInWorkbook() {
    std::vector<InstructionPoints::Point> points;
    QString error;
    if (!MakePoints(points, &error)) {
        Desktop().messageBox(error, IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    }
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    CWorkbook* book = app->AddWorkbook();
    CWorksheet* sheet = book->Worksheet(1);
    sheet->SetName(InstructionBookMaker::kSheetName);
    InstructionBookMaker::Fill(sheet, points, BookOptions());
    // A book filled only in memory has not been saved anywhere, so it is marked changed.
    book->SetDirty(true);
    app->ActivateWorkbook(book);
    app->SetVisible(true);
    return true;
}

void frmExcelHelper::closeEvent(QCloseEvent* e) {
    // Books opened from here go with the helper: a changed one is asked about first.
    if (!ModExcelDisplay::GetExcelApplication()->Quit()) {
        // Ignoring the event keeps the window open.
        e->ignore();
        return;
    }
    e->accept();
}
