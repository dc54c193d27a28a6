#include "StopAllKeys.h"

#include "app/IDesktop.h"
#include "motion/StopAll.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

namespace StopAllKeys {

namespace {

class KeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // Only where a widget gets it (a key event reaches the window and its parents too).
            if (!watched->isWidgetType() || !IsStopKey(watched, k->key(), k->modifiers())) return false;
            if (e->type() == QEvent::ShortcutOverride) {
                // Ours, not a shortcut's: the press comes next.
                e->accept();
                return false;
            }
            if (!k->isAutoRepeat()) Trigger(k->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        return false;
    }
};

KeyFilter* gFilter = nullptr;

// The press of a stop button, with the modifiers it came with.
class ButtonPress : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(e);
            auto* b = qobject_cast<QPushButton*>(watched);
            if (m->button() == Qt::LeftButton && b && b->isEnabled())
                Trigger(m->modifiers().testFlag(Qt::ShiftModifier));
        }
        // The button still draws itself pressed and released.
        return false;
    }
};

} // namespace

void Install() {
    if (gFilter || !qApp) return;
    gFilter = new KeyFilter(qApp);
    qApp->installEventFilter(gFilter);
}

bool IsStopKey(QObject* receiver, int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Pause) return true;
    if (key != Qt::Key_Escape) return false;
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // A menu, a list or a pop-up closes with Esc.
    if (QApplication::activePopupWidget()) return false;
    auto* w = qobject_cast<QWidget*>(receiver);
    if (!w) return false;
    // A widget that takes Esc for itself says so; a cell being edited discards the edit.
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (p->property("escapeTaken").toBool()) return false;
        // An editor open in a cell of a list or table (the view's descendant with the focus).
        if (p != w && qobject_cast<QAbstractItemView*>(p)) return false;
    }
    // A dialog closes with Esc, unless it says that Esc closes nothing there.
    QWidget* window = w->window();
    if (qobject_cast<QDialog*>(window) && !window->property("escapeStopsAll").toBool()) return false;
    return true;
}

void Trigger(bool shift) {
    ReportProblems(StopAll::Press(shift));
}

void ReportProblems(const QStringList& problems) {
    if (!problems.isEmpty())
        Desktop().messageBox(QStringLiteral("停止を送れなかった機器があります。\n") +
                                 problems.join(QLatin1Char('\n')),
                             IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
}

QString ToolTip() {
    return QStringLiteral("接続されている全コントローラの全軸を減速停止します（キー: Pause/Break、Esc）。\n"
                          "1秒以内にもう一度押すか、Shiftを押しながらで非常停止します。");
}

QPushButton* MakeButton(QWidget* parent) {
    Install();
    auto* b = new QPushButton(QString::fromUtf8(kCaption), parent);
    b->setObjectName(QStringLiteral("cmdStopAll"));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(ToolTip());
    b->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #d01c1c; color: white; font-weight: bold;"
                       " border: 1px solid #7a0c0c; border-radius: 3px; padding: 4px 12px; }"
                       "QPushButton:pressed { background-color: #8e0f0f; }"));
    b->setMinimumHeight(30);
    // At the press, not the release: a stop must not wait for the mouse to come up.
    b->installEventFilter(new ButtonPress(b));
    return b;
}

} // namespace StopAllKeys
