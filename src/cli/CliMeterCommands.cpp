/*
 * Registers the instrument commands meter, meters and read on a CLI session. meter looks up a
 * device by key: a command instrument gets its SETTING=VALUE list through applyCommandSettings,
 * and a text instrument gets each setting through applySetting, with serial-line values gathered
 * into one SerialSettings that is applied once at the end. meters prints seven lines per
 * instrument found among all devices. read runs Prepare, Fetch and Terminate on each chosen
 * instrument and prints its values joined by commas.
 */
#include "CliMeterCommands.h"

#include "CCliSession.h"
#include "app/CSystem.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/IDevice.h"
#include "devices/IMeter.h"
#include "devices/ModDevice.h"
#include "meters/CMeterCommand.h"
#include "meters/CMeterText.h"

#include <QTextStream>

namespace {

// Parses text as a whole number within low..high inclusive; *out is written only on success, so a
// rejected value leaves it untouched. Example: whole("65536", 1, 65535, &n) returns false.
bool whole(const QString& text, qint64 low, qint64 high, qint64* out) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < low || v > high) return false;
    *out = v;
    return true;
}

// One "name=value" setting of a text instrument; false with *why.
bool applySetting(CMeterText& m, const QString& name, const QString& value, MeterTransport::SerialSettings& line,
                  qint32& comPort, QString* why) {
    qint64 n = 0;
    if (name == QLatin1String("tcp")) {
        // lastIndexOf lets the host part contain colons; "host:80" splits at index 4 into "host"
        // and "80", while ":80" (colon at 0) or no colon at all (-1) is refused.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0 || !whole(value.mid(colon + 1), 1, 65535, &n)) {
            *why = QStringLiteral("tcp=HOST:PORT の形で指定してください: ") + value;
            return false;
        }
        m.SetTcp(value.left(colon), quint16(n));
    } else if (name == QLatin1String("serial")) {
        // serial= only records the COM number here; the caller calls SetSerial after all settings,
        // once any serial-line setting was seen.
        if (!whole(value, 1, 8, &n)) {
            *why = QStringLiteral("serial= には COM の番号 (1～8) を指定してください: ") + value;
            return false;
        }
        comPort = qint32(n);
    } else if (name == QLatin1String("speed") && whole(value, 1, 4000000, &n)) {
        line.speed = qint32(n);
    } else if (name == QLatin1String("parity") && (value == QLatin1String("N") || value == QLatin1String("O") || value == QLatin1String("E"))) {
        line.parity = value;
    } else if (name == QLatin1String("databit") && whole(value, 6, 8, &n)) {
        line.databit = qint16(n);
    } else if (name == QLatin1String("stopbit") && (value == QLatin1String("1") || value == QLatin1String("1.5") || value == QLatin1String("2"))) {
        line.stopbit = value.toDouble();
    } else if (name == QLatin1String("handshake") && whole(value, 0, 3, &n)) {
        line.handshaking = qint32(n);
    } else if (name == QLatin1String("file") && !value.isEmpty()) {
        m.SetFile(value);
    } else if (name == QLatin1String("query") && !value.isEmpty()) {
        m.SetQueryCommand(value);
    } else if (name == QLatin1String("setup")) {
        m.SetSetupCommand(value);
    } else if (name == QLatin1String("timeout") && whole(value, 1, 3600 * 1000, &n)) {
        m.SetReplyTimeOutMs(qint32(n));
    } else if (name == QLatin1String("count") && whole(value, 1, CMeterText::kMaxDataCount, &n)) {
        m.SetDataCount(qint32(n));
    } else if (name == QLatin1String("name") && !value.isEmpty()) {
        m.SetName(value);
    } else if (name == QLatin1String("unit")) {
        m.SetUnit(value);
    } else if (name == QLatin1String("delimiter") && (value == QLatin1String("lf") || value == QLatin1String("cr") || value == QLatin1String("crlf"))) {
        m.SetDelimiter(value == QLatin1String("lf") ? QStringLiteral("\n") : value == QLatin1String("cr") ? QStringLiteral("\r") : QStringLiteral("\r\n"));
    } else {
        *why = QStringLiteral("計測器の設定が正しくありません: ") + name + QLatin1Char('=') + value;
        return false;
    }
    return true;
}

