#include "InstructionBookSample.h"

#include "CWorksheet.h"
#include "ModExcelDisplay.h"

#include <QStringList>
#include <QVariant>

void InstructionBookSample::Fill(CWorksheet* sheet) {
    ModExcelDisplay::WriteHeaderRow(
        sheet, QStringList{QStringLiteral("X軸(ｍｍ)"), QStringLiteral("Y軸(ｍｍ)")}, QStringLiteral("計測"));
    // Coordinates in the axis unit, axis commands, and the command column: waits, pauses and a
    // message for the operator.
    const QList<QVariantList> rows = {
        {0.0, 0.0, QString()},
        {10.0, 0.0, QStringLiteral("W2")},
        {10.0, 10.0, QStringLiteral("STOP")},
        {0.0, 10.0, QStringLiteral("MSG(\"試料を交換してください\")")},
        {5.5, 5.25, QStringLiteral("W1,STOP")},
        {QStringLiteral("RH"), QStringLiteral("RH"), QString()},
    };
    int row = 2;
    for (const QVariantList& cells : rows) {
        for (int c = 0; c < cells.size(); ++c)
            sheet->SetValue(row, c + 1, cells[c]);
        ++row;
    }
    sheet->SelectCell(2, 1);
}
