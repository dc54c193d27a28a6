#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

// Lets events run until `done` holds; false when it does not within `ms`. Tests wait on a
// condition with a generous deadline, never on a fixed pause.
inline bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    QTimer tick; // wakes the wait below now and then, so that the deadline is seen
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
