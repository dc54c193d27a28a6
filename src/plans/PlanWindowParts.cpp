/*
 * Free functions behind the handler conventions of the plan windows, usable from main windows and
 * dialogs alike because the window's name and state come in as arguments. Each one funnels its
 * work through Guarded, which joins the window name and handler label and hands the body to
 * ModCommon::RunHandler.
 */
#include "PlanWindowParts.h"

#include "app/ModCommon.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShowEvent>

namespace PlanWindowParts {

QPushButton* Button(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

void Guarded(const QString& window, const QString& handler, const std::function<void()>& body) {
    ModCommon::RunHandler(window + handler, body);
}

bool FirstShow(const QString& window, bool& loaded, const QShowEvent* event,
               const std::function<void()>& formLoad) {
    // A spontaneous show comes from the window system, such as a restore, so only a show the
    // program asked for counts.
    if (loaded || event->spontaneous()) return false;
    // loaded is set before formLoad runs, so a show triggered during formLoad does not run it
    // again.
    loaded = true;
    Guarded(window, QStringLiteral(" Form_Load"), formLoad);
    return true;
}

void Close(const QString& window, QCloseEvent* event, const std::function<bool()>& queryUnload,
           const std::function<void()>& unload) {
    bool close = false;
    // close stays false if queryUnload throws, so the close event is ignored.
    Guarded(window, QStringLiteral(" Form_QueryUnload"), [&] { close = queryUnload(); });
    if (!close) {
        event->ignore();
        return;
    }
    Guarded(window, QStringLiteral(" Form_Unload"), unload);
    event->accept();
}

} // namespace PlanWindowParts
