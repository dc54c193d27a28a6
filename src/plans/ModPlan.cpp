#include "ModPlan.h"

#include "app/IDesktop.h"
#include "app/VbConvert.h"
#include "stages/ModStage.h"

#include <QLineEdit>

namespace ModPlan {

bool CheckOffsetValue(const IAxis* axis, QLineEdit* box, const QString& label) {
    double value = 0;
    if (!VbConvert::ParseNumber(box->text(), &value)) return false;
    double proposal = 0;
    switch (ModStage::GetRecommendedValue(axis, value, &proposal)) {
    case ModStage::WholePulses: return true;
    case ModStage::Proposed: {
        const QString question = label + QStringLiteral("のオフセット値： ") + VbConvert::FormatNumber(value) +
                                 QStringLiteral("\r\nこの値は１ﾊﾟﾙｽあたり移動量で割り切れないため\r\n"
                                                "ﾊﾟﾙｽ値へ丸め誤差なく変換できません。\r\n推奨値に置き換えますか？");
        if (Desktop().messageBox(question, IDesktop::Buttons::YesNo, IDesktop::Icon::Warning) == IDesktop::Answer::Yes) {
            box->setText(VbConvert::FormatNumber(proposal));
            return true;
        }
        box->setFocus();
        return false;
    }
    default: return false;
    }
}

} // namespace ModPlan
