// Recording and playback as the operator meets them in the main window, on Qt's offscreen
// platform against korvane-headsim: the File menu's commands with scripted dialogs, the
// captions, the file bar's slider and speed, a file named on the command line and a file
// dropped on the window.

#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bars.h"
#include "fake_prompts.h"
#include "headless_shell.h"
#include "headsim_process.h"
#include "korvane_core.h"
#include "main_frame.h"
#include "main_menus.h"
#include "qt_prompts.h"
#include "qt_shell.h"
#include "run_until.h"
#include "veld_app.h"

namespace korvane {
namespace {

using test::HeadSimProcess;
using test::RunUntil;

constexpr int kDeadlineMs = 120000;
// 16-bit samples at 500 points: 16 chunks.
constexpr uint64_t kRecordSize = 4096 + 8804 * 16;

QString Title(const QWidget& window) {
    return window.windowTitle();
}

// The window, shell and core wired as the program wires them, the dialogs scripted.
struct Program {
    explicit Program(uint16_t port) {
        CVeldDoc& d = core.Doc();
        d.m_iniPath = dir.filePath(QStringLiteral("Korvane.ini")).toStdString();
        d.m_writeDirectory = d.m_readDirectory = dir.path().toStdString() + "/";
        d.m_ipAddress = "127.0.0.1";
        d.m_headOverride = "127.0.0.1";
        d.m_headPort = port;
        d.m_dataFormat = 7;
        d.m_dataPoints = 500;
        shell.Attach(d);
        frame.AttachDocument(d, prompts);
        frame.resize(1000, 800);
        frame.show();
    }
    ~Program() { core.Close(); }

    CVeldDoc& Doc() { return core.Doc(); }
    CMainMenus& Menus() { return *frame.Menus(); }
    bool WaitForPings(uint64_t count) {
        return RunUntil([&] { return Doc().m_link.PingsReceived() >= count; }, kDeadlineMs);
    }
    bool WaitForPlayed(uint64_t count) {
        return RunUntil([&] { return Doc().m_playback->RecordsPlayed() >= count; }, kDeadlineMs);
    }

    QTemporaryDir dir;
    test::FakePrompts prompts;
    CMainFrame frame;
    QtShell shell{frame};
    KorvaneCore core{shell};
};

// Records `pings` whole pings from the simulator into `path`, headless.
void RecordFromHead(const std::string& path, int pings) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--stall"), QStringLiteral("1:10")}));
    HeadlessShell shell;
    KorvaneCore core(shell);
    test::FakePrompts prompts;
    CVeldDoc& d = core.Doc();
    d.m_ipAddress = "127.0.0.1";
    d.m_headPort = sim.Port();
    d.m_dataFormat = 7;
    d.m_dataPoints = 500;
    d.m_recorder->SetPrompts(&prompts);
    core.StartRealTime();
    ASSERT_TRUE(RunUntil([&] { return d.m_link.PingsReceived() >= 1; }, kDeadlineMs));
    prompts.savePaths.push_back(path);
    d.m_recorder->RecordCommand();
    ASSERT_EQ(d.m_recording, 1);
    shell.SetOnViewUpdate([&] {
        std::error_code error;
        if (d.m_recording &&
            std::filesystem::file_size(path, error) >= uint64_t(pings) * kRecordSize)
            d.m_recorder->StopRecordingCommand();
    });
    ASSERT_TRUE(RunUntil([&] { return d.m_recording == 0; }, kDeadlineMs));
    core.Close();
    ASSERT_EQ(std::filesystem::file_size(path), uint64_t(pings) * kRecordSize);
}

// What the Qt dialogs are given: the system's filter texts as they are (Qt takes the
// pattern from their last brackets), and the proposed path, which the core makes whole.
TEST(FileDialogTest, FilterAndStartingPath) {
    struct Case {
        const char* filterText;
        const char* pattern;
        const char* proposed;
        const char* filter;
        const char* start;
    };
    for (const Case c : {
             Case{"Sonar Raw Data File: (*.kvf)", "*.kvf", "/data/07DEC2026-104512.kvf",
                  "Sonar Raw Data File: (*.kvf)", "/data/07DEC2026-104512.kvf"},
             Case{"Sonar Data Files: (*.kvf) ", "*.kvf", "", "Sonar Data Files: (*.kvf)", "/data/"},
             Case{"Sonar Beam Data File: (*.B96)", "*.B96", "line.B96",
                  "Sonar Beam Data File: (*.B96)", "/data/line.B96"},
             Case{"Bitmap:", "*.bmp", "/shots/a.bmp", "Bitmap: (*.bmp)", "/shots/a.bmp"},
         }) {
        SCOPED_TRACE(c.filterText);
        FileDialogRequest request;
        request.filterText = c.filterText;
        request.pattern = c.pattern;
        request.initialDirectory = "/data/";
        request.proposedPath = c.proposed;
        EXPECT_EQ(FileDialogFilter(request).toStdString(), c.filter);
        EXPECT_EQ(FileDialogStartPath(request).toStdString(), c.start);
    }
}

TEST(RecordingWindowTest, RecordThenPlayBackThroughTheFileMenu) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--stall"), QStringLiteral("1:10")}))
        << sim.StandardError().toStdString();
    Program p(sim.Port());
    CVeldDoc& d = p.Doc();
    p.core.StartRealTime();
    ASSERT_TRUE(p.WaitForPings(2));

