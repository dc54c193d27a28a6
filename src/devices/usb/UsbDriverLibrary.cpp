/*
 * Opens a driver shared library with dlopen, binds each routine by name with dlsym into a Routines
 * table, and hands the driver out wrapped in a TracedUsbDriver. Drivers are cached in one
 * process-wide hash keyed by resolved path, so each file is opened once and later Load or Current
 * calls return the same instance. Install writes into that same hash. Current picks the override
 * path when it is set, else the configured one, and Resolve turns the word sim into the simulated
 * unit's file. The forwarding members call through the table and test the two optional routines
 * for null first.
 */
#include "UsbDriverLibrary.h"

#include "Rz60DriverApi.h"
#include "TracedUsbDriver.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

// Every routine the controller calls, in one list: the loader looks each one up and the
// forwarding members below call it.
#define TRELVO_RZ60_REQUIRED(X)                                                                              \
    X(Device_Open)                                                                                           \
    X(Device_Close) X(Start_Control) X(Stop_Control) X(Set_Exec) X(Get_UhdStatus) X(Get_AddrCounter)         \
        X(Set_AddrCounter) X(Get_LimitStatus) X(Set_Limitmode) X(Get_Status) X(Sel_Pout) X(Sel_Encoder)      \
            X(Set_Slowdown) X(Hold_Off) X(Set_Sync) X(Set_Unit) X(Step_Exchange) X(Switch_Exchange)          \
                X(Get_StepSwitch) X(Trig_DataSet) X(Trig_Select) X(Trig_Out)
// The "memory" forms, which no caller selects: a driver may leave them out.
#define TRELVO_RZ60_OPTIONAL(X) X(Start_Control_X) X(Set_Exec_X)

// Holds one function pointer per routine. Each pointer's type is taken from the driver header's
// declaration with decltype, so a changed signature fails to compile here. All pointers start null
// and Load fills them.
struct UsbDriverLibrary::Routines {
#define TRELVO_FIELD(name) decltype(&Vandrix_##name) name = nullptr;
    TRELVO_RZ60_REQUIRED(TRELVO_FIELD)
    TRELVO_RZ60_OPTIONAL(TRELVO_FIELD)
#undef TRELVO_FIELD
};

namespace {

// What a missing optional routine answers.
constexpr qint16 kNotProvided = -1;

// Set through SetConfiguredPath and SetOverridePath; Current prefers gOverride whenever it is
// non-empty.
QString gConfigured;
QString gOverride;

// Created on first use. Load stores and finds entries by resolved path, so a driver installed
// under sim is not found by Load("sim"), which looks under the simulated unit's path instead.
QHash<QString, std::shared_ptr<IUsbDriver>>& loaded() {
    static QHash<QString, std::shared_ptr<IUsbDriver>> cache;
    return cache;
}

QString cannotLoad(const QString& path, const QString& reason) {
    return QStringLiteral("USBドライバ %1 を読み込めません: %2").arg(path, reason);
}

} // namespace

UsbDriverLibrary::UsbDriverLibrary(std::unique_ptr<Routines> routines) : r(std::move(routines)) {}
UsbDriverLibrary::~UsbDriverLibrary() = default;

// Replaces any driver already cached under name; Load then returns it without touching the file
// system.
void UsbDriverLibrary::Install(const QString& name, std::shared_ptr<IUsbDriver> driver) {
    if (driver)
        loaded().insert(name, std::move(driver));
    else
        loaded().remove(name);
}

void UsbDriverLibrary::SetConfiguredPath(const QString& path) {
    gConfigured = path;
}
QString UsbDriverLibrary::ConfiguredPath() {
    return gConfigured;
}
void UsbDriverLibrary::SetOverridePath(const QString& path) {
    gOverride = path;
}
QString UsbDriverLibrary::OverridePath() {
    return gOverride;
}

QString UsbDriverLibrary::SimulatedUnitPath() {
    const QString name = QStringLiteral("libtrelvo-rz60sim.so");
    // applicationDirPath needs a QCoreApplication, so without one the search starts at the build
    // path.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (QFileInfo::exists(beside)) return beside;
    }
#ifdef TRELVO_RZ60SIM_BUILD_PATH
    if (QFileInfo::exists(QStringLiteral(TRELVO_RZ60SIM_BUILD_PATH)))
        return QStringLiteral(TRELVO_RZ60SIM_BUILD_PATH);
