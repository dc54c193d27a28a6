/*
 * Keeps the registry of configured devices and the catalogue of stages read from Stage.ini.
 * Devices are owned in a vector in registration order and found by one-based position, by key, or
 * by an axis ID of the form key->number, which is split and resolved through the controller's own
 * axis list. Loading and saving walk the records between a [Device] line and [DevicesEnd], and
 * each device reads or writes its own record body. The registry's changed flag and each device's
 * dirty flag together tell whether a save is owed, and Initiate fills the type list and the
 * catalogue.
 */
#include "CDevices.h"

#include "DeviceClassTable.h"
#include "IAxis.h"
#include "IAxisExcel.h"
#include "IDevice.h"
#include "IStageController.h"
#include "RecordValues.h"
#include "app/CSystem.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/IDesktop.h"
#include "app/ModCommon.h"
#include "app/Termination.h"
#include "app/VbError.h"
#include "plans/IPlan.h"
#include "stages/CStagesList.h"

#include <QFileInfo>

CDevices::CDevices() = default;

// Each device releases its child objects before the vector is cleared; an exception from one
// device is swallowed so the others are still released and the destructor does not throw.
CDevices::~CDevices() {
    for (auto& d : mDevices) {
        try {
            d->ClearChildObject();
        } catch (...) {
        }
    }
    mDevices.clear();
    mStages.clear();
}

// True when the list itself changed since the last load or save, or when any device reports
// unsaved changes of its own.
bool CDevices::IsDirty() const {
    if (mChanged) return true;
    for (const auto& d : mDevices)
        if (d->IsDirty()) return true;
    return false;
}

qint32 CDevices::Count() const { return static_cast<qint32>(mDevices.size()); }

QList<IDevice*> CDevices::Devices() const {
    QList<IDevice*> list;
    for (const auto& d : mDevices) list << d.get();
    return list;
}

int CDevices::indexOfKey(const QString& key) const {
    for (size_t i = 0; i < mDevices.size(); ++i)
        if (mDevices[i]->Key() == key) return static_cast<int>(i);
    return -1;
}

// Picks the lowest free Dev<n>. With Count devices some number in 1..Count+1 must be free: with
// Dev1 and Dev3 registered, n=1 is taken and Dev2 comes back; with Dev1 and Dev2, both are taken
// and the fallback gives Dev3.
QString CDevices::GetNewDeviceKey() const {
    for (qint32 n = 1; n <= Count(); ++n) {
        const QString key = QStringLiteral("Dev%1").arg(n);
        if (indexOfKey(key) < 0) return key;
    }
    return QStringLiteral("Dev%1").arg(Count() + 1);
}

// Every registered device must have a non-empty key that no other device has; breaking either rule
// throws instead of adding, and the device is destroyed with its unique_ptr.
void CDevices::addUnderKey(std::unique_ptr<IDevice> device, const QString& key) {
    if (key.isEmpty()) throw VbError(VbError::InvalidCall);
    if (indexOfKey(key) >= 0) throw VbError(VbError::DuplicateKey);
    mDevices.push_back(std::move(device));
}

// The key is chosen as a free one and set on the device before adding, so the duplicate check in
// addUnderKey cannot fire here.
QString CDevices::AddDevice(std::unique_ptr<IDevice> vobj) {
    if (!vobj) throw VbError(91, QStringLiteral("オブジェクト変数が設定されていません。"));
    const QString key = GetNewDeviceKey();
    vobj->SetKey(key);
    addUnderKey(std::move(vobj), key);
    mChanged = true;
    return key;
}

IDevice* CDevices::GetDevice(qint32 position) const {
    if (position < 1 || position > Count()) return nullptr;
    return mDevices[static_cast<size_t>(position - 1)].get();
}

IDevice* CDevices::GetDevice(const QString& key) const {
    const int i = indexOfKey(key);
    return i < 0 ? nullptr : mDevices[static_cast<size_t>(i)].get();
}