    // Record: the dialog proposes an automatic name in the write directory.
    const std::string path = p.dir.filePath(QStringLiteral("survey.kvf")).toStdString();
    p.prompts.savePaths.push_back(path);
    p.Menus().Record()->trigger();
    ASSERT_EQ(d.m_recording, 1);
    ASSERT_EQ(p.prompts.saveRequests.size(), 1u);
    EXPECT_EQ(p.prompts.saveRequests[0].title, "Save Sonar Data File:");
    EXPECT_EQ(p.prompts.saveRequests[0].proposedPath,
              d.m_writeDirectory + d.m_autoBaseName + ".kvf");
    EXPECT_TRUE(p.Menus().Record()->isChecked());
    const uint64_t from = d.m_link.PingsReceived();
    // Between two pings, so that the file ends with a whole record.
    ASSERT_TRUE(RunUntil(
        [&] { return d.m_link.PingsReceived() >= from + 8 && d.m_chunkIndex == 0; }, kDeadlineMs));
    // After every ping the caption tells how big the file has grown.
    static const QRegularExpression recording(QStringLiteral(
        "^Korvane - Real Time -- Recording to File: (.+)    ___(\\d+\\.\\d) M Bytes$"));
    const auto caption = recording.match(Title(p.frame));
    ASSERT_TRUE(caption.hasMatch()) << Title(p.frame).toStdString();
    EXPECT_EQ(caption.captured(1).toStdString(), path);
    EXPECT_GT(caption.captured(2).toDouble(), 0.0);
    p.Menus().StopRecord()->trigger();
    EXPECT_EQ(d.m_recording, 0);
    EXPECT_FALSE(p.Menus().Record()->isChecked());
    EXPECT_EQ(Title(p.frame), QStringLiteral("Korvane - Real Time"));
    const uint64_t length = std::filesystem::file_size(path);
    ASSERT_GE(length, 7 * kRecordSize);
    ASSERT_EQ(length % kRecordSize, 0u) << "stopped between two pings or in one";

