/*
 * Keeps one process-wide table from class name to creator function. RegisterBuiltInDevices fills
 * it with five built-in classes, and Create looks a name up and calls its creator to build a new
 * device.
 */
#include "DeviceClassTable.h"

#include "IDevice.h"
#include "rz40/CRZ40.h"
#include "rz80/CRZ80.h"
#include "usb/CUHD18.h"
#include "meters/CMeterCommand.h"
#include "meters/CMeterText.h"

#include <QHash>

namespace DeviceClassTable {
namespace {
// A function-local static is built on its first call, so it exists whenever Register first runs,
// whatever the start-up order.
QHash<QString, Creator>& table() {
    static QHash<QString, Creator> t;
    return t;
}
} // namespace

Creator Register(const QString& className, Creator creator) {
    // value() gives an empty Creator for an absent name, so a first registration returns an empty
    // one.
    Creator old = table().value(className);
    table().insert(className, std::move(creator));
    return old;
}

void Unregister(const QString& className) { table().remove(className); }

std::unique_ptr<IDevice> Create(const QString& className) {
    const auto it = table().constFind(className);
    // An unknown name, or a name registered with an empty creator, gives nullptr instead of
    // calling an empty std::function, which would throw.
    if (it == table().constEnd() || !*it) return nullptr;
    return (*it)();
}

// True even for a name holding an empty creator, for which Create returns nullptr.
bool Contains(const QString& className) { return table().contains(className); }

} // namespace DeviceClassTable

void RegisterBuiltInDevices() {
    DeviceClassTable::Register(QStringLiteral("CRZ40"), [] { return std::make_unique<CRZ40>(); });
    DeviceClassTable::Register(QStringLiteral("CRZ80"), [] { return std::make_unique<CRZ80>(); });
    DeviceClassTable::Register(QStringLiteral("CUHD18"), [] { return std::make_unique<CUHD18>(); });
    DeviceClassTable::Register(QStringLiteral("CMeterText"), [] { return std::make_unique<CMeterText>(); });
    DeviceClassTable::Register(QStringLiteral("CMeterCommand"), [] { return std::make_unique<CMeterCommand>(); });
}
