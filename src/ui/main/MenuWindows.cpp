/*
 * Keeps a table from window kind to creator, filled by Register and read by Has and Create. The
 * table is a function-local static, so it exists before the first registration.
 */
#include "MenuWindows.h"

#include <QHash>

namespace MenuWindows {
namespace {
QHash<int, Creator>& creators() {
    static QHash<int, Creator> m;
    return m;
}
} // namespace

Creator Register(Kind kind, Creator creator) {
    // take removes the old entry first, so registering an empty creator leaves the kind
    // unregistered and Has false.
    Creator old = creators().take(static_cast<int>(kind));
    if (creator) creators().insert(static_cast<int>(kind), std::move(creator));
    return old;
}

bool Has(Kind kind) { return creators().contains(static_cast<int>(kind)); }

QWidget* Create(Kind kind, IDevice* device) {
    const auto it = creators().constFind(static_cast<int>(kind));
    return it == creators().constEnd() ? nullptr : (*it)(device);
}

} // namespace MenuWindows