    // Play it back.
    p.prompts.openPaths.push_back(path);
    QAction* playback = p.Menus().Action(QStringLiteral("File Playback..."));
    ASSERT_NE(playback, nullptr);
    playback->trigger();
    ASSERT_EQ(d.m_runMode, 1);
    EXPECT_EQ(p.prompts.openRequests.back().title, "Open Data File:");
    EXPECT_TRUE(p.frame.FileBarHolder()->isVisible());
    ASSERT_TRUE(p.WaitForPlayed(3));
    static const QRegularExpression playing(
        QStringLiteral("^Korvane - Playback File: (.+)    ___(\\d+\\.\\d) M \\( (\\d+)% of Total "
                       "(\\d+\\.\\d) M Bytes\\)$"));
    const auto shown = playing.match(Title(p.frame));
    ASSERT_TRUE(shown.hasMatch()) << Title(p.frame).toStdString();
    EXPECT_EQ(shown.captured(1).toStdString(), path);
    EXPECT_EQ(shown.captured(4), QString::asprintf("%.1f", double(length) / 1048576.0));
    EXPECT_EQ(d.m_playbackLength, length);
    QSlider* slider = p.frame.FileBar()->Slider();
    EXPECT_EQ(slider->value(), shown.captured(3).toInt());

    // Drag the slider to the middle: the next record played is the first at or after it.
    slider->setSliderDown(true);
    EXPECT_EQ(d.m_sliderDragging, 1);
    slider->setValue(50);
    slider->setSliderDown(false);
    EXPECT_EQ(d.m_sliderDragging, 0);
    const uint64_t middle = length / 100 * 50;
    const uint64_t next = (middle + kRecordSize - 1) / kRecordSize * kRecordSize;
    // Where an independent reader finds the first identifier at or after a position.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(d.m_playback->Position(), bytes.find("KVF", middle));
    const uint64_t played = d.m_playback->RecordsPlayed();
    ASSERT_TRUE(p.WaitForPlayed(played + 1));
    EXPECT_EQ(d.m_playbackPos, next);
    EXPECT_EQ(d.m_playback->RecordsRefused(), 0u);
    // A click beside the handle pages it back without a drag, and seeks as well.
    slider->setPageStep(20);
    const int before = slider->value();
    slider->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_EQ(slider->value(), std::max(0, before - 20));
    EXPECT_EQ(d.m_playback->Position(),
              bytes.find("KVF", length / 100 * uint64_t(slider->value())));
    // Playback moving the slider is no seek.
    const uint64_t at = d.m_playback->Position();
    p.frame.FileBar()->SetFilePosition(90);
    EXPECT_EQ(slider->value(), 90);
    EXPECT_EQ(d.m_playback->Position(), at);

    // The speed spinner: two clicks slower, 50 ms each, shown on the bar.
    CSpinButtons* speed = p.frame.FileBar()->SpeedSpinner();
    speed->Click(+1);
    speed->Click(+1);
    EXPECT_EQ(d.m_playbackSpeed, 200);
    EXPECT_EQ(p.frame.FileBar()->Speed()->value(), 200);

    // Back to real time: the file closes and the bar goes.
    p.Menus().Action(QStringLiteral("Real Time"))->trigger();
    EXPECT_EQ(d.m_runMode, 0);
    EXPECT_FALSE(d.m_playback->IsOpen());
    EXPECT_FALSE(p.frame.FileBarHolder()->isVisible());
    EXPECT_EQ(Title(p.frame), QStringLiteral("Korvane - Real Time"));
    EXPECT_TRUE(p.prompts.messages.empty());
}

TEST(RecordingWindowTest, AutoFileSizeItemsFollowTheSetting) {
    Program p(9);
    CVeldDoc& d = p.Doc();
    CMainMenus& m = p.Menus();
    d.m_autoFileSizeGB = 1;
    m.Update();
    ASSERT_EQ(m.AutoFileSizes().size(), 4u);
    EXPECT_TRUE(m.AutoFileSize()->isChecked());
    struct Step {
        QAction* item;
        int gb;
    };
    for (const Step s : {Step{m.AutoFileSizes()[2], 3}, Step{m.AutoFileSize(), 0},
                         Step{m.AutoFileSize(), 1}, Step{m.AutoFileSizes()[3], 4}}) {
        s.item->trigger();
        EXPECT_EQ(d.m_autoFileSizeGB, s.gb);
        EXPECT_EQ(m.AutoFileSize()->isChecked(), s.gb >= 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m.AutoFileSizes()[size_t(i)]->isChecked(), s.gb == i + 1) << i;
            EXPECT_EQ(m.AutoFileSizes()[size_t(i)]->isEnabled(), s.gb != 0) << i;
        }
    }
    m.AutoFileName()->trigger();
    EXPECT_EQ(d.m_autoFileName, 1);
    EXPECT_TRUE(m.AutoFileName()->isChecked());
    // In playback the sizes and the name are left alone.
    d.m_runMode = 1;
    m.Update();
    EXPECT_FALSE(m.AutoFileName()->isEnabled());
    for (QAction* a : m.AutoFileSizes()) EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(m.AutoFileSize()->isEnabled());
    d.m_runMode = 0;
}

