/*
 * Reads a meter by running an external program. Fetch starts the program with the point and each
 * axis's ID, position and unit in TRELVO_* environment variables, waits for it within the
 * time-out, and parses the first line of its standard output as the readings. ConnectTest marks
 * the meter ready and makes one trial Fetch; Prepare and Fetch refuse while it is not ready, and
 * SetProgram clears readiness, so a changed program must be tested again. Settings are written to
 * and read from a section ended by "[DeviceEnd]".
 */
#include "CMeterCommand.h"

#include "CMeterText.h"
#include "app/ConfigReader.h"
#include "app/ConfigWriter.h"
#include "app/Termination.h"
#include "app/VbConvert.h"
#include "devices/RecordValues.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <limits>

// mHeld starts as NaN, the same no-reading value that Prepare and Fetch reset it to.
CMeterCommand::CMeterCommand() : mHeld(std::numeric_limits<double>::quiet_NaN()) {}

void CMeterCommand::SetName(const QString& name) {
    mName = name;
    mDirty = true;
}

QString CMeterCommand::ConnectInfo() const {
    return (QStringList{mProgram} + mArguments).join(QLatin1Char(' ')) + QStringLiteral(" / %1 ms").arg(mTimeOutMs);
}

void CMeterCommand::SetProgram(const QString& program, const QStringList& arguments) {
    mProgram = program;
    mArguments = arguments;
    mEnabled = false;
    mDirty = true;
}

void CMeterCommand::SetTimeOutMs(qint32 v) {
    // Clamped to the range 1 ms to one hour: 0 becomes 1, and 5,000,000 becomes 3,600,000.
    mTimeOutMs = qBound(1, v, 3600 * 1000);
    mDirty = true;
}

void CMeterCommand::SetDataCount(qint32 v) {
    mDataCount = qBound(1, v, kMaxDataCount);
    mDirty = true;
}

void CMeterCommand::SetUnit(const QString& v) {
    mUnit = v;
    mDirty = true;
}

bool CMeterCommand::fail(const QString& operation, const QString& reason) {
    // Names the meter by its key, or by its name while the key is empty. It always returns false,
    // so callers can return it directly.
    mErrMsg = QStringLiteral("[CMeterCommand_%1] %2: %3").arg(operation, mKey.isEmpty() ? mName : mKey, reason);
    return false;
}

bool CMeterCommand::ConnectTest(QVariant& vData) {
    mEnabled = false;
    // The trial run sees point 0 and no axes: TRELVO_POINT=0 and TRELVO_AXES=0.
    SetPoint(0, {});
    QList<double> values;
    mEnabled = true; // Fetch reads only a ready instrument
    if (!Fetch(values)) {
        // A failed test leaves the meter not ready and hands the error text back through vData.
        mEnabled = false;
        vData = mErrMsg;
        return false;
    }
    return true;
}

bool CMeterCommand::Disconnect() {
    mEnabled = false;
    return true;
}

bool CMeterCommand::Prepare() {
    mErrMsg.clear();
    mHeld = std::numeric_limits<double>::quiet_NaN();
    if (!mEnabled) return fail(QStringLiteral("Prepare"), QStringLiteral("接続されていません。接続テストを行ってください。"));
    return true;
}

// The next Fetch passes this point and these axes to the program.
void CMeterCommand::SetPoint(qint32 point, const QList<AxisAt>& axes) {
    mPoint = point;
    mAxes = axes;
}

