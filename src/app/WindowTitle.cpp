/*
 * Composes titles from a base text, file name, unsaved flag and read-only state, and keeps a
 * window's title current by polling a title function every 300 ms.
 */
#include "WindowTitle.h"

#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace WindowTitle {

QString Compose(const QString& base, const QString& path, bool dirty) {
    const QFileInfo file(path);
    QString name = path.isEmpty() ? QStringLiteral("新規") : file.fileName();
    if (dirty) name += QStringLiteral(" *");
    // The mark appears only for an existing file that cannot be written; Compose("Editor",
    // "/x/run.cfg", true) on such a file gives "Editor — run.cfg * [読み取り専用]".
    if (!path.isEmpty() && file.exists() && !file.isWritable()) name += QStringLiteral(" [読み取り専用]");
    return base.isEmpty() ? name : base + QStringLiteral(" — ") + name;
}

void Keep(QWidget* window, std::function<QString()> title) {
    if (!window) return;
    auto* timer = new QTimer(window);
    timer->setInterval(300);
    auto refresh = [window, title = std::move(title)] {
        const QString text = title();
        if (window->windowTitle() != text) window->setWindowTitle(text);
    };
    // The timer is a child of the window and the window is the receiver, so both the timer and the
    // connection end with the window. The first refresh runs at once, and the title is set only
    // when the text differs.
    QObject::connect(timer, &QTimer::timeout, window, refresh);
    refresh();
    timer->start();
}

} // namespace WindowTitle
