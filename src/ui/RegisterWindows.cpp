#include "RegisterWindows.h"

#include "app/CDemoMode.h"
#include "app/CSystem.h"
#include "app/ModSystem.h"
#include "app/WindowFactory.h"
#include "app/frmCancel.h"
#include "app/frmOptionSystem.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IRS232CDevice.h"
#include "devices/IStageController.h"
#include "devices/frmAxesList.h"
#include "devices/rz40/CRZ40.h"
#include "devices/rz40/frmRZ40.h"
#include "devices/rz80/CRZ80.h"
#include "devices/rz80/frmRZ80.h"
#include "devices/usb/CUHD18.h"
#include "devices/usb/frmUHD18.h"
#include "meters/CMeterText.h"
#include "meters/frmMeterText.h"
#include "motion/frmOptionAxesDrive.h"
#include "motion/frmSTRemote.h"
#include "plans/CPlanExcelStep.h"
#include "plans/CPlanManual.h"
#include "plans/CPlanXY.h"
#include "plans/frmPlanExcelStep.h"
#include "plans/frmPlanExcelStepControl.h"
#include "plans/frmPlanManual.h"
#include "plans/frmPlanManulControl.h"
#include "plans/frmPlanXY.h"
#include "plans/frmRunPreview.h"
#include "serial/frmComPort.h"
#include "serial/frmTerminal.h"
#include "serial/frmTrafficLog.h"
#include "spreadsheet/CWorkbook.h"
#include "spreadsheet/InstructionBookSample.h"
#include "spreadsheet/ModExcelDisplay.h"
#include "spreadsheet/frmWorkbook.h"
#include "ui/Screenshots.h"
#include "ui/help/frmManual.h"
#include "ui/main/MenuWindows.h"
#include "ui/main/frmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

namespace {
// A controller settings window for the factory: null for a device of another class.
template <class Device, class Form> QWidget* createSettingsForm(IDevice* device) {
    auto* controller = dynamic_cast<Device*>(device);
    return controller ? new Form(controller) : nullptr;
}

// The first `count` axes of the registered controllers, in registry order.
QList<IAxis*> demoAxes(int count) {
    QList<IAxis*> axes;
    if (!gDevices) return axes;
    for (IDevice* d : gDevices->GetDevicesCollection(IDevice::PositionerType))
        if (auto* st = As<IStageController>(d))
            for (qint32 k = 1; k <= st->AxesCount() && axes.size() < count; ++k)
                if (IAxis* axis = st->Axes(k)) axes << axis;
    return axes;
}

// The settings window of the first controller of the class in the configuration, or of a fresh
// controller that goes with the window.
template <class Device, class Form> QWidget* settingsScreenshot() {
    if (gDevices)
        for (IDevice* d : gDevices->GetDevicesCollection(IDevice::PositionerType))
            if (auto* controller = dynamic_cast<Device*>(d)) return new Form(controller);
    auto* controller = new Device;
    auto* form = new Form(controller);
    QObject::connect(form, &QObject::destroyed, [controller] { delete controller; });
    return form;
}
} // namespace

frmPlanManual* CreateTeachingWindow() {
    auto* plan = new CPlanManual;
    plan->SetClassBehaviorMode(1);
    auto* w = new frmPlanManual;
    w->mobjPlan = plan;
    // The plan lives as long as its window; its operation window goes first.
    QObject::connect(w, &QObject::destroyed, [plan] { delete plan; });
    return w;
}