bool CMeterCommand::Fetch(QList<double>& values) {
    static const QString op = QStringLiteral("GetData");
    mHeld = std::numeric_limits<double>::quiet_NaN();
    values.clear();
    if (!mEnabled) return fail(op, QStringLiteral("接続されていません。接続テストを行ってください。"));
    if (mProgram.isEmpty()) return fail(op, QStringLiteral("実行するプログラムが設定されていません。"));
    // The child inherits the whole environment plus these variables. Axes are numbered from 1, so
    // two axes give TRELVO_AXIS_1 and TRELVO_AXIS_2.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TRELVO_POINT"), QString::number(mPoint));
    env.insert(QStringLiteral("TRELVO_AXES"), QString::number(mAxes.size()));
    for (qsizetype k = 0; k < mAxes.size(); ++k) {
        const QString n = QString::number(k + 1);
        env.insert(QStringLiteral("TRELVO_AXIS_") + n, mAxes[k].axisID);
        env.insert(QStringLiteral("TRELVO_POS_") + n, VbConvert::FormatNumberExact(mAxes[k].position));
        env.insert(QStringLiteral("TRELVO_UNIT_") + n, mAxes[k].unit);
    }
    QProcess p;
    p.setProgram(mProgram);
    p.setArguments(mArguments);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // A program that reads its input sees end of file instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    // One deadline covers both starting and running, so time spent starting is taken from the run.
    const QDeadlineTimer deadline(mTimeOutMs);
    p.start();
    if (!p.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        return fail(op, QStringLiteral("%1 を起動できません: %2").arg(mProgram, p.errorString()));
    // In slices, so that Ctrl+C or SIGTERM need not wait for the time-out.
    bool finished = false;
    while (!finished && !deadline.hasExpired() && !Termination::Requested())
        finished = p.waitForFinished(int(qBound(qint64(1), deadline.remainingTime(), qint64(50))));
    if (!finished) {
        // A program that hangs must not hold the run: it is ended, and the reading fails.
        p.kill();
        // The wait after kill is bounded, so ending the process cannot itself hang the run.
        p.waitForFinished(1000);
        if (Termination::Requested())
            return fail(op, QStringLiteral("終了の要求により %1 を終了させました。").arg(mProgram));
        return fail(op, QStringLiteral("%1 が %2 ミリ秒以内に終わらなかったため、終了させました。").arg(mProgram).arg(mTimeOutMs));
    }
    const QByteArray err = p.readAllStandardError().trimmed();
    // Only the first line of standard error, cut to 200 bytes, goes into the messages.
    const QString errLine = QString::fromLocal8Bit(err.left(err.indexOf('\n') < 0 ? err.size() : err.indexOf('\n')).left(200));
    if (p.exitStatus() != QProcess::NormalExit)
        return fail(op, QStringLiteral("%1 が異常終了しました。%2").arg(mProgram, errLine));
    if (p.exitCode() != 0)
        return fail(op, QStringLiteral("%1 が終了コード %2 で終わりました。%3").arg(mProgram).arg(p.exitCode()).arg(errLine));
    QByteArray out = p.readAllStandardOutput();
    const qsizetype nl = out.indexOf('\n');
    // Anything after the first newline is ignored.
    if (nl >= 0) out.truncate(nl);
    if (!CMeterText::ParseReply(out, values)) {
        values.clear();
        return fail(op, QStringLiteral("出力の1行目を数値として読めません: \"%1\"").arg(QString::fromLocal8Bit(out.left(80))));
    }
    // The count must equal mDataCount exactly. The values are cleared, so a caller never receives
    // a partial set.
    if (values.size() != mDataCount) {
        const qsizetype got = values.size();
        values.clear();
        return fail(op, QStringLiteral("出力の値の数が %1 個です (%2 個のはずです)。").arg(got).arg(mDataCount));
    }
    mErrMsg.clear();
    // The list cannot be empty here, because mDataCount is at least 1 and the size equals it.
    mHeld = values.front();
    return true;
}

QString CMeterCommand::GetData() {
    if (!Fetch(mValues)) return {};
    QStringList parts;
    // Returns an empty string when the fetch fails, with the reason left in mErrMsg.
    for (double v : mValues) parts << VbConvert::FormatNumberExact(v);
    return parts.join(QLatin1Char(','));
}

bool CMeterCommand::SaveToFile(ConfigWriter& w) {
    w.writeText(QStringLiteral("DeviceKey"), mKey);
    w.writeText(QStringLiteral("MeterName"), mName);
    w.writeText(QStringLiteral("MeterProgram"), mProgram);
    // Each argument gets its own MeterArgument line, and LoadFromFile appends them back in the
    // same order.
    for (const QString& a : mArguments) w.writeText(QStringLiteral("MeterArgument"), a);
    w.writeLong(QStringLiteral("MeterTimeOut"), mTimeOutMs);
    w.writeLong(QStringLiteral("MeterDataCount"), mDataCount);
    w.writeText(QStringLiteral("MeterUnit"), mUnit);
    w.writeText(QStringLiteral("[DeviceEnd]"), QString());
    mDirty = false;
    return true;
}

bool CMeterCommand::LoadFromFile(ConfigReader& iFile) {
    try {
        mUnread.clear();
        mEnabled = false;
        // The list is emptied first because each MeterArgument appends to it. A loaded meter is
        // not ready until it is tested.
        mArguments.clear();
        while (!iFile.atEnd()) {
            const ConfigReader::Pair pair = iFile.readPair();
            const QString& key = pair.key;
            const ConfigValue& value = pair.value;
            if (key == QLatin1String("[DeviceEnd]")) break;
            RecordValues::Take(mUnread, key, value, [&] {
                if (key == QLatin1String("DeviceKey")) mKey = value.toText();
                else if (key == QLatin1String("MeterName")) mName = value.toText();
                else if (key == QLatin1String("MeterProgram")) mProgram = value.toText();
                else if (key == QLatin1String("MeterArgument")) mArguments << value.toText();
                else if (key == QLatin1String("MeterTimeOut")) mTimeOutMs = qBound(1, value.toLong(), 3600 * 1000);
                else if (key == QLatin1String("MeterDataCount")) mDataCount = qBound(1, value.toLong(), kMaxDataCount);
                else if (key == QLatin1String("MeterUnit")) mUnit = value.toText();
            });
        }
        mDirty = false;
        return true;
    } catch (const std::exception& e) {
        // Fields read before the exception keep their new values, and mDirty is left as it was.
        mErrMsg = QStringLiteral("[CMeterCommand_LoadFromFile] ") + QString::fromUtf8(e.what());
        return false;
    }
}

QList<UnreadValue> CMeterCommand::UnreadValues() const { return RecordValues::Within(mKey, mUnread); }
