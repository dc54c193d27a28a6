#include "CPlanExcelStep.h"

#include "devices/ModDevice.h"

#include "IExcelStepControl.h"
#include "RunJournal.h"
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
#include "spreadsheet/OoxmlParts.h"
#include "spreadsheet/WorkbookReader.h"
#include "stages/ModStage.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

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
const QString kWrongColumns = QStringLiteral("Excel指示ファイルの座標列数が設定された駆動軸数に一致しません。"
                                             "適切な指示ファイルに変更してください。");
} // namespace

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

// "[C5]": a cell as the messages name it.
QString cellName(qint32 r, qint32 c) {
    return QLatin1Char('[') + OoxmlParts::CellRefName(r, c) + QLatin1Char(']');
}

// A number that is none: some files keep "nan" and "inf" as numbers. No axis can go there, and
// read as a text it would be passed over without a word.
bool notAFiniteNumber(const QVariant& v) {
    const int type = v.typeId();
    return (type == QMetaType::Double || type == QMetaType::Float) && !std::isfinite(v.toDouble());
}
const QString kNotANumber = QStringLiteral("座標の値が数値ではありません。: ");

// The longest wait a W command can ask for, in seconds: what the run window counts down.
constexpr qint64 kMaxWaitSeconds = std::numeric_limits<qint32>::max();

// One piece of a command cell, as the run carries it out. The preview reads the cells through
// the same function, so that both agree on what a piece does.
struct CommandPiece {
    enum class Kind { Nothing, Stop, Wait, Message };
    Kind kind = Kind::Nothing;
    qint64 seconds = 0; // Wait
    QString text;       // Message
    // The piece does nothing at run time (or not what its form suggests).
    QString warning;
    // The run cannot carry it out: a wait longer than it can count.
    QString failure;
};

