#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

// trelvo-cli as a script runs it: its own application, base and working folders, its exit code
// and both outputs. The test executable defines TRELVO_CLI_PATH.
class CliFixture : public ::testing::Test {
protected:
    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };

    Result run(const QStringList& commands, const QStringList& extraOptions = {}) const {
        QProcess p;
        p.setWorkingDirectory(work.path());
        p.start(QStringLiteral(TRELVO_CLI_PATH),
                QStringList{QStringLiteral("--app-dir"), app.path(), QStringLiteral("--base-dir"), base.path()} +
                    extraOptions + commands);
        Result r;
        if (!p.waitForFinished(60 * 1000) || p.exitStatus() != QProcess::NormalExit) {
            p.kill();
            p.waitForFinished(10 * 1000);
            ADD_FAILURE() << "trelvo-cli did not finish normally";
            return r;
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    TempDir app;
    TempDir base;
    TempDir work;
};