void RegisterWindows() {
    // Each window adds its registration here as it is built.
    Screenshots::Register(QStringLiteral("frmMain"), [] {
        auto* w = new frmMain;
        // Screenshots are taken on the demo set-up: its application folder is the demo's.
        if (QDir(ModSystem::AppPath()) == QDir(CDemoMode::Folder())) w->SetDemoBanner(CDemoMode::Banner());
        return w;
    });
    MenuWindows::Register(MenuWindows::Kind::SystemOptions,
                          [](IDevice*) { return CreateSystemOptionsDialog(nullptr); });

    // The stage remote window of the serial controllers, and the drive options dialog. The
    // screenshot shows the first connected controller (or the first one at all).
    for (const QString& cls : {QStringLiteral("CRZ80"), QStringLiteral("CRZ40"), QStringLiteral("CUHD18")})
        WindowFactory::RegisterRemoteForm(cls, CreateSTRemoteForm);
    Screenshots::Register(QStringLiteral("frmSTRemote"), [] {
        IDevice* device = nullptr;
        if (gDevices) {
            const QList<IDevice*> enabled = gDevices->GetEnableDevicesCollection(IDevice::PositionerType);
            const QList<IDevice*> all = gDevices->GetDevicesCollection(IDevice::PositionerType);
            device = !enabled.isEmpty() ? enabled.first() : !all.isEmpty() ? all.first() : nullptr;
        }
        return CreateSTRemoteForm(device);
    });
    Screenshots::Register(QStringLiteral("frmOptionAxesDrive"),
                          [] { return CreateDriveOptionsDialog(nullptr); });
    MenuWindows::Register(MenuWindows::Kind::DriveOptions,
                          [](IDevice*) { return CreateDriveOptionsDialog(nullptr); });

    // The terminal, opened from the main window's device menu with the chosen device; pictures of
    // it, of the system options and of the line settings dialog that the settings windows open.
    MenuWindows::Register(MenuWindows::Kind::Terminal,
                          [](IDevice* device) { return CreateTerminalWindow(device, nullptr); });
    Screenshots::Register(QStringLiteral("frmComPort"), [] {
        auto* dlg = new frmComPort;
        if (gDevices)
            for (IDevice* d : gDevices->GetDevicesCollection(IDevice::PositionerType))
                if (auto* line = As<IRS232CDevice>(d)) {
                    dlg->mCOMSpeed = line->COMSpeed();
                    dlg->mParity = line->Parity();
                    dlg->mDatabit = line->Databit();
                    dlg->mStopbit = line->Stopbit();
                    dlg->mHandshaking = line->Handshaking();
                    break;
                }
        return dlg;
    });
    Screenshots::Register(QStringLiteral("frmOptionSystem"),
                          [] { return CreateSystemOptionsDialog(nullptr); });
    // The traffic log, a window of its own beside the others.
    Screenshots::Register(QStringLiteral("frmTrafficLog"), [] { return new frmTrafficLog; });
    Screenshots::Register(QStringLiteral("frmTerminal"), [] {
        const QList<IDevice*> ready = gDevices ? gDevices->GetEnableDevicesCollection(0) : QList<IDevice*>();
        return CreateTerminalWindow(ready.isEmpty() ? nullptr : ready.first(), nullptr);
    });

    // The settings windows of the serial controllers.
    WindowFactory::RegisterDetailForm(QStringLiteral("CRZ80"), createSettingsForm<CRZ80, frmRZ80>);
    WindowFactory::RegisterDetailForm(QStringLiteral("CRZ40"), createSettingsForm<CRZ40, frmRZ40>);
    Screenshots::Register(QStringLiteral("frmRZ80"), settingsScreenshot<CRZ80, frmRZ80>);
    Screenshots::Register(QStringLiteral("frmRZ40"), settingsScreenshot<CRZ40, frmRZ40>);
    WindowFactory::RegisterDetailForm(QStringLiteral("CUHD18"), createSettingsForm<CUHD18, frmUHD18>);
    WindowFactory::RegisterDetailForm(QStringLiteral("CMeterText"), createSettingsForm<CMeterText, frmMeterText>);
    Screenshots::Register(QStringLiteral("frmUHD18"), settingsScreenshot<CUHD18, frmUHD18>);

    // The windows the plans use: the wait window of a run (halfway through ten points) and the
    // axes list.
    Screenshots::Register(QStringLiteral("frmCancel"), [] {
        auto* w = new frmCancel;
        w->prgStatus()->setMaximum(10);
        w->prgStatus()->setValue(5);
        w->lblStatus()->setText(QStringLiteral("5 / 10 指示行"));
        return w;
    });
    Screenshots::Register(QStringLiteral("frmAxesList"), [] { return new frmAxesList; });

    // The index position window, bound to the plan it opens for; its picture shows the current
    // plan when that is an index plan, otherwise a fresh one that goes with the window.
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanXY"), [](IPlan* plan) -> QWidget* {
        auto* xy = dynamic_cast<CPlanXY*>(plan);
        if (!xy) return nullptr;
        auto* w = new frmPlanXY;
        w->mobjPlan = xy;
        return w;
    });
    Screenshots::Register(QStringLiteral("frmPlanXY"), [] {
        auto* w = new frmPlanXY;
        w->mobjPlan = gSystem ? dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan()) : nullptr;
        if (!w->mobjPlan) {
            auto* plan = new CPlanXY;
            w->mobjPlan = plan;
            QObject::connect(w, &QObject::destroyed, [plan] { delete plan; });
        }
        return w;
    });

    // The preview of the index plan's run (the current plan when it is one, else a fresh one).
    Screenshots::Register(QStringLiteral("frmRunPreview"), [] {
        auto* current = gSystem ? dynamic_cast<CPlanXY*>(gSystem->GetCurrentPlan()) : nullptr;
        CPlanXY fresh;
        const CPlanXY* plan = current ? current : &fresh;
        const RunPlanPoints points = plan->RunPoints(true);
        return new frmRunPreview(points, RunPreview::Check(points));
    });

    // Teaching: the main window's tool menu opens the manual plan's window on a new plan in
    // teaching mode, which goes with the window. The pictures show the demo's axes, the operation
    // window with four of them.
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanManual"), [](IPlan* plan) -> QWidget* {
        auto* manual = dynamic_cast<CPlanManual*>(plan);
        if (!manual) return nullptr;
        auto* w = new frmPlanManual;
        w->mobjPlan = manual;
        return w;
    });
    MenuWindows::Register(MenuWindows::Kind::Teaching, [](IDevice*) { return CreateTeachingWindow(); });
    Screenshots::Register(QStringLiteral("frmPlanManual"), [] {
        auto* w = CreateTeachingWindow();
        w->mobjPlan->SetExcelFileName(ModExcelDisplay::kNewBookMarker);
        for (IAxis* axis : demoAxes(2))
            w->mobjPlan->AxesAdd(axis);
        return w;
    });
    Screenshots::Register(QStringLiteral("frmPlanManulControl"), []() -> QWidget* {
        auto* plan = new CPlanManual;
        plan->SetClassBehaviorMode(1);
        for (IAxis* axis : demoAxes(4))
            plan->AxesAdd(axis);
        auto* w = new frmPlanManulControl;
        w->mobjPlan = plan;
        QObject::connect(w, &QObject::destroyed, [plan] { delete plan; });
        return w;
    });

    // The instruction-book plan window, bound to the plan it opens for; its picture shows the
    // current plan when that is an instruction-book plan, otherwise a fresh one that goes with the
    // window. The run window's picture shows it on that plan before a book is opened.
    WindowFactory::RegisterPlanForm(QStringLiteral("CPlanExcelStep"), [](IPlan* plan) -> QWidget* {
        auto* step = dynamic_cast<CPlanExcelStep*>(plan);
        if (!step) return nullptr;
        auto* w = new frmPlanExcelStep;
        w->mobjPlan = step;
        return w;
    });
    const auto excelStepPlan = [](QWidget* w, CPlanExcelStep** plan) {
        *plan = gSystem ? dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan()) : nullptr;
        if (*plan) return;
        *plan = new CPlanExcelStep;
        QObject::connect(w, &QObject::destroyed, [p = *plan] { delete p; });
    };
    Screenshots::Register(QStringLiteral("frmPlanExcelStep"), [excelStepPlan] {
        auto* w = new frmPlanExcelStep;
        excelStepPlan(w, &w->mobjPlan);
        return w;
    });
    Screenshots::Register(QStringLiteral("frmPlanExcelStepControl"), [] {
        auto* plan = gSystem ? dynamic_cast<CPlanExcelStep*>(gSystem->GetCurrentPlan()) : nullptr;
        std::unique_ptr<CPlanExcelStep> own;
        if (!plan) {
            own = std::make_unique<CPlanExcelStep>();
            plan = own.get();
        }
        plan->SetDriveAxesFromRegistry();
        auto* w = new frmPlanExcelStepControl(plan);
        if (own) QObject::connect(w, &QObject::destroyed, [p = own.release()] { delete p; });
        w->lblStatus()->setText(QStringLiteral("0 / 5 指示行"));
        return w;
    });

    // The window of every open book of the spreadsheet program; the picture shows the sample
    // instruction book, which goes with the window.
    WindowFactory::RegisterWorkbookForm([](CWorkbook* book) { return new frmWorkbook(book); });
    Screenshots::Register(QStringLiteral("frmWorkbook"), [] {
        auto* book = new CWorkbook;
        book->SetFullName(QDir(ModSystem::AppPath()).filePath(QStringLiteral("座標指示.xlsx")));
        InstructionBookSample::Fill(
            book->AppendLoadedWorksheet(QString::fromUtf8(InstructionBookSample::kSheetName)));
        book->AppendLoadedWorksheet(QStringLiteral("Sheet2"));
        book->SetDirty(false);
        auto* w = new frmWorkbook(book);
        QObject::connect(w, &QObject::destroyed, [book] { delete book; });
        return w;
    });

    // The manual as ヘルプ → マニュアル shows it, with its pictures.
    Screenshots::Register(QStringLiteral("frmManual"), []() -> QWidget* {
        const QString file = frmManual::FindManual(QCoreApplication::applicationDirPath());
        return file.isEmpty() ? nullptr : new frmManual(file);
    });

    // Last, as it loads another configuration: the main window on the demo's RZ-80 and RZ-60.
    Screenshots::Register(QStringLiteral("frmMain-RZ60"), []() -> QWidget* {
        if (!gSystem || QDir(ModSystem::AppPath()) != QDir(CDemoMode::Folder())) return nullptr;
        if (!gSystem->LoadFromFile(CDemoMode::Rz60Config())) return nullptr;
        gDevices->ConnectTestAllDevices();
        auto* w = new frmMain;
        w->SetDemoBanner(CDemoMode::Banner());
        return w;
    });
}
