/*
 * Holds the current configuration: a device registry, mirrored in the global gDevices, and one
 * plan. It also holds the kvt.ini settings: template and default configuration names, direction
 * tables, COM port paths, USB driver and traffic log paths. LoadFromFile resets everything through
 * Initiate, then reads the devices and a [Plan] section. SaveToFile writes them back in the same
 * order. The plan is always released before the registry.
 */
#include "CSystem.h"

#include "ConfigReader.h"
#include "ConfigWriter.h"
#include "ModCommon.h"
#include "ModSystem.h"
#include "VbError.h"
#include "WindowFactory.h"
#include "devices/CDevices.h"
#include "devices/usb/UsbDriverLibrary.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanXY.h"
#include "serial/CComPorts.h"
#include "serial/CTrafficLogFile.h"

#include <QFileInfo>

CSystem* gSystem = nullptr;
// Always points at CSystem's registry or is null; only resetDevices changes it.
CDevices* gDevices = nullptr;

namespace {
const QString kIniName = QStringLiteral("kvt.ini");
}

CSystem::CSystem() = default;

CSystem::~CSystem() {
    // Same order as in Initiate: the plan goes before the registry.
    mPlan.reset();
    resetDevices(nullptr);
}

void CSystem::resetDevices(std::unique_ptr<CDevices> d) {
    // The old registry goes first, so nothing reaches a half-replaced one through gDevices.
    if (gDevices == mDevices.get()) gDevices = nullptr;
    mDevices.reset();
    mDevices = std::move(d);
    if (mDevices) gDevices = mDevices.get();
}

bool CSystem::IsDirty() const {
    return mChanged || (mDevices && mDevices->IsDirty()) || (mPlan && mPlan->IsDirty());
}

std::unique_ptr<IPlan> CSystem::CreatePlanByClassName(const QString& name) {
    if (name == QLatin1String("CPlanExcelStep")) return std::make_unique<CPlanExcelStep>();
    if (name == QLatin1String("CPlanXY")) return std::make_unique<CPlanXY>();
    // An unknown class name gives no plan, so a configuration with an unrecognised [Plan] saves
    // without a [Plan] section.
    return nullptr;
}

void CSystem::SetCurrentPlanByClassName(const QString& vClassName) {
    // An unknown name leaves no plan but still marks the configuration changed.
    mPlan = CreatePlanByClassName(vClassName);
    mChanged = true;
}

QWidget* CSystem::CreateCurrentPlanForm() { return mPlan ? mPlan->CreatePlanForm() : nullptr; }

void CSystem::Initiate() {
    // The plan refers to the devices; let it go before the registry.
    mPlan.reset();
    auto devices = std::make_unique<CDevices>();
    // The old registry is released before the new one runs its Initiate, so the two never stand
    // initiated at once.
    resetDevices(nullptr);
    devices->Initiate(ModSystem::AppPath());
    resetDevices(std::move(devices));
    // A fresh system always starts with an empty step plan.
    mPlan = std::make_unique<CPlanExcelStep>();
    mCurrentFile.clear();
    mChanged = false;
}

QString CSystem::IniFilePath() { return ModCommon::JoinPath(gBasePath, kIniName); }

QString CSystem::configPath(const QString& vFileName) {
    // A name with a folder is used as given. A bare name such as "demo.kvt" becomes gBasePath
    // joined with "demo.kvt".
    return ModCommon::HasFolderPart(vFileName) ? vFileName : ModCommon::JoinPath(gBasePath, vFileName);
}

