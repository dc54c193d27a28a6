#include "Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QWidget>

namespace Screenshots {
namespace {
QList<QPair<QString, Maker>>& makers() {
    static QList<QPair<QString, Maker>> m;
    return m;
}
} // namespace

void Register(const QString& name, Maker maker) { makers().append({name, std::move(maker)}); }

void ForEach(const std::function<void(const QString& name, QWidget* window)>& look) {
    for (const auto& [name, make] : makers()) {
        QWidget* w = make();
        if (!w) continue;
        w->show();
        // A window that fills in its controls once shown grows, and is fitted to the screen, in
        // the passes that follow.
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        look(name, w);
        // Hidden, not closed: nobody is closing the window, so it asks none of its closing
        // questions (the main window would ask to save a changed configuration).
        w->hide();
        delete w;
        QApplication::processEvents();
    }
}

int SaveAll(const QString& folder, QString* problem) {
    QDir().mkpath(folder);
    int written = 0;
    ForEach([&](const QString& name, QWidget* w) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (w->grab().save(path)) ++written;
        else if (problem) *problem += QStringLiteral("保存できません: ") + path + QLatin1Char('\n');
    });
    return written;
}

} // namespace Screenshots
