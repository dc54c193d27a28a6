#pragma once

#include "UnreadValue.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

class ConfigReader;
class ConfigWriter;
class QWidget;

// Every registered device. A controller object implements several interfaces; ask it for another
// one with As<IStageController>(device) and get the same object, or null when it has none.
class IDevice {
public:
    enum DeviceTypes { MeterType = 1, PositionerType = 2 };
    enum ConnectTypes { SerialConnect = 0, UsbConnect = 2 };

    virtual ~IDevice() = default;

    virtual QString Key() const = 0;
    virtual void SetKey(const QString& key) = 0;
    virtual int DeviceType() const = 0;
    virtual QString ClassName() const = 0;
    virtual QString Name() const = 0;
    virtual void SetName(const QString& name) = 0;
    virtual int ConnectType() const = 0;
    virtual qint32 GetPortNumber() const = 0;
    virtual void SetPortNumber(qint32 vData) = 0;
    virtual QString ConnectPort() const = 0;
    virtual QString ConnectInfo() const = 0;
    virtual bool IsDirty() const = 0;
    virtual bool IsTestable() const = 0;
    virtual bool Enabled() const = 0;
    virtual bool HaveDetailSetting() const = 0;
    virtual bool HaveRemoteMode() const = 0;
    // On failure a device may leave its message in vData.
    virtual bool ConnectTest(QVariant& vData) = 0;
    virtual bool Disconnect() = 0;
    virtual void CheckConnection() = 0;
    virtual QString SendCommand(const QString& vCommand) = 0;
    // Windows come from the window factory; null where the widget library is not loaded.
    virtual QWidget* CreateDetailForm() = 0;
    virtual QWidget* CreateRemoteForm() = 0;
    virtual bool LoadFromFile(ConfigReader& iFile) = 0;
    // The values the last LoadFromFile could not read (its axes' too), named by the device key.
    virtual QList<UnreadValue> UnreadValues() const { return {}; }
    virtual bool SaveToFile(ConfigWriter& iFile) = 0;
    virtual void ClearChildObject() = 0;

    // The message of the last failed operation. Every device class keeps one; having it here lets
    // callers that hold only the interface (the command line tool) report it.
    virtual QString ErrMsg() const = 0;
};

// The same object seen through another of its interfaces, or null.
template <class To, class From> To* As(From* object) { return dynamic_cast<To*>(object); }
