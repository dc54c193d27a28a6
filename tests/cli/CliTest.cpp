/*
 * Tests trelvo-cli at two levels. The Cli tests start the built program through CliFixture's run,
 * with its own application, base and working folders, and check standard output, standard error
 * and the exit status: 0 when every command succeeds, 1 when a command fails and the commands
 * after it do not run, 2 on wrong use of the options. The CliSession tests drive CCliSession in
 * process on SystemFixture's test controllers, with both streams written into strings. Word
 * splitting and option parsing are checked directly. The CliUsb tests run the program on the
 * simulated RZ-60 unit named by --usb-driver sim.
 */
#include "../app/SystemFixture.h"
#include "CliFixture.h"
#include "app/AppStart.h"
#include "app/VbError.h"
#include "cli/CCliSession.h"
#include "cli/CliDeviceCommands.h"
#include "cli/CliRunCommand.h"
#include "cli/CliSheetCommands.h"
#include "cli/CliPreviewCommands.h"
#include "cli/CliUsage.h"
#include "cli/CliMeterCommands.h"
#include "devices/CDevices.h"
#include "devices/RecordValues.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The info output of a run with no configuration: a CPlanExcelStep plan whose last info line has
// an empty value. Several tests use it as the fresh-start baseline.
const QString kFreshInfo = QStringLiteral("plan class CPlanExcelStep\nplan info ●指示ﾌｧｲﾙ名\nplan info \n");

