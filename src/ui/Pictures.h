#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The picture lists of the resource window: "imlConnect", "imlAxisControl", "imlToolBar",
// "imlDevice", each a set of keyed pictures drawn for this program (Qt resources).
namespace Pictures {

// A null pixmap for an unknown list or key.
QPixmap Picture(const QString& list, const QString& key, const QSize& size = QSize(32, 32));
QIcon Icon(const QString& list, const QString& key);
// The application icon.
QIcon AppIcon();

} // namespace Pictures
