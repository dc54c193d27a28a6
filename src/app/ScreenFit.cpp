#include "ScreenFit.h"

#include <QApplication>
#include <QDateTime>
#include <QResizeEvent>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace ScreenFit {
namespace {

const char* const kShownAt = "trelvoScreenFitShownAt";
// How long after its first show a window is still filling itself in.
constexpr qint64 kSettleMs = 1000;

// Windows that the window manager frames and the operator moves; menus, tool tips and the like
// place themselves.
bool isFramedWindow(const QWidget* w) {
    if (!w || !w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool || type == Qt::Sheet;
}

QMargins framed(const QWidget* w) {
    const QRect outer = w->frameGeometry();
    const QRect inner = w->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect freeArea(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

class Fitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if ((e->type() != QEvent::Show && e->type() != QEvent::Resize) || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!isFramedWindow(w)) return false;
        // Shown, or grown once shown (a window that fills in its controls after its first show):
        // fitted after the window's own handling of the event (its placement, its layout).
        QPoint shift;
        if (e->type() == QEvent::Show) {
            if (!w->property(kShownAt).isValid()) w->setProperty(kShownAt, QDateTime::currentMSecsSinceEpoch());
        } else {
            const QVariant shownAt = w->property(kShownAt);
            if (!shownAt.isValid() || !w->isVisible()) return false;
            // Grown just after it opened: it keeps its middle where it was placed.
            const auto* resize = static_cast<QResizeEvent*>(e);
            if (QDateTime::currentMSecsSinceEpoch() - shownAt.toLongLong() < kSettleMs && resize->oldSize().isValid())
                shift = QPoint((resize->oldSize().width() - resize->size().width()) / 2,
                               (resize->oldSize().height() - resize->size().height()) / 2);
        }
        QPointer<QWidget> guard(w);
        QTimer::singleShot(0, w, [guard, shift] {
            if (!guard || !guard->isVisible()) return;
            if (!shift.isNull()) guard->move(guard->pos() + shift);
            Fit(guard);
        });
        return false;
    }
};

} // namespace

QMargins FrameMargins(const QWidget* window) {
    if (window && window->isVisible()) {
        const QMargins own = framed(window);
        if (!own.isNull()) return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && isFramedWindow(other)) {
            const QMargins m = framed(other);
            if (!m.isNull()) return m;
        }
    return {4, 30, 4, 4};
}

QRect Placed(const QRect& area, const QMargins& frame, const QPoint& wanted, const QSize& size) {
    const QRect inner = area.marginsRemoved(frame);
    QPoint at = wanted;
    at.setX(std::max(inner.left(), std::min(at.x(), inner.right() + 1 - size.width())));
    at.setY(std::max(inner.top(), std::min(at.y(), inner.bottom() + 1 - size.height())));
    return {at, size};
}

void Fit(QWidget* window) {
    if (!window) return;
    const QRect area = freeArea(window);
    if (area.isEmpty()) return;
    if (QLayout* layout = window->layout()) layout->activate();
    const QMargins frame = FrameMargins(window);
    const QSize room = area.marginsRemoved(frame).size();
    QSize size = window->size();
    if (size.width() > room.width() || size.height() > room.height()) {
        size = size.boundedTo(room).expandedTo(window->minimumSize());
        window->resize(size);
        size = window->size();
    }
    const QRect placed = Placed(area, frame, window->geometry().topLeft(), size);
    if (placed.topLeft() != window->geometry().topLeft()) window->move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

void Centre(QWidget* window) {
    if (!window) return;
    // The size the layout gives the window now, not the one it had before its controls were
    // filled in.
    if (QLayout* layout = window->layout()) layout->activate();
    const QRect area = freeArea(window);
    if (area.isEmpty()) return;
    const QMargins frame = FrameMargins(window);
    const QSize outer = window->size().grownBy(frame);
    window->move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
    Fit(window);
}

void Install() {
    static Fitter* fitter = nullptr;
    if (fitter || !qApp) return;
    fitter = new Fitter(qApp);
    qApp->installEventFilter(fitter);
}

} // namespace ScreenFit
