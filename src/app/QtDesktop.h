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

    // "説明 (*.a)|*.a|..." → "説明 (*.a);;..."
    static QString qtFilter(const QString& legacyFilter, QString* selected, int filterIndex);
};
