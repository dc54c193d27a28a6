#include "CloseDuringRun.h"

#include "app/Termination.h"
#include "motion/StopAll.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QTimer>

#include <memory>

namespace CloseDuringRun {

QStringList StopEverything() {
    // Marked first: a run that sees the stop and ends keeps its own message to itself.
    Termination::BeginClose();
    return StopAll::Request(/*emergency=*/false);
}

void WhenIdle(QObject* context, std::function<void()> then) {
    // A motion wait lets messages run without ever blocking for input; only an event loop
    // (the application's, or a modal window's) blocks, and it announces that first. Nothing
    // that drives the axes is on the stack by then.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context,
                                   [connection, context, then = std::move(then)] {
                                       QObject::disconnect(*connection);
                                       // Not from inside the dispatcher's own call: the loop
                                       // that was about to block runs it next.
                                       QTimer::singleShot(0, context, then);
                                   });
}

} // namespace CloseDuringRun
