#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// One trelvo-sim controller simulator running beside us on a pseudo-terminal: demo mode, the
// integration tests and the benchmarks talk to it through the real serial code.
class CSimulatorProcess {
public:
    CSimulatorProcess() = default;
    ~CSimulatorProcess();
    CSimulatorProcess(const CSimulatorProcess&) = delete;
    CSimulatorProcess& operator=(const CSimulatorProcess&) = delete;

    // trelvo-sim beside the running executable.
    static QString DefaultProgram();

    // Starts `model` ("rz80" or "rz40") with its link at `linkPath` and waits until it says it is
    // ready. False with a message in error() when it does not start or say so within the time.
    bool Start(const QString& model, const QString& linkPath, const QStringList& extraArgs = {},
               int timeoutMs = 10000, const QString& program = DefaultProgram());
    // Ends it (SIGTERM, then SIGKILL if it does not go).
    void Stop();
    bool IsRunning() const { return mProcess.state() != QProcess::NotRunning; }
    QString LinkPath() const { return mLink; }
    QString error() const { return mError; }
    // What it printed before "ready" (such as "meter-tcp 127.0.0.1:PORT"), a line each.
    QStringList StartupLines() const { return mStartup; }
    qint64 ProcessId() const { return mProcess.processId(); }

private:
    QProcess mProcess;
    QString mLink;
    QString mError;
    QStringList mStartup;
};