void CSystem::LoadSettingFromIniFile() {
    // The defaults are set first, so any key missing from kvt.ini, or a missing kvt.ini, leaves
    // these values.
    mTemplateConfigFileName.clear();
    mDefaultConfigFileName.clear();
    mConnectTestInLoading = false;
    UsbDriverLibrary::SetConfiguredPath(QString());
    CTrafficLogFile::SetConfiguredPath(QString());
    DirectionButtonF = {QStringLiteral("-"), QStringLiteral("-")};
    DirectionButtonB = {QStringLiteral("+"), QStringLiteral("+")};
    DirectionKeyF = {QStringLiteral("+"), QStringLiteral("+")};
    DirectionKeyB = {QStringLiteral("-"), QStringLiteral("-")};

    const QString path = IniFilePath();
    if (!QFileInfo::exists(path)) return;
    try {
        ConfigReader file = ConfigReader::fromFile(path);
        // Each direction key may appear twice. The first two occurrences fill slots 0 and 1, and
        // later ones are counted but dropped. A single line leaves slot 1 at its default.
        int seenBF = 0, seenBB = 0, seenKF = 0, seenKB = 0;
        auto fill = [](DirectionTable& t, int& seen, const ConfigValue& v) {
            if (seen < 2) t[static_cast<size_t>(seen)] = v.toText();
            ++seen;
        };
        while (!file.atEnd()) {
            const auto [key, value] = file.readPair();
            if (key == QLatin1String("TemplateConfigFileName")) mTemplateConfigFileName = value.toText();
            else if (key == QLatin1String("DefaultConfigFileName")) mDefaultConfigFileName = value.toText();
            else if (key == QLatin1String("ConnectTestInLoading")) mConnectTestInLoading = value.toBool();
            else if (key == QLatin1String("DirectionButtonF")) fill(DirectionButtonF, seenBF, value);
            else if (key == QLatin1String("DirectionButtonB")) fill(DirectionButtonB, seenBB, value);
            else if (key == QLatin1String("DirectionKeyF")) fill(DirectionKeyF, seenKF, value);
            else if (key == QLatin1String("DirectionKeyB")) fill(DirectionKeyB, seenKB, value);
            else if (key.startsWith(QLatin1String("COMPortDevice")) && gComPorts) {
                // Where COMn is on this computer; the older program ignores these keys.
                bool ok = false;
                // "COMPortDevice" is 13 characters long. "COMPortDevice3" gives 3, slot index 2.
                // Non-numbers and values outside 1..8 are skipped.
                const int n = key.mid(13).toInt(&ok);
                if (ok && n >= 1 && n <= 8) gComPorts->SetConfiguredPath(n - 1, value.toText());
            } else if (key == QLatin1String(UsbDriverLibrary::kIniKey)) {
                // The RZ-60 driver library; the older program ignores this key too.
                UsbDriverLibrary::SetConfiguredPath(value.toText());
            } else if (key == QLatin1String(CTrafficLogFile::kIniKey)) {
                // The file the traffic log is appended to; unknown to the older program as well.
                CTrafficLogFile::SetConfiguredPath(value.toText());
            }
        }
    } catch (...) {
        // Values read so far stay; the default configuration is not loaded after a damaged file.
        return;
    }
    // Look for the file where LoadFromFile will read it: a bare name lives in the base folder.
    if (!mDefaultConfigFileName.isEmpty() && QFileInfo(configPath(mDefaultConfigFileName)).isFile())
        LoadFromFile(mDefaultConfigFileName);
}

void CSystem::SaveSettingToIniFile() {
    try {
        ConfigWriter w;
        w.writeText(QStringLiteral("TemplateConfigFileName"), mTemplateConfigFileName);
        w.writeText(QStringLiteral("DefaultConfigFileName"), mDefaultConfigFileName);
        w.writeBool(QStringLiteral("ConnectTestInLoading"), mConnectTestInLoading);
        for (const auto& t : DirectionButtonF) w.writeText(QStringLiteral("DirectionButtonF"), t);
        for (const auto& t : DirectionButtonB) w.writeText(QStringLiteral("DirectionButtonB"), t);
        for (const auto& t : DirectionKeyF) w.writeText(QStringLiteral("DirectionKeyF"), t);
        for (const auto& t : DirectionKeyB) w.writeText(QStringLiteral("DirectionKeyB"), t);
        // All eight COMPortDevice keys are written, the empty ones too, so the slots read back in
        // full.
        if (gComPorts)
            for (int n = 1; n <= 8; ++n)
                w.writeText(QStringLiteral("COMPortDevice%1").arg(n), gComPorts->ConfiguredPath(n - 1));
        // Only where one is set: a site without the USB controller keeps the file it had.
        if (!UsbDriverLibrary::ConfiguredPath().isEmpty())
            w.writeText(QLatin1String(UsbDriverLibrary::kIniKey), UsbDriverLibrary::ConfiguredPath());
        // As with the driver library, the key appears only when a log file is set.
        if (!CTrafficLogFile::ConfiguredPath().isEmpty())
            w.writeText(QLatin1String(CTrafficLogFile::kIniKey), CTrafficLogFile::ConfiguredPath());
        w.commit(IniFilePath());
    } catch (...) {
        // Ignored as at every shutdown step; the previous kvt.ini stays as it was.
    }
}

