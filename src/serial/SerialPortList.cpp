/*
 * Lists the paths that may be serial devices under a dev folder. The stable names in serial/by-id
 * come first, then ttyUSB and ttyACM in numeric order, then the ttyS slots whose sysfs type does
 * not mark them as having no UART. Nothing is removed as a duplicate, so one device can appear
 * both under a by-id name and under its tty name.
 */
#include "SerialPortList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace SerialPortList {
namespace {

// Entries of a folder whose names start with `stem` and go on with digits only, by number
// (ttyS2 before ttyS10).
QStringList numbered(const QDir& dev, const QString& stem) {
    struct Entry {
        qulonglong number;
        QString name;
    };
    QList<Entry> found;
    const QStringList names =
        dev.entryList({stem + QLatin1Char('*')}, QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Only plain digits name a device ("ttyS0", not "ttyS0.lock" or "ttySx").
        const QString rest = name.mid(stem.size());
        // A suffix too large for qulonglong makes toULongLong clear ok, and the entry is dropped.
        bool ok = !rest.isEmpty() && std::all_of(rest.cbegin(), rest.cend(), [](QChar c) { return c.isDigit(); });
        const qulonglong n = ok ? rest.toULongLong(&ok) : 0;
        if (ok) found.append({n, name});
    }
    // Sorting by the parsed number, not by name, puts ttyS2 before ttyS10.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
    QStringList paths;
    for (const Entry& e : found) paths << dev.filePath(e.name);
    return paths;
}

bool hasNoUart(const QString& ttyClassFolder, const QString& name) {
    QFile type(QDir(ttyClassFolder).filePath(name + QStringLiteral("/type")));
    // An unreadable type file keeps the device in the list; only a type of exactly "0" removes it.
    if (!type.open(QIODevice::ReadOnly)) return false;
    return type.readAll().trimmed() == "0";
}

} // namespace

QStringList PresentDevices(const QString& devFolder, const QString& ttyClassFolder) {
    const QDir dev(devFolder);
    QStringList paths;
    const QDir byId(dev.filePath(QStringLiteral("serial/by-id")));
    // QDir::System is needed so that device files and links are listed, not only regular files.
    if (byId.exists())
        for (const QString& name : byId.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
            paths << byId.filePath(name);
    paths << numbered(dev, QStringLiteral("ttyUSB")) << numbered(dev, QStringLiteral("ttyACM"));
    for (const QString& path : numbered(dev, QStringLiteral("ttyS")))
        if (!hasNoUart(ttyClassFolder, QFileInfo(path).fileName())) paths << path;
    return paths;
}

} // namespace SerialPortList
