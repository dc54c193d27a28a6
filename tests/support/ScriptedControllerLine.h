#pragma once

#include <QByteArray>
#include <QString>

#include <climits>
#include <functional>

// The controller's side of a scripted serial line (ScriptedComPort::responder) for tests of what
// drives the serial controllers: ready ("R") unless a motion runs. A move or home command started
// by "G:" / "H:" keeps the controller busy ("B") for `busyPolls` ready checks; a jog (a move of
// 9,999,999 pulses) stays busy until a stop ("L:"), after which one more check still sees it slow
// down. `busy` makes it busy for good. `duringMotion` runs at every busy ready check, which is
// where a test makes things happen in the middle of a motion wait. "Q:" answers the positions
// p1, p2; "F:MU" a short memory-switch table, so that a connection leaves the speed tables alone.
struct ScriptedControllerLine {
    int busyPolls = 2;
    bool busy = false;
    int remaining = 0;
    qint32 p1 = 0, p2 = 0;
    std::function<void()> duringMotion;
    int readyChecks = 0;

    static QByteArray positionReply(qint32 a, qint32 b) {
        return (QString::number(a).rightJustified(10) + QLatin1Char(',') +
                QString::number(b).rightJustified(10) + QStringLiteral(",0000R\r\n"))
            .toLatin1();
    }

    QByteArray operator()(const QByteArray& written) {
        QByteArray c = written;
        while (c.endsWith('\n') || c.endsWith('\r'))
            c.chop(1);
        if (c.startsWith("M:") || c.startsWith("A:")) mJog = c.contains("P9999999");
        if (c == "G:") remaining = mJog ? INT_MAX : busyPolls;
        if (c.startsWith("H:")) remaining = busyPolls;
        if (c.startsWith("L:")) remaining = remaining > 0 ? 1 : 0;
        if (c == "!:") {
            ++readyChecks;
            if (busy) return "B\r\n";
            if (remaining > 0) {
                --remaining;
                if (duringMotion) duringMotion();
                return "B\r\n";
            }
            return "R\r\n";
        }
        if (c == "Q:") return positionReply(p1, p2);
        if (c == "F:MU") return QByteArray("0\x1A");
        return {};
    }

    bool moving() const { return busy || remaining > 0; }

private:
    bool mJog = false;
};
