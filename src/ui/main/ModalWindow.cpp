/*
 * Runs a window until it is done and deletes it afterwards. A QDialog is run through exec. Any
 * other window is waited for in a local event loop, which a HideWatcher ends when the window is
 * hidden and a destroyed connection ends when it is deleted.
 */
#include "ModalWindow.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>

namespace {

// Ends a local event loop when the watched window is hidden (closed or hidden by itself).
class HideWatcher : public QObject {
public:
    explicit HideWatcher(QEventLoop* loop) : mLoop(loop) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The event is only observed. The base call returns false, so the window still handles its
        // own hide.
        if (event->type() == QEvent::Hide) mLoop->quit();
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop* mLoop;
};

} // namespace

namespace ModalWindow {

void Show(QWidget* owner, QWidget* window) {
    if (!window) return;
    QPointer<QWidget> w(window);
    // The guard runs on every return, the dialog branch included. The QPointer turns the delete
    // into a no-op when the window has already destroyed itself.
    const auto cleanup = qScopeGuard([w] { delete w.data(); });
    // setParent alone would make the window a child widget; adding Qt::Window keeps it a separate
    // window owned by owner.
    if (!window->parentWidget() && owner) window->setParent(owner, window->windowFlags() | Qt::Window);
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->exec();
        return;
    }
    QEventLoop loop;
    HideWatcher watcher(&loop);
    window->installEventFilter(&watcher);
    // This covers a window that is deleted without being hidden first.
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    // A window that hid or died during show() never starts the loop, so Show cannot wait for a
    // hide that already happened.
    if (w && w->isVisible()) loop.exec();
    // The filter is removed before watcher goes out of scope, but only when the window still
    // exists.
    if (w) w->removeEventFilter(&watcher);
}

} // namespace ModalWindow
