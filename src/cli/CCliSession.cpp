/*
 * Interprets trelvo-cli command lines. splitWords breaks a line into words, and run takes the
 * first word as the command name and calls the first handler registered under that name with the
 * remaining words. The constructor registers info, load, save, new and plan, and other files add
 * more through addCommand. Each handler reports failure by returning false after fail has written
 * the message to err. An exception thrown by a handler becomes such a failure too.
 */
#include "CCliSession.h"

#include "app/CSystem.h"
#include "app/VbConvert.h"
#include "devices/CDevices.h"
#include "devices/IAxis.h"
#include "devices/IDevice.h"
#include "devices/IStageController.h"
#include "plans/IPlan.h"

#include <QDir>
#include <QTextStream>

CCliSession::CCliSession(QTextStream& out, QTextStream& err) : mOut(out), mErr(err) {
    addCommand(QStringLiteral("info"), [this](const QStringList& a) {
        if (!a.isEmpty()) return fail(QStringLiteral("info: 引数は不要です。"));
        return info();
    });
    addCommand(QStringLiteral("load"), [this](const QStringList& a) {
        if (a.size() != 1) return fail(QStringLiteral("load: ファイル名を1つ指定してください。"));
        // Relative names are taken from the working folder, as save and --config take them; a
        // bare name would otherwise be looked for in the base folder.
        const QString path = a.at(0).isEmpty() ? QString() : QDir::current().absoluteFilePath(a.at(0));
        if (!gSystem->LoadFromFile(path)) return fail(gSystem->ErrMsg());
        mOut << "loaded " << gSystem->CurrentFile() << '\n';
        return true;
    });
    addCommand(QStringLiteral("save"), [this](const QStringList& a) {
        if (a.size() != 1) return fail(QStringLiteral("save: ファイル名を1つ指定してください。"));
        // A relative name is taken from the working folder, as a shell user expects.
        const QString path = QDir::current().absoluteFilePath(a.at(0));
        if (!gSystem->SaveToFile(path)) return fail(gSystem->ErrMsg());
        mOut << "saved " << path << '\n';
        return true;
    });
    addCommand(QStringLiteral("new"), [this](const QStringList& a) {
        if (!a.isEmpty()) return fail(QStringLiteral("new: 引数は不要です。"));
        // Only a failed template load with a template name set counts as an error; with no
        // template name, a false result still reports "new".
        if (!gSystem->LoadTemplateConfigFile() && !gSystem->TemplateConfigFileName().isEmpty())
            return fail(gSystem->ErrMsg());
        mOut << "new\n";
        return true;
    });
    addCommand(QStringLiteral("plan"), [this](const QStringList& a) {
        if (a.size() != 1) return fail(QStringLiteral("plan: クラス名を1つ指定してください。"));
        // The class name is checked by trying to create a plan of that class; only then is it made
        // the current plan.
        if (!CSystem::CreatePlanByClassName(a.at(0)))
            return fail(QStringLiteral("plan: 計画の種類が正しくありません: ") + a.at(0));
        gSystem->SetCurrentPlanByClassName(a.at(0));
        mOut << "plan " << a.at(0) << '\n';
        return true;
    });
}

// Names are not checked for duplicates; run uses the first match, so a command added later under
// the same name is never reached.
void CCliSession::addCommand(const QString& name, Handler handler) { mCommands.append({name, std::move(handler)}); }

QStringList CCliSession::commandNames() const {
    QStringList names;
    for (const auto& c : mCommands) names << c.first;
    return names;
}

// err is flushed at once so the message is not held back behind output written later. Returning
// false lets handlers write "return fail(...)".
bool CCliSession::fail(const QString& message) {
    mErr << message << '\n';
    mErr.flush();
    return false;
}

// Quotes are dropped and only switch blank-splitting off and on: `load "my file.ini" x` gives
// [load, my file.ini, x], and a"b c"d gives [ab cd]. A bare "" sets any, so it yields an empty
// word. An unclosed quote runs to the end of the line. Runs of blanks produce no empty words.
QStringList CCliSession::splitWords(const QString& line) {
    QStringList words;
    QString cur;
    bool inQuote = false, any = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            inQuote = !inQuote;
            any = true;
        } else if (c.isSpace() && !inQuote) {
            if (any) words << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) words << cur;
    return words;
}

bool CCliSession::run(const QString& commandLine) {
    QStringList words = splitWords(commandLine);
    if (words.isEmpty()) return fail(QStringLiteral("コマンドが空です。"));
    const QString name = words.takeFirst();
    // Handlers are searched in the order they were added.
    for (const auto& [n, h] : mCommands)
        if (n == name) {
            try {
                const bool ok = h(words);
                // out is flushed after every handler, whether or not it succeeded, so a command's
                // lines appear before anything the next command writes.
                mOut.flush();
                return ok;
            } catch (const std::exception& e) {
                // An exception from a handler ends only this command; its what() text goes to err
                // and the session stays usable.
                return fail(QString::fromUtf8(e.what()));
            }
        }
    return fail(QStringLiteral("不明なコマンドです: ") + name);
}

// Writes one fact per line: for each device in gDevices order, its 1-based position, class, name
// and port; for stage controllers, each axis's settings; and finally the current plan. With no
// devices, only the plan lines appear.
bool CCliSession::info() {
    using VbConvert::FormatNumberExact;
    const QString yes = QStringLiteral("true"), no = QStringLiteral("false");
    int position = 0;
    for (IDevice* d : gDevices->Devices()) {
        ++position;
        const QString k = d->Key();
        mOut << "device " << k << " position " << position << '\n';
        mOut << "device " << k << " class " << d->ClassName() << '\n';
        mOut << "device " << k << " name " << d->Name() << '\n';
        mOut << "device " << k << " port " << d->ConnectPort() << '\n';
        auto* st = As<IStageController>(d);
        if (!st) continue;
        // Axes are numbered from 1 up to AxesCount; a missing axis is skipped.
        for (qint32 n = 1; n <= st->AxesCount(); ++n) {
            IAxis* a = st->Axes(n);
            if (!a) continue;
            const QString id = a->AxisID();
            mOut << "axis " << id << " StageID " << a->StageID() << '\n';
            mOut << "axis " << id << " Unit " << a->Unit() << '\n';
            mOut << "axis " << id << " StepPerPulse " << FormatNumberExact(a->StepPerPulse()) << '\n';
            mOut << "axis " << id << " ReverseOrigin " << (a->ReverseOrigin() ? yes : no) << '\n';
            // Levels 0 to 5 are written as "speedN S F R", with the three values GetSpeedLevelData
            // fills in.
            for (int level = 0; level < 6; ++level) {
                qint32 s = 0, f = 0, r = 0;
                a->GetSpeedLevelData(level, s, f, r);
                mOut << "axis " << id << " speed" << level << ' ' << s << ' ' << f << ' ' << r << '\n';
            }
        }
    }
    IPlan* plan = gSystem->GetCurrentPlan();
    // The "plan class" line is written even with no current plan, with an empty value, so a reader
    // always finds it.
    mOut << "plan class " << (plan ? plan->ClassName() : QString()) << '\n';
    if (plan)
        for (const QString& line : plan->PlanInfo().split(QStringLiteral("\r\n"))) mOut << "plan info " << line << '\n';
    return true;
}