CommandPiece readCommand(const QString& piece) {
    using Kind = CommandPiece::Kind;
    CommandPiece c;
    const QString command = piece.toUpper();
    // "W1," leaves an empty piece behind: nothing was meant by it.
    if (command.isEmpty()) return c;
    const QString doesNothing = QStringLiteral("「%1」は命令として読めないため、実行時に何もしません。").arg(piece);
    if (command == QLatin1String("STOP")) {
        c.kind = Kind::Stop;
    } else if (command.startsWith(QLatin1Char('W'))) {
        double seconds = 0;
        if (!VbConvert::ParseNumber(command.mid(1), &seconds)) {
            c.warning = doesNothing;
            return c;
        }
        // The nearest whole number, halves to even; none at all (n <= 0) is no wait.
        const double whole = VbConvert::RoundHalfEven(seconds);
        if (!(whole <= double(kMaxWaitSeconds))) {
            c.failure = QStringLiteral("待ち時間が長過ぎます (最大 2,147,483,647 秒)。: ");
            return c;
        }
        if (whole > 0) {
            c.kind = Kind::Wait;
            c.seconds = qint64(whole);
        }
    } else if (command.startsWith(QLatin1String("MSG"))) {
        static const QRegularExpression form(QStringLiteral("^MSG\\(\"(.*)\"\\)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
        // The run shows the piece without its first 5 and last 2 characters, whatever they are.
        if (command.size() > 7) {
            c.kind = Kind::Message;
            c.text = command.mid(5, command.size() - 7);
        }
        if (!form.match(command).hasMatch())
            c.warning = QStringLiteral("「%1」は MSG(\"文字列\") の形ではありません。").arg(piece);
        else if (c.kind != Kind::Message)
            c.warning = QStringLiteral("「%1」には表示する文字列がないため、実行時に何もしません。").arg(piece);
    } else {
        c.warning = doesNothing;
    }
    return c;
}

} // namespace

namespace {
// One cell on one axis. A cell the axis could not carry out (a move that failed, the line gone)
// ends the row with the axis's reason: the run must not go on as if the axes were there.
// Where the cell left the axis (its unit), or invalid when it moved nothing or was not read back.
QVariant runCell(IAxisExcel* axis, const QVariant& cell, IPlan* plan) {
    CellOutcome outcome = axis->DoCommand(cell, plan);
    if (outcome.ok) return std::move(outcome.position);
    const IAxis* view = As<IAxis>(axis);
    const QString why = view && !view->ErrMsg().isEmpty()
                            ? view->ErrMsg()
                            : axis->Name() + QStringLiteral("(") + axis->AxisID() + QStringLiteral(") の駆動に失敗しました。");
    static const QRegularExpression form(QStringLiteral("^\\[[^\\]]*\\] (-?\\d+):(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(why);
    if (m.hasMatch()) throw VbError(m.captured(1).toInt(), m.captured(2));
    throw VbError(51, why);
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
            // Both counts in full: a book taught on another set-up says how it differs.
            mErrMsg = kWrongColumns + QStringLiteral("(座標列: %1 列、駆動軸: %2 軸)")
                                          .arg(region.Columns() - 1)
                                          .arg(mAxisIDs.size());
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
    mRowPositions.assign(size_t(std::max(mColumns, qint32(mAxisIDs.size()))), QVariant());
    sheet->Activate();
    sheet->SelectCell(r, 1);
    if (isEmptyCell(sheet->Value(r, 1))) return;
    // A cell that holds no usable number fails the row, as the preview says it would.
    for (qint32 k = 1; k <= mColumns; ++k)
        if (const QVariant v = sheet->Value(r, k); notAFiniteNumber(v))
            throw VbError(VbError::TypeMismatch, kNotANumber + cellName(r, k) + QLatin1Char(' ') + v.toString());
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
        mRowPositions[0] = runCell(driveAxis(0), stage.X, this);
        mRowPositions[1] = runCell(driveAxis(1), stage.Y, this);
        for (qint32 k = 3; k <= mColumns; ++k)
            mRowPositions[size_t(k - 1)] = runCell(driveAxis(k - 1), cells.at(k - 3), this);
        return;
    }
    // The cells are read before anything moves: a motion lets window messages run, and the
    // operator may close the book meanwhile.
    QVariantList cells;
    for (qint32 k = 1; k <= mColumns; ++k)
        cells << axisCell(sheet->Value(r, k));
    for (qint32 k = 1; k <= mColumns; ++k)
        mRowPositions[size_t(k - 1)] = runCell(driveAxis(k - 1), cells.at(k - 1), this);
}

void CPlanExcelStep::setRow(qint32 r) {
    mCurrentRow = r;
    driveRow(r);
}

bool CPlanExcelStep::rowMove(const QString& operation, qint32 row) {
    mFailedRow = 0;
    try {
        if (row > 0) setRow(row);
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CPlanExcelStep_") + operation, e);
        mFailedRow = row - 1;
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

QString CPlanExcelStep::rowsFingerprint() const {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(ClassName().toUtf8() + '\n');
    // The axes with their pulse sizes, and the work coordinate system the rows pass through: the
    // same cells are other positions under another one.
    for (qint32 k = 0; k < mAxisIDs.size(); ++k) {
        const IAxis* axis = As<IAxis>(GetAxis(k));
        h.addData(mAxisIDs.at(k).toUtf8() + ' ' + QByteArray::number(axis ? axis->StepPerPulse() : 0.0, 'g', 17) + '\n');
    }
    if (mCoord) {
        const CCoordinate2D o = mCoord->Origin();
        h.addData(QByteArray("work ") + QByteArray::number(mCoord->Status()) + ' ' + QByteArray::number(o.X, 'g', 17) +
                  ' ' + QByteArray::number(o.Y, 'g', 17) + ' ' + QByteArray::number(mCoord->Direction()) + ' ' +
                  (mCoord->Enabled() ? QByteArray::number(mCoord->Angle(), 'g', 17) : QByteArray("-")) + '\n');
    }
    CWorksheet* sheet = mSheet;
    if (!sheet) return QString();
    for (qint32 r = 2; r <= mTotalPoint + 1; ++r) {
        QByteArray line;
        for (qint32 c = 1; c <= mColumns + 1; ++c) {
            const QVariant v = sheet->Value(r, c);
            // The type goes in too: the number 1 and the text "1" are different cells.
            line += QByteArray::number(v.typeId()) + ':' + v.toString().toUtf8() + '\t';
        }
        h.addData(line + '\n');
    }
    h.addData(QByteArray::number(mTotalPoint));
    return QString::fromLatin1(h.result().toHex());
}

bool CPlanExcelStep::ContinuousDrive(IExcelStepControl& control, Resume resume) {
    mResumedFrom = 0;
    mJournalProblem.clear();
    mFailedRow = 0;
    mInterrupted = false;
    try {
        gCancelRequested = false;
        mSkippedRows.clear();
        // An interrupted run of the same rows can go on where it stopped; otherwise, or when the
        // operator declines, its journal goes. A journal that does not check out refuses the run
        // before anything moves, unless the operator chose to start over.
        const QString journal = gSystem ? RunJournal::PathFor(gSystem->CurrentFile()) : QString();
        RunJournal::Entry entry;
        entry.planClass = ClassName();
        qint32 first = 2;
        std::vector<IAxis*> axes;
        if (!journal.isEmpty()) {
            for (qint32 k = 0; k < mAxisIDs.size(); ++k)
                axes.push_back(As<IAxis>(driveAxis(k)));
            entry.fingerprint = rowsFingerprint();
            RunJournal::Expected expected;
            expected.planClass = ClassName();
            expected.fingerprint = entry.fingerprint;
            expected.total = mTotalPoint;
            expected.axes = axes.size();
            const RunJournal::Mode mode = resume == Resume::FromStart  ? RunJournal::Mode::FromStart
                                          : resume == Resume::Continue ? RunJournal::Mode::Continue
                                                                       : RunJournal::Mode::Ask;
            const RunJournal::Decision d = RunJournal::Decide(
                journal, mode, [&] {
                    return RunJournal::Examine(journal, expected, axes, {},
                                               [this](const RunJournal::Entry& e, const std::vector<qint32>& now) {
                                                   return onWayAfter(e, now);
                                               });
                });
            if (!d.run && d.refusal.isEmpty()) {
                gCancelRequested = true; // the operator declined both: nothing runs
                return true;
            }
            if (!d.run) {
                mErrMsg = QStringLiteral("[CPlanExcelStep_ContinuousDrive] ") + RunJournal::Refusal(d.refusal);
                return false;
            }
            if (d.resume) {
                first = d.entry.done + 2;
                mResumedFrom = d.entry.done + 1;
                // The way back leads to where the interrupted run began.
                for (qint32 k = 0; k < mAxisIDs.size(); ++k)
                    mStart[k] = d.entry.start[size_t(k)];
            }
            entry.total = mTotalPoint;
            entry.start.assign(mStart.begin(), mStart.end());
        }
        // The first reason a write failed is kept for the caller; every way out of the run
        // (an error included) leaves the journal written and flushed.
        RunJournal::Keeper keeper(journal, [this](const std::exception& e) {
            if (mJournalProblem.isEmpty())
                mJournalProblem = FormatOperationError(QStringLiteral("CPlanExcelStep_ContinuousDrive"), e);
        });
        // Commands that wait (a pause, a message, a wait) bring the journal up to date first.
        mKeeper = &keeper;
        struct Unhook {
            RunJournal::Keeper*& keeper;
            ~Unhook() { keeper = nullptr; }
        } unhook{mKeeper};
        auto keepJournal = [&](qint32 done, const std::vector<qint32>& here) {
            if (journal.isEmpty() || done < 1) return;
            entry.done = done;
            entry.at = here;
            entry.to = here;
            keeper.keep(entry);
        };
        // Where a row left the axes, for the journal: as each cell's move read it back, or asked
        // of an axis whose cell moved nothing. A position that cannot be read leaves the journal
        // as it was (a resume then finds the axes elsewhere and refuses); the run goes on.
        auto located = [&](std::vector<qint32>* here) {
            if (journal.isEmpty()) return false;
            here->assign(axes.size(), 0);
            for (size_t k = 0; k < axes.size(); ++k) {
                const QVariant& unit = k < mRowPositions.size() ? mRowPositions[k] : QVariant();
                const double pulse = axes[k] ? axes[k]->StepPerPulse() : 0;
                if (unit.isValid() && pulse != 0) {
                    (*here)[k] = VbConvert::ToLong(unit.toDouble() / pulse);
                    continue;
                }
                if (axes[k] && axes[k]->QueryPosition((*here)[k])) continue;
                if (mJournalProblem.isEmpty())
                    mJournalProblem = QStringLiteral("[CPlanExcelStep_ContinuousDrive] 軸の位置が読めないため、"
                                                     "再開用の記録を更新できませんでした: ") +
                                      (axes[k] ? axes[k]->ErrMsg() : kNoObject);
                return false;
            }
            return true;
        };
        for (qint32 k = 0; k < mColumns && k < mAxisIDs.size(); ++k) {
            IAxisExcel* axis = driveAxis(k);
            if (axis->GetSpeedLevel() != 5) axis->SetSpeedLevel(5);
        }
        bool interrupted = false;
        for (qint32 r = first; r <= mTotalPoint + 1; ++r) {
            Desktop().doEvents();
            if (cancelled()) break;
            if (control.flgReturn()) pause(control, kPauseText);
            if (cancelled()) break;
            // The row a failure from here on ends the run at; it is not finished.
            mFailedRow = r - 1;
            setRow(r);
            std::vector<qint32> here;
            const bool atRow = located(&here);
            control.ShowPositionAll();
            QString status = QString::number(r - 1) + QStringLiteral(" / ") + QString::number(mTotalPoint) +
                             QStringLiteral(" 指示行");
            if (!mRowMessage.isEmpty()) mSkippedRows << mRowMessage;
            // A skipped row stays in view until the run ends, whatever comes after it.
            if (!mSkippedRows.isEmpty()) status += QStringLiteral("\r\n") + mSkippedRows.last();
            control.ShowStatus(status);
            CWorksheet* sheet = mSheet;
            if (sheet && !isEmptyCell(sheet->Value(r, mColumns + 1))) {
                // The axes are on this row while its commands run, the row not yet finished: a
                // run cut off here is found on it, and a resume drives it (no distance) again.
                if (atRow) keepJournal(r - 2, here);
                runCommands(r, control);
            }
            // A row whose commands a cancel cut short is not finished: a resumed run repeats it.
            if (cancelled()) {
                interrupted = true;
                break;
            }
            if (atRow) keepJournal(r - 1, here);
        }
        mFailedRow = 0;
        if (cancelled()) interrupted = true;
        mInterrupted = interrupted;
        // A completed run leaves nothing to resume; a cancelled one keeps its journal, written
        // and flushed now.
        if (!interrupted)
            keeper.finish();
        else
            keeper.settle();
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
        const CommandPiece c = readCommand(piece);
        if (!c.failure.isEmpty())
            throw VbError(VbError::Overflow, c.failure + cellName(r, mColumns + 1) + QLatin1Char(' ') + piece);
        switch (c.kind) {
        case CommandPiece::Kind::Stop: pause(control, kPauseText); break;
        case CommandPiece::Kind::Wait: waitSeconds(c.seconds, control); break;
        case CommandPiece::Kind::Message: pause(control, c.text); break;
        case CommandPiece::Kind::Nothing: break;
        }
    }
}

void CPlanExcelStep::pause(IExcelStepControl& control, const QString& text) {
    if (mKeeper) mKeeper->flush();
    control.ShowMessage(text);
    while (!cancelled() && !control.flgReturn()) {
        Desktop().sleep(200);
        Desktop().doEvents();
    }
    control.HideMessage();
}

void CPlanExcelStep::waitSeconds(qint64 seconds, IExcelStepControl& control) {
    if (seconds <= 0) return;
    if (mKeeper) mKeeper->flush();
    const bool counted = seconds >= 3;
    if (counted) control.ShowWaitTime(static_cast<int>(seconds));
    // In 64 bits, and summed from the tick's steps: the milliseconds of a long wait pass 2^32,
    // and the tick itself wraps every 49.7 days.
    const qint64 total = seconds * 1000;
    quint32 last = Desktop().tickCount();
    qint64 elapsed = 0;
    qint64 shown = seconds;
    for (;;) {
        Desktop().doEvents();
        const quint32 now = Desktop().tickCount();
        elapsed += static_cast<quint32>(now - last);
        last = now;
        if (elapsed >= total || cancelled() || control.flgReturn()) break;
        if (counted) {
            // Whole seconds still to go, as a clock of seconds shows them: 5 until a second passed.
            const qint64 left = (total - elapsed + 999) / 1000;
            if (left != shown) control.RefreshWaitTime(static_cast<int>(shown = left));
        }
        // Rest between looks so that a long wait costs no processor time.
        Desktop().sleep(static_cast<int>(qMin<qint64>(20, total - elapsed)));
    }
    if (counted) control.HideMessage();
}

bool CPlanExcelStep::Terminate() {
    try {
        CWorksheet* sheet = mSheet;
        if (!sheet) return true;
        CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
        // The book of the sheet (the one opened for the run): a book the operator already
        // closed is not opened again only to be closed.
        CWorkbook* book = sheet->Parent();
        // Cancelled at the save question (or the save failed): the book and the run stay.
        if (book && !app->CloseWorkbook(book, true)) return false;
        mSheet = nullptr;
        mCurrentRow = 1;
        if (app->WorkbooksCount() == 0) app->Quit();
    } catch (...) {
        mSheet = nullptr;
        mCurrentRow = 1;
    }
    return true;
}

namespace {

const QString kNoSheetText = QStringLiteral("指定されたExcel指示ファイルには、");

// The book as the operator has it: one open in the workbook window as it stands (unsaved edits
// included), otherwise read from its file without a window.
const CWorkbook* previewBook(const QString& fileName, std::unique_ptr<CWorkbook>* owned) {
    CExcelApplication* app = ModExcelDisplay::GetExcelApplication();
    for (int i = 1; i <= app->WorkbooksCount(); ++i) {
        CWorkbook* book = app->Workbook(i);
        if (!book->FullName().isEmpty() && book->FullName().toUpper() == fileName.toUpper()) return book;
    }
    *owned = WorkbookReader::Read(fileName);
    return owned->get();
}

// What one axis cell does, as the axis carries it out: a target in the axis unit, a known command
// that moves nothing (none), or a text no axis knows (NaN).
std::optional<double> cellTarget(const QString& text) {
    double value = 0;
    if (VbConvert::ParseNumber(text, &value)) return value;
    const QString upper = text.toUpper();
    // A home return ends at the home position, 0; a zero set moves nothing.
    if (upper == QLatin1String("RH") || upper == QLatin1String("H")) return 0.0;
    if (upper == QLatin1String("R") || upper == QLatin1String("HON") || upper == QLatin1String("HOFF"))
        return std::nullopt;
    if (ModStage::ParseSpeedText(upper).R >= 0) return std::nullopt;
    return std::numeric_limits<double>::quiet_NaN();
}

// The waits and operator stops of the command cell (r, c), read as the run reads them, with
// the pieces that do nothing and the waits it cannot carry out.
void commandCell(const QString& cell, qint32 r, qint32 c, RunStep* step) {
    if (cell.isEmpty()) return;
    for (const QString& piece : cell.split(QLatin1Char(','))) {
        const CommandPiece command = readCommand(piece);
        const QString where = cellName(r, c) + QLatin1Char(' ') + piece;
        if (!command.failure.isEmpty()) step->failures << command.failure + where;
        if (!command.warning.isEmpty()) step->warnings << command.warning;
        switch (command.kind) {
        case CommandPiece::Kind::Stop:
        case CommandPiece::Kind::Message: step->waitsForOperator = true; break;
        case CommandPiece::Kind::Wait: step->waitAfterMs += command.seconds * 1000; break;
        case CommandPiece::Kind::Nothing: break;
        }
    }
}

} // namespace

RunPreview::Verdict CPlanExcelStep::RunChecks() const {
    return RunPreview::BeforeRun(RunPoints(true));
}

bool CPlanExcelStep::onWayAfter(const RunJournal::Entry& e, const std::vector<qint32>& now) const {
    if (e.at.size() != now.size() || e.to.size() != now.size()) return false;
    const RunPlanPoints plan = RunPoints(false);
    if (!plan.planFailures.isEmpty() || plan.axes.size() != now.size()) return false;
    // Each axis where the journal left it, or on a cell of its column in a row after the last
    // finished one (sheet row done + 1): the axes of a row are driven one after the other. The
    // journal is brought up to date before every command that waits, so the run cannot have got
    // past such a row (after the journal's own, done + 2) without writing it.
    std::vector<bool> found(now.size(), false);
    for (size_t k = 0; k < now.size(); ++k)
        found[k] = std::llabs(qint64(now[k]) - e.at[k]) <= 1 || std::llabs(qint64(now[k]) - e.to[k]) <= 1;
    for (const RunStep& s : plan.steps) {
        if (s.number < e.done + 2) continue;
        if (s.number >= e.done + 3 && (s.waitsForOperator || s.waitAfterMs > 0)) break;
        for (size_t k = 0; k < now.size() && k < s.targets.size(); ++k) {
            const double pulse = plan.axes[k].stepPerPulse;
            if (found[k] || !s.targets[k] || !std::isfinite(*s.targets[k]) || pulse == 0) continue;
            const double pulses = *s.targets[k] / pulse;
            if (std::fabs(pulses) < 2147483647.0 && std::llabs(qint64(VbConvert::ToLong(pulses)) - now[k]) <= 1)
                found[k] = true;
        }
    }
    return std::all_of(found.begin(), found.end(), [](bool f) { return f; });
}

RunPlanPoints CPlanExcelStep::RunPoints(bool askPositions) const {
    RunPlanPoints r;
    r.planClass = ClassName();
    r.numbersAreRows = true;
    // Each cell of a row is driven to its end before the next: one axis after the other.
    r.axesOneAfterAnother = true;
    try {
        if (mAxisIDs.isEmpty()) {
            r.planFailures << QStringLiteral("駆動軸がありません。機器を登録してください。");
            return r;
        }
        for (qint32 k = 0; k < mAxisIDs.size(); ++k) {
            IAxis* axis = As<IAxis>(GetAxis(k));
            if (!axis) {
                r.planFailures << QStringLiteral("駆動軸 %1 が設定されていません。").arg(k + 1);
                continue;
            }
            const bool connected = axis->Parent() && axis->Parent()->Enabled();
            r.axes.push_back(RunAxis::From(axis, 5, askPositions && connected));
            r.axes.back().absoluteTargets = true;
        }
        if (mCoord && mCoord->Status() != 3)
            r.planFailures << QStringLiteral(
                "ワーク座標系の設定が完了していません。ワーク座標系を設定し直すか、"
                "消去してから駆動を開始してください。");
        if (!QFileInfo(mSijiFileName).isFile() && !ModExcelDisplay::GetExcelApplication()->WorkbooksCount()) {
            r.planFailures << QStringLiteral("指示ファイルが見つかりません。\r\n") + mSijiFileName;
            return r;
        }
        if (!r.planFailures.isEmpty()) return r;
        std::unique_ptr<CWorkbook> owned;
        const CWorkbook* book = nullptr;
        try {
            book = previewBook(mSijiFileName, &owned);
        } catch (const std::exception&) {
            if (!QFileInfo(mSijiFileName).isFile()) {
                r.planFailures << QStringLiteral("指示ファイルが見つかりません。\r\n") + mSijiFileName;
                return r;
            }
            throw;
        }
        CWorksheet* sheet = book->FindWorksheet(kSheetName);
        if (!sheet) {
            r.planFailures << kNoSheetText + kSheetName + QStringLiteral("が見つかりません。");
            return r;
        }
        const CRange region = sheet->CurrentRegion(1, 1);
        const qint32 columns = region.Columns() - 1;
        if (columns != mAxisIDs.size()) {
            // The preview says by how much: the book's columns against the plan's axes.
            r.planFailures << kWrongColumns + QStringLiteral("(座標列: %1 列、駆動軸: %2 軸)").arg(columns).arg(mAxisIDs.size());
            return r;
        }
        const size_t n = r.axes.size();
        for (qint32 row = 2; row <= region.Rows(); ++row) {
            RunStep step;
            step.number = row;
            step.targets.resize(n);
            for (size_t k = 0; k < n; ++k)
                step.texts << QString();
            // The run carries out the command cell of every row, also of one that moves nothing.
            commandCell(sheet->Value(row, columns + 1).toString(), row, columns + 1, &step);
            if (isEmptyCell(sheet->Value(row, 1))) {
                // The run drives none of the row's cells.
                r.steps.push_back(std::move(step));
                continue;
            }
            qint32 first = 1;
            if (mCoord) {
                double xy[2] = {0, 0};
                bool usable = true;
                for (int i = 0; i < 2; ++i) {
                    const QVariant value = sheet->Value(row, i + 1);
                    const QString text = value.toString();
                    if (notAFiniteNumber(value)) {
                        step.failures << kNotANumber + cellName(row, i + 1) + QLatin1Char(' ') + text;
                        usable = false;
                        break;
                    }
                    if (text.toUpper() == QLatin1String("RH")) continue;
                    if (!VbConvert::ParseNumber(text, &xy[i])) {
                        step.passedOver << QStringLiteral("ワーク座標系の中では使えない駆動命令です。: [") +
                                             QLatin1Char(i == 0 ? 'A' : 'B') + QString::number(row) +
                                             QStringLiteral("] ") + text;
                        usable = false;
                        break;
                    }
                }
                if (!usable) {
                    // The run moves nothing on such a row; its commands it carries out.
                    r.steps.push_back(std::move(step));
                    continue;
                }
                const CCoordinate2D stage = mCoord->GetStageCoordinate(CCoordinate2D{xy[0], xy[1]});
                step.targets[0] = stage.X;
                if (n > 1) step.targets[1] = stage.Y;
                // A point through a turned system falls between pulses: the run drives the
                // nearest one.
                step.rounded = 0b11;
                first = 3;
            }
            for (qint32 c = first; c <= columns && size_t(c - 1) < n; ++c) {
                const QString text = axisCell(sheet->Value(row, c)).toString();
                step.targets[size_t(c - 1)] = cellTarget(text);
                step.texts[c - 1] = text;
            }
            r.steps.push_back(std::move(step));
        }
    } catch (const std::exception& e) {
        r.planFailures << FormatOperationError(QStringLiteral("CPlanExcelStep_RunPoints"), e);
    }
    return r;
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

QString CPlanExcelStep::MissingForStart() const {
    if (mSijiFileName.isEmpty()) return QStringLiteral("指示ファイルが選ばれていません。");
    for (qint32 i = 0; i < mAxisIDs.size(); ++i) {
        IAxisExcel* axis = GetAxis(i);
        if (!axis || !axis->ParentDevice())
            return QStringLiteral("駆動軸 %1 が登録されていません。").arg(i + 1);
        if (!axis->ParentDevice()->Enabled())
            return QStringLiteral("駆動軸 %1 のコントローラ (%2) が接続されていません。")
                .arg(i + 1)
                .arg(ModDevice::GetDeviceLabel(axis->ParentDevice()));
    }
    return {};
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
