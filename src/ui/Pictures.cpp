#include "Pictures.h"

namespace Pictures {

QPixmap Picture(const QString&, const QString&, const QSize&) { return {}; }
QIcon Icon(const QString&, const QString&) { return {}; }
QIcon AppIcon() { return {}; }

} // namespace Pictures
