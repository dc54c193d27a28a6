/*
 * Shared helpers for the plan windows: an offset check, and the two dialogs that choose a book.
 * The check converts the typed offset against the axis's pulse size through
 * ModStage::GetRecommendedValue and may replace it after a Yes/No question. Both dialogs fill the
 * caller's FileDialog state in ShowBookDialog, which runs inside ModCommon::RunHandler so that an
 * error is reported under the handler's label. They return the chosen path or an empty string.
 */
#include "ModPlan.h"

#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/ModSystem.h"
#include "app/VbConvert.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/WorkbookReader.h"
#include "stages/ModStage.h"

#include <QFileInfo>
#include <QLineEdit>

namespace ModPlan {

bool CheckOffsetValue(const IAxis* axis, QLineEdit* box, const QString& label) {
    double value = 0;
    // Text that does not parse as a number fails here without any message.
    if (!VbConvert::ParseNumber(box->text(), &value)) return false;
    double proposal = 0;
    // Only WholePulses passes outright and only Proposed asks; any other result of
    // GetRecommendedValue fails without a message.
    switch (ModStage::GetRecommendedValue(axis, value, &proposal)) {
    case ModStage::WholePulses: return true;
    case ModStage::Proposed: {
        const QString question = label + QStringLiteral("のオフセット値： ") + VbConvert::FormatNumber(value) +
                                 QStringLiteral("\r\nこの値は１ﾊﾟﾙｽあたり移動量で割り切れないため\r\n"
                                                "ﾊﾟﾙｽ値へ丸め誤差なく変換できません。\r\n推奨値に置き換えますか？");
        if (Desktop().messageBox(question, IDesktop::Buttons::YesNo, IDesktop::Icon::Warning) == IDesktop::Answer::Yes) {
            // The proposal replaces the typed text, so whatever later reads the box gets the
            // recommended value.
            box->setText(VbConvert::FormatNumber(proposal));
            return true;
        }
        // On No the focus goes back to the box so the operator can correct the offset there.
        box->setFocus();
        return false;
    }
    default: return false;
    }
}

namespace {
QString ShowBookDialog(const char* label, IDesktop::FileDialog& dlg, const QString& title,
                       const QString& filterLabel, const QString& initDir, const QString& fileName) {
    QString chosen;
    // chosen stays empty when the dialog is cancelled or when the handler reports an error, and
    // callers read both as no choice.
    ModCommon::RunHandler(QLatin1String(label), [&] {
        dlg.title = title;
        dlg.filter = WorkbookReader::FileFilter(filterLabel);
        dlg.filterIndex = 1;
        dlg.initDir = initDir;
        dlg.fileName = fileName;
        // fileMustExist with save false makes this an open dialog; dlg is the caller's object, so
        // these fields stay set after the call.
        dlg.fileMustExist = true;
        dlg.save = false;
        if (Desktop().fileDialog(dlg)) chosen = dlg.fileName;
    });
    return chosen;
}
} // namespace

QString GetExcelFileName(IDesktop::FileDialog& dlg, const QString& currentName) {
    // kNewBookMarker stands for a book still to be made, which has no folder to start in, so it is
    // treated like having no book.
    const bool hasBook = !currentName.isEmpty() && currentName != ModExcelDisplay::kNewBookMarker;
    return ShowBookDialog("GetExcelFileName", dlg, QStringLiteral("測定結果表示ファイルの指定"),
                          QStringLiteral("Excel Book"),
                          hasBook ? ModCommon::GetFolderPart(currentName)
                                  : ModCommon::JoinPath(gBasePath, QStringLiteral("Hyouji")),
                          hasBook ? ModCommon::GetFileNamePart(currentName) : QString());
}

QString GetSijiFileName(IDesktop::FileDialog& dlg, const QString& currentName) {
    QString folder, name;
    if (currentName.isEmpty()) {
        folder = ModCommon::JoinPath(gBasePath, QStringLiteral("Zahyou"));
        // Books are written as .xlsx now; a folder carried over from the older program may still
        // hold its .XLS, which is offered when it is the one there.
        name = QStringLiteral("座標指示.xlsx");
        // The old spellings are tried in order. Once one is taken, the current name exists, so
        // later spellings no longer replace it. With only 座標指示.xls present, the first pass finds
        // no .XLS and the second takes .xls. If the .xlsx exists, it is always kept.
        for (const QString& old : {QStringLiteral("座標指示.XLS"), QStringLiteral("座標指示.xls")})
            if (!QFileInfo::exists(ModCommon::JoinPath(folder, name)) &&
                QFileInfo::exists(ModCommon::JoinPath(folder, old)))
                name = old;
    } else {
        // An existing choice opens the dialog at that same book again.
        folder = ModCommon::GetFolderPart(currentName);
        name = ModCommon::GetFileNamePart(currentName);
    }
    return ShowBookDialog("GetSijiFileName", dlg, QStringLiteral("座標指示ファイルの指定"),
                          QStringLiteral("座標指示ファイル"), folder, name);
}

} // namespace ModPlan
