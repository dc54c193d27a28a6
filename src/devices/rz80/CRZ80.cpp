/*
 * Drives the RZ-80 controller over its serial line: a "!:" connection probe, a combined home
 * return whose command carries each axis's direction, eight I/O bits, trigger output and a
 * memory-switch table. The table lives in mMEMSW as one string per switch. It is read with "F:MU"
 * and written with "F:MD", and both transfers end with the SUB character. ConnectTest reads it,
 * and the copies between table and axes need a full table first. kSpeedPos and kOffsetPos map each
 * axis's speed levels and origin offset to table positions, so SetMEMSW copies the axes in before
 * it writes.
 */
#include "CRZ80.h"

#include "CRZ80J.h"
#include "app/IDesktop.h"
#include "app/VbConvert.h"
#include "app/VbError.h"
#include "serial/CComPort.h"
#include "serial/ModMsComm.h"

using namespace ModMsComm;

namespace {
// The SUB control character (0x1A) ends a memory-switch data block in both directions: reads stop
// at it and writes send it last.
const QString kSub = QString(QChar(0x1A));

// Memory-switch positions (list positions, switch number − 1) of the values the axes own.
constexpr int kOffsetPos[2] = {28, 32};
// Level 0 (origin return) and levels 2..5 (drive speeds 1..4) per axis: position of S; F and R follow.
constexpr int kSpeedPos[2][6] = {{25, -1, 33, 36, 39, 42}, {29, -1, 45, 48, 51, 54}};
} // namespace

CRZ80::CRZ80() : CSerialController(QStringLiteral("RZ-80")) {
    createAxes(std::make_unique<CRZ80J>(this, 1), std::make_unique<CRZ80J>(this, 2));
}

// The static_cast holds because the constructor creates only CRZ80J axes.
CRZ80J* CRZ80::axis80(int n) const { return static_cast<CRZ80J*>(axis(n)); }

// The argument is ignored.
bool CRZ80::ConnectTest(QVariant&) { return ConnectTest(); }

bool CRZ80::ConnectTest() {
    clearError();
    if (!openPort()) return false;
    // The controller needs a moment after the line opens before it answers.
    Desktop().sleep(2000);
    ClearComBuffers(mPort);
    // A reply counts only with its line end: "R" cut off by the time-out proves no working line.
    bool complete = false;
    // Each probe sets complete afresh, so the checks below judge only the latest reply.
    auto probe = [this, &complete] { return query(QStringLiteral("!:"), &complete); };
    QString reply = probe();
    // A cut-off or non-"R" first reply gets exactly one more probe before any verdict. A "B" on
    // both probes leads to the stop question below.
    if (!complete || !reply.startsWith(QLatin1Char('R'))) reply = probe();
    // "B": an axis still runs. Stopped on the operator's word, the probe is made again.
    if (complete && reply.startsWith(QLatin1Char('B'))) {
        if (!stopBusyController()) {
            mEnabled = false;
            return false;
        }
        reply = probe();
    }
    // An empty final reply means silence, and any other text means the controller is not ready.
    // Both leave the controller disabled.
    if (!complete || !reply.startsWith(QLatin1Char('R'))) {
        mErrMsg = reply.isEmpty() ? QStringLiteral("機器から応答がありません。")
                                  : QStringLiteral("機器からの応答が'R'(準備可)ではありません。");
        mEnabled = false;
        return false;
    }
    // Switch off the controller's own replies to communication ("COMM RES").
    writeSingleSwitch(QStringLiteral("ConnectTest"), 5, QStringLiteral("OFF"));
    // Fills the switch table and both origin offsets. Its result does not decide the connection.
    ReadSettingsFromDevice();
    // The connection stands; what the table read left must not be shown for a later failure.
    clearError();
    mEnabled = true;
    // A new connection: what was known of the axes (homed too) is known no more.
    mStates = {};
    return true;
}

