/*
 * Builds the settings window from the shared serial settings form, handing it a fixed description
 * of this controller: its two delimiters, four drive speed names and 500,000 top speed.
 */
#include "frmRZ80.h"

#include "CRZ80.h"

namespace {
frmSerialControllerSettings::Family rz80() {
    return {QStringLiteral("frmRZ80"),
            QStringLiteral("RZ-80の設定"),
            {QStringLiteral("CR+LF"), QStringLiteral("CR")},
            2,
            {QStringLiteral("駆動速度1 "), QStringLiteral("駆動速度2 "), QStringLiteral("駆動速度3 "),
             QStringLiteral("駆動速度4 ")},
            500000,
            QStringLiteral("500,000"),
            false,
            6084};
}
} // namespace

frmRZ80::frmRZ80(CRZ80* device, QWidget* parent) : frmSerialControllerSettings(rz80(), device, parent) {}
