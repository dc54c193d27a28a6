#include "CPlanExcelStep.h"

#include "IExcelStepControl.h"
#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/IDesktop.h"
#include "app/ModSystem.h"
#include "app/Termination.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IAxisExcel.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "motion/CWorkCoordinates.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"

#include <QFileInfo>
#include <QRegularExpression>

const QString CPlanExcelStep::kSheetName = QStringLiteral("座標指示");
const QString CPlanExcelStep::kPauseText = QStringLiteral("一時停止中");

CPlanExcelStep::CPlanExcelStep() = default;

CPlanExcelStep::~CPlanExcelStep() {
    // The plan lets go of its work coordinate system and its slots; the book stays with the
    // spreadsheet program.
    mCoord.reset();
    mAxisIDs.clear();
}

void CPlanExcelStep::SetAxesCount(qint32 vData) {
    if (vData < 0) throw VbError(VbError::InvalidCall);
    mAxisIDs = QStringList();
    for (qint32 i = 0; i < vData; ++i)
        mAxisIDs << QString();
    mStart = QVector<qint32>(vData, 0);
}

QList<IAxisExcel*> CPlanExcelStep::RegistryDriveAxes() {
    QList<IAxisExcel*> axes;
    if (!gDevices) return axes;
    const QList<IDevice*> devices = gDevices->GetDevicesCollection(IDevice::PositionerType);
    for (qsizetype d = 0; d < devices.size() && d < 2; ++d) {
        auto* st = As<IStageController>(devices.at(d));
        for (qint32 k = 1; k <= 2; ++k)
            axes << (st ? As<IAxisExcel>(st->Axes(k)) : nullptr);
    }
    return axes;
}

void CPlanExcelStep::SetDriveAxesFromRegistry() {
    const QList<IAxisExcel*> axes = RegistryDriveAxes();
    SetAxesCount(static_cast<qint32>(axes.size()));
    for (qsizetype k = 0; k < axes.size(); ++k)
        SetAxis(static_cast<qint32>(k), axes.at(k));
}

void CPlanExcelStep::SetUseWorkCoord(bool vData) {
    if (vData)
        mCoord = std::make_unique<CWorkCoordinates>();
    else
        mCoord.reset();
}

// ---------------------------------------------------------------- the run

