/*
 * Renders SVG drawings from the Qt resources into pixmaps and icons. Picture and Icon build a path
 * under :/pictures/ from a list and a key; render draws the SVG at the requested size times the
 * device pixel ratio and keeps the result in the global pixmap cache. iconOf gathers seven square
 * sizes into one icon.
 */
#include "Pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// The drawings live in a static library: register its resources before the first use.
static void initPictureResources() {
    // The function-local static runs the lambda only on the first call, so the resources are
    // registered once.
    static const bool done = [] {
        Q_INIT_RESOURCE(pictures);
        return true;
    }();
    (void)done;
}

namespace Pictures {
namespace {

QString resourcePath(const QString& list, const QString& key) {
    return QStringLiteral(":/pictures/") + list + QLatin1Char('/') + key + QStringLiteral(".svg");
}

QPixmap render(const QString& path, const QSize& size) {
    initPictureResources();
    if (size.isEmpty() || !QFile::exists(path)) return {};
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The key holds path, size and ratio, so each combination is rendered once while the cache
    // keeps it.
    const QString cacheKey = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
                             QString::number(size.height()) + QLatin1Char('@') + QString::number(dpr);
    QPixmap pm;
    if (QPixmapCache::find(cacheKey, &pm)) return pm;
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    pm = QPixmap(size * dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size * dpr)));
    }
    // Setting the ratio after drawing turns a 32 × 32 request at ratio 2 into a 64 × 64 bitmap
    // that lays out as 32 × 32.
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(cacheKey, pm);
    return pm;
}

QIcon iconOf(const QString& path) {
    QIcon icon;
    for (int s : {16, 20, 24, 32, 40, 48, 64}) {
        const QPixmap pm = render(path, QSize(s, s));
        if (pm.isNull()) return {};
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

QPixmap Picture(const QString& list, const QString& key, const QSize& size) {
    return render(resourcePath(list, key), size);
}

QIcon Icon(const QString& list, const QString& key) { return iconOf(resourcePath(list, key)); }

QIcon AppIcon() { return iconOf(QStringLiteral(":/pictures/AppIcon.svg")); }

} // namespace Pictures
