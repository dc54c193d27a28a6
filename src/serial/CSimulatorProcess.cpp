/*
 * Runs the simulator as a child process with a model and a link path, then reads its standard
 * output line by line until a line beginning with "ready" appears. Lines printed before that are
 * kept as startup lines, and any failure leaves a message in mError. Start always stops an earlier
 * run first, and Stop moves from terminate to kill.
 */
#include "CSimulatorProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

CSimulatorProcess::~CSimulatorProcess() { Stop(); }

QString CSimulatorProcess::DefaultProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("trelvo-sim"));
}

bool CSimulatorProcess::Start(const QString& model, const QString& linkPath, const QStringList& extraArgs, int timeoutMs,
                              const QString& program) {
    Stop();
    mError.clear();
    mStartup.clear();
    mLink = linkPath;
    if (!QFileInfo(program).isExecutable()) {
        mError = QStringLiteral("シミュレータが見つかりません: ") + program;
        return false;
    }
    mProcess.setProgram(program);
    mProcess.setArguments(QStringList{QStringLiteral("--model"), model, QStringLiteral("--link"), linkPath} + extraArgs);
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    // A process group of its own: Ctrl+C in the terminal reaches Trelvo alone, which stops the
    // axes through the simulator before it ends (the simulator ends with its parent).
    mProcess.setChildProcessModifier([] { ::setpgid(0, 0); });
    // The modifier runs in the child before exec, so only the simulator joins the new process
    // group.
    mProcess.start();
    if (!mProcess.waitForStarted(timeoutMs)) {
        mError = QStringLiteral("シミュレータを起動できません: ") + mProcess.errorString();
        return false;
    }
    // It prints "ready PATH" once the link exists and commands are taken.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        if (mProcess.canReadLine()) {
            const QByteArray line = mProcess.readLine();
            seen += line;
            if (line.startsWith("ready")) return true;
            mStartup << QString::fromLocal8Bit(line).trimmed();
            continue;
        }
        if (mProcess.state() == QProcess::NotRunning) break;
        // The wait is at least 1 ms because remainingTime reports 0 once the deadline is reached;
        // a child that has exited ends the loop at the NotRunning check instead.
        mProcess.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    // The message carries everything seen on standard output plus standard error, which shows why
    // the simulator never became ready.
    mError = QStringLiteral("シミュレータが応答しません: ") + QString::fromLocal8Bit(seen + mProcess.readAllStandardError());
    Stop();
    return false;
}

void CSimulatorProcess::Stop() {
    if (mProcess.state() == QProcess::NotRunning) return;
    mProcess.terminate();
    // Each wait is bounded by five seconds, so Stop returns even if the process outlives both
    // signals.
    if (!mProcess.waitForFinished(5000)) {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}