bool CRZ80::ReturnH() {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("ReturnH"));
    try {
        // A home return at a speed that never reached the controller does not start.
        for (int n : {1, 2})
            if (!axis(n)->SetSpeedLevel(0))
                return fail(QStringLiteral("ReturnH"), axis(n)->ErrMsg().section(QStringLiteral("] "), 1));
        const bool r1 = axis(1)->ReverseOrigin(), r2 = axis(2)->ReverseOrigin();
        // "-" marks a reversed axis, in axis order: both reversed gives "H:W--", only axis 1 gives
        // "H:W-+", only axis 2 gives "H:W+-", neither gives plain "H:W".
        QString command = QStringLiteral("H:W");
        if (r1 && r2) command += QStringLiteral("--");
        else if (r1) command += QStringLiteral("-+");
        else if (r2) command += QStringLiteral("+-");
        if (!SendFor(QStringLiteral("ReturnH"), command)) return false;
        // The home return may take any time; but an axis that never reported ready must not be
        // reported as home.
        return waitFor(QStringLiteral("ReturnH"));
    } catch (const std::exception& e) {
        fail(QStringLiteral("ReturnH"), e);
        return false;
    }
}

// Returns 0 for a closed port, an incomplete or non-numeric reply, or a value ToLong refuses, so 0
// is also what a failure looks like.
qint32 CRZ80::GetIOStatus() {
    if (!mPort || !mPort->PortOpen()) return 0;
    bool complete = false;
    const QString reply = query(QStringLiteral("I:"), &complete);
    double v = 0;
    // A number cut off by the time-out is no port value.
    if (!complete || !VbConvert::ParseNumber(reply, &v)) return 0;
    try {
        return VbConvert::ToLong(v);
    } catch (...) {
        return 0;
    }
}

bool CRZ80::GetIOStatusEx(qint32 vPortNumber) {
    if (vPortNumber < 1 || vPortNumber > 8) return false;
    // Port n is bit n−1: port 3 reads bit 2, value 4.
    return (GetIOStatus() >> (vPortNumber - 1)) & 1;
}

bool CRZ80::SetIOStatus(qint32 vIOStatus) {
    clearError();
    try {
        // Only eight output bits exist; out of range returns false with an empty message.
        if (vIOStatus < 0 || vIOStatus > 255) return false;
        if (!SendFor(QStringLiteral("SetIOStatus"), QStringLiteral("O:%1").arg(vIOStatus))) return false;
        // Stored only after the send succeeded, because SetIOStatusEx builds the next pattern from
        // it.
        mOutputState = vIOStatus;
        return true;
    } catch (const VbError& e) {
        mErrMsg = QStringLiteral("[CRZ80_SetIOStatus] %1 : %2").arg(e.number()).arg(e.description());
        return false;
    }
}

bool CRZ80::SetIOStatusEx(qint32 vPortNumber, bool vOnOff) {
    if (vPortNumber < 1 || vPortNumber > 8) return false;
    // With state 1, switching port 3 on sends "O:5"; switching port 1 off sends "O:0".
    const qint32 bit = 1 << (vPortNumber - 1);
    return SetIOStatus(vOnOff ? (mOutputState | bit) : (mOutputState & ~bit));
}

// The channel counts from 0 and the axis from 1, so channel 0 is axis 1. The third argument is
// unused.
bool CRZ80::SetTrigger(bool vEnabled, qint32 vChannel, qint32, qint32 vPitch) {
    return SetTrigger(vEnabled, vChannel + 1, vPitch);
}