bool CSystem::LoadFromFile(const QString& vFileName) {
    if (vFileName.isEmpty()) {
        mErrMsg = QStringLiteral("設定ファイル名を指定してください。");
        return false;
    }
    const QString path = configPath(vFileName);
    // These checks fail before Initiate, so the configuration already in memory survives a wrong
    // name.
    if (!QFileInfo::exists(path) || QFileInfo(path).isDir()) {
        mErrMsg = QStringLiteral("設定ファイルが存在しません。 ") + path;
        return false;
    }
    try {
        // From here on, a failure leaves a reset system holding whatever was read before the
        // error, not the previous configuration.
        Initiate();
        ConfigReader file = ConfigReader::fromFile(path);
        // The devices consume their part of the file first. Of the remaining pairs, only [Plan] is
        // acted on, and a later [Plan] replaces an earlier one.
        mDevices->LoadFromFile(file);
        while (!file.atEnd()) {
            const auto [key, value] = file.readPair();
            if (key == QLatin1String("[Plan]")) {
                mPlan = CreatePlanByClassName(value.toText());
                if (mPlan) mPlan->LoadFromFile(file);
            }
        }
        mCurrentFile = path;
        mChanged = false;
        return true;
    } catch (const std::exception& e) {
        mCurrentFile.clear();
        mErrMsg = FormatOperationError(QStringLiteral("CSystem_LoadFromFile"), e);
        return false;
    }
}

bool CSystem::SaveToFile(const QString& vFileName) {
    try {
        ConfigWriter w;
        mDevices->SaveToFile(w);
        if (mPlan) {
            w.writeText(QStringLiteral("[Plan]"), mPlan->ClassName());
            if (!mPlan->SaveToFile(w)) throw VbError(VbError::PathFileAccess, mPlan->ErrMsg());
        }
        // mCurrentFile and the clean state change only after commit succeeds.
        w.commit(vFileName);
        mCurrentFile = vFileName;
        mChanged = false;
        return true;
    } catch (const std::exception& e) {
        // The records cleared their flags while writing; nothing reached the disk, so the
        // configuration still counts as changed.
        mChanged = true;
        mErrMsg = FormatOperationError(QStringLiteral("CSystem_SaveToFile"), e);
        return false;
    }
}

bool CSystem::LoadTemplateConfigFile() {
    try {
        // With no template named, the result is an empty system and false, and mErrMsg keeps
        // whatever it held before.
        if (mTemplateConfigFileName.isEmpty()) {
            Initiate();
            return false;
        }
        if (!LoadFromFile(mTemplateConfigFileName)) return false;
        // The template loads as an untitled configuration: its path is not kept as the current
        // file.
        mCurrentFile.clear();
        return true;
    } catch (const std::exception& e) {
        mErrMsg = FormatOperationError(QStringLiteral("CSystem_LoadTemplateConfigFile"), e);
        return false;
    }
}

void CSystem::Terminate() {
    // kvt.ini is written while everything still exists. Each later step swallows its own
    // exceptions, so the devices are released even if releasing the plan throws.
    SaveSettingToIniFile();
    try {
        mPlan.reset();
    } catch (...) {
    }
    try {
        resetDevices(nullptr);
    } catch (...) {
    }
}