// trelvo-cli as a script runs it: its own application, base and working folders.
class Cli : public CliFixture {
protected:
    // Only file names, sorted, with hidden files included, so a dot-file written into a folder
    // also counts; subfolders are not listed.
    QStringList filesIn(const TempDir& dir) const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(Cli, Info_onAFreshStart_printsTheDefaultPlan) {
    const Result r = run({QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kFreshInfo);
    EXPECT_EQ(r.err, QString());
}

TEST_F(Cli, Plan_makesANewPlanOfThatClassCurrent) {
    // Each command prints its own report first, so the output begins with the "plan CPlanXY" line
    // and the info lines follow.
    const Result r = run({QStringLiteral("plan CPlanXY"), QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("plan CPlanXY\n"
                                    "plan class CPlanXY\n"
                                    "plan info ●使用軸\n"
                                    "plan info \n"
                                    "plan info ●軸一時停止処理　しない\n"
                                    "plan info \n"
                                    "plan info ●トリガ出力\n"
                                    "plan info 　トリガ幅：10 μ秒\n"
                                    "plan info 　出力後の待機時間：100 ミリ秒\n"));
}

TEST_F(Cli, SaveThenLoad_inAnotherRun_givesTheSameConfiguration) {
    const Result saved = run({QStringLiteral("plan CPlanXY"), QStringLiteral("save \"my config.kvt\"")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const QString file = work.file(QStringLiteral("my config.kvt"));
    // The relative name given to save is reported as an absolute path inside the working folder.
    EXPECT_EQ(saved.out, QStringLiteral("plan CPlanXY\nsaved ") + file + QLatin1Char('\n'));
    ASSERT_TRUE(QFileInfo::exists(file));

    const Result plain = run({QStringLiteral("plan CPlanXY"), QStringLiteral("info")});
    // The info lines of a plain XY run, with the first line (the plan command's report) removed.
    // For example, "plan CPlanXY\nplan class CPlanXY\n…" becomes "plan class CPlanXY\n…".
    const QString expectedInfo = plain.out.mid(plain.out.indexOf(QLatin1Char('\n')) + 1);

    struct Case {
        const char* name;
        QStringList commands;
        QStringList options;
        QString firstLine;
    };
    // A load command reports "loaded <absolute path>" before the info lines, while --config loads
    // before any command and prints no line of its own, so its expected first line is empty.
    const Case cases[] = {
        {"load with a full path", {QStringLiteral("load \"") + file + QLatin1Char('"'), QStringLiteral("info")}, {},
         QStringLiteral("loaded ") + file + QLatin1Char('\n')},
        {"load relative to the working folder", {QStringLiteral("load \"my config.kvt\""), QStringLiteral("info")}, {},
         QStringLiteral("loaded ") + file + QLatin1Char('\n')},
        {"--config relative to the working folder", {QStringLiteral("info")},
         {QStringLiteral("--config"), QStringLiteral("my config.kvt")}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.commands, c.options);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.firstLine + expectedInfo);
    }
}

TEST_F(Cli, BuiltInControllers_saveAndLoadToTheSameInfo) {
    // What follows the line of the given command's report.
    auto after = [](const QString& out, const QString& prefix) {
        // Looks for the prefix after a newline, so it is never matched on the output's first line.
        // It returns the text after the matched line, or an empty string when there is no match.
        // For example, "a\nsaved x\ninfo…" with "saved " gives "info…".
        const qsizetype at = out.indexOf(QLatin1Char('\n') + prefix);
        return at < 0 ? QString() : out.mid(out.indexOf(QLatin1Char('\n'), at + 1) + 1);
    };
    const Result saved = run({QStringLiteral("add CRZ80 3"), QStringLiteral("add CRZ40 5"), QStringLiteral("plan CPlanXY"),
                              QStringLiteral("save two.kvt"), QStringLiteral("info")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const QString before = after(saved.out, QStringLiteral("saved "));
    // Devices are keyed Dev1 and Dev2 in the order they were added, and the first one takes
    // position 1.
    EXPECT_TRUE(before.startsWith(QStringLiteral("device Dev1 position 1\ndevice Dev1 class CRZ80\n"))) << before.toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("device Dev2 class CRZ40\n")));

    // The first info shows the fresh state, so what follows the "loaded " line can only come from
    // the file.
    const Result loaded = run({QStringLiteral("info"), QStringLiteral("load two.kvt"), QStringLiteral("info")});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err.toStdString();
    EXPECT_EQ(after(loaded.out, QStringLiteral("loaded ")), before);
}

TEST_F(Cli, FailingCommand_printsItsMessageExitsWith1AndRunsNothingAfterIt) {
    struct Case {
        const char* name;
        QStringList commands;
        QString expectedOut;
        QString expectedErr;
    };
    // In each case, standard output holds only the reports of commands before the failure, and
    // standard error starts with the failure's message. The save after the failing command must
    // not run, so after.kvt must not exist. For the save into a missing folder, only the start of
    // the message is compared.
    const Case cases[] = {
        {"missing file",
         {QStringLiteral("plan CPlanXY"), QStringLiteral("load missing.kvt"), QStringLiteral("save after.kvt")},
         QStringLiteral("plan CPlanXY\n"),
         QStringLiteral("設定ファイルが存在しません。 ") + work.file(QStringLiteral("missing.kvt")) + QLatin1Char('\n')},
        {"unknown command", {QStringLiteral("frobnicate now"), QStringLiteral("save after.kvt")}, QString(),
         QStringLiteral("不明なコマンドです: frobnicate\n")},
        {"plan class that cannot be current", {QStringLiteral("plan CPlanManual"), QStringLiteral("save after.kvt")},
         QString(), QStringLiteral("plan: 計画の種類が正しくありません: CPlanManual\n")},
        {"save into a missing folder", {QStringLiteral("save no/such/x.kvt"), QStringLiteral("save after.kvt")},
         QString(), QStringLiteral("[CSystem_SaveToFile] 76:")},
        {"wrong use of a command", {QStringLiteral("info now"), QStringLiteral("save after.kvt")}, QString(),
         QStringLiteral("info: 引数は不要です。\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.commands);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.expectedOut);
        EXPECT_TRUE(r.err.startsWith(c.expectedErr)) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(work.file(QStringLiteral("after.kvt"))));
    }
}

TEST_F(Cli, WrongUseOfTheOptions_exitsWith2) {
    QProcess p;
    p.setWorkingDirectory(work.path());
    // --base-dir is the last argument and lacks its value. The program is started without the
    // fixture's folder options, because the run must stop at the option parsing and print nothing
    // on standard output.
    p.start(QStringLiteral(TRELVO_CLI_PATH), {QStringLiteral("info"), QStringLiteral("--base-dir")});
    ASSERT_TRUE(p.waitForFinished(60 * 1000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("usage: trelvo-cli")));
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

TEST_F(Cli, HelpPrintsTheUsageAndExits0_noCommandAtAllIsWrongUseWithExit2) {
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        bool onStandardOutput;
    } cases[] = {
        {"--help", {QStringLiteral("--help")}, 0, true},
        {"--help after options",
         {QStringLiteral("--config"), QStringLiteral("none.kvt"), QStringLiteral("--help")}, 0, true},
        {"no command", {}, 2, false},
        {"options but no command", {QStringLiteral("--port"), QStringLiteral("COM1=/dev/null")}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // --help prints the usage on standard output with status 0, even after other options. With
        // no command at all, the same text goes to standard error with status 2.
        EXPECT_EQ(r.out, c.onStandardOutput ? CliUsage::Text() : QString());
        EXPECT_EQ(r.err, c.onStandardOutput ? QString() : CliUsage::Text());
    }
    EXPECT_TRUE(CliUsage::Text().startsWith(QStringLiteral("usage: trelvo-cli ")));
}

TEST_F(Cli, DevicesThisBuildCannotCreate_areNamedOnStandardErrorAndTheRestRuns) {
    // A configuration whose first device cannot be created in this build. That device is named
    // once on standard error, and the run still exits with 0.
    work.write(QStringLiteral("usb.kvt"), Cp932File(R"("[Device]","CMX06"
"DeviceKey","Dev1"
"USBID",0
"[AxisBegin]",""
"[AxisEnd]",""
"[AxisBegin]",""
"[AxisEnd]",""
"[DeviceEnd]",""
"[Device]","CRZ80"
"DeviceKey","Dev2"
"[DeviceEnd]",""
"[DevicesEnd]",""
)"));
    const Result r = run({QStringLiteral("info")}, {QStringLiteral("--config"), QStringLiteral("usb.kvt")});
    EXPECT_EQ(r.exitCode, 0);
    const QList<CDevices::SkippedDevice> skipped{{QStringLiteral("Dev1"), QStringLiteral("CMX06")}};
    EXPECT_EQ(r.err, CDevices::SkippedDevicesText(skipped) + QLatin1Char('\n'));
    // The remaining device, Dev2, is listed at position 1.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("device Dev2 position 1\ndevice Dev2 class CRZ80\n")))
        << r.out.toStdString();
}

TEST_F(Cli, ValuesThatCannotBeRead_areNamedOnStandardError_andTheRestLoads) {
    // Two values that cannot be read, SpeedStart in the first axis and PlanRange in the plan. Each
    // gives its own warning line, in the order the file has them, and the rest of the record is
    // still loaded.
    work.write(QStringLiteral("damaged.kvt"), Cp932File(R"("[Device]","CUHD18"
"DeviceKey","Dev1"
"DevUnitNo",3
"[AxisBegin]",""
"SpeedStart",99999
"AxisStepPerPulse",0.5
"[AxisEnd]",""
"[AxisBegin]",""
"AxisStepPerPulse",0.5
"[AxisEnd]",""
"[DeviceEnd]",""
"[DevicesEnd]",""
"[Plan]","CPlanXY"
"PlanAxis","Dev1->1"
"PlanRange","abc"
"PlanPitch",2
"[PlanEnd]",""
)"));
    const Result r = run({QStringLiteral("info")}, {QStringLiteral("--config"), QStringLiteral("damaged.kvt")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, RecordValues::WarningText({{QStringLiteral("Dev1 X軸"), QStringLiteral("SpeedStart"),
                                                 QStringLiteral("99999")}}) +
                         QLatin1Char('\n') +
                         RecordValues::WarningText({{QStringLiteral("インデックス・ポジション"),
                                                     QStringLiteral("PlanRange"), QStringLiteral("\"abc\"")}}) +
                         QLatin1Char('\n'));
    // The plan's other values are read: its axis and its pitch.
    EXPECT_TRUE(r.out.contains(QStringLiteral("plan info X軸\nplan info    範囲:0"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ﾋﾟｯﾁ:2"))) << r.out.toStdString();
}

TEST_F(Cli, AddRZ60_withAUnitNumberOutsideTheList_isRefused) {
    struct Case {
        const char* unit;
        int exitCode;
    };
    // Units 0 and 15 are accepted; 16, -1 and 65536 are refused. A refusal prints only the range
    // message, exits with 1, and stops the later save, so no file is made.
    const Case cases[] = {{"65536", 1}, {"16", 1}, {"-1", 1}, {"15", 0}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        const QString unit = QString::fromUtf8(c.unit);
        const Result r = run({QStringLiteral("add CUHD18 ") + unit, QStringLiteral("save usb.kvt")});
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, QString());
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("added Dev1 CUHD18 USB_ID: ") + unit + QLatin1Char('\n')));
            continue;
        }
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, QStringLiteral("範囲外のユニット番号です（0～15）: ") + unit + QLatin1Char('\n'));
        EXPECT_FALSE(QFileInfo::exists(work.file(QStringLiteral("usb.kvt")))) << "the run stops at the refusal";
    }
}

TEST_F(Cli, MissingConfigOption_file_exitsWith1BeforeAnyCommand) {
    // A missing --config file fails before any command runs, so info prints nothing.
    const Result r = run({QStringLiteral("info")}, {QStringLiteral("--config"), QStringLiteral("gone.kvt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, QStringLiteral("設定ファイルが存在しません。 ") + work.file(QStringLiteral("gone.kvt")) + QLatin1Char('\n'));
}

TEST_F(Cli, StartsLikeTheApplication_readsKvtIniAndItsDefaultConfiguration) {
    // The saved XY configuration is named in kvt.ini both as the default and as the template. A
    // run then starts with it loaded, without any plan command.
    ASSERT_EQ(run({QStringLiteral("plan CPlanXY"), QStringLiteral("save default.kvt")}).exitCode, 0);
    base.write(QStringLiteral("kvt.ini"),
               Cp932File(("\"DefaultConfigFileName\",\"" + work.file(QStringLiteral("default.kvt")).toStdString() +
                          "\"\n\"TemplateConfigFileName\",\"" + work.file(QStringLiteral("default.kvt")).toStdString() +
                          "\"\n")
                             .c_str()));
    const Result r = run({QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("plan class CPlanXY\n"))) << r.out.toStdString();

    // "new" starts from the template named there.
    const Result fresh = run({QStringLiteral("plan CPlanExcelStep"), QStringLiteral("new"), QStringLiteral("info")});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    EXPECT_TRUE(fresh.out.startsWith(QStringLiteral("plan CPlanExcelStep\nnew\nplan class CPlanXY\n"))) << fresh.out.toStdString();
}

TEST_F(Cli, New_withAMissingTemplate_fails) {
    // A template that does not exist makes new fail with the template's path; info never runs, and
    // nothing is printed.
    base.write(QStringLiteral("kvt.ini"), Cp932File("\"TemplateConfigFileName\",\"/no/such/template.kvt\"\n"));
    const Result r = run({QStringLiteral("new"), QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("設定ファイルが存在しません。 /no/such/template.kvt\n"));
    EXPECT_EQ(r.out, QString());

    // With an empty template name, new does not fail and gives the fresh-start configuration.
    base.write(QStringLiteral("kvt.ini"), Cp932File("\"TemplateConfigFileName\",\"\"\n"));
    const Result empty = run({QStringLiteral("plan CPlanXY"), QStringLiteral("new"), QStringLiteral("info")});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, QStringLiteral("plan CPlanXY\nnew\n") + kFreshInfo);
}

TEST_F(Cli, NeverWritesKvtIni) {
    // Commands that touch configuration files; afterwards the base and application folders must
    // stay empty, and the working folder must hold only a.kvt.
    const QStringList commands = {QStringLiteral("plan CPlanXY"), QStringLiteral("save a.kvt"),
                                  QStringLiteral("load a.kvt"), QStringLiteral("new")};
    ASSERT_EQ(run(commands).exitCode, 0);
    EXPECT_TRUE(filesIn(base).isEmpty());
    EXPECT_TRUE(filesIn(app).isEmpty());
    EXPECT_EQ(filesIn(work), QStringList{QStringLiteral("a.kvt")});

    // An existing kvt.ini with only one of its lines stays exactly as it is, even after a failure.
    const QByteArray ini = Cp932File("\"ConnectTestInLoading\",#TRUE#\n");
    base.write(QStringLiteral("kvt.ini"), ini);
    ASSERT_EQ(run(commands).exitCode, 0);
    ASSERT_EQ(run({QStringLiteral("load nothing.kvt")}).exitCode, 1);
    EXPECT_EQ(base.read(QStringLiteral("kvt.ini")), ini);
    EXPECT_EQ(filesIn(base), QStringList{QStringLiteral("kvt.ini")});
}

// --- the interpreter in process, with test controllers ---------------------------------------------

class CliSession : public SystemFixture {
protected:
    // Flushes both streams so that outText and errText are up to date when run returns.
    bool run(const QString& line) {
        const bool ok = session.run(line);
        out.flush();
        err.flush();
        return ok;
    }
    // Returns the output gathered so far and clears it, so each check sees only what was printed
    // since the previous take.
    QString takeOut() {
        out.flush();
        return std::exchange(outText, QString());
    }

    // Members are built in declaration order: the strings, then the streams writing into them,
    // then the session using both streams. This order must be kept.
    QString outText, errText;
    QTextStream out{&outText}, err{&errText};
    CCliSession session{out, err};
};

TEST_F(CliSession, Info_listsDevicesInRegistryOrderWithTheirAxes) {
    addController();
    CTestController* second = addController(QStringLiteral("CRZ80"));
    // After Dev1 is deleted, info lists only Dev2, which keeps its key and is shown at position 1.
    gDevices->DeleteDevice(QStringLiteral("Dev1"));
    second->SetName(QStringLiteral("ステージ台"));
    second->SetPortNumber(4);
    CTestAxis* x = second->axis(1);
    x->SetStageID(QStringLiteral("SG-20X"));
    x->SetUnit(QStringLiteral("μｍ"));
    x->SetStepPerPulse(0.001);
    x->SetReverseOrigin(true);
    x->SetSpeedLevelData(0, 500, 5000, 200);
    x->SetSpeedLevelData(5, 800, 20000, 300);

    ASSERT_TRUE(run(QStringLiteral("info")));
    QString expected = QStringLiteral("device Dev2 position 1\n"
                                      "device Dev2 class CRZ80\n"
                                      "device Dev2 name ステージ台\n"
                                      "device Dev2 port COM4\n"
                                      "axis Dev2->1 StageID SG-20X\n"
                                      "axis Dev2->1 Unit μｍ\n"
                                      "axis Dev2->1 StepPerPulse 0.001\n"
                                      "axis Dev2->1 ReverseOrigin true\n"
                                      "axis Dev2->1 speed0 500 5000 200\n"
                                      "axis Dev2->1 speed1 0 0 0\n"
                                      "axis Dev2->1 speed2 0 0 0\n"
                                      "axis Dev2->1 speed3 0 0 0\n"
                                      "axis Dev2->1 speed4 0 0 0\n"
                                      "axis Dev2->1 speed5 800 20000 300\n"
                                      "axis Dev2->2 StageID \n"
                                      "axis Dev2->2 Unit mm\n"
                                      "axis Dev2->2 StepPerPulse 1\n"
                                      "axis Dev2->2 ReverseOrigin false\n");
    // The second axis has no speed levels set, so all six levels read 0 0 0.
    for (int level = 0; level < 6; ++level) expected += QStringLiteral("axis Dev2->2 speed%1 0 0 0\n").arg(level);
    expected += kFreshInfo;
    EXPECT_EQ(takeOut(), expected);
    EXPECT_EQ(errText, QString());
}

TEST_F(CliSession, SaveAndLoad_roundTripTheDevices) {
    CTestController* c = addController(QStringLiteral("CRZ40"));
    c->axis(2)->SetUnit(QStringLiteral("ｍｍ"));
    // Non-default serial settings, so the round trip also covers them; the parity is checked after
    // the load.
    c->SetCommParam(4800, 7, 1.5, QStringLiteral("O"), 1);
    ASSERT_TRUE(run(QStringLiteral("plan CPlanXY")));
    ASSERT_TRUE(run(QStringLiteral("info")));
    takeOut();
    ASSERT_TRUE(run(QStringLiteral("info")));
    const QString before = takeOut();

    const QString file = baseDir.file(QStringLiteral("session.kvt"));
    ASSERT_TRUE(run(QStringLiteral("save \"") + file + QLatin1Char('"')));
    // new empties the registry, so the devices seen after the load can only come from the file.
    ASSERT_TRUE(run(QStringLiteral("new")));
    EXPECT_EQ(gDevices->Count(), 0);
    ASSERT_TRUE(run(QStringLiteral("load \"") + file + QLatin1Char('"')));
    // The load's own report is discarded so that only the info output is compared.
    takeOut();
    ASSERT_TRUE(run(QStringLiteral("info")));
    EXPECT_EQ(takeOut(), before);
    EXPECT_EQ(controller(QStringLiteral("Dev1"))->Parity(), QStringLiteral("O"));
}

TEST_F(CliSession, Run_reportsEmptyUnknownAndFailingCommandsOnTheErrorStream) {
    // A command that throws a VbError; the session reports it on standard error as "13:" followed
    // by the message text.
    session.addCommand(QStringLiteral("boom"), [](const QStringList&) -> bool { throw VbError(VbError::TypeMismatch); });
    struct Case {
        const char* line;
        const char* err;
    };
    const Case cases[] = {
        {"", "コマンドが空です。\n"},
        {"   ", "コマンドが空です。\n"},
        {"INFO", "不明なコマンドです: INFO\n"},
        {"boom", "13:型が一致しません。\n"},
        {"load", "load: ファイル名を1つ指定してください。\n"},
        {"load \"\"", "設定ファイル名を指定してください。\n"},
        {"save a b", "save: ファイル名を1つ指定してください。\n"},
        {"plan", "plan: クラス名を1つ指定してください。\n"},
        {"new now", "new: 引数は不要です。\n"},
    };
    // Command names are case-sensitive ("INFO" is unknown). Every case returns false, and nothing
    // reaches standard output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        errText.clear();
        EXPECT_FALSE(run(QString::fromUtf8(c.line)));
        EXPECT_EQ(errText, QString::fromUtf8(c.err));
    }
    EXPECT_EQ(takeOut(), QString());
}

// The usage's table names every command there is, one form a line, and nothing else.
TEST_F(CliSession, Usage_listsEveryCommandOfTheSession) {
    // All command groups are registered as in the program; memsw is checked to be among them.
    AddRunCommand(session);
    AddDeviceCommands(session);
    AddMeterCommands(session);
    AddSheetCommands(session);
    AddPreviewCommands(session);
    const QStringList names = session.commandNames();
    ASSERT_TRUE(names.contains(QStringLiteral("memsw")));
    QStringList listed;
    // A usage row starts with two spaces and a lowercase name. Several forms of one command are
    // counted once, and the names must match commandNames in the same order.
    static const QRegularExpression row(QStringLiteral("^  ([a-z][a-z-]*)(?: |$)"));
    for (const QString& line : CliUsage::Text().split(QLatin1Char('\n')))
        if (const auto m = row.match(line); m.hasMatch() && !listed.contains(m.captured(1)))
            listed << m.captured(1);
    EXPECT_EQ(listed, names);
}

TEST(CliWords, SplitWords_blanksSeparateAndQuotesGroup) {
    struct Case {
        const char* line;
        QStringList words;
    };
    // Quotes group blanks into a word and are removed. Quoted text joins the characters next to it
    // into one word, "" gives an empty word, a tab separates words, and an empty line gives no
    // words.
    const Case cases[] = {
        {"info", {"info"}},
        {"  save   a.kvt  ", {"save", "a.kvt"}},
        {"load \"C:\\設定 ファイル\\a.kvt\"", {"load", "C:\\設定 ファイル\\a.kvt"}},
        {"save \"\"", {"save", ""}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"tab\tseparated", {"tab", "separated"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CCliSession::splitWords(QString::fromUtf8(c.line)), c.words);
    }
}

TEST(CliOptions, ParseOptions_takesTheSharedOptionsAndLeavesTheCommands) {
    AppStart::Options o;
    QStringList rest;
    QString problem;
    // Options may come anywhere; the other arguments are kept as commands, in their order.
    ASSERT_TRUE(AppStart::ParseOptions({"info", "--app-dir", "/a", "--config", "c.kvt", "save x.kvt", "--base-dir", "/b"},
                                       &o, &rest, &problem));
    EXPECT_EQ(o.appDir, QStringLiteral("/a"));
    EXPECT_EQ(o.baseDir, QStringLiteral("/b"));
    EXPECT_EQ(o.config, QStringLiteral("c.kvt"));
    EXPECT_EQ(rest, (QStringList{"info", "save x.kvt"}));

    for (const char* option : {"--app-dir", "--base-dir", "--config"}) {
        SCOPED_TRACE(option);
        AppStart::Options bad;
        QStringList left;
        problem.clear();
        // An option given without its value fails, and the problem text starts with the option's
        // name.
        EXPECT_FALSE(AppStart::ParseOptions({"info", option}, &bad, &left, &problem));
        EXPECT_TRUE(problem.startsWith(QString::fromUtf8(option))) << problem.toStdString();
    }
}

} // namespace

namespace {

// The RZ-60 from the command line, on the simulated unit named "sim" (beside trelvo-cli).
class CliUsb : public Cli {
protected:
    // Set in the test process's environment for the duration of each test and removed afterwards.
    void SetUp() override { qputenv("TRELVO_RZ60SIM_TIME_SCALE", "20"); }
    void TearDown() override { qunsetenv("TRELVO_RZ60SIM_TIME_SCALE"); }
    const QStringList sim{QStringLiteral("--usb-driver"), QStringLiteral("sim")};
};

TEST_F(CliUsb, AddedUnit_connectsMovesReturnsHomeAndTriggers) {
    // move takes axis 1 to 1000 and axis 2 to -500. movea Dev1->2 250 sets axis 2 to 250, and
    // umove Dev1->1 -300 moves axis 1 by -300, from 1000 to 700. home returns both axes to 0.
    const Result r = run({QStringLiteral("add CUHD18 5"), QStringLiteral("connect"), QStringLiteral("move Dev1 1000 -500"),
                          QStringLiteral("pos"), QStringLiteral("movea Dev1->2 250"), QStringLiteral("umove Dev1->1 -300"),
                          QStringLiteral("level Dev1->1 3"), QStringLiteral("speed Dev1->1 1000 5000 100"),
                          QStringLiteral("pos"), QStringLiteral("home Dev1"), QStringLiteral("pos"),
                          QStringLiteral("trigger Dev1"), QStringLiteral("stop Dev1"), QStringLiteral("reset Dev1")},
                         sim);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.at(0), QStringLiteral("added Dev1 CUHD18 USB_ID: 5"));
    EXPECT_EQ(lines.at(1), QStringLiteral("connect Dev1 ok"));
    EXPECT_TRUE(r.out.contains(QStringLiteral("pos Dev1->1 1000 1000 μm\npos Dev1->2 -500 -500 μm\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("pos Dev1->1 700 700 μm\npos Dev1->2 250 250 μm\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("home Dev1 done\npos Dev1->1 0 0 μm\npos Dev1->2 0 0 μm\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("trigger Dev1 done\n")));

    // Without a driver the connection test says how to name one.
    const Result none = run({QStringLiteral("add CUHD18 0"), QStringLiteral("connect")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("USBドライバが設定されていません"))) << none.err.toStdString();
}

TEST_F(CliUsb, RecordOfTheOlderProgram_loadsSavesAndLoadsToTheSameInfo) {
    QByteArray text = R"("[Device]","CUHD18"
"DeviceKey","Dev1"
"DevUnitNo",3
"StepExchange",#FALSE#
"StepExchange",#TRUE#
"StepExchange",#TRUE#
"StepExchange",#TRUE#
"SwitchExchange",#TRUE#
"[AxisBegin]",""
"PulseType",0
"LSCWEnabled",#TRUE#
"SpeedStart",200
"SpeedConst",2000
"SpeedRate",227
"SpeedRange",50
"SpeedStart",1000
"SpeedConst",1000
"SpeedRate",1
"SpeedRange",500
"AxisReverseOrigin",#TRUE#
"AxisStepPerPulse",0.001
"AxisUnit","mm"
"AxisStageID","SG-20X"
"[AxisEnd]",""
"[AxisBegin]",""
"[AxisEnd]",""
"AxisStopTimeOut",#00:02:00#
"[DeviceEnd]",""
"[DevicesEnd]",""
)";
    // The record is given CRLF line ends before it is written.
    text.replace("\n", "\r\n");
    work.write(QStringLiteral("old.kvt"), text);
    // The record is loaded, shown and saved anew; the new file must then load to the same info
    // lines.
    const Result first = run({QStringLiteral("load old.kvt"), QStringLiteral("info"), QStringLiteral("save new.kvt")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.err, QString());
    EXPECT_TRUE(first.out.contains(QStringLiteral("device Dev1 class CUHD18\ndevice Dev1 name RZ-60\ndevice Dev1 port USB_ID: 3\n")))
        << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("axis Dev1->1 speed0 2000 20000 200\naxis Dev1->1 speed1 1000 1000 0\n")))
        << first.out.toStdString();
    const Result second = run({QStringLiteral("load new.kvt"), QStringLiteral("info")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    // Only the device, axis and plan lines are compared; the command reports differ between the
    // two runs.
    auto infoLines = [](const QString& out) {
        QStringList kept;
        for (const QString& line : out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("device ")) || line.startsWith(QLatin1String("axis ")) ||
                line.startsWith(QLatin1String("plan ")))
                kept << line;
        return kept;
    };
    EXPECT_FALSE(infoLines(first.out).isEmpty());
    EXPECT_EQ(infoLines(second.out), infoLines(first.out));
}


// The traffic log file of the system options: written by a run without --log; one that cannot be
// opened is said on standard error and the commands run all the same, with exit status 0 (a
// --log file that lost lines gives 1, see CliRefusedFilesTest).
TEST_F(Cli, LogFileOfTheSystemOptions_isWrittenOrItsProblemSaid) {
    const QString configured = work.file(QStringLiteral("configured.log"));
    base.write(QStringLiteral("kvt.ini"), Cp932File(("\"CommLogFile\",\"" + configured.toStdString() + "\"\n").c_str()));
    Result r = run({QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    // The configured log file starts with the run's start line, beginning "---- ".
    EXPECT_TRUE(base.read(configured).startsWith("---- ")) << "the run's start line";

    // --log takes the place of the configured file for the run.
    const qint64 size = QFileInfo(configured).size();
    const QString own = work.file(QStringLiteral("own.log"));
    r = run({QStringLiteral("info")}, {QStringLiteral("--log"), own});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // With --log, the configured file keeps its size and the named file is written instead.
    EXPECT_EQ(QFileInfo(configured).size(), size);
    EXPECT_TRUE(QFileInfo::exists(own));

    const QString nowhere = work.file(QStringLiteral("missing/comm.log"));
    base.write(QStringLiteral("kvt.ini"), Cp932File(("\"CommLogFile\",\"" + nowhere.toStdString() + "\"\n").c_str()));
    r = run({QStringLiteral("info")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kFreshInfo);
    // A log file in a folder that does not exist is named on standard error, while the run still
    // prints info and exits with 0.
    EXPECT_TRUE(r.err.contains(nowhere)) << r.err.toStdString();
}

} // namespace
