// The main window driven by the core: its title, the link state it shows and the pings
// counting up against the simulated head; the repaint throttle; closing the window.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "headless_shell.h"
#include "headsim_process.h"
#include "korvane_core.h"
#include "link_status.h"
#include "main_frame.h"
#include "qt_shell.h"
#include "refresh_throttle.h"
#include "run_until.h"
#include "window_placement.h"

namespace korvane {
namespace {

using test::HeadSimProcess;
using test::RunFor;
using test::RunUntil;

constexpr int kDeadlineMs = 120000;

// The program's window, shell and core, as main() wires them.
struct Program {
    explicit Program(uint16_t port) {
        shell.Attach(core.Doc());
        CVeldDoc& doc = core.Doc();
        doc.m_ipAddress = "127.0.0.1";
        doc.m_headPort = port;
        doc.m_dataFormat = 7;
        doc.m_dataPoints = 500;
        window.SetOnClose([this] { core.Close(); });
    }

    QString Shown(const char* name) const {
        const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
    }
    long PingsShown() const { return Shown("pingsReceived").toLong(); }

    CMainFrame window;
    QtShell shell{window};
    KorvaneCore core{shell};
};

TEST(MainWindowTest, TitleAndPingsCountingUpAgainstTheHead) {
    HeadSimProcess sim;
    // A head that takes 20 ms a ping, like a real one at short range. Unpaced, the
    // simulator serves thousands a second, and the ping rate (a mean over ten pings)
    // then swings with every repaint that falls among them.
    ASSERT_TRUE(sim.Start({"--stall", "1:20"})) << sim.StandardError().toStdString();
    Program program(sim.Port());
    program.window.show();
    EXPECT_EQ(program.window.windowTitle(), "Korvane");
    program.core.StartRealTime();
    // The core names the window when it goes to real time.
    EXPECT_EQ(program.window.windowTitle(), "Korvane - Real Time");

    ASSERT_TRUE(RunUntil([&] { return program.PingsShown() >= 5; }, kDeadlineMs))
        << program.Shown("pingsReceived").toStdString();
    EXPECT_EQ(program.Shown("linkState"), "Linked");
    EXPECT_EQ(program.Shown("headAddress"), QStringLiteral("127.0.0.1:%1").arg(sim.Port()));

    // Count the pings the window shows over a stretch of time and compare the rate it
    // shows with that count.
    const long firstShown = program.PingsShown();
    const long repaintsBefore = program.shell.Repaints();
    QElapsedTimer stretch;
    stretch.start();
    ASSERT_TRUE(RunUntil(
        [&] { return program.PingsShown() >= firstShown + 40 && stretch.elapsed() >= 1500; },
        kDeadlineMs));
    const double seconds = stretch.elapsed() / 1000.0;
    const double counted = (program.PingsShown() - firstShown) / seconds;
    const QString rateText = program.Shown("pingRate");
    const auto match = QRegularExpression(QStringLiteral("^([0-9.]+) pings/s$")).match(rateText);
    ASSERT_TRUE(match.hasMatch()) << rateText.toStdString();
    const double shownRate = match.captured(1).toDouble();
    EXPECT_GT(shownRate, counted / 3) << "counted " << counted << " pings/s";
    EXPECT_LT(shownRate, counted * 3) << "counted " << counted << " pings/s";
    // Each ping is processed before the next one is asked for: the time the window shows
    // for one is above nothing and below the time between pings.
    const QString processingText = program.Shown("pingProcessing");
    const auto processing =
        QRegularExpression(QStringLiteral("^([0-9.]+) ms/ping$")).match(processingText);
    ASSERT_TRUE(processing.hasMatch()) << processingText.toStdString();
    EXPECT_GT(processing.captured(1).toDouble(), 0.0);
    EXPECT_LT(processing.captured(1).toDouble(), 1000.0 / shownRate);
    // Every ping asks for a view update; the window repaints at most about 30 times a
    // second whatever the ping rate.
    const long repaints = program.shell.Repaints() - repaintsBefore;
    EXPECT_LE(repaints, long(seconds * 1000 / QtShell::kMinRepaintIntervalMs) + 2);
    EXPECT_EQ(program.window.windowTitle(), "Korvane - Real Time");

    program.window.close();
    EXPECT_TRUE(program.core.IsClosed());
    EXPECT_EQ(program.core.Doc().m_link.LinkState(), CSonarLink::State::Closed);
    const auto report = sim.Terminate();
    ASSERT_TRUE(report) << sim.StandardError().toStdString();
    EXPECT_EQ(report->violations, 0);
    EXPECT_GE(report->pings, firstShown + 40);
}

TEST(LinkStatusTest, ShowsTheLinkFromClosedThroughConnectingToDead) {
    // A port where nothing listens: the connect is refused and the link is dead until
    // the watchdog tries again.
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();
    const uint16_t port = sim.Port();
    sim.Kill();

    HeadlessShell shell;
    KorvaneCore core(shell);
    core.Doc().m_ipAddress = "127.0.0.1";
    core.Doc().m_headPort = port;
    LinkStatusText text = MakeLinkStatus(core.Doc());
    EXPECT_EQ(text.state, "Closed");
    EXPECT_EQ(text.pings, "0");
    EXPECT_EQ(text.rate, "-");
    EXPECT_EQ(text.head, QStringLiteral("127.0.0.1:%1").arg(port));

    core.StartRealTime();
    text = MakeLinkStatus(core.Doc());
    // A refused connect on loopback may already be known when the connect returns.
    EXPECT_TRUE(text.state == "Connecting" || text.state == "Dead") << text.state.toStdString();
    ASSERT_TRUE(RunUntil([&] { return MakeLinkStatus(core.Doc()).state == "Dead"; }, 10000));
    EXPECT_EQ(MakeLinkStatus(core.Doc()).rate, "-");
}

// The settings file keeps the main window's place: read at start, written at close.
TEST(WindowPlacementTest, MainWindowTakesItsPlaceFromTheSettingsAndLeavesItThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("Korvane.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[View]\nFrame Left=120\nFrame Top=60\nFrame Right=920\nFrame Bottom=660\n");
    }
    CMainFrame window;
    MainWindowPlacement placement(window);
    HeadlessShell shell;
    KorvaneCore core(shell);
    core.Doc().m_iniPath = ini.toStdString();
    core.Doc().m_settings->SetWindowPlacement(&placement);
    core.Doc().m_settings->LoadSettings();
    EXPECT_EQ(window.frameGeometry(), QRect(120, 60, 800, 600));

