#pragma once

#include <QStringList>

#include <functional>

class QObject;

// Closing the application while a plan or teaching window is open. A run, a row move, a teaching
// move or a hand-driven move may then be going on inside one of that window's handlers, deep in
// a nested wait that lets window messages run: the close request arrives there. Asking the
// questions at that point would leave the axes running behind them, and the run would go on
// after the answers. So the close first stops every axis (the stop-all: the stop goes to every
// connected controller, every wait ends and every run ends as a cancel does), and the questions
// wait until the run has unwound and the application is idle again.
namespace CloseDuringRun {

// Sends the stop to every connected controller and marks the close as under way
// (Termination::Closing). Returns what could not be stopped ("Dev1: reason"), as StopAll does.
QStringList StopEverything();

// Runs `then` once the application is idle again: when the event loop, rather than a nested
// wait, next waits for input, that is once every handler that was running has returned. Dropped
// when `context` goes first.
void WhenIdle(QObject* context, std::function<void()> then);

} // namespace CloseDuringRun