#endif
    // A bare file name; Load then checks it against the current working directory.
    return name;
}

QString UsbDriverLibrary::Resolve(const QString& path) {
    // Only surrounding white space is dropped. The comparison with sim is exact and
    // case-sensitive, so Sim is taken as a file name.
    const QString p = path.trimmed();
    if (p == QLatin1String(kSimName)) return SimulatedUnitPath();
    return p;
}

std::shared_ptr<IUsbDriver> UsbDriverLibrary::Load(const QString& path, QString* error) {
    const QString file = Resolve(path);
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral(
                "USBドライバが設定されていません。システムオプションの「USBドライバ」にドライバの"
                "ファイルを指定してください(模擬ユニットは sim)。");
        return nullptr;
    }
    // A cached driver is returned before the file is checked, so a path loaded once keeps working
    // even if the file is later removed.
    if (auto it = loaded().constFind(file); it != loaded().constEnd()) return *it;

    // A plain name would make dlopen search the system's library folders; a file is meant.
    const QByteArray native = QFileInfo(file).absoluteFilePath().toLocal8Bit();
    if (!QFileInfo::exists(file)) {
        if (error) *error = cannotLoad(file, QStringLiteral("ファイルがありません。"));
        return nullptr;
    }
    // RTLD_NOW binds every undefined symbol now, so a library with unresolved dependencies fails
    // here rather than at its first call. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded later.
    void* handle = dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null. The text is copied at once because the next dl call can replace
        // it.
        const char* why = dlerror();
        if (error) *error = cannotLoad(file, QString::fromLocal8Bit(why ? why : "dlopen"));
        return nullptr;
    }
    auto routines = std::make_unique<Routines>();
    QString missing;
