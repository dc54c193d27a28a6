/*
 * Registers the device commands of trelvo-cli on a CCliSession: adding devices, connection tests,
 * positions, moves, homing, resets, stops, speeds, and the I/O, trigger and memory-switch commands
 * of the RZ-80 and RZ-60. Every handler captures one shared DeviceCommands helper, which stays
 * alive as long as the session keeps the handlers. The helper's lookups and number parsers write
 * their own error message and return null or false, so a handler can just return false. Operation
 * failures go through failed, which prefers the device's or axis's own message over a generic one.
 */
#include "CliDeviceCommands.h"

#include "CCliSession.h"
#include "app/CSystem.h"
#include "app/IDesktop.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "devices/rz80/CRZ80.h"
#include "devices/usb/CUHD18.h"
#include "serial/CComPort.h"

#include <QTextStream>

namespace {

// Lookup and parsing helpers bound to one session; each writes its error to the session's err
// before returning null or false.
class DeviceCommands {
public:
    explicit DeviceCommands(CCliSession& s) : s(s) {}

    bool fail(const QString& text) { return s.fail(text); }

    // The message an operation left, or why it could not run.
    bool failed(const QString& what, const QString& errMsg, bool enabled) {
        // The operation's own message comes first; without one, a device that is not enabled gets
        // the hint to run the connection test, and anything else gets the generic failure text.
        // The result is always false.
        if (!errMsg.isEmpty()) return fail(errMsg);
        if (!enabled) return fail(what + QStringLiteral(": 接続されていません。接続テストを行ってください。"));
        return fail(what + QStringLiteral(": 失敗しました。"));
    }

    IDevice* device(const QString& key) {
        IDevice* d = gDevices->GetDevice(key);
        // fail's false result is dropped here; the caller sees only the null pointer, and the
        // message has already been written.
        if (!d) fail(QStringLiteral("機器がありません: ") + key);
        return d;
    }
    IStageController* controller(const QString& key) {
        IDevice* d = device(key);
        if (!d) return nullptr;
        // A device that exists but is not a stage controller gives null, after its own message.
        auto* st = As<IStageController>(d);
        if (!st) fail(key + QStringLiteral(" はステージコントローラではありません。"));
        return st;
    }
    CRZ80* rz80(const QString& key) {
        IDevice* d = device(key);
        if (!d) return nullptr;
        // dynamic_cast, so only CRZ80 objects pass; any other device class is refused with the
        // RZ-80 message.
        auto* c = dynamic_cast<CRZ80*>(d);
        if (!c) fail(key + QStringLiteral(" はRZ-80ではありません。"));
        return c;
    }
    IAxis* axis(const QString& id) {
        IAxis* a = gDevices->GetAxisObject(id);
        if (!a) fail(QStringLiteral("軸がありません: ") + id);
        return a;
    }
    // A word is taken as an axis ID when it contains "->"; any other word is taken as a device
    // key.
    static bool isAxisID(const QString& word) { return word.contains(QLatin1String("->")); }

    // The word is parsed as a double first, then converted to qint32 by ToLong; any exception from
    // that conversion is reported as out of range.
    bool number(const QString& word, qint32* out) {
        double d = 0;
        if (!VbConvert::ParseNumber(word, &d)) return fail(QStringLiteral("数字を入力してください: ") + word);
        try {
            *out = VbConvert::ToLong(d);
        } catch (...) {
            return fail(QStringLiteral("範囲外の数値です: ") + word);
        }
        return true;
    }
    // Real numbers get no range check here; the axis that receives the value decides what it
    // accepts.
    bool real(const QString& word, double* out) {
        if (!VbConvert::ParseNumber(word, out)) return fail(QStringLiteral("数字を入力してください: ") + word);
        return true;
    }
    bool usage(const QString& text) { return fail(QStringLiteral("使い方: ") + text); }

    QTextStream& out() { return s.out(); }