bool CRZ80::SetTrigger(bool vEnabled, qint32 vAxis, qint32 vPitch) {
    clearError();
    try {
        // Switching off needs neither axis nor pitch.
        if (!vEnabled) return SendFor(QStringLiteral("SetTrigger"), QStringLiteral("T:S"));
        // The pitch is checked before the axis; axis 1 with pitch 100 sends "T:P1P100".
        if (vPitch < 1 || vPitch > 65535) {
            mErrMsg = QStringLiteral("[CRZ80_SetTrigger] トリガ間隔が1～65535の範囲に収まっていません。");
            return false;
        }
        if (vAxis != 1 && vAxis != 2) {
            mErrMsg = QStringLiteral("[CRZ80_SetTrigger] トリガ用軸が1,2以外で指定されています。");
            return false;
        }
        return SendFor(QStringLiteral("SetTrigger"), QStringLiteral("T:P%1P%2").arg(vAxis).arg(vPitch));
    } catch (const std::exception& e) {
        fail(QStringLiteral("SetTrigger"), e);
        return false;
    }
}

bool CRZ80::TriggerOut() {
    clearError();
    try {
        return SendFor(QStringLiteral("TriggerOut"), QStringLiteral("T:M"));
    } catch (const std::exception& e) {
        fail(QStringLiteral("TriggerOut"), e);
        return false;
    }
}

// Writes one switch in three sends: "F:M<n>D", then the value, then SUB. Switch 7 at 100 sends
// "F:M7D", "100", SUB. Window events run after the first send, which is why the port is checked
// before each later part.
bool CRZ80::writeSingleSwitch(const QString& operation, int number, const QString& value) {
    if (!SendFor(operation, QStringLiteral("F:M%1D").arg(number))) return false;
    Desktop().doEvents();
    // The window messages may have closed the line in between.
    for (const QString& part : {value, kSub}) {
        if (!mPort || !mPort->PortOpen()) return notConnected(operation);
        SendText(mPort, part);
        if (gCommError != 0) return fail(operation, QStringLiteral("機器へ指令を送れませんでした。"));
    }
    return true;
}

bool CRZ80::SetTriggerWidth(qint32 TrgWidth) {
    clearError();
    // Out of range returns false without a message.
    if (TrgWidth < 10 || TrgWidth > 100000) return false;
    try {
        return writeSingleSwitch(QStringLiteral("SetTriggerWidth"), 7, QString::number(TrgWidth));
    } catch (const std::exception& e) {
        fail(QStringLiteral("SetTriggerWidth"), e);
        return false;
    }
}

qint32 CRZ80::GetTriggerWidth() {
    clearError();
    try {
        // One reply per query: what arrived unasked before is not this query's reply.
        if (mPort && mPort->PortOpen()) DiscardInput(mPort);
        // Switch 7 is TRG WIDTH. Its value is read up to SUB, and a non-numeric reply becomes a
        // type mismatch reported as 0.
        WriteToDevice(QStringLiteral("F:M7U"));
        const QString reply = mPort && mPort->PortOpen() ? ReceiveLine(mPort, kSub, mTimeOut) : QString();
        double v = 0;
        if (!VbConvert::ParseNumber(reply, &v)) throw VbError(VbError::TypeMismatch);
        return VbConvert::ToLong(v);
    } catch (const std::exception& e) {
        fail(QStringLiteral("GetTriggerWidth"), e);
        return 0;
    }
}

// ---- memory switches ----

QString CRZ80::MEMSWName(int n) {
    // Indexed by switch number minus one: switch 5 is "COMM RES".
    static const char* const names[MEMSWCount] = {
        "J_SPEED SEL", "J_STEP1 PLUSE", "J_STEP2 PLUSE", "J_FUNC OUT", "COMM RES", "TRG LEV", "TRG WIDTH",
        "LS/LEV1", "LS/LEV2", "NORG/LEV1", "NORG/LEV2", "ORG/LEV1", "ORG/LEV2", "LOST1", "LOST2", "SLIMIT1F",
        "SLIMIT1R", "SLIMIT2F", "SLIMIT2R", "CAM NO1", "CAM NO2", "CAM PITCH1", "CAM PITCH2", "ORG1 SEL",
        "ORG2 SEL", "ORG1(S)", "ORG1(F)", "ORG1(R)", "ORG1(OFFSET)", "ORG2(S)", "ORG2(F)", "ORG2(R)",
        "ORG2(OFFSET)", "1_SPEED1(S)", "1_SPEED1(F)", "1_SPEED1(R)", "1_SPEED2(S)", "1_SPEED2(F)", "1_SPEED2(R)",
        "1_SPEED3(S)", "1_SPEED3(F)", "1_SPEED3(R)", "1_SPEED4(S)", "1_SPEED4(F)", "1_SPEED4(R)", "2_SPEED1(S)",
        "2_SPEED1(F)", "2_SPEED1(R)", "2_SPEED2(S)", "2_SPEED2(F)", "2_SPEED2(R)", "2_SPEED3(S)", "2_SPEED3(F)",
        "2_SPEED3(R)", "2_SPEED4(S)", "2_SPEED4(F)", "2_SPEED4(R)"};
    // Switch numbers count from 1; any number outside the table gives an empty name.
    return n >= 1 && n <= MEMSWCount ? QString::fromLatin1(names[n - 1]) : QString();
}

