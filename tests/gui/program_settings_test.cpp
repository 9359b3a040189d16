// The settings file as the running `korvane` program reads and writes it, against the
// simulated head: a file of out-of-range values comes back corrected when the program is
// ended with SIGTERM, a damaged file comes back clean, and a program folder that cannot
// be written sends the settings to the user's configuration folder, where they last from
// one run to the next.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

#include "headsim_process.h"
#include "run_until.h"
#include "settings/ini_file.h"

namespace korvane {
namespace {

using test::HeadSimProcess;

constexpr int kStartMs = 30000;

QString ProgramPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvane"));
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The program against the simulator. `launcher` goes in front of the program (empty to
// start it directly); the process id is the program's either way, as the launcher ends
// in exec.
class Program {
  public:
    Program(const HeadSimProcess& sim, QStringList launcher, const QString& program,
            QStringList arguments, const QProcessEnvironment& environment) {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.setProcessEnvironment(environment);
        QStringList line = std::move(launcher);
        line << program << QStringLiteral("--head")
             << QStringLiteral("127.0.0.1:%1").arg(sim.Port()) << arguments;
        m_process.start(line.takeFirst(), line);
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool Started() { return m_process.waitForStarted(kStartMs); }
    bool Running() const { return m_process.state() == QProcess::Running; }

    // SIGTERM, as a service manager or `kill` ends it; true when it then ended on its own
    // with exit code 0.
    bool Terminate() {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(kStartMs) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

  private:
    QProcess m_process;
};

// Waits until the program has rewritten the file (it saves its settings when it goes to
// real time at start).
bool WaitForRewrite(const QString& path, const QByteArray& before) {
    return test::RunUntil([&] { return QFile::exists(path) && ReadFile(path) != before; }, kStartMs);
}

struct EdgeFileCase {
    const char* name;
    const char* file;
    std::vector<const char*> savedLines;  // each must be in the file after the run
};

void PrintTo(const EdgeFileCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramSettingsFile : public ::testing::TestWithParam<EdgeFileCase> {};

// The file is written by the program twice: when it goes to real time at start and when
// it closes. The test puts the raw values back between the two, so only the save at close
// can have corrected them in the end.
TEST_P(ProgramSettingsFile, ComesBackCorrectedAfterSigterm) {
    const EdgeFileCase& c = GetParam();
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("edge.ini"));
    const QByteArray raw = QByteArray(c.file) + "[Operator]\nNote=keep me\n";
    ASSERT_TRUE(WriteFile(ini, raw));

    Program program(sim, {}, ProgramPath(), {QStringLiteral("--settings"), ini},
                    QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitForRewrite(ini, raw)) << "the program never saved its settings";
    test::RunFor(1000);
    ASSERT_TRUE(program.Running());
    ASSERT_TRUE(WriteFile(ini, raw));
    ASSERT_TRUE(program.Terminate());

    const QByteArray saved = ReadFile(ini);
    for (const char* line : c.savedLines) {
        EXPECT_TRUE(saved.contains(QByteArray(line) + "\r\n")) << line << "\n" << saved.toStdString();
    }
    EXPECT_TRUE(saved.contains("[Operator]\r\nNote=keep me\r\n")) << saved.toStdString();
    // The head named on the command line is for the run only.
    EXPECT_FALSE(saved.contains("IP Address=127.0.0.1")) << saved.toStdString();

    const auto report = sim.Terminate();
    ASSERT_TRUE(report) << sim.StandardError().toStdString();
    EXPECT_EQ(report->violations, 0) << sim.StandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgramSettingsFile,
    ::testing::Values(
        EdgeFileCase{"SystemAndView",
                     "[System]\nPlayback Speed=1500\nEnable AutoFileSize=3\nEnablePRDInput=1\n"
                     "EnablePRDInputUDP=1\nRemotePort_Output1=9000\nSpeed of Sound=1399\n"
                     "Rotate Image=270\n[View]\nZoom=nan\nDisp Gain=0\nMove X=-20\nMove Y=2500\n"
                     "ColorTable=12\nShow Grid=3\n",
                     {"Playback Speed=10", "Enable AutoFileSize=1", "EnablePRDInputUDP=0",
                      "RemotePort_Output1=4040", "Speed of Sound=1500.0", "Rotate Image=180.0",
                      "Zoom=0.50", "Disp Gain=1", "Move X=0", "Move Y=2000", "ColorTable=8",
                      "Show Grid=2"}},
        EdgeFileCase{"SonarGainAndPoints",
                     "[Sonar]\nGain=300\nDataPoints=750\nRange Offset=3.5\nDataFormat=1\n"
                     "Channels=16\n",
                     {"Gain=20", "DataPoints=1000", "Range Offset=0.0", "DataFormat=7",
                      "Channels=64"}},
        EdgeFileCase{"SonarShortRange", "[Sonar]\nOperating Range=0.2\nGain=256\n",
                     {"Operating Range=0.5", "Gain=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Broken lines, binary bytes, an overlong line and a second copy of a key: the program
// runs on what it could read and writes the file back clean.
TEST(ProgramSettingsFileTest, ADamagedFileIsWrittenBackClean) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("damaged.ini"));
    const QByteArray raw("garbage line\n[Sonar\n=orphan\n[Sonar]\nGain=15\nGain=3\n\x01\x02\xff\n" +
                         QByteArray(70000, 'x') + "\nAbsorption=x\n[Operator]\nNote=keep me\n");
    ASSERT_TRUE(WriteFile(ini, raw));
    Program program(sim, {}, ProgramPath(), {QStringLiteral("--settings"), ini},
                    QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitForRewrite(ini, raw));
    ASSERT_TRUE(program.Terminate());
    const QByteArray saved = ReadFile(ini);
    for (const char* gone : {"garbage", "[Sonar\r", "=orphan", "Gain=3", "\x01", "xxxx"}) {
        EXPECT_FALSE(saved.contains(gone)) << gone << "\n" << saved.left(2000).toStdString();
    }
    EXPECT_EQ(saved.count("[Sonar]"), 1);
    for (const char* kept : {"Gain=15\r\n", "Absorption=0.0000\r\n", "[Operator]\r\nNote=keep me\r\n"}) {
        EXPECT_TRUE(saved.contains(kept)) << kept << "\n" << saved.left(2000).toStdString();
    }
    const auto report = sim.Terminate();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->violations, 0);
}

// A settings path that is a folder: the program runs on its defaults and ends cleanly,
// and the folder is left as it was.
TEST(ProgramSettingsFileTest, AFolderInPlaceOfTheFileIsSurvived) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Korvane.ini"));
    ASSERT_TRUE(QDir().mkpath(ini));
    Program program(sim, {}, ProgramPath(), {QStringLiteral("--settings"), ini},
                    QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(program.Started());
    test::RunFor(2000);
    ASSERT_TRUE(program.Running()) << "the program died on a folder for a settings file";
    EXPECT_TRUE(program.Terminate());
    EXPECT_TRUE(QFileInfo(ini).isDir());
    const auto report = sim.Terminate();
    ASSERT_TRUE(report);
    EXPECT_GT(report->pings, 0) << "the program did not run on its defaults";
}

// --- A program folder that cannot be written ----------------------------------------

// The program asks the system whether it may write to its folder (access(2), through
// QFileInfo::isWritable). A folder without write permission answers "no" to a plain
// user, but not to root, nor to the root of a user namespace that owns the folder, and
// tests run as either. What answers "no" to everyone is a read-only mount: in that case
// the program runs in a private mount namespace where its folder is bind-mounted onto
// itself read-only. Nothing of that is seen outside the namespace.
class ReadOnlyProgramFolder {
  public:
    explicit ReadOnlyProgramFolder(const QString& folder) : m_folder(folder) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
            m_usable = true;  // permissions are enough here
            return;
        }
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty()) return;
        m_launcher = {unshare,
                      QStringLiteral("--mount"),
                      QStringLiteral("--propagation"),
                      QStringLiteral("private"),
                      QStringLiteral("/bin/sh"),
                      QStringLiteral("-c"),
                      // Inside a user namespace the remount must repeat the flags the
                      // folder's mount is locked with; nosuid and nodev are the usual ones.
                      QStringLiteral("mount --bind \"$0\" \"$0\" && "
                                     "{ mount -o remount,bind,ro \"$0\" 2>/dev/null || "
                                     "mount -o remount,bind,ro,nosuid,nodev \"$0\"; } && "
                                     "exec \"$@\""),
                      folder};
        // The same launcher, asked whether the folder is then writable.
        QProcess probe;
        QStringList line = m_launcher;
        line << QStringLiteral("/bin/sh") << QStringLiteral("-c")
             << QStringLiteral("test ! -w \"$0\"") << folder;
        probe.start(line.takeFirst(), line);
        m_usable = probe.waitForFinished(kStartMs) && probe.exitStatus() == QProcess::NormalExit &&
                   probe.exitCode() == 0;
        if (!m_usable) m_launcher.clear();
    }
    ~ReadOnlyProgramFolder() {
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    }

    bool Usable() const { return m_usable; }
    const QStringList& Launcher() const { return m_launcher; }

  private:
    QString m_folder;
    bool m_usable = false;
    QStringList m_launcher;
};

TEST(ProgramSettingsLocationTest, ReadOnlyProgramFolderUsesTheUsersConfigAcrossRestarts) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("opt/korvane"));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString config = root.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString program = QDir(bin).filePath(QStringLiteral("korvane"));
    ASSERT_TRUE(QFile::copy(ProgramPath(), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(ProgramPath())));

