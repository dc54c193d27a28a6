#include "CRZ40.h"

#include "CRZ40J.h"
#include "serial/ModMsComm.h"

CRZ40::CRZ40() : CSerialController(QStringLiteral("RZ-40")) {
    createAxes(std::make_unique<CRZ40J>(this, 1), std::make_unique<CRZ40J>(this, 2));
}

CRZ40J* CRZ40::axis40(int n) const { return static_cast<CRZ40J*>(axis(n)); }

bool CRZ40::ConnectTest(QVariant&) { return ConnectTest(); }

bool CRZ40::ConnectTest() {
    if (!openPort()) return false;
    ModMsComm::ClearComBuffers(mPort);
    const QString reply = query(QStringLiteral("Q:"));
    if (reply.isEmpty() || reply.size() < 27 || reply.at(26) != QLatin1Char('R')) {
        mErrMsg = reply.isEmpty() ? QStringLiteral("機器から応答がありません。")
                                  : QStringLiteral("機器からの応答が'R'(準備可)ではありません。");
        mEnabled = false;
        return false;
    }
    // The controller forgets the division counts: send them again on every connection. That is
    // no change of the configuration, so nobody is asked to save after a mere connection test.
    for (int n = 1; n <= 2; ++n) axis40(n)->ResendDivisionCount();
    mEnabled = true;
    return true;
}

bool CRZ40::ReturnH() {
    if (!mEnabled) return false;
    try {
        const bool r1 = axis(1)->ReverseOrigin(), r2 = axis(2)->ReverseOrigin();
        if (r1 == r2) {
            WriteToDevice(r1 ? QStringLiteral("H:W+") : QStringLiteral("H:W"));
            WaitNotBusy();
            return true;
        }
        // Mixed directions: one axis after the other, the non-reversed one first.
        const int first = r1 ? 2 : 1, second = r1 ? 1 : 2;
        const bool a = axis(first)->ReturnH();
        const bool b = axis(second)->ReturnH();
        return a && b;
    } catch (const std::exception& e) {
        fail(QStringLiteral("ReturnH"), e);
        return false;
    }
}
