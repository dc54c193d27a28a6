#pragma once

#include "app/IDesktop.h"

#include <QList>
#include <QQueue>
#include <QString>

#include <memory>

// A desktop for tests: questions are answered from a queue, file dialogs from a queue of paths
// (an empty path cancels), and every box shown is recorded. Installs itself while it lives.
class ScriptedDesktop : public IDesktop {
public:
    struct Box {
        QString text;
        Buttons buttons;
        Icon icon;
    };

    ScriptedDesktop();
    ~ScriptedDesktop() override;

    QQueue<Answer> answers;      // used in order; when empty, Ok / Cancel is answered
    QQueue<QString> fileAnswers; // used in order; when empty, the dialog is cancelled
    QList<Box> boxes;
    QList<Box> notices; // told without waiting (Buttons::Ok)
    QList<QString> errorReports;
    QList<FileDialog> dialogs; // the dialog settings as they were when shown
    int doEventsCount = 0;
    // What each wait window showed; `open` until the run released it.
    struct WaitRecord {
        bool open = true;
        QStringList statuses;
        int minimum = 0, maximum = 0, value = -1;
    };
    QList<std::shared_ptr<WaitRecord>> waitWindows;

    Answer messageBox(const QString& text, Buttons buttons, Icon icon) override;
    void errorReport(const QString& text) override;
    void doEvents() override;
    void sleep(int milliseconds) override;
    quint32 tickCount() override;
    bool fileDialog(FileDialog& dlg) override;
    std::unique_ptr<IWaitWindow> showWaitWindow() override;
    void notice(const QString& text, Icon icon) override;

private:
    IDesktop* mPrevious;
};