    CCliSession& s;
};

// A null device gives an empty message, so failed falls back to its own texts.
QString deviceErr(IDevice* d) { return d ? d->ErrMsg() : QString(); }

// "stop" on a controller not yet connected: a controller left driving an axis (its connection
// test finds it busy) is what most needs the stop. The connection test is run with its question
// "stop the axes?" answered Yes; every other box goes to standard error as usual.
bool connectToStop(IDevice* d) {
    // Answers every Yes/No box with Yes and passes all other boxes to the console desktop as
    // usual.
    class StopYesDesktop : public ConsoleDesktop {
    public:
        Answer messageBox(const QString& text, Buttons buttons, Icon icon) override {
            return buttons == Buttons::YesNo ? Answer::Yes : ConsoleDesktop::messageBox(text, buttons, icon);
        }
    };
    if (!d) return false;
    StopYesDesktop yes;
    // InstallDesktop returns the desktop it replaces, which is put back once the connection test
    // is done.
    IDesktop* previous = InstallDesktop(&yes);
    QVariant unused;
    // The message ConnectTest fills in is not used; the caller reads the device's ErrMsg through
    // deviceErr instead.
    const bool ok = d->ConnectTest(unused);
    InstallDesktop(previous);
    return ok;
}

} // namespace

void AddDeviceCommands(CCliSession& session) {
    // One helper shared by every lambda below; each capture holds a reference to it, so it lives
    // as long as the session keeps any of these handlers.
    auto c = std::make_shared<DeviceCommands>(session);

    session.addCommand(QStringLiteral("add"), [c](const QStringList& a) {
        // One or two words: the class name and an optional port number.
        if (a.isEmpty() || a.size() > 2) return c->usage(QStringLiteral("add CLASSNAME [PORTNUMBER]"));
        auto d = CDevices::CreateDeviceObject(a.at(0));
        if (!d) return c->fail(QStringLiteral("登録できない機種です: ") + a.at(0));
        if (a.size() == 2) {
            qint32 port = 0;
            if (!c->number(a.at(1), &port)) return false;
            // A unit number the controller cannot open is refused here rather than saved: the
            // driver would take another unit for it.
            if (d->ConnectType() == IDevice::UsbConnect && (port < 0 || port > 15))
                return c->fail(QStringLiteral("範囲外のユニット番号です（0～15）: ") + a.at(1));
            // Without a second word the device keeps the port it was created with.
            d->SetPortNumber(port);
        }
        IDevice* raw = d.get();
        // AddDevice takes ownership and assigns the key; raw is kept so the class and port can be
        // reported after the move.
        const QString key = gDevices->AddDevice(std::move(d));
        c->out() << "added " << key << ' ' << raw->ClassName() << ' ' << raw->ConnectPort() << '\n';
        return true;
    });

    session.addCommand(QStringLiteral("connect"), [c](const QStringList& a) {
        if (!a.isEmpty()) return c->usage(QStringLiteral("connect"));
        if (gDevices->Count() == 0) return c->fail(QStringLiteral("機器が登録されていません。"));
        QStringList failures;
        // Every device is tested, also after a failure; each gets its own ok/failed line on out,
        // and all failures are then collected into one message on err.
        for (IDevice* d : gDevices->Devices()) {
            QVariant msg;
            const bool ok = d->ConnectTest(msg);
            c->out() << "connect " << d->Key() << ' ' << (ok ? "ok" : "failed");
            if (!ok) {
                c->out() << ' ' << d->ErrMsg();
                failures << d->Key() + QStringLiteral(": ") + d->ErrMsg();
            }
            c->out() << '\n';
        }
        // out is flushed first so the per-device lines come before the summary on err.
        c->out().flush();
        return failures.isEmpty() ? true : c->fail(failures.join(QLatin1Char('\n')));
    });

    session.addCommand(QStringLiteral("pos"), [c](const QStringList& a) {
        if (!a.isEmpty()) return c->usage(QStringLiteral("pos"));
        for (IDevice* d : gDevices->Devices()) {
            auto* st = As<IStageController>(d);
            if (!st) continue;
            qint32 p1 = 0, p2 = 0;
            // The first controller whose position cannot be read ends the command; lines already
            // written for earlier controllers stay.
            if (!st->GetPosition(p1, p2)) return c->failed(QStringLiteral("pos ") + d->Key(), d->ErrMsg(), d->Enabled());
            const qint32 pulses[2] = {p1, p2};
            // GetPosition yields one pair per controller: p1 belongs to axis 1 and p2 to axis 2.
            for (int n = 1; n <= 2; ++n) {
                IAxis* ax = st->Axes(n);
                // The axis's own view: reversed axes count the other way. The RZ-60 hands out
                // positions in that view already.
                const bool ownView = dynamic_cast<CUHD18*>(d) != nullptr;
                // Negation is done in 64 bits so that the lowest qint32 pulse count does not
                // overflow. For example, a reversed axis at 1200 pulses with StepPerPulse 0.5
                // prints -1200 and -600.
                const qint64 logical =
                    ax->ReverseOrigin() && !ownView ? -static_cast<qint64>(pulses[n - 1]) : pulses[n - 1];
                c->out() << "pos " << ax->AxisID() << ' ' << logical << ' '
                         << VbConvert::FormatNumber(static_cast<double>(logical) * ax->StepPerPulse()) << ' '
                         << ax->Unit() << '\n';
            }
        }
        return true;
    });

    // move DEV N1 N2 | move AXISID N; movea likewise; umove AXISID X (units).
    auto moveCommand = [c](bool absolute) {
        // Builds the handler for move or movea; the absolute flag selects MoveA over Move and sets
        // the command name used in messages.
        return [c, absolute](const QStringList& a) {
            const QString name = absolute ? QStringLiteral("movea") : QStringLiteral("move");
            // Two words starting with an axis ID select the single-axis form; anything else must
            // be the three-word device form.
            if (a.size() == 2 && DeviceCommands::isAxisID(a.at(0))) {
                IAxis* ax = c->axis(a.at(0));
                qint32 n = 0;
                if (!ax || !c->number(a.at(1), &n)) return false;
                const bool ok = absolute ? ax->MoveA(n) : ax->Move(n);
                // An axis without a parent counts as not enabled, so the connection-test hint is
                // shown when the axis left no message.
                if (!ok) return c->failed(name, ax->ErrMsg(), ax->Parent() && ax->Parent()->Enabled());
                c->out() << name << ' ' << ax->AxisID() << " done\n";
                return true;
            }
            // Reached also by two words whose first word is not an axis ID.
            if (a.size() != 3) return c->usage(name + QStringLiteral(" DEV N1 N2 | ") + name + QStringLiteral(" AXISID N"));
            IStageController* st = c->controller(a.at(0));
            qint32 n1 = 0, n2 = 0;
            if (!st || !c->number(a.at(1), &n1) || !c->number(a.at(2), &n2)) return false;
            const bool ok = absolute ? st->MoveA(n1, n2) : st->Move(n1, n2);
            if (!ok) return c->failed(name, deviceErr(As<IDevice>(st)), st->Enabled());
            c->out() << name << ' ' << st->Key() << " done\n";
            return true;
        };
    };
    session.addCommand(QStringLiteral("move"), moveCommand(false));
    session.addCommand(QStringLiteral("movea"), moveCommand(true));

    session.addCommand(QStringLiteral("umove"), [c](const QStringList& a) {
        if (a.size() != 2) return c->usage(QStringLiteral("umove AXISID X"));
        // The distance is in the axis's units; MoveByUnit converts it to a move of that axis.
        IAxis* ax = c->axis(a.at(0));
        double x = 0;
        if (!ax || !c->real(a.at(1), &x)) return false;
        if (!ax->MoveByUnit(x)) return c->failed(QStringLiteral("umove"), ax->ErrMsg(), ax->Parent()->Enabled());
        c->out() << "umove " << ax->AxisID() << " done\n";
        return true;
    });

    // Commands that take a device or an axis.
    auto eachTarget = [c](const QString& name, std::function<bool(IStageController*)> onDevice,
                          std::function<bool(IAxis*)> onAxis) {
        // Builds a handler that applies onAxis to a single axis or onDevice to a whole stage
        // controller, depending on whether the one word is an axis ID.
        return [c, name, onDevice, onAxis](const QStringList& a) {
            if (a.isEmpty()) return c->usage(name + QStringLiteral(" DEV|AXISID"));
            if (DeviceCommands::isAxisID(a.at(0))) {
                if (a.size() != 1) return c->usage(name + QStringLiteral(" AXISID"));
                IAxis* ax = c->axis(a.at(0));
                if (!ax) return false;
                if (!onAxis(ax)) return c->failed(name, ax->ErrMsg(), ax->Parent()->Enabled());
                c->out() << name << ' ' << ax->AxisID() << " done\n";
                return true;
            }
            if (a.size() != 1) return c->usage(name + QStringLiteral(" DEV"));
            IStageController* st = c->controller(a.at(0));
            if (!st) return false;
            if (!onDevice(st)) return c->failed(name, deviceErr(As<IDevice>(st)), st->Enabled());
            c->out() << name << ' ' << st->Key() << " done\n";
            return true;
        };
    };
    // home returns to the origin with ReturnH, on the whole controller or on one axis.
    session.addCommand(QStringLiteral("home"), eachTarget(QStringLiteral("home"), [](IStageController* s) { return s->ReturnH(); },
                                                          [](IAxis* x) { return x->ReturnH(); }));
    session.addCommand(QStringLiteral("reset"), eachTarget(QStringLiteral("reset"), [](IStageController* s) { return s->ResetPosition(); },
                                                           [](IAxis* x) { return x->ResetPosition(); }));

    session.addCommand(QStringLiteral("stop"), [c](const QStringList& a) {
        // Only the exact word "emergency" is accepted as the second argument; it sets the flag
        // passed to DriveStop.
        if (a.isEmpty() || a.size() > 2 || (a.size() == 2 && a.at(1) != QLatin1String("emergency")))
            return c->usage(QStringLiteral("stop DEV [emergency]"));
        IStageController* st = c->controller(a.at(0));
        if (!st) return false;
        // A controller that is not enabled is first connected through connectToStop; if that
        // fails, the stop is reported with the connection-test hint.
        if (!st->Enabled() && !connectToStop(As<IDevice>(st)))
            return c->failed(QStringLiteral("stop"), deviceErr(As<IDevice>(st)), false);
        if (!st->DriveStop(a.size() == 2)) return c->failed(QStringLiteral("stop"), deviceErr(As<IDevice>(st)), st->Enabled());
        c->out() << "stop " << st->Key() << " done\n";
        return true;
    });

    session.addCommand(QStringLiteral("level"), [c](const QStringList& a) {
        if (a.size() != 2) return c->usage(QStringLiteral("level AXISID L"));
        IAxis* ax = c->axis(a.at(0));
        qint32 level = 0;
        if (!ax || !c->number(a.at(1), &level)) return false;
        // Passing true as enabled means a failure without a message gets the generic text, never
        // the connection hint.
        if (!ax->SetSpeedLevel(level)) return c->failed(QStringLiteral("level"), ax->ErrMsg(), true);
        // The level is read back from the axis after it has been set, so the output shows what the
        // axis now holds.
        c->out() << "level " << ax->AxisID() << ' ' << ax->GetSpeedLevel() << '\n';
        return true;
    });

    session.addCommand(QStringLiteral("speed"), [c](const QStringList& a) {
        if (a.size() != 4) return c->usage(QStringLiteral("speed AXISID S F R"));
        IAxis* ax = c->axis(a.at(0));
        qint32 S = 0, F = 0, R = 0;
        if (!ax || !c->number(a.at(1), &S) || !c->number(a.at(2), &F) || !c->number(a.at(3), &R)) return false;
        if (!ax->SetSpeed(S, F, R)) return c->failed(QStringLiteral("speed"), ax->ErrMsg(), true);
        // The requested values are echoed as given; they are not read back from the axis.
        c->out() << "speed " << ax->AxisID() << ' ' << S << ' ' << F << ' ' << R << '\n';
        return true;
    });

    session.addCommand(QStringLiteral("io"), [c](const QStringList& a) {
        if (a.size() != 1) return c->usage(QStringLiteral("io DEV"));
        CRZ80* d = c->rz80(a.at(0));
        if (!d) return false;
        // A missing line object or a disabled device reports the connection hint without any
        // device call being made.
        if (!d->COMObj() || !d->Enabled()) return c->failed(QStringLiteral("io"), QString(), false);
        c->out() << "io " << d->Key() << " inputs " << d->GetIOStatus() << '\n';
        c->out() << "io " << d->Key() << " outputs " << d->OutputState() << '\n';
        return true;
    });

    session.addCommand(QStringLiteral("out"), [c](const QStringList& a) {
        if (a.size() != 2) return c->usage(QStringLiteral("out DEV VALUE"));
        CRZ80* d = c->rz80(a.at(0));
        qint32 v = 0;
        if (!d || !c->number(a.at(1), &v)) return false;
        // The value is one byte, one bit for each of the eight output ports.
        if (v < 0 || v > 255) return c->fail(QStringLiteral("out: 0～255 の値を指定してください。"));
        if (!d->SetIOStatus(v)) return c->failed(QStringLiteral("out"), d->ErrMsg(), false);
        c->out() << "out " << d->Key() << ' ' << v << '\n';
        return true;
    });

    session.addCommand(QStringLiteral("outbit"), [c](const QStringList& a) {
        if (a.size() != 3 || (a.at(2) != QLatin1String("on") && a.at(2) != QLatin1String("off")))
            return c->usage(QStringLiteral("outbit DEV PORT on|off"));
        CRZ80* d = c->rz80(a.at(0));
        qint32 port = 0;
        if (!d || !c->number(a.at(1), &port)) return false;
        // Ports are numbered 1 to 8; "on" sets the port and "off" clears it.
        if (port < 1 || port > 8) return c->fail(QStringLiteral("outbit: ポートは1～8で指定してください。"));
        if (!d->SetIOStatusEx(port, a.at(2) == QLatin1String("on"))) return c->failed(QStringLiteral("outbit"), d->ErrMsg(), false);
        // The whole output state after the change is printed, with the same "out" prefix the out
        // command uses.
        c->out() << "out " << d->Key() << ' ' << d->OutputState() << '\n';
        return true;
    });

    session.addCommand(QStringLiteral("trigger"), [c](const QStringList& a) {
        if (a.size() != 1) return c->usage(QStringLiteral("trigger DEV"));
        IDevice* dev = c->device(a.at(0));
        if (!dev) return false;
        // The RZ-80 answers on its line; the RZ-60 on its opened unit.
        if (auto* d = dynamic_cast<CRZ80*>(dev)) {
            if (!d->COMObj() || !d->COMObj()->PortOpen()) return c->failed(QStringLiteral("trigger"), QString(), false);
            if (!d->TriggerOut()) return c->failed(QStringLiteral("trigger"), d->ErrMsg(), true);
        } else if (auto* u = dynamic_cast<CUHD18*>(dev)) {
            if (!u->Enabled()) return c->failed(QStringLiteral("trigger"), QString(), false);
            if (!u->TriggerOut()) return c->failed(QStringLiteral("trigger"), u->ErrMsg(), true);
        } else {
            return c->fail(dev->Key() + QStringLiteral(" はRZ-80でもRZ-60でもありません。"));
        }
        c->out() << "trigger " << dev->Key() << " done\n";
        return true;
    });

    session.addCommand(QStringLiteral("trigger-width"), [c](const QStringList& a) {
        if (a.isEmpty() || a.size() > 2) return c->usage(QStringLiteral("trigger-width DEV [WIDTH]"));
        CRZ80* d = c->rz80(a.at(0));
        if (!d) return false;
        // Reading the width also needs the open line, so a width is never read from a closed port.
        if (!d->COMObj() || !d->COMObj()->PortOpen()) return c->failed(QStringLiteral("trigger-width"), QString(), false);
        if (a.size() == 2) {
            qint32 w = 0;
            if (!c->number(a.at(1), &w)) return false;
            // A refusal without a device message is taken as an out-of-range width.
            if (!d->SetTriggerWidth(w))
                return c->fail(d->ErrMsg().isEmpty() ? QStringLiteral("trigger-width: 10～100000 の値を指定してください。") : d->ErrMsg());
        }
        const qint32 w = d->GetTriggerWidth();
        // A width of 0 together with a message is read as a failed read, not as a width of 0.
        if (w == 0 && !d->ErrMsg().isEmpty()) return c->fail(d->ErrMsg());
        c->out() << "trigger-width " << d->Key() << ' ' << w << '\n';
        return true;
    });

    session.addCommand(QStringLiteral("memsw"), [c](const QStringList& a) {
        if (a.isEmpty() || a.size() > 2) return c->usage(QStringLiteral("memsw DEV [read|write|init]"));
        CRZ80* d = c->rz80(a.at(0));
        if (!d) return false;
        // With no operation word the switches are read from the device.
        const QString op = a.size() == 2 ? a.at(1) : QStringLiteral("read");
        // The enabled check comes before the operation word is checked, so an unknown word on a
        // disconnected device reports the connection hint.
        if (!d->Enabled()) return c->failed(QStringLiteral("memsw"), QString(), false);
        bool ok = false;
        if (op == QLatin1String("read")) ok = d->ReadSettingsFromDevice();
        else if (op == QLatin1String("write")) ok = d->WriteSettingsToDevice();
        else if (op == QLatin1String("init")) ok = d->InitSettingsOfDevice();
        else return c->usage(QStringLiteral("memsw DEV [read|write|init]"));
        if (!ok) return c->fail(d->ErrMsg().isEmpty() ? QStringLiteral("memsw: 機器から応答がありません。") : d->ErrMsg());
        // Switches are printed numbered from 1 with their names; the stored values are indexed
        // from 0, hence n - 1.
        for (int n = 1; n <= CRZ80::MEMSWCount; ++n)
            c->out() << "memsw " << d->Key() << ' ' << n << ' ' << CRZ80::MEMSWName(n) << '=' << d->MEMSW(n - 1) << '\n';
        return true;
    });
}
