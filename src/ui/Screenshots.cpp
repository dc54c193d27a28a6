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

int SaveAll(const QString& folder, QString* problem) {
    QDir().mkpath(folder);
    int written = 0;
    for (const auto& [name, make] : makers()) {
        QWidget* w = make();
        if (!w) continue;
        w->show();
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        if (w->grab().save(path)) ++written;
        else if (problem) *problem += QStringLiteral("保存できません: ") + path + QLatin1Char('\n');
        // Hidden, not closed: nobody is closing the window, so it asks none of its closing
        // questions (the main window would ask to save a changed configuration).
        w->hide();
        delete w;
        QApplication::processEvents();
    }
    return written;
}

} // namespace Screenshots
