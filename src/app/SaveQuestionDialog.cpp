/*
 * Gives settings windows a shared load and close path. Each show the program makes centres a
 * window that has no owner and runs formLoad under guarded. done() asks the save question once
 * while mflgChanged is set, then closes with the result the answer gives.
 */
#include "SaveQuestionDialog.h"

#include "ModCommon.h"
#include "ModCommonWidgets.h"

#include <QShowEvent>

SaveQuestionDialog::SaveQuestionDialog(const QString& handlerPrefix, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), mHandlerPrefix(handlerPrefix) {}

void SaveQuestionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system showing the window again, so formLoad does not
    // run for them.
    if (event->spontaneous()) return;
    if (!parentWidget()) ModCommonWidgets::CentreOnScreen(this);
    guarded("Form_Load", [this] { formLoad(); });
}

void SaveQuestionDialog::done(int result) {
    // QDialog's own closing may come back here (close event → reject): ask once.
    if (mClosing || !mflgChanged) {
        QDialog::done(result);
        return;
    }
    IDesktop::Answer answer = IDesktop::Answer::No;
    guarded("Form_QueryUnload", [&] { answer = ModCommon::AskSaveChanges(); });
    if (answer == IDesktop::Answer::Cancel) return;
    // A save that fails turns the result into Rejected, so the caller sees a close without the
    // values.
    if (answer == IDesktop::Answer::Yes) result = saveOnClose() ? Accepted : Rejected;
    mflgChanged = false;
    mClosing = true;
    QDialog::done(result);
    mClosing = false;
}

void SaveQuestionDialog::guarded(const char* handler, const std::function<void()>& body) {
    ModCommon::RunHandler(mHandlerPrefix + QLatin1String(handler), body);
}