// Every routine is still looked up after a miss, but only the first missing name is reported.
#define TRELVO_LOOKUP(name)                                                                                  \
    routines->name = reinterpret_cast<decltype(routines->name)>(dlsym(handle, "Vandrix_" #name));            \
    if (!routines->name && missing.isEmpty()) missing = QStringLiteral("Vandrix_" #name);
    TRELVO_RZ60_REQUIRED(TRELVO_LOOKUP)
#undef TRELVO_LOOKUP
#define TRELVO_LOOKUP_OPTIONAL(name)                                                                         \
    routines->name = reinterpret_cast<decltype(routines->name)>(dlsym(handle, "Vandrix_" #name));
    TRELVO_RZ60_OPTIONAL(TRELVO_LOOKUP_OPTIONAL)
#undef TRELVO_LOOKUP_OPTIONAL
    if (!missing.isEmpty()) {
        // No driver holds the table yet, so the library can be closed; the error names the first
        // missing routine.
        dlclose(handle);
        if (error) *error = cannotLoad(file, QStringLiteral("関数 %1 がありません。").arg(missing));
        return nullptr;
    }
    // Never unloaded: the handle stays open for the rest of the run.
    // Every call goes through the traffic log on its way to the driver.
    std::shared_ptr<IUsbDriver> driver = std::make_shared<TracedUsbDriver>(
        std::shared_ptr<IUsbDriver>(new UsbDriverLibrary(std::move(routines))));
    // Cached under the resolved file, so a second Load of the same path returns this traced
    // instance without another dlopen.
    loaded().insert(file, driver);
    return driver;
}

std::shared_ptr<IUsbDriver> UsbDriverLibrary::Current(QString* error) {
    // A set override that fails to load is reported, and the configured path is not tried in its
    // place. With both paths empty, Load reports that no driver is configured.
    return Load(gOverride.isEmpty() ? gConfigured : gOverride, error);
}

qint16 UsbDriverLibrary::Device_Open(qint16 unit) {
    // Required routines are never null here, since Load refuses a library missing any of them.
    return r->Device_Open(unit);
}
qint16 UsbDriverLibrary::Device_Close(qint16 unit) {
    return r->Device_Close(unit);
}
qint16 UsbDriverLibrary::Start_Control(qint16 unit, qint16 axis, qint16 direction, qint16 mode,
                                       qint32 amount) {
    return r->Start_Control(unit, axis, direction, mode, amount);
}
qint16 UsbDriverLibrary::Start_Control_X(qint16 unit, qint16 axis, qint16 direction, qint16 mode,
                                         qint32 amount) {
    // Optional routine: without it the call answers kNotProvided (-1) and the driver is not
    // called.
    return r->Start_Control_X ? r->Start_Control_X(unit, axis, direction, mode, amount) : kNotProvided;
}
qint16 UsbDriverLibrary::Stop_Control(qint16 unit, qint16 axis, qint16 stopMode) {
    return r->Stop_Control(unit, axis, stopMode);
}
qint16 UsbDriverLibrary::Set_Exec(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                                  qint16 range) {
    return r->Set_Exec(unit, axis, start, constant, rate, range);
}
qint16 UsbDriverLibrary::Set_Exec_X(qint16 unit, qint16 axis, qint16 start, qint16 constant, qint16 rate,
                                    qint16 range) {
    return r->Set_Exec_X ? r->Set_Exec_X(unit, axis, start, constant, rate, range) : kNotProvided;
}
qint16 UsbDriverLibrary::Get_UhdStatus(qint16 unit, qint16 axis, qint16& start, qint16& constant,
                                       qint16& rate, qint16& range) {
    // The C routines take out-values by pointer, so the references are passed as their addresses.
    return r->Get_UhdStatus(unit, axis, &start, &constant, &rate, &range);
}
qint16 UsbDriverLibrary::Get_AddrCounter(qint16 unit, qint16 axis, qint32& counter) {
    return r->Get_AddrCounter(unit, axis, &counter);
}
qint16 UsbDriverLibrary::Set_AddrCounter(qint16 unit, qint16 axis, qint32 value) {
    return r->Set_AddrCounter(unit, axis, value);
}
qint16 UsbDriverLibrary::Get_LimitStatus(qint16 unit, qint16 axis, qint16& word) {
    return r->Get_LimitStatus(unit, axis, &word);
}
qint16 UsbDriverLibrary::Set_Limitmode(qint16 unit, qint16 axis, qint16 word) {
    return r->Set_Limitmode(unit, axis, word);
}
qint16 UsbDriverLibrary::Get_Status(qint16 unit, qint16 axis, qint16& word) {
    return r->Get_Status(unit, axis, &word);
}
qint16 UsbDriverLibrary::Sel_Pout(qint16 unit, qint16 axis, qint16 pulseType) {
    return r->Sel_Pout(unit, axis, pulseType);
}
qint16 UsbDriverLibrary::Sel_Encoder(qint16 unit, qint16 axis, qint16 used, qint16 mode) {
    return r->Sel_Encoder(unit, axis, used, mode);
}
qint16 UsbDriverLibrary::Set_Slowdown(qint16 unit, qint16 axis, qint16 first, qint16 second) {
    return r->Set_Slowdown(unit, axis, first, second);
}
qint16 UsbDriverLibrary::Hold_Off(qint16 unit, qint16 axis, qint16 flag) {
    return r->Hold_Off(unit, axis, flag);
}
qint16 UsbDriverLibrary::Set_Sync(qint16 unit, qint16 axis, qint16 on) {
    return r->Set_Sync(unit, axis, on);
}
qint16 UsbDriverLibrary::Set_Unit(qint16 unit, qint16 hold) {
    return r->Set_Unit(unit, hold);
}
qint16 UsbDriverLibrary::Step_Exchange(qint16 unit, qint16 bits) {
    return r->Step_Exchange(unit, bits);
}
qint16 UsbDriverLibrary::Switch_Exchange(qint16 unit, qint16 on) {
    return r->Switch_Exchange(unit, on);
}
qint16 UsbDriverLibrary::Get_StepSwitch(qint16 unit, qint16& word) {
    return r->Get_StepSwitch(unit, &word);
}
qint16 UsbDriverLibrary::Trig_DataSet(qint16 unit, qint32 interval) {
    return r->Trig_DataSet(unit, interval);
}
qint16 UsbDriverLibrary::Trig_Select(qint16 unit, qint16 channel, qint16 enable, qint16 source) {
    return r->Trig_Select(unit, channel, enable, source);
}
qint16 UsbDriverLibrary::Trig_Out(qint16 unit) {
    return r->Trig_Out(unit);
}
