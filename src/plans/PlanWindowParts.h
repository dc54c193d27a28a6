#pragma once

#include <QString>

#include <functional>

class QCloseEvent;
class QPushButton;
class QShowEvent;
class QWidget;

// The handler conventions that the plan windows and their operation windows share, whether the
// window is a main window or a dialog.
namespace PlanWindowParts {

// A push button named `name` that a Return in the window does not press.
QPushButton* Button(QWidget* parent, const QString& name, const QString& caption);

// Runs a handler; an unexpected error ends in the error report box labelled with the window and
// the handler (`window` "frmPlanXY", `handler` " cmdStart_Click").
void Guarded(const QString& window, const QString& handler, const std::function<void()>& body);

// At the first show of the window (`loaded` still false), runs `formLoad` as its " Form_Load"
// handler and gives true; later shows give false.
bool FirstShow(const QString& window, bool& loaded, const QShowEvent* event,
               const std::function<void()>& formLoad);

// The closing rules: `queryUnload` (" Form_QueryUnload") says whether the window may close, an
// unexpected error there keeps it open; when it may, `unload` (" Form_Unload") lets go of what the
// window holds and the close is accepted.
void Close(const QString& window, QCloseEvent* event, const std::function<bool()>& queryUnload,
           const std::function<void()>& unload);

} // namespace PlanWindowParts
