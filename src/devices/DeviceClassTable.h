#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IDevice;

// The one table of device class names and their creators. Each controller family adds its
// classes at start-up (RegisterBuiltInDevices); tests may add classes of their own.
namespace DeviceClassTable {

using Creator = std::function<std::unique_ptr<IDevice>()>;

// Adds or replaces the creator for a class name; returns the one it replaced (may be empty).
Creator Register(const QString& className, Creator creator);
void Unregister(const QString& className);
std::unique_ptr<IDevice> Create(const QString& className);
bool Contains(const QString& className);

} // namespace DeviceClassTable

// Registers the controller classes that this build contains.
void RegisterBuiltInDevices();
