#pragma once

#include "IDesktop.h"

class QWidget;

// The desktop of the running application: Qt message boxes and file dialogs.
class QtDesktop : public IDesktop {
public:
    Answer messageBox(const QString& text, Buttons buttons, Icon icon) override;
    void errorReport(const QString& text) override;
    void doEvents() override;
    void sleep(int milliseconds) override;
    quint32 tickCount() override;
    bool fileDialog(FileDialog& dlg) override;
    // frmCancel, shown without waiting.
    std::unique_ptr<IWaitWindow> showWaitWindow() override;
    // A box that stays until closed, shown without waiting and without taking the focus (a jog
    // held by a key goes on being driven by its window).
    void notice(const QString& text, Icon icon) override;

    // Qt's own texts in Japanese (the buttons of questions and warnings, the file dialogs), from
    // Qt's translation qtbase_ja in QLibraryInfo's translations folder. False when it is not
    // there; the texts then stay English. With it, the default locale becomes Japanese too.
    static bool InstallQtTranslation();

    // A box or dialog about to open while a window of the application stays on top (the run
    // window of the instruction-book plan) stays on top too, rather than opening out of sight.
    static void KeepInSight(QWidget* window);

    // "説明 (*.a)|*.a|..." → "説明 (*.a);;..."
    static QString qtFilter(const QString& legacyFilter, QString* selected, int filterIndex);
};