// "|"-separated choices for switches with a fixed set, such as "ON|OFF" for switch 5. Free numeric
// switches get an empty list.
QString CRZ80::MEMSWValueNameList(int n) {
    switch (n) {
    case 1: return QStringLiteral("1|2|3|4");
    case 4: return QStringLiteral("PC|FUNC|OUT1|STOP");
    case 5: return QStringLiteral("ON|OFF");
    case 6: return QStringLiteral("HI|LO");
    case 8: case 9: case 10: case 11: case 12: case 13: return QStringLiteral("NC|NO|NOT");
    case 20: case 21: return QStringLiteral("0|1");
    case 24: case 25: return QStringLiteral("1|2|3|4|5");
    default: return {};
    }
}

// Takes a list position from 0, unlike MEMSWName's switch number from 1.
QString CRZ80::MEMSW(int vIndex) const {
    return vIndex >= 0 && vIndex < mMEMSW.size() ? mMEMSW.at(vIndex) : QString();
}

void CRZ80::SetMEMSW(int vIndex, const QString& value) {
    // An empty table first gets MEMSWCount empty entries, so single switches can be set before any
    // read. A table of another size is not resized, and positions outside it are ignored.
    if (mMEMSW.isEmpty())
        for (int i = 0; i < MEMSWCount; ++i) mMEMSW << QString();
    if (vIndex >= 0 && vIndex < mMEMSW.size()) mMEMSW[vIndex] = value;
}

bool CRZ80::ReadSettingsFromDevice() {
    clearError();
    ClearComBuffers(mPort);
    WriteToDevice(QStringLiteral("F:MU"));
    // Without an open port the reply is empty and the table is cleared.
    QString reply = mPort && mPort->PortOpen() ? ReceiveLine(mPort, kSub, mTimeOut) : QString();
    if (reply.isEmpty()) {
        mMEMSW.clear();
        return fail(QStringLiteral("ReadSettingsFromDevice"),
                    QStringLiteral("メモリスイッチの応答がありません。"));
    }
    // "100, 200" becomes "100,200" and then the entries "100" and "200".
    reply.remove(QLatin1Char(' '));
    mMEMSW = reply.split(QLatin1Char(','));
    // A short or damaged table keeps what came but does not touch the axes.
    double o1 = 0, o2 = 0;
    // At least 33 entries are needed so that position 32, the second axis's offset, exists.
    if (mMEMSW.size() <= kOffsetPos[1] || !VbConvert::ParseNumber(mMEMSW.at(kOffsetPos[0]), &o1) ||
        !VbConvert::ParseNumber(mMEMSW.at(kOffsetPos[1]), &o2)) {
        mErrMsg = QStringLiteral("[CRZ80_ReadSettingsFromDevice] メモリスイッチの応答が不完全です（%1個）。").arg(mMEMSW.size());
        return false;
    }
    try {
        // ToLong may throw, in which case axis 1 may keep its new offset while axis 2 does not.
        axis80(1)->SetOriginOffset(VbConvert::ToLong(o1));
        axis80(2)->SetOriginOffset(VbConvert::ToLong(o2));
    } catch (const std::exception& e) {
        fail(QStringLiteral("ReadSettingsFromDevice"), e);
        return false;
    }
    return true;
}

