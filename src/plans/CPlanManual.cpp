/*
 * Keeps a list of axis references and an output book name, opens the teaching sheet with one
 * heading per axis plus the command heading, and on each FetchData writes the axes' current
 * positions, in their unit, into the row of the sheet's active cell before moving the selection
 * down. Axes are stored as ID strings and resolved through gDevices on each use rather than held
 * as pointers. OpenDataSheet has to succeed before FetchData can write; the sheet is held in a
 * QPointer, so a book the operator closed reads as null. Loading and saving keep no plan state and
 * only clear the dirty flag.
 */
#include "CPlanManual.h"

#include "devices/ModDevice.h"

#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/IDesktop.h"
#include "app/VbError.h"
#include "app/WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IMeter.h"
#include "devices/IStageController.h"
#include "spreadsheet/CExcelApplication.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/CWorksheet.h"
#include "spreadsheet/ModExcelDisplay.h"

#include <QFileInfo>

#include <algorithm>

namespace {
// Marks the FetchData errors built here; errors from exceptions get their prefix from
// FormatOperationError instead.
const QString kFetchPrefix = QStringLiteral("[CPlanManual_FetchData] ");
} // namespace

// Terminate only drops references, so destroying the plan leaves the book open.
CPlanManual::~CPlanManual() {
    Terminate();
}

// ---------------------------------------------------------------- axes and instruments

void CPlanManual::AxesAdd(IAxis* vobj) {
    // Duplicates are refused by AxisID, so each axis appears once and the other axes keep their
    // positions.
    if (!vobj || mAxisIDs.contains(vobj->AxisID())) return;
    mAxisIDs << vobj->AxisID();
    mDirty = true;
}

void CPlanManual::AxesRemove(qint32 index) {
    // Positions are 1-based: with two axes, 1 and 2 are valid and 0 or 3 raise.
    if (index < 1 || index > mAxisIDs.size()) throw VbError(VbError::SubscriptOutOfRange);
    mAxisIDs.removeAt(index - 1);
    mDirty = true;
}

void CPlanManual::AxesRemove(const QString& axisID) {
    const qsizetype at = mAxisIDs.indexOf(axisID);
    if (at < 0) throw VbError(VbError::SubscriptOutOfRange);
    mAxisIDs.removeAt(at);
    mDirty = true;
}

void CPlanManual::AxesRemoveAll() {
    mAxisIDs.clear();
    mDirty = true;
}

IAxis* CPlanManual::Axes(qint32 index) const {
    // Without a device registry every lookup answers null instead of raising.
    if (index < 1 || index > mAxisIDs.size() || !gDevices) return nullptr;
    return gDevices->GetAxisObject(mAxisIDs.at(index - 1));
}

IAxis* CPlanManual::Axes(const QString& axisID) const {
    if (!mAxisIDs.contains(axisID) || !gDevices) return nullptr;
    return gDevices->GetAxisObject(axisID);
}

void CPlanManual::MetersAdd(IMeter* vobj) {
    if (!vobj) return;
    const QString key = vobj->Key();
    // Meters are keyed by Key(); a second meter with a key already listed is ignored.
    if (std::any_of(mMeters.begin(), mMeters.end(), [&](const auto& m) { return m.first == key; })) return;
    mMeters.emplace_back(key, vobj);
    mDirty = true;
}

void CPlanManual::MetersRemove(const QString& key) {
    const auto it =
        std::find_if(mMeters.begin(), mMeters.end(), [&](const auto& m) { return m.first == key; });
    if (it == mMeters.end()) throw VbError(VbError::SubscriptOutOfRange);
    mMeters.erase(it);
    mDirty = true;
}

void CPlanManual::MetersRemoveAll() {
    mMeters.clear();
    mDirty = true;
}

IMeter* CPlanManual::Meters(const QString& indexKey) const {
    for (const auto& [key, meter] : mMeters)
        if (key == indexKey) return meter;
    // After no key matches, the text is tried as a 1-based position: "2" finds a meter keyed "2"
    // if there is one, otherwise the second meter.
    bool number = false;
    const int index = indexKey.toInt(&number);
    if (number && index >= 1 && index <= MetersCount()) return mMeters[size_t(index - 1)].second;
    return nullptr;
}

void CPlanManual::SetExcelFileName(const QString& vData) {
    mExcelFileName = vData;
    mDirty = true;
}

// ---------------------------------------------------------------- teaching