    ReadOnlyProgramFolder readOnly(bin);
    if (!readOnly.Usable()) {
        GTEST_SKIP() << "no way to make a folder read-only for this user here";
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    const QString ini = config + QStringLiteral("/korvane/Korvane.ini");

    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();

    // First run: nothing exists yet; the program makes its folder and file there.
    {
        Program first(sim, readOnly.Launcher(), program, {}, environment);
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(WaitForRewrite(ini, QByteArray())) << "no settings in " << ini.toStdString();
        ASSERT_TRUE(first.Running());
        ASSERT_TRUE(first.Terminate());
    }
    EXPECT_FALSE(QFile::exists(QDir(bin).filePath(QStringLiteral("Korvane.ini"))));
    const QByteArray firstFile = ReadFile(ini);
    // Data files go to the home folder, as the program's own cannot take them.
    for (const char* key : {"Read File Directory=", "Write File Directory="}) {
        EXPECT_TRUE(firstFile.contains(key + QFile::encodeName(home) + "/\r\n"))
            << key << "\n" << firstFile.toStdString();
    }

    // The operator's changes between the runs, one of them out of range.
    CIniFile edit;
    edit.Load(ini.toStdString());
    edit.WriteString("View", "Disp Gain", "77");
    edit.WriteString("View", "Zoom", "1.50");
    edit.WriteString("Sonar", "Gain", "13");
    edit.WriteString("System", "Playback Speed", "1500");
    ASSERT_TRUE(edit.Save(ini.toStdString()));
    const QByteArray edited = ReadFile(ini);

    // Second run: it reads that file, corrects it at start and keeps the rest to the end.
    {
        Program second(sim, readOnly.Launcher(), program, {}, environment);
        ASSERT_TRUE(second.Started());
        ASSERT_TRUE(WaitForRewrite(ini, edited)) << "the second run did not use the same file";
        test::RunFor(1000);
        ASSERT_TRUE(second.Terminate());
    }
    const QByteArray secondFile = ReadFile(ini);
    for (const char* line : {"Disp Gain=77", "Zoom=1.50", "Gain=13", "Playback Speed=10"}) {
        EXPECT_TRUE(secondFile.contains(QByteArray(line) + "\r\n")) << line << "\n"
                                                                    << secondFile.toStdString();
    }
    EXPECT_FALSE(QFile::exists(QDir(bin).filePath(QStringLiteral("Korvane.ini"))));

    const auto report = sim.Terminate();
    ASSERT_TRUE(report) << sim.StandardError().toStdString();
    EXPECT_GT(report->pings, 0);
    EXPECT_EQ(report->violations, 0);
}

}  // namespace
}  // namespace korvane
