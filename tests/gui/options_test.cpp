// The program's command line: --head in its two forms, --settings, and what reaches the
// document.

#include "options.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "headless_shell.h"
#include "korvane_core.h"

namespace korvane {
namespace {

// One row of the --head table: the raw argument, whether ParseHeadOption must return a value, and
// the address and port expected when it does. Refused rows carry "" and 0, which the test never
// reads.
struct HeadCase {
    const char* text;
    bool valid;
    const char* address;
    int port;  // -1: none given
};

class HeadOptionTest : public ::testing::TestWithParam<HeadCase> {};

// Address and port are checked only for accepted rows. A port of -1 means the parsed result must
// hold no port at all, which is not the same as holding zero.
TEST_P(HeadOptionTest, ParsesAddressAndPort) {
    const HeadCase& c = GetParam();
    const auto head = ParseHeadOption(QString::fromLatin1(c.text));
    // ASSERT rather than EXPECT, so `head` is dereferenced below only when it holds a value. The
    // raw text is streamed so that a failing row names itself.
    ASSERT_EQ(head.has_value(), c.valid) << c.text;
    if (!c.valid) return;
    EXPECT_EQ(head->address, c.address);
    if (c.port < 0) {
        EXPECT_FALSE(head->port.has_value());
    } else {
        ASSERT_TRUE(head->port.has_value());
        EXPECT_EQ(*head->port, c.port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeadOptionTest,
    ::testing::Values(HeadCase{"127.0.0.1", true, "127.0.0.1", -1},
                      HeadCase{"127.0.0.1:4041", true, "127.0.0.1", 4041},
                      HeadCase{"10.0.0.7:65535", true, "10.0.0.7", 65535},
                      HeadCase{" 127.0.0.1:1 ", true, "127.0.0.1", 1},
                      HeadCase{"127.0.0.1:0", false, "", 0},
                      HeadCase{"127.0.0.1:65536", false, "", 0},
                      HeadCase{"127.0.0.1:", false, "", 0}, HeadCase{"127.0.0.1:40x", false, "", 0},
                      HeadCase{"127.0.0.1:-5", false, "", 0},
                      HeadCase{"localhost:4040", false, "", 0}, HeadCase{"10.1", false, "", 0},
                      HeadCase{"256.0.0.1", false, "", 0}, HeadCase{"::1", false, "", 0},
                      HeadCase{"", false, "", 0}));

// A machine where the program's folder is read-only.
LocationFacts ReadOnlyInstall() {
    // The expected paths in the tests below are built from these fields, e.g. xdgConfigHome +
    // "/korvane/Korvane.ini" and home + "/".
    LocationFacts facts;
    facts.programDir = "/opt/korvane";
    facts.programDirWritable = false;
    facts.xdgConfigHome = "/home/op/.cfg";
    facts.home = "/home/op";
    return facts;
}

TEST(CommandLineTest, OptionsReachTheDocument) {
    const CommandLine line = ParseCommandLine(
        {"korvane", "--settings", "/tmp/k/Korvane.ini", "--head", "127.0.0.1:4555"});
    // On a parse failure, the parser's error text is printed.
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
    HeadlessShell shell;
    KorvaneCore core(shell);
    // The --head address reaches both m_ipAddress and m_headOverride, and its port reaches
    // m_headPort.
    ApplyOptions(line.options, ReadOnlyInstall(), core.Doc());
    EXPECT_EQ(core.Doc().m_iniPath, "/tmp/k/Korvane.ini");
    EXPECT_EQ(core.Doc().m_ipAddress, "127.0.0.1");
    EXPECT_EQ(core.Doc().m_headOverride, "127.0.0.1");
    EXPECT_EQ(core.Doc().m_headPort, 4555);
}

TEST(CommandLineTest, WithoutOptionsTheDocumentKeepsItsHeadAndSettingsGoWhereTheMachineSays) {
    const CommandLine line = ParseCommandLine({"korvane"});
    ASSERT_EQ(line.action, CommandLine::Action::Run);
    HeadlessShell shell;
    KorvaneCore core(shell);
    // The core's own address and port are captured before ApplyOptions, so the checks below show
    // that they were left untouched without depending on their values.
    const std::string address = core.Doc().m_ipAddress;
    const uint16_t port = core.Doc().m_headPort;
    ApplyOptions(line.options, ReadOnlyInstall(), core.Doc());
    // With no --settings and an unwritable program folder, the settings go to
    // xdgConfigHome/korvane/, and data is both read from and written to home with a trailing
    // slash.
    EXPECT_EQ(core.Doc().m_iniPath, "/home/op/.cfg/korvane/Korvane.ini");
    EXPECT_EQ(core.Doc().m_readDirectory, "/home/op/");
    EXPECT_EQ(core.Doc().m_writeDirectory, "/home/op/");
    EXPECT_EQ(core.Doc().m_ipAddress, address);
    EXPECT_TRUE(core.Doc().m_headOverride.empty());
    EXPECT_EQ(core.Doc().m_headPort, port);

    // Options are applied a second time to the same document with only writability changed. The
    // settings file and the read folder then move to the program folder.
    LocationFacts writable = ReadOnlyInstall();
    writable.programDirWritable = true;
    ApplyOptions(line.options, writable, core.Doc());
    EXPECT_EQ(core.Doc().m_iniPath, "/opt/korvane/Korvane.ini");
    EXPECT_EQ(core.Doc().m_readDirectory, "/opt/korvane/");
}

TEST(CommandLineTest, AddressWithoutPortLeavesThePortAlone) {
    const CommandLine line = ParseCommandLine({"korvane", "--head", "127.0.0.1"});
    ASSERT_EQ(line.action, CommandLine::Action::Run);
    HeadlessShell shell;
    KorvaneCore core(shell);
    // A known port is set first, so that a port left alone can be told apart from one that was
    // reset.
    core.Doc().m_headPort = 4040;
    ApplyOptions(line.options, ReadOnlyInstall(), core.Doc());
    EXPECT_EQ(core.Doc().m_ipAddress, "127.0.0.1");
    EXPECT_EQ(core.Doc().m_headPort, 4040);
}

TEST(CommandLineTest, ActionsForHelpVersionAndMistakes) {
    struct Case {
        QStringList arguments;
        CommandLine::Action action;
    };
    // -h is the short form of --help. A --head with no value, a host name for --head, an empty
    // --settings and an unknown option all give Fail, which must come with an error text.
    const Case cases[] = {
        {{"korvane", "--help"}, CommandLine::Action::ShowHelp},
        {{"korvane", "-h"}, CommandLine::Action::ShowHelp},
        {{"korvane", "--version"}, CommandLine::Action::ShowVersion},
        {{"korvane", "--head"}, CommandLine::Action::Fail},
        {{"korvane", "--head", "head.example"}, CommandLine::Action::Fail},
        {{"korvane", "--settings", ""}, CommandLine::Action::Fail},
        {{"korvane", "--frobnicate"}, CommandLine::Action::Fail},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action) << c.arguments.join(' ').toStdString();
        if (c.action == CommandLine::Action::Fail) {
            EXPECT_FALSE(line.error.isEmpty());
        }
    }
}

// A raw data file on the line is played; a relative name is taken from the current
// folder, so the folder is known to the dialogs that come later.
TEST(CommandLineTest, RawDataFileIsTakenWithItsWholePath) {
    struct Case {
        QStringList arguments;
        const char* file;  // nullptr: refused
    };
    const std::string here = QDir::currentPath().toStdString();
    // Extensions match whatever their case ("run.KVF", "a.Kvf"). A .txt name and a second data
    // file are both refused.
    const Case cases[] = {
        {{"korvane", "/data/line7.kvf"}, "/data/line7.kvf"},
        {{"korvane", "--head", "127.0.0.1", "run.KVF"}, "run.KVF"},
        {{"korvane", "survey/a.Kvf"}, "survey/a.Kvf"},
        {{"korvane", "notes.txt"}, nullptr},
        {{"korvane", "a.kvf", "b.kvf"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = ParseCommandLine(c.arguments);
        if (c.file == nullptr) {
            EXPECT_EQ(line.action, CommandLine::Action::Fail);
            continue;
        }
        ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error.toStdString();
        ASSERT_TRUE(line.options.playbackFile);
        const std::string file = c.file;
        // An absolute name is expected as given. A relative one is expected after the current
        // folder, e.g. "run.KVF" becomes here + "/run.KVF".
        EXPECT_EQ(*line.options.playbackFile, file.front() == '/' ? file : here + "/" + file);
    }
}

// The settings file names a head of its own; a head given on the command line still
// holds, and never lands in the file.
TEST(CommandLineTest, HeadGivenHoldsOverTheSettingsFileAndIsNotSaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Korvane.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[System]\nIP Address=10.20.30.40\n");
    }
    // Each pass builds a fresh shell and core, so the two passes share only the settings file.
    for (bool withHead : {false, true}) {
        SCOPED_TRACE(withHead ? "with --head" : "without --head");
        QStringList arguments{"korvane", "--settings", ini};
        if (withHead)
            arguments << "--head"
                      << "127.0.0.1:4555";
        const CommandLine line = ParseCommandLine(arguments);
        ASSERT_EQ(line.action, CommandLine::Action::Run);
        HeadlessShell shell;
        KorvaneCore core(shell);
        ApplyOptions(line.options, ReadOnlyInstall(), core.Doc());
        core.Doc().m_settings->LoadSettings();
        EXPECT_EQ(core.Doc().m_ipAddress, withHead ? "127.0.0.1" : "10.20.30.40");
        core.Doc().m_settings->SaveSettings();
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("IP Address=10.20.30.40")) << text.toStdString();
        EXPECT_FALSE(text.contains("127.0.0.1:")) << text.toStdString();
    }
}

}  // namespace
}  // namespace korvane