namespace {

const QString kNoObject = QStringLiteral("オブジェクト変数または With ブロック変数が設定されていません。");

// A cancel from the run window, or a request to end the process, which ends the run as a cancel
// does.
bool cancelled() {
    if (Termination::Requested()) gCancelRequested = true;
    return gCancelRequested;
}

bool isEmptyCell(const QVariant& v) {
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// An empty axis cell of a row that is driven counts as the number 0, as an empty cell does in a
// spreadsheet formula: the axis goes to coordinate 0 rather than staying where it happens to be.
QVariant axisCell(const QVariant& v) { return isEmptyCell(v) ? QVariant(0.0) : v; }

} // namespace

namespace {
// One cell on one axis. A cell the axis could not carry out (a move that failed, the line gone)
// ends the row with the axis's reason: the run must not go on as if the axes were there.
void runCell(IAxisExcel* axis, const QVariant& cell, IPlan* plan) {
    const IAxis* view = As<IAxis>(axis);
    const QString before = view ? view->ErrMsg() : QString();
    axis->DoCommand(cell, plan);
    if (!view) return;
    const QString after = view->ErrMsg();
    if (after.isEmpty() || after == before) return;
    static const QRegularExpression form(QStringLiteral("^\\[[^\\]]*\\] (-?\\d+):(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(after);
    if (m.hasMatch()) throw VbError(m.captured(1).toInt(), m.captured(2));
    throw VbError(51, after);
}
} // namespace

IAxisExcel* CPlanExcelStep::driveAxis(qint32 slot) const {
    IAxisExcel* axis = GetAxis(slot);
    if (!axis) throw VbError(91, kNoObject);
    return axis;
}

bool CPlanExcelStep::StartDrive() {
    try {
        // A work coordinate system that was not computed would pass the book's points through
        // as stage points: the axes would go somewhere nobody taught.
        if (mCoord && mCoord->Status() != 3) {
            mErrMsg = QStringLiteral("ワーク座標系の設定が完了していません。ワーク座標系を設定し直すか、"
                                     "消去してから駆動を開始してください。");
            return false;
        }
        for (qint32 k = 0; k < mAxisIDs.size(); ++k)
            driveAxis(k);
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        if (!app->Visible()) app->SetVisible(true);
        CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, mSijiFileName);
        app->SetWindowState(CExcelApplication::xlMaximized);
        CWorksheet* sheet = book->FindWorksheet(kSheetName);
        if (!sheet) {
            mSheet = nullptr;
            mErrMsg = QStringLiteral("指定されたExcel指示ファイルには、") + kSheetName +
                      QStringLiteral("が見つかりません。");
            return false;
        }
        const CRange region = sheet->CurrentRegion(1, 1);
        if (region.Columns() - 1 != mAxisIDs.size()) {
            mSheet = nullptr;
            mErrMsg = QStringLiteral("Excel指示ファイルの座標列数が設定された駆動軸数に一致しません。"
                                     "適切な指示ファイルに変更してください。");
            return false;
        }
        // Where the run starts: a query that fails is no position to come back to.
        QVector<qint32> start(mAxisIDs.size(), 0);
        for (qint32 k = 0; k < mAxisIDs.size(); ++k) {
            IAxis* axis = As<IAxis>(driveAxis(k));
            if (!axis) throw VbError(91, kNoObject);
            if (!axis->QueryPosition(start[k])) {
                mErrMsg = axis->ErrMsg();
                return false;
            }
        }
        mSheet = sheet;
        mTotalPoint = region.Rows() - 1;
        mColumns = region.Columns() - 1;
        mCurrentRow = 1;
        mStart = start;
        mRowMessage.clear();
        for (qint32 k = 0; k < mAxisIDs.size(); ++k) {
            IAxisExcel* axis = driveAxis(k);
            if (axis->GetSpeedLevel() != 5) axis->SetSpeedLevel(5);
        }
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_StartDrive"), e);
        return false;
    }
}

void CPlanExcelStep::driveRow(qint32 r) {
    CWorksheet* sheet = mSheet;
    if (!sheet) throw VbError(91, QStringLiteral("指示ファイルが閉じられています。"));
    mRowMessage.clear();
    sheet->Activate();
    sheet->SelectCell(r, 1);
    if (isEmptyCell(sheet->Value(r, 1))) return;
    if (mCoord) {
        if (mCoord->Status() != 3) throw VbError(5, QStringLiteral("ワーク座標系の設定が完了していません。"));
        double xy[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const QString text = sheet->Value(r, i + 1).toString();
            if (text.toUpper() == QLatin1String("RH")) continue;
            if (!VbConvert::ParseNumber(text, &xy[i])) {
                mRowMessage = QStringLiteral("ワーク座標系の中では使えない駆動命令です。: [") +
                              QLatin1Char(i == 0 ? 'A' : 'B') + QString::number(r) + QStringLiteral("] ") +
                              text;
                mErrMsg = mRowMessage;
                return;
            }
        }
        const CCoordinate2D stage = mCoord->GetStageCoordinate(CCoordinate2D{xy[0], xy[1]});
        QVariantList cells;
        for (qint32 k = 3; k <= mColumns; ++k)
            cells << axisCell(sheet->Value(r, k));
        runCell(driveAxis(0), stage.X, this);
        runCell(driveAxis(1), stage.Y, this);
        for (qint32 k = 3; k <= mColumns; ++k)
            runCell(driveAxis(k - 1), cells.at(k - 3), this);
        return;
    }
    // The cells are read before anything moves: a motion lets window messages run, and the
    // operator may close the book meanwhile.
    QVariantList cells;
    for (qint32 k = 1; k <= mColumns; ++k)
        cells << axisCell(sheet->Value(r, k));
    for (qint32 k = 1; k <= mColumns; ++k)
        runCell(driveAxis(k - 1), cells.at(k - 1), this);
}

void CPlanExcelStep::setRow(qint32 r) {
    mCurrentRow = r;
    driveRow(r);
}

bool CPlanExcelStep::rowMove(const QString& operation, qint32 row) {
    try {
        if (row > 0) setRow(row);
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_") + operation, e);
        return false;
    }
}

bool CPlanExcelStep::MoveFirst() {
    if (mTotalPoint < 1) return true; // a table without rows has nothing to go to
    return rowMove(QStringLiteral("MoveFirst"), 2);
}

bool CPlanExcelStep::MovePrevious() {
    return rowMove(QStringLiteral("MovePrevious"), mCurrentRow > 2 ? mCurrentRow - 1 : 0);
}

bool CPlanExcelStep::MoveNext() {
    return rowMove(QStringLiteral("MoveNext"), mCurrentRow <= mTotalPoint ? mCurrentRow + 1 : 0);
}

bool CPlanExcelStep::MoveToActiveRow() {
    // The row the operator selected in the book's window: the instruction sheet's active cell
    // (another book's active cell is no row of this table).
    const qint32 r = mSheet ? mSheet->ActiveRow() : 0;
    return rowMove(QStringLiteral("MoveToActiveRow"), r > 1 && r <= mTotalPoint + 1 ? r : 0);
}

bool CPlanExcelStep::ReturnToStartPoint() {
    try {
        for (qint32 k = 0; k < mAxisIDs.size(); ++k) {
            IAxisExcel* axis = driveAxis(k);
            if (axis->GetSpeedLevel() != 5) axis->SetSpeedLevel(5);
            if (!axis->MoveA(mStart.value(k))) {
                const IAxis* a = As<IAxis>(axis);
                mErrMsg = a ? a->ErrMsg() : QString();
                return false;
            }
        }
        mCurrentRow = 1;
        mRowMessage.clear();
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_ReturnToStartPoint"), e);
        return false;
    }
}

bool CPlanExcelStep::ContinuousDrive(IExcelStepControl& control) {
    try {
        gCancelRequested = false;
        mSkippedRows.clear();
        for (qint32 k = 0; k < mColumns && k < mAxisIDs.size(); ++k) {
            IAxisExcel* axis = driveAxis(k);
            if (axis->GetSpeedLevel() != 5) axis->SetSpeedLevel(5);
        }
        for (qint32 r = 2; r <= mTotalPoint + 1; ++r) {
            Desktop().doEvents();
            if (cancelled()) break;
            if (control.flgReturn()) pause(control, kPauseText);
            if (cancelled()) break;
            setRow(r);
            control.ShowPositionAll();
            QString status = QString::number(r - 1) + QStringLiteral(" / ") + QString::number(mTotalPoint) +
                             QStringLiteral(" 指示行");
            if (!mRowMessage.isEmpty()) mSkippedRows << mRowMessage;
            // A skipped row stays in view until the run ends, whatever comes after it.
            if (!mSkippedRows.isEmpty()) status += QStringLiteral("\r\n") + mSkippedRows.last();
            control.ShowStatus(status);
            CWorksheet* sheet = mSheet;
            if (sheet && !isEmptyCell(sheet->Value(r, mColumns + 1))) runCommands(r, control);
        }
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_ContinuousDrive"), e);
        return false;
    }
}

void CPlanExcelStep::runCommands(qint32 r, IExcelStepControl& control) {
    const QString cell = mSheet->Value(r, mColumns + 1).toString();
    for (const QString& piece : cell.split(QLatin1Char(','))) {
        if (cancelled()) return;
        const QString command = piece.toUpper();
        if (command == QLatin1String("STOP")) {
            pause(control, kPauseText);
        } else if (command.startsWith(QLatin1Char('W'))) {
            double seconds = 0;
            if (VbConvert::ParseNumber(command.mid(1), &seconds))
                waitSeconds(VbConvert::ToLong(seconds), control);
        } else if (command.startsWith(QLatin1String("MSG")) && command.size() > 7) {
            pause(control, command.mid(5, command.size() - 7));
        }
    }
}

void CPlanExcelStep::pause(IExcelStepControl& control, const QString& text) {
    control.ShowMessage(text);
    while (!cancelled() && !control.flgReturn()) {
        Desktop().sleep(200);
        Desktop().doEvents();
    }
    control.HideMessage();
}

void CPlanExcelStep::waitSeconds(qint32 seconds, IExcelStepControl& control) {
    if (seconds <= 0) return;
    const bool counted = seconds >= 3;
    if (counted) control.ShowWaitTime(seconds);
    const quint32 start = Desktop().tickCount();
    const quint32 total = static_cast<quint32>(seconds) * 1000U;
    qint32 shown = seconds;
    for (;;) {
        Desktop().doEvents();
        const quint32 elapsed = Desktop().tickCount() - start;
        if (elapsed >= total || cancelled() || control.flgReturn()) break;
        if (counted) {
            // Whole seconds still to go, as a clock of seconds shows them: 5 until a second passed.
            const qint32 left = static_cast<qint32>((total - elapsed + 999U) / 1000U);
            if (left != shown) control.RefreshWaitTime(shown = left);
        }
        // Rest between looks so that a long wait costs no processor time.
        Desktop().sleep(static_cast<int>(qMin<quint32>(20, total - elapsed)));
    }
    if (counted) control.HideMessage();
}

void CPlanExcelStep::Terminate() {
    try {
        CWorksheet* sheet = mSheet;
        mSheet = nullptr;
        mCurrentRow = 1;
        if (!sheet) return;
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        // The book of the sheet (the one opened for the run): a book the operator already
        // closed is not opened again only to be closed.
        CWorkbook* book = sheet->Parent();
        if (book) app->CloseWorkbook(book, true);
        if (app->WorkbooksCount() == 0) app->Quit();
    } catch (...) {
    }
}

IAxisExcel* CPlanExcelStep::GetAxis(qint32 vIndex) const {
    if (vIndex < 0 || vIndex >= mAxisIDs.size() || !gDevices) return nullptr;
    const QString& id = mAxisIDs.at(vIndex);
    return id.isEmpty() ? nullptr : gDevices->GetAxisExcelObject(id);
}

void CPlanExcelStep::SetAxis(qint32 vIndex, IAxisExcel* axis) {
    if (vIndex < 0 || vIndex >= mAxisIDs.size()) throw VbError(VbError::SubscriptOutOfRange);
    mAxisIDs[vIndex] = axis ? axis->AxisID() : QString();
}

void CPlanExcelStep::SetSijiFileName(const QString& v) {
    mSijiFileName = v;
    mDirty = true;
}

bool CPlanExcelStep::IsReady() const {
    try {
        if (mSijiFileName.isEmpty()) return false;
        for (qint32 i = 0; i < mAxisIDs.size(); ++i) {
            IAxisExcel* axis = GetAxis(i);
            if (!axis || !axis->ParentDevice() || !axis->ParentDevice()->Enabled()) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CPlanExcelStep::IsErr() {
    if (QFileInfo(mSijiFileName).isFile()) return false;
    mErrMsg = QStringLiteral("指示ファイルが見つかりません。\r\n") + mSijiFileName;
    return true;
}

QString CPlanExcelStep::PlanInfo() const {
    return QStringLiteral("●指示ﾌｧｲﾙ名\r\n") + mSijiFileName;
}

QWidget* CPlanExcelStep::CreatePlanForm() {
    return WindowFactory::CreatePlanForm(this);
}

IAxis* CPlanExcelStep::Axes(qint32 index) const {
    return As<IAxis>(GetAxis(index));
}

void CPlanExcelStep::ClearDeviceReference(const QString& strDeviceKey) {
    for (auto& id : mAxisIDs)
        if (!id.isEmpty() && id.left(id.indexOf(QLatin1String("->"))) == strDeviceKey) id.clear();
}

bool CPlanExcelStep::LoadFromFile(ConfigReader& iFile) {
    try {
        while (!iFile.atEnd()) {
            const auto [key, value] = iFile.readPair();
            if (key == QLatin1String("[PlanEnd]")) break;
            if (key == QLatin1String("PlanSijiFileName")) mSijiFileName = value.toText();
        }
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_LoadFromFile"), e);
        return false;
    }
}

bool CPlanExcelStep::SaveToFile(ConfigWriter& iFile) {
    try {
        iFile.writeText(QStringLiteral("PlanSijiFileName"), mSijiFileName);
        iFile.writeText(QStringLiteral("[PlanEnd]"), QString());
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_SaveToFile"), e);
        return false;
    }
}
