#pragma once

#include <QString>
#include <QtGlobal>

class ConfigReader;
class ConfigWriter;
class IAxis;
class IMeter;
class QWidget;

// A measurement plan: its settings, a summary for the main window, its record in the
// configuration file and its window.
class IPlan {
public:
    virtual ~IPlan() = default;

    virtual QString ClassName() const = 0;
    virtual QString Name() const = 0;
    // Lines separated by CR LF.
    virtual QString PlanInfo() const = 0;
    virtual bool IsDirty() const = 0;
    // A new window of the plan's kind bound to this plan; null until the widget library
    // registers one.
    virtual QWidget* CreatePlanForm() = 0;
    virtual qint32 MetersCount() const = 0;
    virtual IMeter* Meters(const QString& indexKey) const = 0;
    virtual qint32 AxesCount() const = 0;
    virtual IAxis* Axes(qint32 index) const = 0;
    virtual void ClearDeviceReference(const QString& strDeviceKey) = 0;
    virtual bool LoadFromFile(ConfigReader& iFile) = 0;
    virtual bool SaveToFile(ConfigWriter& iFile) = 0;
    virtual QString ErrMsg() const = 0;
};