bool CPlanManual::IsReady() const {
    // Any exception from the lookups counts as not ready instead of reaching the caller.
    try {
        if (mAxisIDs.isEmpty() || mExcelFileName.isEmpty()) return false;
        for (qint32 i = 1; i <= AxesCount(); ++i) {
            const IAxis* axis = Axes(i);
            const IStageController* parent = axis ? axis->Parent() : nullptr;
            if (!parent || !parent->Enabled()) return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

QString CPlanManual::MissingForStart() const {
    if (mAxisIDs.isEmpty()) return QStringLiteral("使用する軸が選ばれていません。");
    if (mExcelFileName.isEmpty()) return QStringLiteral("出力先のブックが選ばれていません。");
    for (qint32 i = 1; i <= AxesCount(); ++i) {
        const IAxis* axis = Axes(i);
        const IStageController* parent = axis ? axis->Parent() : nullptr;
        // The message names the 1-based position, because the axis cannot be named.
        if (!parent) return QStringLiteral("軸 %1 が登録されていません。").arg(i);
        if (!parent->Enabled())
            return ModDevice::GetAxisLabel(axis) + QStringLiteral(" のコントローラが接続されていません。");
    }
    return {};
}

bool CPlanManual::CheckOutputTargets(const QString& bookName) {
    if (bookName.isEmpty()) {
        Desktop().messageBox(QStringLiteral("Csvﾌｧｲﾙ保存かExcel表示か、いずれか一つは指定が必要です。"),
                             IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    }
    // The new-book marker needs no file; any other name must exist on disk.
    if (bookName != ModExcelDisplay::kNewBookMarker && !QFileInfo::exists(bookName)) {
        Desktop().messageBox(QStringLiteral("測定結果表示ﾌｧｲﾙが見つかりません。\r\n") + bookName,
                             IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
        return false;
    }
    return true;
}

bool CPlanManual::OpenDataSheet() {
    mErrMsg.clear();
    // CheckOutputTargets has already warned the operator, so mErrMsg stays empty on this path.
    if (!CheckOutputTargets(mExcelFileName)) return false;
    try {
        QStringList headings;
        // The headings are gathered first, so a missing axis raises before the spreadsheet program
        // is touched.
        for (qint32 i = 1; i <= AxesCount(); ++i) {
            const IAxis* axis = Axes(i);
            if (!axis)
                throw VbError(VbError::SubscriptOutOfRange,
                              QStringLiteral("軸 %1 が見つかりません。").arg(mAxisIDs.at(i - 1)));
            headings << axis->Name() + QLatin1Char('(') + axis->Unit() + QLatin1Char(')');
        }
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        app->SetVisible(true);
        CWorkbook* book = ModExcelDisplay::OpenExcelBook(app, mExcelFileName);
        CWorksheet* sheet = ModExcelDisplay::GetWorksheet(book, QString::fromUtf8(kSheetName));
        ModExcelDisplay::WriteHeaderRow(sheet, headings, QString::fromUtf8(kCommandHeading));
        app->ActivateWorkbook(book);
        sheet->Activate();
        sheet->SelectCell(2, 1);
        // Stored only once every step has succeeded; an exception leaves the previous sheet in
        // place.
        mDataSheet = sheet;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanManual_OpenDataSheet"), e);
        return false;
    }
}

bool CPlanManual::FetchData() {
    mErrMsg.clear();
    try {
        CWorksheet* sheet = mDataSheet.data();
        if (!sheet) {
            mErrMsg = kFetchPrefix + QStringLiteral("出力先のブックが閉じられています。");
            return false;
        }
        // The point goes where the operator selected it in the teaching sheet.
        const int row = sheet->ActiveRow();
        const int column = sheet->ActiveColumn();
        // The rightmost target cell is checked before any query: with 3 axes and active column 4,
        // columns 4 to 6 must lie inside the sheet. The max keeps zero axes to the active cell
        // alone.
        CWorksheet::CheckCell(row, column + std::max(AxesCount(), 1) - 1);
        std::vector<double> values;
        for (qint32 i = 1; i <= AxesCount(); ++i) {
            IAxis* axis = Axes(i);
            if (!axis) {
                mErrMsg = kFetchPrefix + QStringLiteral("軸 %1 が見つかりません。").arg(mAxisIDs.at(i - 1));
                return false;
            }
            qint32 pulses = 0;
            if (!axis->QueryPosition(pulses)) {
                mErrMsg = kFetchPrefix +
                          QStringLiteral("%1 の現在位置を読み取れませんでした。").arg(mAxisIDs.at(i - 1));
                if (!axis->ErrMsg().isEmpty()) mErrMsg += QStringLiteral("\r\n") + axis->ErrMsg();
                return false;
            }
            // Pulses times the length per pulse gives the unit: 1200 pulses at 0.005 give 6.
            values.push_back(pulses * axis->StepPerPulse());
        }
        // Writing starts only after every query has succeeded, so a failure leaves the row
        // untouched.
        for (size_t k = 0; k < values.size(); ++k)
            sheet->SetValue(row, column + int(k), values[k]);
        // Clamped at kMaxRows, so on the last row the selection stays where it is.
        sheet->SelectCell(std::min(row + 1, int(CWorksheet::kMaxRows)), column);
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanManual_FetchData"), e);
        return false;
    }
}

CWorksheet* CPlanManual::DataSheet() const {
    return mDataSheet.data();
}

void CPlanManual::Terminate() {
    // Clears the instruments as well as the sheet; the axis list and book name remain for another
    // OpenDataSheet.
    mMeters.clear();
    mDataSheet.clear();
}

// ---------------------------------------------------------------- plan interface

QString CPlanManual::PlanInfo() const {
    return QStringLiteral("●出力先\r\n") + mExcelFileName;
}

QWidget* CPlanManual::CreatePlanForm() {
    return WindowFactory::CreatePlanForm(this);
}

void CPlanManual::ClearDeviceReference(const QString& strDeviceKey) {
    const QString prefix = strDeviceKey + QStringLiteral("->");
    // Axis IDs take the form device "->" axis. The prefix includes "->" so that the key "Dev1"
    // does not match "Dev10->1".
    mAxisIDs.removeIf([&](const QString& id) { return id.startsWith(prefix); });
}

// The plan is never stored in a configuration; a record met anyway is read past.
bool CPlanManual::LoadFromFile(ConfigReader& iFile) {
    try {
        // Each pair is read and discarded up to "[PlanEnd]" or the end of the file, so the next
        // record starts at the right place.
        while (!iFile.atEnd())
            if (iFile.readPair().key == QLatin1String("[PlanEnd]")) break;
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanManual_LoadFromFile"), e);
        return false;
    }
}

// Nothing is written, which matches LoadFromFile keeping nothing.
bool CPlanManual::SaveToFile(ConfigWriter&) {
    mDirty = false;
    return true;
}