// The current plan drops its references to the key first, so it is never left holding a key whose
// device is gone; the device is then disconnected and emptied before it is erased.
void CDevices::deleteAt(int index, const QString& planKey) {
    if (IPlan* plan = gSystem ? gSystem->GetCurrentPlan() : nullptr) plan->ClearDeviceReference(planKey);
    IDevice* d = mDevices[static_cast<size_t>(index)].get();
    d->Disconnect();
    d->ClearChildObject();
    mDevices.erase(mDevices.begin() + index);
    // Another device may have shared the port this one closed.
    CheckConnection();
    mChanged = true;
}

void CDevices::DeleteDevice(qint32 position) {
    if (position < 1 || position > Count()) throw VbError(VbError::SubscriptOutOfRange);
    deleteAt(position - 1, mDevices[static_cast<size_t>(position - 1)]->Key());
}

void CDevices::DeleteDevice(const QString& key) {
    const int i = indexOfKey(key);
    if (i < 0) throw VbError(VbError::InvalidCall);
    deleteAt(i, key);
}

// An empty registry is not ready: at least one device is needed, and every device must be enabled.
bool CDevices::IsReady() const {
    if (mDevices.empty()) return false;
    for (const auto& d : mDevices)
        if (!d->Enabled()) return false;
    return true;
}

// Every device is tested even after one has failed; the result is true only when all of them
// passed, and false for an empty registry.
bool CDevices::ConnectTestAllDevices() {
    if (mDevices.empty()) return false;
    bool all = true;
    for (size_t i = 0; i < mDevices.size(); ++i) {
        QVariant msg;
        if (!mDevices[i]->ConnectTest(msg)) all = false;
    }
    return all;
}

