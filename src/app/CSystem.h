#pragma once

#include <QString>

#include <array>
#include <memory>

class CDevices;
class IPlan;
class QWidget;

// The process-wide state: the system settings of kvt.ini, the current configuration file, the
// device registry and the current plan.
class CSystem {
public:
    using DirectionTable = std::array<QString, 2>;

    CSystem();
    ~CSystem();
    CSystem(const CSystem&) = delete;
    CSystem& operator=(const CSystem&) = delete;

    QString ErrMsg() const { return mErrMsg; }
    bool IsDirty() const;
    QString CurrentFile() const { return mCurrentFile; }
    QString TemplateConfigFileName() const { return mTemplateConfigFileName; }
    void SetTemplateConfigFileName(const QString& v) { mTemplateConfigFileName = v; }
    QString DefaultConfigFileName() const { return mDefaultConfigFileName; }
    void SetDefaultConfigFileName(const QString& v) { mDefaultConfigFileName = v; }
    bool ConnectTestInLoading() const { return mConnectTestInLoading; }
    void SetConnectTestInLoading(bool v) { mConnectTestInLoading = v; }

    void SetCurrentPlanByClassName(const QString& vClassName);
    IPlan* GetCurrentPlan() const { return mPlan.get(); }
    QWidget* CreateCurrentPlanForm();
    bool LoadTemplateConfigFile();
    bool LoadFromFile(const QString& vFileName);
    bool SaveToFile(const QString& vFileName);
    void LoadSettingFromIniFile();
    void Initiate();

    // Shutdown: writes kvt.ini, then releases the plan and the registry. Errors are ignored.
    void Terminate();

    CDevices* Devices() const { return mDevices.get(); }

    // Drive directions of the stage remote window: "+" or "-" per entry.
    DirectionTable DirectionButtonF{QStringLiteral("-"), QStringLiteral("-")};
    DirectionTable DirectionButtonB{QStringLiteral("+"), QStringLiteral("+")};
    DirectionTable DirectionKeyF{QStringLiteral("+"), QStringLiteral("+")};
    DirectionTable DirectionKeyB{QStringLiteral("-"), QStringLiteral("-")};

    // The plan classes that can be stored as the current plan; null for any other name.
    static std::unique_ptr<IPlan> CreatePlanByClassName(const QString& name);
    // kvt.ini in the base folder.
    static QString IniFilePath();

private:
    // A name with a folder part is used as it is; a bare name lies in the base folder.
    static QString configPath(const QString& vFileName);
    void SaveSettingToIniFile();
    void resetDevices(std::unique_ptr<CDevices> d);

    std::unique_ptr<CDevices> mDevices;
    std::unique_ptr<IPlan> mPlan;
    QString mErrMsg;
    QString mCurrentFile;
    QString mTemplateConfigFileName;
    QString mDefaultConfigFileName;
    bool mConnectTestInLoading = false;
    bool mChanged = false;
};

extern CSystem* gSystem;
extern CDevices* gDevices;