bool CRZ80::WriteSettingsToDevice() {
    // An empty table is never sent, so a failed read cannot wipe the controller's switches.
    if (mMEMSW.isEmpty()) return false;
    ClearComBuffers(mPort);
    WriteToDevice(QStringLiteral("F:MD"));
    Desktop().doEvents();
    if (mPort && mPort->PortOpen()) {
        // The entries go back comma-joined in list order, followed by SUB.
        SendText(mPort, mMEMSW.join(QLatin1Char(',')));
        SendText(mPort, kSub);
    }
    return true;
}

bool CRZ80::InitSettingsOfDevice() {
    WriteToDevice(QStringLiteral("F:MI"));
    // The 500 ms pause comes before the table is read back, so the table reflects the controller's
    // state after "F:MI".
    Desktop().sleep(500);
    return ReadSettingsFromDevice();
}

bool CRZ80::requireFullList(const QString& operation) {
    // Needs the whole table; a short read fails here and reports how many entries came.
    if (mMEMSW.size() >= MEMSWCount) return true;
    mErrMsg = QStringLiteral("[CRZ80_%1] メモリスイッチが読み込まれていません（%2個）。").arg(operation).arg(mMEMSW.size());
    return false;
}

bool CRZ80::SetMEMSWToDriveSpeed() {
    if (!requireFullList(QStringLiteral("SetMEMSWToDriveSpeed"))) return false;
    for (int a = 0; a < 2; ++a)
        for (int level = 0; level < 6; ++level) {
            // Level 1 has no switch (-1). For the others S, F and R sit at pos, pos+1 and pos+2:
            // axis 2 level 3 writes 48, 49 and 50.
            const int pos = kSpeedPos[a][level];
            if (pos < 0) continue;
            const CSerialAxis* ax = axis(a + 1);
            mMEMSW[pos] = QString::number(ax->SpeedSlow(level));
            mMEMSW[pos + 1] = QString::number(ax->SpeedFast(level));
            mMEMSW[pos + 2] = QString::number(ax->SpeedRate(level));
        }
    return true;
}

bool CRZ80::SetMEMSWToOriginOffset() {
    if (!requireFullList(QStringLiteral("SetMEMSWToOriginOffset"))) return false;
    mMEMSW[kOffsetPos[0]] = QString::number(axis80(1)->OriginOffset());
    mMEMSW[kOffsetPos[1]] = QString::number(axis80(2)->OriginOffset());
    return true;
}

bool CRZ80::SetDriveSpeedToMEMSW() {
    if (!requireFullList(QStringLiteral("SetDriveSpeedToMEMSW"))) return false;
    try {
        auto number = [this](int pos) {
            double v = 0;
            // Any non-numeric entry throws. Axes and levels handled before it keep their new data.
            if (!VbConvert::ParseNumber(mMEMSW.at(pos), &v)) throw VbError(VbError::TypeMismatch);
            return VbConvert::ToLong(v);
        };
        for (int a = 0; a < 2; ++a)
            for (int level = 0; level < 6; ++level) {
                const int pos = kSpeedPos[a][level];
                if (pos < 0) continue;
                // Origin offsets are not read here; ReadSettingsFromDevice sets them.
                axis(a + 1)->SetSpeedLevelData(level, number(pos), number(pos + 1), number(pos + 2));
            }
        return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("SetDriveSpeedToMEMSW"), e);
        return false;
    }
}

// Works only while connected. The axes' speeds and offsets are copied into the table before it is
// sent, and any failed copy stops the write.
bool CRZ80::SetMEMSW() {
    if (!mEnabled) return false;
    if (!SetMEMSWToDriveSpeed() || !SetMEMSWToOriginOffset()) return false;
    WriteSettingsToDevice();
    return true;
}