    window.setGeometry(200, 100, 700, 500);
    core.Doc().m_settings->SaveSettings();
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    for (const char* line :
         {"Frame Left=200", "Frame Top=100", "Frame Right=900", "Frame Bottom=600"}) {
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    }
    // Windows that do not exist yet are neither measured nor moved.
    EXPECT_FALSE(placement.ScreenRect(PlacedWindow::Diagnostics).has_value());
    placement.Place(PlacedWindow::Diagnostics, WindowRect{0, 0, 10, 10});
    EXPECT_EQ(window.frameGeometry(), QRect(200, 100, 700, 500));
}

TEST(RefreshThrottleTest, FoldsABurstIntoOneRefresh) {
    int refreshes = 0;
    RefreshThrottle throttle(33, [&] { ++refreshes; });
    for (int i = 0; i < 1000; ++i) throttle.Request();
    EXPECT_EQ(refreshes, 0) << "refreshed inside the request";
    RunFor(150);
    EXPECT_EQ(refreshes, 1);
    throttle.Request();
    RunFor(150);
    EXPECT_EQ(refreshes, 2) << "a request after a refresh went unanswered";
}

TEST(RefreshThrottleTest, SteadyRequestsRefreshAtTheCappedRate) {
    std::vector<qint64> at;
    QElapsedTimer clock;
    clock.start();
    RefreshThrottle throttle(33, [&] { at.push_back(clock.elapsed()); });
    QTimer requests;
    QObject::connect(&requests, &QTimer::timeout, &throttle, &RefreshThrottle::Request);
    requests.start(1);
    RunFor(600);
    requests.stop();
    RunFor(100);
    ASSERT_GE(at.size(), 3u) << "steady requests starved the refresh";
    EXPECT_LE(at.size(), 600u / 33 + 2);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 32) << "refresh " << i;
}

}  // namespace
}  // namespace korvane
