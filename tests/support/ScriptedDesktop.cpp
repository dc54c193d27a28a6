/*
 * Implements the test desktop. The constructor installs it and keeps whatever desktop
 * InstallDesktop returns, and the destructor reinstalls that one, so nested instances restore
 * correctly only when destroyed in reverse order of creation.
 */
#include "ScriptedDesktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

ScriptedDesktop::ScriptedDesktop() : mPrevious(InstallDesktop(this)) {}

ScriptedDesktop::~ScriptedDesktop() { InstallDesktop(mPrevious); }

// The box is recorded before it is answered. With the queue empty, an Ok-only box gets Ok and any
// other gets Cancel.
IDesktop::Answer ScriptedDesktop::messageBox(const QString& text, Buttons buttons, Icon icon) {
    boxes.append({text, buttons, icon});
    if (!answers.isEmpty()) return answers.dequeue();
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

void ScriptedDesktop::errorReport(const QString& text) { errorReports.append(text); }

// Notices go to their own list and consume no queued answer.
void ScriptedDesktop::notice(const QString& text, Icon icon) { notices.append({text, Buttons::Ok, icon}); }

void ScriptedDesktop::doEvents() {
    ++doEventsCount;
    // Events are processed only when an application object exists, but every call is counted.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void ScriptedDesktop::sleep(int milliseconds) {
    if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
}

quint32 ScriptedDesktop::tickCount() {
    // One clock, started at the first call and shared by all instances. The quint32 wraps after
    // 2^32 ms, about 49.7 days.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}

bool ScriptedDesktop::fileDialog(FileDialog& dlg) {
    // The dialog is copied before any answer is applied, so the record holds the settings as
    // given.
    dialogs.append(dlg);
    if (fileAnswers.isEmpty()) return false;
    const QString answer = fileAnswers.dequeue();
    // An empty queued path consumes its entry and cancels, leaving fileName unchanged.
    if (answer.isEmpty()) return false;
    dlg.fileName = answer;
    return true;
}

namespace {
// Writes into a record that the desktop also holds, so the record outlives the window; destroying
// the window clears `open`.
class RecordedWaitWindow : public IWaitWindow {
public:
    explicit RecordedWaitWindow(std::shared_ptr<ScriptedDesktop::WaitRecord> record) : mRecord(std::move(record)) {}
    ~RecordedWaitWindow() override { mRecord->open = false; }
    void setStatus(const QString& text) override { mRecord->statuses << text; }
    void setProgressRange(int minimum, int maximum) override {
        mRecord->minimum = minimum;
        mRecord->maximum = maximum;
    }
    void setProgress(int value) override { mRecord->value = value; }

private:
    std::shared_ptr<ScriptedDesktop::WaitRecord> mRecord;
};
} // namespace

std::unique_ptr<IWaitWindow> ScriptedDesktop::showWaitWindow() {
    waitWindows << std::make_shared<WaitRecord>();
    return std::make_unique<RecordedWaitWindow>(waitWindows.last());
}
