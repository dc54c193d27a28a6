#pragma once

#include <QStringList>
#include <QtGlobal>

#include <functional>

// Stopping every axis of every connected controller at once, from wherever the operator is: the
// red "全軸停止" buttons and the stop keys all end here.
//
// A stop-all sends the stop to each controller without waiting for any axis to come to rest (it
// usually arrives inside the nested wait of a block move, home return or plan run), raises the
// cancel flag gCancelRequested so that a run ends as a cancel does, and moves the stop count on:
// every motion wait notes the count when it starts and ends at its next look once the count has
// moved, as it ends for a request to end the process. The axes decelerate; a second press within
// a second of the previous one, or a press with Shift, is an emergency stop.
namespace StopAll {

// The double-press / Shift rule on a millisecond clock the caller gives (the desktop's tick in
// the application, any clock in tests). The tick is taken modulo 2^32, as the desktop's is.
class PressRule {
public:
    static constexpr quint32 kRepeatMs = 1000;
    enum class Kind { Decelerate, Emergency };

    Kind Press(quint32 nowMs, bool shift);
    void Reset() { mHavePrevious = false; }

private:
    bool mHavePrevious = false;
    quint32 mPrevious = 0;
};

// How many stop-alls there have been. A wait that started at count n ends once Since(n).
quint64 Count();
inline bool Since(quint64 count) {
    return Count() != count;
}

// Sends the stop (emergency or decelerating) to every connected stage controller of the registry,
// raises gCancelRequested and moves the stop count on. Returns what could not be stopped, one
// line per controller ("Dev1: reason"); empty when every stop went out.
QStringList Request(bool emergency);

// A press of a stop-all button or key: the rule on the desktop's tick chooses the kind, then
// Request. *emergency (when given) tells which kind went out.
QStringList Press(bool shift, bool* emergency = nullptr);

// Called after every Request, once all stops went out (the windows refresh their axis display).
// One observer per owner key; a null function removes it.
void SetObserver(const void* owner, std::function<void(bool emergency)> observer);

// Forgets the press history (tests).
void ResetRule();

} // namespace StopAll