// The command instrument's settings: program=PATH, arg=TEXT (each one an argument, in order; the
// first arg= replaces the list), timeout=MS, count=N, name=, unit=.
bool applyCommandSettings(CMeterCommand& m, const QStringList& settings, QString* why) {
    // Program and arguments are collected in locals, starting from the current ones, and set
    // together at the end, so SetProgram runs at most once and only on a change; the other
    // settings apply at once, so a later bad setting leaves earlier ones in effect.
    QString program = m.Program();
    QStringList arguments = m.Arguments();
    bool argsGiven = false;
    for (const QString& setting : settings) {
        const qsizetype eq = setting.indexOf(QLatin1Char('='));
        const QString name = setting.left(eq), value = setting.mid(eq + 1);
        qint64 n = 0;
        // name and value are cut before this check; with no '=' (eq is -1) or a leading '=' (eq is
        // 0) the setting is refused.
        if (eq <= 0) {
            *why = QStringLiteral("SETTING=VALUE の形で指定してください: ") + setting;
            return false;
        } else if (name == QLatin1String("program") && !value.isEmpty()) {
            program = value;
        } else if (name == QLatin1String("arg")) {
            // arg=a arg=b gives [a, b] whatever list the meter had before; giving no arg= keeps
            // the current list.
            if (!argsGiven) arguments.clear();
            argsGiven = true;
            arguments << value;
        } else if (name == QLatin1String("timeout") && whole(value, 1, 3600 * 1000, &n)) {
            m.SetTimeOutMs(qint32(n));
        } else if (name == QLatin1String("count") && whole(value, 1, CMeterCommand::kMaxDataCount, &n)) {
            m.SetDataCount(qint32(n));
        } else if (name == QLatin1String("name") && !value.isEmpty()) {
            m.SetName(value);
        } else if (name == QLatin1String("unit")) {
            m.SetUnit(value);
        } else {
            *why = QStringLiteral("計測器の設定が正しくありません: ") + setting;
            return false;
        }
    }
    if (program != m.Program() || arguments != m.Arguments()) m.SetProgram(program, arguments);
    return true;
}

// Joins the values with commas, each formatted by VbConvert::FormatNumberExact; an empty list
// gives an empty string.
QString valuesText(const QList<double>& values) {
    QStringList parts;
    for (double v : values) parts << VbConvert::FormatNumberExact(v);
    return parts.join(QLatin1Char(','));
}

} // namespace

