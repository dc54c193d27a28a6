/*
 * Describes the RZ-40 family for the shared settings window and builds that window from the
 * description.
 */
#include "frmRZ40.h"

#include "CRZ40.h"

namespace {
// First speed level 0 gives six grid rows, one per header, and the true flag adds a division count
// list per axis.
frmSerialControllerSettings::Family rz40() {
    return {QStringLiteral("frmRZ40"),
            QStringLiteral("RZ-40の設定"),
            {QStringLiteral("CR+LF"), QStringLiteral("CR"), QStringLiteral("LF")},
            0,
            {QStringLiteral("原点復帰速度 "), QStringLiteral("原点復帰速度(低速) "), QStringLiteral("駆動速度1 "),
             QStringLiteral("駆動速度2 "), QStringLiteral("駆動速度3 "), QStringLiteral("駆動速度4 ")},
            20000,
            QStringLiteral("20,000"),
            true,
            6432};
}
} // namespace

frmRZ40::frmRZ40(CRZ40* device, QWidget* parent) : frmSerialControllerSettings(rz40(), device, parent) {}
