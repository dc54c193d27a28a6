#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// The wait window of a long run: a status line, a progress bar, and a cancel button that raises
// gCancelRequested for the run to see at its next step. It closes when the object is released.
class IWaitWindow {
public:
    virtual ~IWaitWindow() = default;
    virtual void setStatus(const QString& text) = 0;
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgress(int value) = 0;
};

// Everything core code asks of the desktop: message boxes and questions, the error report box,
// letting pending window messages run, sleeping, the millisecond tick, file dialogs. The
// application installs the Qt implementation; tests install a scripted one; the command line
// tool installs one that writes to standard error.
class IDesktop {
public:
    enum class Icon { None, Information, Warning, Error, Question };
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    // The state of one file-dialog control: it keeps the last file name between uses.
    struct FileDialog {
        QString title;
        QString filter; // "説明 (*.ext)|*.ext" pairs, as the older program wrote them
        int filterIndex = 1;
        QString initDir;
        QString fileName;
        QString defaultExt;
        bool save = false;
        bool fileMustExist = false;
        bool pathMustExist = false;
    };

    virtual ~IDesktop() = default;

    virtual Answer messageBox(const QString& text, Buttons buttons, Icon icon) = 0;
    // The error report box; `text` is the full report.
    virtual void errorReport(const QString& text) = 0;
    // Lets pending window messages run once.
    virtual void doEvents() = 0;
    virtual void sleep(int milliseconds) = 0;
    virtual quint32 tickCount() = 0;
    // Shows the dialog; false when cancelled. On success dlg.fileName holds the full path.
    virtual bool fileDialog(FileDialog& dlg) = 0;
    // Shows the wait window of a long run without waiting for it. Without windows (the default)
    // there is nothing to show and nothing that could cancel.
    virtual std::unique_ptr<IWaitWindow> showWaitWindow();
    // Tells something that needs no answer without holding up what runs: a failure found on the
    // way that stops nothing (a log file that takes no more lines). Without windows (the
    // default) the text goes to standard error.
    virtual void notice(const QString& text, Icon icon);
};

// The installed desktop; never null (a console one is there until another is installed).
IDesktop& Desktop();
// Installs `d` (not owned) and returns the one it replaces.
IDesktop* InstallDesktop(IDesktop* d);

// Used where no window exists: writes boxes to standard error and answers questions with the
// safe choice (Cancel, or No where there is no Cancel).
class ConsoleDesktop : public IDesktop {
public:
    Answer messageBox(const QString& text, Buttons buttons, Icon icon) override;
    void errorReport(const QString& text) override;
    void doEvents() override;
    void sleep(int milliseconds) override;
    quint32 tickCount() override;
    bool fileDialog(FileDialog& dlg) override;
};
