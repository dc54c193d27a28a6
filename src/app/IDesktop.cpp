/*
 * Keeps the process-wide desktop pointer, which starts at a static console desktop, and supplies
 * that console fallback along with the default wait window and notice. Desktop() dereferences the
 * pointer; InstallDesktop swaps it and returns the previous one, so a caller can put it back
 * later.
 */
#include "IDesktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {
ConsoleDesktop gConsole;
IDesktop* gDesktop = &gConsole;
} // namespace

IDesktop& Desktop() { return *gDesktop; }

IDesktop* InstallDesktop(IDesktop* d) {
    IDesktop* old = gDesktop;
    // A null argument reinstalls the console desktop, which keeps Desktop() from ever
    // dereferencing null.
    gDesktop = d ? d : &gConsole;
    return old;
}

IDesktop::Answer ConsoleDesktop::messageBox(const QString& text, Buttons buttons, Icon) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return Answer::Cancel;
    case Buttons::YesNo: return Answer::No;
    case Buttons::YesNoCancel: return Answer::Cancel;
    }
    // Reached only for a Buttons value outside the four listed cases.
    return Answer::Cancel;
}

void ConsoleDesktop::errorReport(const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }

void ConsoleDesktop::doEvents() {
    // Without an application object there is no event loop to run, so this does nothing.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void ConsoleDesktop::sleep(int milliseconds) {
    if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

quint32 ConsoleDesktop::tickCount() {
    // The timer starts on the first call, so ticks count from then; the quint32 cast wraps after
    // 2^32 ms, about 49.7 days.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}

bool ConsoleDesktop::fileDialog(FileDialog&) { return false; }

namespace {
class NoWaitWindow : public IWaitWindow {
public:
    void setStatus(const QString&) override {}
    void setProgressRange(int, int) override {}
    void setProgress(int) override {}
};
} // namespace

std::unique_ptr<IWaitWindow> IDesktop::showWaitWindow() { return std::make_unique<NoWaitWindow>(); }

void IDesktop::notice(const QString& text, Icon) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}
