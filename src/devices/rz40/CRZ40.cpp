#include "CRZ40.h"

#include "CRZ40J.h"
#include "app/Termination.h"
#include "motion/StopAll.h"
#include "serial/ModMsComm.h"

CRZ40::CRZ40() : CSerialController(QStringLiteral("RZ-40")) {
    createAxes(std::make_unique<CRZ40J>(this, 1), std::make_unique<CRZ40J>(this, 2));
}

CRZ40J* CRZ40::axis40(int n) const { return static_cast<CRZ40J*>(axis(n)); }

bool CRZ40::ConnectTest(QVariant&) { return ConnectTest(); }

bool CRZ40::ConnectTest() {
    clearError();
    if (!openPort()) return false;
    ModMsComm::ClearComBuffers(mPort);
    // A reply counts only with its line end: one cut off by the time-out proves no working line.
    bool complete = false;
    QString reply = query(QStringLiteral("Q:"), &complete);
    // "B" in the ready place: an axis still runs. Stopped on the operator's word, the probe is
    // made again.
    if (complete && reply.size() == 27 && reply.at(26) == QLatin1Char('B')) {
        if (!stopBusyController()) {
            mEnabled = false;
            return false;
        }
        reply = query(QStringLiteral("Q:"), &complete);
    }
    if (!complete || reply.size() < 27 || reply.at(26) != QLatin1Char('R')) {
        mErrMsg = reply.isEmpty() ? QStringLiteral("機器から応答がありません。")
                                  : QStringLiteral("機器からの応答が'R'(準備可)ではありません。");
        mEnabled = false;
        return false;
    }
    // The controller forgets the division counts: send them again on every connection. That is
    // no change of the configuration, so nobody is asked to save after a mere connection test.
    for (int n = 1; n <= 2; ++n) axis40(n)->ResendDivisionCount();
    mEnabled = true;
    // A new connection: what was known of the axes (homed too) is known no more.
    mStates = {};
    return true;
}

bool CRZ40::ReturnH() {
    clearError();
    if (!mEnabled) return notConnected(QStringLiteral("ReturnH"));
    try {
        const bool r1 = axis(1)->ReverseOrigin(), r2 = axis(2)->ReverseOrigin();
        if (r1 == r2) {
            if (!SendFor(QStringLiteral("ReturnH"), r1 ? QStringLiteral("H:W+") : QStringLiteral("H:W"))) return false;
            // An axis that never reported ready must not be reported as home.
            return waitFor(QStringLiteral("ReturnH"));
        }
        // Mixed directions: one axis after the other, the non-reversed one first.
        const int first = r1 ? 2 : 1, second = r1 ? 1 : 2;
        const quint64 stops = StopAll::Count();
        const bool a = axis(first)->ReturnH();
        // After a failed first return, a request to end the process or a stop-all, no second
        // home return starts.
        const bool b = a && !Termination::Requested() && !StopAll::Since(stops) && axis(second)->ReturnH();
        if (!a || !b) return fail(QStringLiteral("ReturnH"), Problem());
        return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("ReturnH"), e);
        return false;
    }
}