// Devices that are not stage controllers, or are not enabled, are passed over. Each device's
// exceptions are caught and reported as a line of their own, so one failing controller does not
// keep the rest from being stopped.
QStringList CDevices::StopAllAxes() {
    // The stop's own waits run to their end even when a signal asked for the end.
    Termination::ShutdownStop scope;
    QStringList problems;
    for (const auto& d : mDevices) {
        try {
            auto* st = As<IStageController>(d.get());
            if (!st || !d->Enabled()) continue;
            if (st->DriveStop(false)) continue;
            // The emergency stop after a failed one may only find the line gone: keep the reason
            // the first one gave when the second gives none.
            const QString first = d->ErrMsg();
            if (st->DriveStop(true)) continue;
            const QString reason = d->ErrMsg().isEmpty() ? first : d->ErrMsg();
            problems << d->Key() + QStringLiteral(": ") +
                            (reason.isEmpty() ? QStringLiteral("停止できませんでした。") : reason);
        } catch (const std::exception& e) {
            problems << d->Key() + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }
    return problems;
}

void CDevices::CheckConnection() {
    for (const auto& d : mDevices) d->CheckConnection();
}

// Type 0 selects every device; any other value selects the devices whose DeviceType equals it, in
// registration order.
QList<IDevice*> CDevices::GetDevicesCollection(int type) const {
    QList<IDevice*> list;
    for (const auto& d : mDevices)
        if (type == 0 || d->DeviceType() == type) list << d.get();
    return list;
}

QList<IDevice*> CDevices::GetEnableDevicesCollection(int type) const {
    QList<IDevice*> list;
    for (IDevice* d : GetDevicesCollection(type))
        if (d->Enabled()) list << d;
    return list;
}

QList<IStageController*> CDevices::GetTriggerSTsCollection() const {
    QList<IStageController*> list;
    for (const auto& d : mDevices) {
        const QString c = d->ClassName();
        if (c == QLatin1String("CUHD18") || c == QLatin1String("CRZ80"))
            if (auto* st = As<IStageController>(d.get())) list << st;
    }
    return list;
}

QList<IDevice*> CDevices::GetTriggerMTsCollection() const { return {}; }

namespace {
// "Dev1->2" → device key and axis number; false when the text has no "->" or no number.
bool splitAxisID(const QString& id, QString* key, qint32* n) {
    const qsizetype arrow = id.indexOf(QLatin1String("->"));
    if (id.isEmpty() || arrow < 0) return false;
    *key = id.left(arrow);
    bool ok = false;
    const QString num = id.mid(arrow + 2).trimmed();
    const qint64 v = num.toLongLong(&ok);
    // The number is read as 64 bits so text beyond the 32-bit range is refused rather than
    // wrapped. Surrounding spaces are trimmed from the number only: "Dev1-> 2 " gives key Dev1 and
    // axis 2.
    if (!ok || v < INT32_MIN || v > INT32_MAX) return false;
    *n = static_cast<qint32>(v);
    return true;
}
} // namespace

IAxis* CDevices::GetAxisObject(const QString& vAxisID) const {
    QString key;
    qint32 n = 0;
    if (!splitAxisID(vAxisID, &key, &n)) return nullptr;
    auto* st = As<IStageController>(GetDevice(key));
    // An unknown key, a device that is not a stage controller, or an axis number outside
    // 1..AxesCount all give null.
    if (!st || n < 1 || n > st->AxesCount()) return nullptr;
    return st->Axes(n);
}

IAxisExcel* CDevices::GetAxisExcelObject(const QString& vAxisID) const {
    QString key;
    qint32 n = 0;
    if (!splitAxisID(vAxisID, &key, &n)) return nullptr;
    IDevice* d = GetDevice(key);
    if (!d) return nullptr;
    // Axis number 0 stands for the device itself: Dev2->0 returns Dev2 when it implements
    // IAxisExcel, and null otherwise.
    if (n == 0) return As<IAxisExcel>(d);
    auto* st = As<IStageController>(d);
    if (!st || n < 1 || n > st->AxesCount()) return nullptr;
    return As<IAxisExcel>(st->Axes(n));
}

std::unique_ptr<IDevice> CDevices::CreateDeviceObject(const QString& vClassName) {
    return DeviceClassTable::Create(vClassName);
}

QString CDevices::GetDeviceIconKey(const QString& c) {
    if (c == QLatin1String("CMX06")) return QStringLiteral("MX600");
    if (c == QLatin1String("CRZ40")) return QStringLiteral("RZ40");
    if (c == QLatin1String("CRZ80")) return QStringLiteral("RZ80");
    if (c == QLatin1String("CUHD18")) return QStringLiteral("RZ60");
    if (c == QLatin1String("CMeterRS")) return QStringLiteral("MeterRS");
    if (c == QLatin1String("CMeterDummy")) return QStringLiteral("MeterDummy");
    // Our instruments: one on a line (serial, TCP, device file), and one that runs a program.
    if (c == QLatin1String("CMeterText")) return QStringLiteral("MeterRS");
    if (c == QLatin1String("CMeterCommand")) return QStringLiteral("MeterDummy");
    return {};
}

QStringList CDevices::SetDeviceNameCombo() const {
    QStringList names;
    for (const auto& t : mDeviceTypes) names << t.displayName;
    return names;
}

// The index is a position in the list SetDeviceNameCombo returns, so the name at position i
// creates the class of entry i.
std::unique_ptr<IDevice> CDevices::CreateDeviceObjectByListIndex(int i) const {
    if (i < 0 || i >= mDeviceTypes.size()) throw VbError(VbError::SubscriptOutOfRange);
    return CreateDeviceObject(mDeviceTypes.at(i).className);
}

// Gives the catalogue entry whose class matches the device's class name; with no match, or no
// device given, the first entry; null only when the catalogue is empty.
CStagesList* CDevices::GetStagesListObject(const IDevice* objDevice) const {
    if (mStages.empty()) return nullptr;
    if (objDevice) {
        const QString c = objDevice->ClassName();
        for (const auto& s : mStages)
            if (s->Class() == c) return s.get();
    }
    return mStages.front().get();
}

bool CDevices::LoadFromFile(ConfigReader& iFile) {
    mSkipped.clear();
    mUnread.clear();
    // A skipped record's lines pass by here; its own key line names it in the warning.
    bool skipping = false;
    while (!iFile.atEnd()) {
        const auto [key, value] = iFile.readPair();
        if (key == QLatin1String("[Device]")) {
            skipping = false;
            const QString className = value.toText();
            // A device that was created is handed the reader to read its own record. Its key then
            // goes through addUnderKey, so an empty or duplicate key throws out of this method
            // with the earlier devices already registered.
            std::unique_ptr<IDevice> d = CreateDeviceObject(className);
            if (d) {
                // A damaged value is passed over and named; a record that could not be read on
                // keeps what was read before and says why it stopped.
                const bool whole = d->LoadFromFile(iFile);
                mUnread += d->UnreadValues();
                if (!whole) mUnread.append({d->Key(), QString(), d->ErrMsg()});
                const QString deviceKey = d->Key();
                addUnderKey(std::move(d), deviceKey);
            } else {
                mSkipped.append({QString(), className});
                skipping = true;
            }
        } else if (key == QLatin1String("[DevicesEnd]")) {
            break;
        } else if (skipping && key == QLatin1String("DeviceKey") && mSkipped.last().key.isEmpty()) {
            // Only the first DeviceKey line of a skipped record names it; later DeviceKey lines
            // before [DeviceEnd] leave that name alone.
            mSkipped.last().key = value.toText();
        } else if (key == QLatin1String("[DeviceEnd]")) {
            skipping = false;
        }
    }
    // After a load only later edits make the registry dirty; the method returns true even when
    // records were skipped or cut short.
    mChanged = false;
    // Saved as it is, the configuration would lose them without a word.
    if (!mSkipped.isEmpty())
        Desktop().messageBox(SkippedDevicesText(mSkipped), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    if (!mUnread.isEmpty())
        Desktop().messageBox(RecordValues::WarningText(mUnread), IDesktop::Buttons::Ok, IDesktop::Icon::Warning);
    return true;
}

QString CDevices::SkippedDevicesText(const QList<SkippedDevice>& skipped) {
    QStringList lines{QStringLiteral("次の機器はこのプログラムでは扱えないため、読み込みませんでした。")};
    for (const SkippedDevice& d : skipped)
        lines << QStringLiteral("  ") + (d.key.isEmpty() ? QStringLiteral("(キーなし)") : d.key) +
                     QStringLiteral(" (") + d.className + QLatin1Char(')');
    lines << QStringLiteral("このまま保存すると、これらの機器の設定は保存されません。");
    return lines.join(QLatin1Char('\n'));
}

// Writes the layout LoadFromFile reads: a [Device] line carrying the class name, the device's own
// record, then one closing [DevicesEnd]. A device that cannot write stops the save with a
// PathFileAccess error carrying its message, leaving the file partly written and the changed flag
// still set.
bool CDevices::SaveToFile(ConfigWriter& iFile) {
    for (const auto& d : mDevices) {
        iFile.writeText(QStringLiteral("[Device]"), d->ClassName());
        if (!d->SaveToFile(iFile)) throw VbError(VbError::PathFileAccess, d->ErrMsg());
    }
    iFile.writeText(QStringLiteral("[DevicesEnd]"), QString());
    mChanged = false;
    return true;
}

// The type list is fixed here, and its order is the order of the names list. Each Class key in
// Stage.ini starts a new stage list that reads the lines after it; the list is stored before it
// reads, so a read that throws still leaves it, partly filled, in the catalogue. A missing
// Stage.ini leaves the catalogue empty.
void CDevices::Initiate(const QString& appFolder) {
    mDeviceTypes = {{QStringLiteral("ポジショナコントローラ RZ-40"), QStringLiteral("CRZ40")},
                    {QStringLiteral("ポジショナコントローラ RZ-60"), QStringLiteral("CUHD18")},
                    {QStringLiteral("ポジショナコントローラ RZ-80"), QStringLiteral("CRZ80")}};
    mStages.clear();
    const QString path = ModCommon::JoinPath(appFolder, QStringLiteral("Stage.ini"));
    if (!QFileInfo::exists(path)) return;
    try {
        ConfigReader file = ConfigReader::fromFile(path);
        while (!file.atEnd()) {
            const auto [key, value] = file.readPair();
            if (key == QLatin1String("Class")) {
                auto list = std::make_unique<CStagesList>();
                CStagesList* raw = list.get();
                mStages.push_back(std::move(list));
                raw->LoadData(file, value.toText());
            }
        }
    } catch (...) {
        // The sections read so far stay in the catalogue.
    }
}
