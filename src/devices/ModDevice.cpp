/*
 * Builds the texts that device windows show (device and axis labels, port list entries, delimiter
 * names, the serial line description) and carries out one instruction cell on an axis. An axis
 * label wraps its controller's device label, found by viewing the axis's parent as a device.
 * Delimiters and their names convert both ways for the three line endings. RunInstructionCell
 * tries the text as a number first, then as one of the fixed words, then as a speed text.
 */
#include "ModDevice.h"

#include "IAxis.h"
#include "IDevice.h"
#include "IStageController.h"
#include "app/VbConvert.h"
#include "stages/ModStage.h"

namespace ModDevice {

QString GetDeviceLabel(const IDevice* device) {
    // A null device gives an empty label. GetAxisLabel passes As<IDevice>(parent), which is null
    // when the parent is no device, so such an axis is labelled "name()".
    if (!device) return {};
    return device->Name() + QStringLiteral(" - ") + device->ConnectPort();
}

QString GetAxisLabel(const IAxis* axis) {
    if (!axis) return {};
    return axis->Name() + QLatin1Char('(') + GetDeviceLabel(As<IDevice>(axis->Parent())) + QLatin1Char(')');
}

QStringList PortComboItems(int connectType) {
    QStringList items;
    if (connectType == IDevice::SerialConnect) {
        // COM1 to COM8 inclusive: eight entries. Entry i-1 is COMi, so a list index is the port
        // slot counted from 0.
        for (int i = 1; i <= 8; ++i) items << QStringLiteral("COM%1").arg(i);
    } else if (connectType == IDevice::UsbConnect) {
        // USB_ID: 0 to 15 inclusive: sixteen entries.
        for (int i = 0; i <= 15; ++i) items << QStringLiteral("USB_ID: %1").arg(i);
    }
    return items;
}

QString DelimiterFromName(const QString& name) {
    if (name == QLatin1String("CR+LF")) return QStringLiteral("\r\n");
    if (name == QLatin1String("CR")) return QStringLiteral("\r");
    if (name == QLatin1String("LF")) return QStringLiteral("\n");
    // Any other name gives an empty delimiter, including "なし". DelimiterToName("") gives "なし", so
    // the round trip of "no delimiter" ends back at an empty string.
    return {};
}

QString DelimiterToName(const QString& delimiter) {
    if (delimiter == QLatin1String("\r\n")) return QStringLiteral("CR+LF");
    if (delimiter == QLatin1String("\r")) return QStringLiteral("CR");
    if (delimiter == QLatin1String("\n")) return QStringLiteral("LF");
    // A non-empty delimiter that is none of the three gives an empty name, which matches no entry
    // of a delimiter list.
    if (delimiter.isEmpty()) return QStringLiteral("なし");
    return {};
}

QString MakeConnectInfoText(qint32 speed, const QString& parity, qint16 databit, double stopbit, qint32 handshaking) {
    const QString crlf = QStringLiteral("\r\n");
    QString parityPart;
    // A parity other than N, O or E leaves this part empty, so the second line starts with the
    // data bits.
    if (parity == QLatin1String("N")) parityPart = QStringLiteral("ﾊﾟﾘﾃｨ なし ; ");
    else if (parity == QLatin1String("O")) parityPart = QStringLiteral("ﾊﾟﾘﾃｨ 奇数 ; ");
    else if (parity == QLatin1String("E")) parityPart = QStringLiteral("ﾊﾟﾘﾃｨ 偶数 ; ");
    QString text = QStringLiteral("通信速度 %1bps").arg(speed) + crlf + parityPart + QStringLiteral("ﾃﾞｰﾀﾋﾞｯﾄ ") +
                   QString::number(databit) + QStringLiteral(" ; ｽﾄｯﾌﾟﾋﾞｯﾄ ") + VbConvert::FormatNumber(stopbit) + crlf;
    // A handshaking value outside 0..3 adds nothing, and the text then ends in the CR LF of the
    // second line.
    switch (handshaking) {
    case 0: text += QStringLiteral("ﾌﾛｰ制御 なし"); break;
    case 1: text += QStringLiteral("ﾌﾛｰ制御 XonXoff"); break;
    case 2: text += QStringLiteral("ﾌﾛｰ制御 RTS/CTS"); break;
    case 3: text += QStringLiteral("ﾌﾛｰ制御 RTS/CTS + XOn/XOff"); break;
    default: break;
    }
    return text;
}

CellOutcome RunInstructionCell(IAxis& axis, const QString& text, const std::function<bool(bool)>& setHold) {
    // A cell that moved the axis answers where it now stands; the move's own result decides.
    auto moved = [&axis](bool ok) {
        // The outcome carries the move's own result. The position is only read after a move that
        // succeeded, and only kept when QueryPosition succeeds.
        CellOutcome outcome;
        outcome.ok = ok;
        qint32 pulses = 0;
        // Pulses times the amount per pulse gives units: 1500 pulses at 0.002 per pulse is 3.
        if (ok && axis.QueryPosition(pulses)) outcome.position = pulses * axis.StepPerPulse();
        return outcome;
    };
    double value = 0;
    // A number is tried before any word, so every text that ParseNumber accepts is an absolute
    // move.
    if (VbConvert::ParseNumber(text, &value)) return moved(axis.MoveAByUnit(value));
    // Upper-casing makes the words case-insensitive: "h" and "rh" work like "H" and "RH".
    const QString upper = text.toUpper();
    if (upper == QLatin1String("H")) return moved(axis.ReturnH());
    if (upper == QLatin1String("R")) return moved(axis.ResetPosition());
    // "RH" drives to pulse 0 with MoveA, while "R" only resets the count where the axis stands.
    if (upper == QLatin1String("RH")) return moved(axis.MoveA(0));
    // Switching the hold moves nothing: the outcome has no position, and setHold's result decides
    // ok.
    if (upper == QLatin1String("HOFF")) return CellOutcome{setHold(false), {}};
    if (upper == QLatin1String("HON")) return CellOutcome{setHold(true), {}};
    const ModStage::SpeedTriple sp = ModStage::ParseSpeedText(upper);
    // ParseSpeedText marks a text that is no speed text with a negative R; only R >= 0 sets the
    // speed.
    if (sp.R >= 0) return CellOutcome{axis.SetSpeed(sp.S, sp.F, sp.R), {}};
    // The default outcome is ok with no position, so text that matches nothing counts as carried
    // out.
    return {};
}

} // namespace ModDevice
