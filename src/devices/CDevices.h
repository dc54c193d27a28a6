#pragma once

#include "UnreadValue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class CStagesList;
class ConfigReader;
class ConfigWriter;
class IAxis;
class IAxisExcel;
class IDevice;
class IStageController;

// The devices of the current configuration, in registration order (positions count from 1), each
// under its key "Dev<n>"; the device types that can be registered; and the stage catalogue.
class CDevices {
public:
    struct DeviceTypeEntry {
        QString displayName;
        QString className;
    };
    // A device record that loading skipped because this build cannot create its class.
    struct SkippedDevice {
        QString key; // its "DeviceKey", empty when the record had none
        QString className;
    };

    CDevices();
    ~CDevices();
    CDevices(const CDevices&) = delete;
    CDevices& operator=(const CDevices&) = delete;

    bool IsDirty() const;
    qint32 Count() const;
    // The devices in order (what enumerating the registry gives).
    QList<IDevice*> Devices() const;
    // Takes ownership; gives the device a new key and returns it.
    QString AddDevice(std::unique_ptr<IDevice> vobj);
    IDevice* GetDevice(qint32 position) const;
    IDevice* GetDevice(const QString& key) const;
    // Raises SubscriptOutOfRange (position) or InvalidCall (key) for a device that is not there.
    void DeleteDevice(qint32 position);
    void DeleteDevice(const QString& key);
    bool IsReady() const;
    bool ConnectTestAllDevices();
    void CheckConnection();
    // Before the application ends: the axes of every connected controller are stopped
    // (decelerating; an emergency stop when that fails), also when the end was asked for by a
    // signal. Returns the devices that did not report stopped, as "Key: reason" lines.
    QStringList StopAllAxes();
    QList<IDevice*> GetDevicesCollection(int iDeviceType) const;
    QList<IDevice*> GetEnableDevicesCollection(int iDeviceType) const;
    QList<IStageController*> GetTriggerSTsCollection() const;
    QList<IDevice*> GetTriggerMTsCollection() const;
    IAxis* GetAxisObject(const QString& vAxisID) const;
    IAxisExcel* GetAxisExcelObject(const QString& vAxisID) const;
    static std::unique_ptr<IDevice> CreateDeviceObject(const QString& vClassName);
    static QString GetDeviceIconKey(const QString& vDeviceClass);
    // The display names of the device type list, index 0 first.
    QStringList SetDeviceNameCombo() const;
    std::unique_ptr<IDevice> CreateDeviceObjectByListIndex(int iDeviceListIndex) const;
    const QList<DeviceTypeEntry>& DeviceTypes() const { return mDeviceTypes; }
    CStagesList* GetStagesListObject(const IDevice* objDevice) const;
    int StagesListCount() const { return static_cast<int>(mStages.size()); }
    // Reads the device records up to "[DevicesEnd]". A record whose class this build cannot create
    // is skipped with its axes; the operator is told once, in one warning box, which devices were
    // skipped and that saving will not keep them. Values a device could not read (a damaged
    // value, a record that ends early) are told the same way, in a box of their own.
    bool LoadFromFile(ConfigReader& iFile);
    // The records the last load skipped, in file order.
    const QList<SkippedDevice>& SkippedDevices() const { return mSkipped; }
    // The values the last load could not read, in file order.
    const QList<UnreadValue>& UnreadValues() const { return mUnread; }
    // The warning about skipped records: each one's key and class, and that saving drops them.
    static QString SkippedDevicesText(const QList<SkippedDevice>& skipped);
    bool SaveToFile(ConfigWriter& iFile);
    // Fills the type list and reads Stage.ini from `appFolder`.
    void Initiate(const QString& appFolder);

private:
    QString GetNewDeviceKey() const;
    int indexOfKey(const QString& key) const;
    void addUnderKey(std::unique_ptr<IDevice> device, const QString& key);
    void deleteAt(int index, const QString& key);

    QList<DeviceTypeEntry> mDeviceTypes;
    std::vector<std::unique_ptr<IDevice>> mDevices;
    std::vector<std::unique_ptr<CStagesList>> mStages;
    QList<SkippedDevice> mSkipped;
    QList<UnreadValue> mUnread;
    bool mChanged = false;
};