void AddMeterCommands(CCliSession& s) {
    s.addCommand(QStringLiteral("meter"), [&s](const QStringList& a) {
        if (a.size() < 2) return s.fail(QStringLiteral("使い方: meter DEV SETTING=VALUE..."));
        // A command instrument is tried first; any other device must be a text instrument or the
        // command fails.
        if (auto* command = dynamic_cast<CMeterCommand*>(gDevices->GetDevice(a.at(0)))) {
            QString why;
            if (!applyCommandSettings(*command, a.mid(1), &why)) return s.fail(why);
            s.out() << "meter " << command->Key() << ' ' << command->ConnectPort() << '\n';
            return true;
        }
        auto* m = dynamic_cast<CMeterText*>(gDevices->GetDevice(a.at(0)));
        if (!m) return s.fail(a.at(0) + QStringLiteral(" は計測器 (CMeterText, CMeterCommand) ではありません。"));
        // line starts default-constructed, so serial fields not named on this command line take
        // its defaults rather than the meter's current serial settings.
        MeterTransport::SerialSettings line;
        qint32 comPort = 0;
        bool serialTouched = false;
        for (qsizetype i = 1; i < a.size(); ++i) {
            const qsizetype eq = a.at(i).indexOf(QLatin1Char('='));
            if (eq <= 0) return s.fail(QStringLiteral("SETTING=VALUE の形で指定してください: ") + a.at(i));
            const QString name = a.at(i).left(eq);
            // Any of the six serial-line names marks the line for SetSerial after the loop, even
            // when serial= itself is absent.
            serialTouched |= name == QLatin1String("serial") || name == QLatin1String("speed") || name == QLatin1String("parity") ||
                             name == QLatin1String("databit") || name == QLatin1String("stopbit") || name == QLatin1String("handshake");
            QString why;
            // Settings are applied in order and the first failure ends the command, with the
            // earlier settings already applied to the meter.
            if (!applySetting(*m, name, a.at(i).mid(eq + 1), line, comPort, &why)) return s.fail(why);
        }
        if (serialTouched) {
            // Without serial= the meter's existing port number is used; zero means no port is
            // known, and the command fails.
            if (comPort == 0) comPort = m->GetPortNumber();
            if (comPort == 0) return s.fail(QStringLiteral("serial= に COM の番号を指定してください。"));
            m->SetSerial(comPort, line);
        }
        s.out() << "meter " << m->Key() << ' ' << m->ConnectPort() << '\n';
        return true;
    });

    s.addCommand(QStringLiteral("meters"), [&s](const QStringList& a) {
        if (!a.isEmpty()) return s.fail(QStringLiteral("meters: 引数は不要です。"));
        // Devices that are not instruments are skipped; with none, nothing is printed and the
        // command still succeeds.
        for (IDevice* d : gDevices->Devices()) {
            auto* m = As<IMeter>(d);
            if (!m) continue;
            s.out() << "meter " << d->Key() << " class " << d->ClassName() << '\n';
            s.out() << "meter " << d->Key() << " name " << m->MeterName() << '\n';
            s.out() << "meter " << d->Key() << " unit " << m->MeterUnit() << '\n';
            s.out() << "meter " << d->Key() << " port " << d->ConnectPort() << '\n';
            // ConnectInfo may span several lines; each newline becomes " ; " so every field stays
            // on one output line.
            s.out() << "meter " << d->Key() << " info " << d->ConnectInfo().replace(QLatin1Char('\n'), QStringLiteral(" ; ")) << '\n';
            s.out() << "meter " << d->Key() << " count " << m->DataCount() << '\n';
            s.out() << "meter " << d->Key() << " ready " << (m->Enabled() ? "true" : "false") << '\n';
        }
        return true;
    });

    s.addCommand(QStringLiteral("read"), [&s](const QStringList& a) {
        QList<IMeter*> meters;
        // With no keys every registered instrument is read; with keys each one must name an
        // instrument, and all are checked before any is read.
        if (a.isEmpty()) {
            for (IDevice* d : gDevices->Devices())
                if (auto* m = As<IMeter>(d)) meters << m;
            if (meters.isEmpty()) return s.fail(QStringLiteral("read: 計測器が登録されていません。"));
        } else {
            for (const QString& key : a) {
                auto* m = As<IMeter>(gDevices->GetDevice(key));
                if (!m) return s.fail(key + QStringLiteral(" は計測器ではありません。"));
                meters << m;
            }
        }
        for (IMeter* m : meters) {
            QList<double> values;
            // Terminate runs after success and after failure alike; the first meter that fails
            // ends the command with its ErrMsg, after the lines of the meters read before it were
            // printed.
            if (!m->Prepare() || !m->Fetch(values)) {
                m->Terminate();
                return s.fail(m->ErrMsg());
            }
            m->Terminate();
            s.out() << "read " << m->Key() << ' ' << valuesText(values) << '\n';
        }
        return true;
    });
}