TEST(RecordingWindowTest, FileOnTheCommandLinePlaysAndADroppedFileTakesItsPlace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string first = dir.filePath(QStringLiteral("first.kvf")).toStdString();
    const std::string second = dir.filePath(QStringLiteral("second.KVF")).toStdString();
    RecordFromHead(first, 3);
    std::filesystem::copy_file(first, second);

    Options options;
    options.playbackFile = first;
    options.settingsPath = dir.filePath(QStringLiteral("Korvane.ini")).toStdString();
    // No head: real time is never asked for.
    options.headAddress = "127.0.0.1";
    options.headPort = 9;
    CVeldApp app(options, dir.path());
    app.InitInstance();
    CVeldDoc& d = app.Doc();
    ASSERT_EQ(d.m_runMode, 1);
    EXPECT_EQ(d.m_playbackPath, first);
    EXPECT_TRUE(app.Frame().FileBarHolder()->isVisible());
    ASSERT_TRUE(RunUntil([&] { return d.m_playback->RecordsPlayed() >= 4; }, kDeadlineMs))
        << "three records and the first again";
    EXPECT_EQ(d.m_trackRestart, 1);
    EXPECT_TRUE(
        Title(app.Frame()).startsWith(QString::fromStdString("Korvane - Playback File: " + first)));

    // A drag enters the window, then drops: the window takes the drop only when it
    // accepted the drag.
    auto drop = [&](const std::string& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&app.Frame(), &enter);
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&app.Frame(), &event);
        return enter.isAccepted();
    };
    // Only raw data files are taken, whatever the case of their extension.
    const std::string notes = dir.filePath(QStringLiteral("notes.txt")).toStdString();
    std::filesystem::copy_file(first, notes);
    EXPECT_FALSE(drop(notes));
    EXPECT_EQ(d.m_playbackPath, first);
    EXPECT_TRUE(drop(second));
    EXPECT_EQ(d.m_playbackPath, second);
    EXPECT_EQ(d.m_runMode, 1);
    const uint64_t played = d.m_playback->RecordsPlayed();
    ASSERT_TRUE(RunUntil([&] { return d.m_playback->RecordsPlayed() > played; }, kDeadlineMs));
    EXPECT_EQ(d.m_playback->RecordsRefused(), 0u);
    app.ExitInstance();
    EXPECT_FALSE(d.m_playback->IsOpen());
}

// The program itself, given a raw data file by a relative name: it plays the file (the
// settings it writes when it ends name the file's folder as where files are read from)
// and ends cleanly.
TEST(RecordingProgramTest, PlaysTheFileNamedOnItsCommandLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("survey")));
    RecordFromHead(dir.filePath(QStringLiteral("survey/line1.kvf")).toStdString(), 2);
    const QString ini = dir.filePath(QStringLiteral("Korvane.ini"));

    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvane")),
                  {QStringLiteral("--settings"), ini, QStringLiteral("--head"),
                   QStringLiteral("127.0.0.1:9"), QStringLiteral("survey/line1.kvf")});
    ASSERT_TRUE(program.waitForStarted(15000));
    test::RunFor(2000);
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    QFile settings(ini);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(settings.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Read File Directory=") + dir.path() +
                              QStringLiteral("/survey/")))
        << text.toStdString();
}

}  // namespace
}  // namespace korvane
