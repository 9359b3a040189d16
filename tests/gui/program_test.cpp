// The `korvane` program as the operator runs it, against the simulated head: it ends
// cleanly on SIGTERM and SIGINT, and answers its command line.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "headsim_process.h"
#include "run_until.h"

namespace korvane {
namespace {

using test::HeadSimProcess;

QString ProgramPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvane"));
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignal, EndsCleanlyWithExitCodeZero) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(ProgramPath(),
                  {QStringLiteral("--head"), QStringLiteral("127.0.0.1:%1").arg(sim.Port()),
                   QStringLiteral("--settings"), dir.filePath(QStringLiteral("Korvane.ini"))});
    ASSERT_TRUE(program.waitForStarted(15000));
    // Let it link and poll for a while; a program that had died would be seen below.
    test::RunFor(3000);
    ASSERT_EQ(program.state(), QProcess::Running);

    ::kill(pid_t(program.processId()), GetParam().signalNumber);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "killed by the signal, not ended";
    EXPECT_EQ(program.exitCode(), 0);

    // Closing the document saved the settings.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Korvane.ini"))));

    // The head served the program, and the program left the conversation cleanly.
    const auto report = sim.Terminate();
    ASSERT_TRUE(report) << sim.StandardError().toStdString();
    EXPECT_GT(report->pings, 0) << "the program never got a ping";
    EXPECT_EQ(report->violations, 0) << sim.StandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* stdoutHas;
    const char* stderrHas;
};

class ProgramCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Answers that end the program before it opens a window or a socket.
TEST_P(ProgramCommandLine, AnswersWithoutStarting) {
    const CommandLineCase& c = GetParam();
    QProcess program;
    program.start(ProgramPath(), c.arguments);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(out.contains(QLatin1String(c.stdoutHas))) << out.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(c.stderrHas))) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgramCommandLine,
    ::testing::Values(CommandLineCase{"Help", {"--help"}, 0, "--head <ADDRESS[:PORT]>", ""},
                      CommandLineCase{"HelpNamesTheProgram", {"--help"}, 0,
                                      "Usage: korvane [options] [FILE.kvf]", ""},
                      CommandLineCase{"Version", {"--version"}, 0, "korvane " KORVANE_VERSION, ""},
                      CommandLineCase{
                          "HeadNamedNotNumbered", {"--head", "sonar.local"}, 2, "", "--head"},
                      CommandLineCase{"HeadPortZero", {"--head", "127.0.0.1:0"}, 2, "", "--head"},
                      CommandLineCase{"UnknownOption", {"--colour"}, 2, "", "colour"},
                      CommandLineCase{"StrayArgument", {"extra"}, 2, "", "extra"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
