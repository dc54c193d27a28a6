/*
 * Implements the stop-all: a process-wide stop count, the press rule and a map of observers.
 * Request raises the count and gCancelRequested, then sends the stop to each enabled stage
 * controller and gathers a line for each failure. Only after that does it call every observer with
 * the kind of stop. Press lets the rule choose the kind from the desktop tick and Shift, then
 * calls Request.
 */
#include "StopAll.h"

#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "app/ModSystem.h"
#include "devices/CDevices.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"

#include <map>

namespace StopAll {

namespace {

// It only ever grows, one step per Request.
quint64 gCount = 0;
PressRule gRule;

// A function-local static, so the map exists on first use whatever the order of static start-up.
// It is keyed by the owner pointer.
std::map<const void*, std::function<void(bool)>>& observers() {
    static std::map<const void*, std::function<void(bool)>> map;
    return map;
}

} // namespace

PressRule::Kind PressRule::Press(quint32 nowMs, bool shift) {
    // Unsigned difference: right across the wrap of the tick.
    const bool repeated = mHavePrevious && nowMs - mPrevious < kRepeatMs;
    // The previous time is updated on every press, emergencies included. With presses at 500, 1300
    // and 2250 ms, the second and third are emergencies (gaps of 800 and 950); a press at 2400
    // after one at 1300 decelerates (a gap of 1100).
    mHavePrevious = true;
    mPrevious = nowMs;
    return shift || repeated ? Kind::Emergency : Kind::Decelerate;
}

quint64 Count() {
    return gCount;
}

QStringList Request(bool emergency) {
    // First: a wait that looks while the stops go out (a controller's stop may let window
    // messages run) already ends.
    ++gCount;
    gCancelRequested = true;
    QStringList problems;
    if (gDevices) {
        for (IDevice* d : gDevices->GetDevicesCollection(IDevice::PositionerType)) {
            // Each failure, whether a false return or an exception, adds one line, and the loop
            // goes on to the other controllers.
            try {
                auto* st = As<IStageController>(d);
                // Devices that are not stage controllers, and disabled ones, are skipped.
                if (!st || !d->Enabled()) continue;
                if (st->SendStop(emergency)) continue;
                const QString reason = d->ErrMsg();
                problems << d->Key() + QStringLiteral(": ") +
                                (reason.isEmpty() ? QStringLiteral("停止できませんでした。") : reason);
            } catch (const std::exception& e) {
                problems << d->Key() + QStringLiteral(": ") + QString::fromUtf8(e.what());
            }
        }
    }
    // A copy: an observer may add or remove observers.
    const auto list = observers();
    for (const auto& [owner, observer] : list)
        if (observer) observer(emergency);
    return problems;
}

QStringList Press(bool shift, bool* emergency) {
    const bool e = gRule.Press(Desktop().tickCount(), shift) == PressRule::Kind::Emergency;
    if (emergency) *emergency = e;
    return Request(e);
}

void SetObserver(const void* owner, std::function<void(bool emergency)> observer) {
    // Setting an observer for an owner that already has one replaces it.
    if (observer)
        observers()[owner] = std::move(observer);
    else
        observers().erase(owner);
}

void ResetRule() {
    gRule.Reset();
}

} // namespace StopAll
