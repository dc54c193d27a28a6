#pragma once

#include <QDialog>
#include <QString>

#include <functional>

// A settings window that edits a working copy and asks the save question when it closes with
// changes: closing by any means (close box, Esc, a cancel button, done()) passes through done(),
// where Cancel keeps the window open, Yes stores the values and No drops them.
class SaveQuestionDialog : public QDialog {
    Q_OBJECT
public:
    bool IsChanged() const { return mflgChanged; }
    void done(int result) override;

protected:
    // `handlerPrefix` labels the error report of a failing handler, e.g. "frmOptionSystem ".
    SaveQuestionDialog(const QString& handlerPrefix, QWidget* parent, Qt::WindowFlags flags = {});

    // Each time the window is shown (not when the window system shows it again): a window without
    // owner is centred on its screen, then formLoad() shows the values.
    void showEvent(QShowEvent* event) override;
    virtual void formLoad() {}

    // Stores the edited values for the answer Yes. False when they could not be stored (a value
    // was refused with its warning): the window then closes without them.
    virtual bool saveOnClose() = 0;

    // Runs a handler; an unexpected error shows the error report box under the handler's name.
    void guarded(const char* handler, const std::function<void()>& body);

    bool mflgChanged = false;

private:
    QString mHandlerPrefix;
    bool mClosing = false;
};
