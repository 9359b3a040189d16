// The running program against korvane-headsim: the over-temperature warning blinking on
// the live view with its alarm, and the information windows filled from the simulated
// head's reports.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <cmath>
#include <vector>

#include "headsim/head_status.h"
#include "info_dialogs.h"
#include "options.h"
#include "program_fixture.h"
#include "veld_app.h"

namespace korvane::test {
namespace {

// Sits between the view and the program's overlays and looks at every frame the view
// draws: is the temperature warning's box on it, and how many alarms were asked for by
// the end of that frame.
class WarningWatch final : public IViewOverlays {
  public:
    struct Frame {
        bool warning;
        int alarms;
    };
    WarningWatch(IViewOverlays& overlays, const CountingAlarm& alarm)
        : m_overlays(overlays), m_alarm(alarm) {}

    void PaintUnderColourBar(QPainter& painter, const QSize& client) override {
        m_overlays.PaintUnderColourBar(painter, client);
    }
    void PaintOverColourBar(QPainter& painter, const QSize& client) override {
        m_overlays.PaintOverColourBar(painter, client);
        const auto* surface = dynamic_cast<const QImage*>(painter.device());
        if (!surface) return;
        // The box of the warning text is red and starts at mid-height; its first row lies
        // above the letters. Count red pixels along it around the middle.
        int red = 0;
        const int y = client.height() / 2 + 1;
        for (int x = client.width() / 2 - 200; x < client.width() / 2 + 200; ++x) {
            red += surface->pixel(x, y) == qRgb(220, 0, 0);
        }
        frames.push_back({red > 300, m_alarm.plays});
    }

    std::vector<Frame> frames;

  private:
    IViewOverlays& m_overlays;
    const CountingAlarm& m_alarm;
};

// How often the warning appeared and went again in the frames seen.
int Changes(const std::vector<WarningWatch::Frame>& frames) {
    int changes = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        changes += frames[i].warning != frames[i - 1].warning;
    }
    return changes;
}

TEST(ProgramWarningTest, HotHeadBlinksTheWarningAndSoundsTheAlarmEveryFourthDraw) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start({"--over-temperature", "--stall", "1:20"}))
        << sim.StandardError().toStdString();
    Program p(sim.Port());
    WarningWatch watch(*p.frame.Overlays(), *p.alarm);
    p.View().SetOverlays(&watch);
    p.core.StartRealTime();
    ASSERT_TRUE(p.Pings(3));
    EXPECT_EQ(p.Doc().m_tempWarningOn, 1) << "processor at " << p.Doc().m_headTemperature;
    EXPECT_GT(p.Doc().m_headTemperature, p.Doc().m_tempWarningThreshold);

    // A screenshot every 700 ms: the text comes and goes every two seconds.
    int shot = 0;
    QTimer camera;
    QObject::connect(&camera, &QTimer::timeout, [&] {
        if (shot == 12) return;
        SaveScreen(p.frame, QStringLiteral("warning_%1").arg(++shot, 2, 10, QLatin1Char('0')));
    });
    if (!ScreensDir().isEmpty()) camera.start(700);

    // Until it has been on, off and on again, with enough drawn warnings for two alarms.
    const auto shownFrames = [&] {
        int shown = 0;
        for (const auto& f : watch.frames) shown += f.warning;
        return shown;
    };
    ASSERT_TRUE(RunUntil([&] { return Changes(watch.frames) >= 3 && shownFrames() >= 8; },
                         kDeadlineMs))
        << watch.frames.size() << " frames, " << Changes(watch.frames) << " changes";
    // The screenshots cover two whole blinks.
    if (camera.isActive()) RunUntil([&] { return shot == 12; }, kDeadlineMs);
    camera.stop();

    // The watch saw every frame since the start: the alarm sounds on the fourth drawn
    // warning and on every fourth after it, and only then.
    int shown = 0;
    for (size_t i = 0; i < watch.frames.size(); ++i) {
        shown += watch.frames[i].warning;
        ASSERT_EQ(watch.frames[i].alarms, shown / 4) << "frame " << i;
    }
    EXPECT_GE(p.alarm->plays, 2);
    EXPECT_EQ(p.Doc().m_tempWarningRepaints, shown % 4);
}

// The number in a value text such as ":   61.25 \xB0C"; NaN when there is none.
double Number(const QString& text) {
    const auto m = QRegularExpression(QStringLiteral("^:   (-?[0-9]+(\\.[0-9]+)?)")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

TEST(ProgramInfoWindowsTest, EveryLineFromTheSimulatedHeadsReports) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start({"--stall", "1:20"})) << sim.StandardError().toStdString();
    Program p(sim.Port());
    QAction* sysInfoCommand = p.frame.Menus()->SonarInformation();
    QAction* diagCommand = p.frame.Menus()->Diagnostics();
    CSysInfoDlg& sysInfo = p.frame.InfoWindows()->SysInfo();
    CDiagDlg& diag = p.frame.InfoWindows()->Diagnostics();
    EXPECT_FALSE(sysInfo.isVisible());
    EXPECT_FALSE(diag.isVisible());
    EXPECT_EQ(sysInfo.windowTitle(), "Sonar Information");
    EXPECT_EQ(diag.windowTitle(), "Diagnostics:");

    // Shown before the head is reached, the window says what it does not know yet.
    diagCommand->trigger();
    EXPECT_TRUE(diagCommand->isChecked());
    for (const char* label : {"Status", "Sleep Time", "Loop Time", "RealTime PRF", "Freqency",
                              "Absorption (One_Way)", "Pulse Length"}) {
        EXPECT_EQ(diag.ValueText(QLatin1String(label)), ":   n/a") << label;
    }

    p.core.StartRealTime();
    sysInfoCommand->trigger();
    EXPECT_TRUE(sysInfoCommand->isChecked());
    // Enough pings for the ping rate (a mean over ten pings) to be known.
    ASSERT_TRUE(p.Pings(25));

    // The simulated head describes itself with these values (headsim::HeadStatusValues).
    const headsim::HeadStatusValues head;
    const std::pair<const char*, QString> expected[] = {
        {"Model", ":   " + QString::fromStdString(head.model)},
        {"Serial Number", ":   257 "},
        {"Rx Serial Number", ":   258 "},
        {"Tx Serial Number", ":   259 "},
        {"Rx Xdcr Type", ":   3 "},
        {"Tx Xdcr Type", ":   3 "},
        // Serial number 257 is none of the heads with a spacing of their own.
        {"Spacing", ":   0.0003646 "},
        {"IP Address", ":   127.0.0.1"},
        {"Hardware Version", ":   KH-2250 rev C"},
        {"Hardware Ver Date", ":   2023-03-14"},
        {"Software Version", ":   4.2.7 (simulated)"},
        {"Software Ver Date", ":   2024-09-30"},
        {"MicroCtrl SW Ver", ":   uC 1.9.3"},
        {"Sonar Code", ":   2250 "},
        {"Normal Frequency", ":   2250000 Hz"},
        {"Min Frequency", ":   2000000 Hz"},
        {"Max Frequency", ":   2500000 Hz"},
        {"Min Range", ":   0.5 m"},
        {"Max Range", ":   40.0 m"},
        {"Native Res", ":   0.001 "},
        {"Filter Supported", ":   1  6  7  "},
        {"", ":   "},
        {"SampleRes Supported", ":   0.001 0.005 0.010 "},
        {"DataPoints Supported", ":   500 1000 "},
        {"DataBits Supported", ":   8 16 "},
        {"DataType Supported", ":   1 7 "},
    };
    ASSERT_EQ(sysInfo.LineCount(), int(std::size(expected)));
    for (int i = 0; i < sysInfo.LineCount(); ++i) {
        EXPECT_EQ(sysInfo.LabelText(i), QLatin1String(expected[i].first)) << "line " << i;
    }
    for (const auto& [label, text] : expected) {
        if (*label) {
            EXPECT_EQ(sysInfo.ValueText(QLatin1String(label)), text) << label;
        }
    }
    EXPECT_EQ(sysInfo.ValueText(QStringLiteral("Filter Supported (2)")), ":   ");

    const CVeldDoc& d = p.Doc();
    const auto shown = [&](const char* label) { return diag.ValueText(QLatin1String(label)); };
    EXPECT_EQ(shown("Status"), ":   0x 00000001");
    EXPECT_EQ(shown("Errors"), ":   0x 00000000");
    EXPECT_EQ(shown("Command Type"), ":   1.0");
    // The parameters in force are ones the head says it supports.
    EXPECT_TRUE(head.SupportsDataFormat(int(Number(shown("Data Format"))))) << shown("Data Format").toStdString();
    EXPECT_TRUE(shown("Data Format").contains(QStringLiteral(" = "))) << shown("Data Format").toStdString();
    EXPECT_TRUE(head.SupportsDataPoints(int(Number(shown("Data Points"))))) << shown("Data Points").toStdString();
    EXPECT_TRUE(shown("Data Bits") == ":   8 " || shown("Data Bits") == ":   16 ")
        << shown("Data Bits").toStdString();
    EXPECT_TRUE(head.SupportsFilter(uint32_t(Number(shown("Filter Used")))))
        << shown("Filter Used").toStdString();
    // A native resolution of 1 mm is shown in millimetres, the cell size of the range in
    // force first.
    const auto res = QRegularExpression(QStringLiteral("^:   ([0-9]+)mm \\(1mm\\)$"))
                         .match(shown("Sample Resolution"));
    ASSERT_TRUE(res.hasMatch()) << shown("Sample Resolution").toStdString();
    EXPECT_EQ(res.captured(1).toInt(),
              int(d.m_operatingRange / float(d.m_dataPoints) * 1000.0f + 0.5f));
    // The operating frequency is held within the head's band.
    const auto mhz = QRegularExpression(QStringLiteral("^:   ([0-9]\\.[0-9]{3}) MHz $"))
                         .match(shown("Freqency"));
    ASSERT_TRUE(mhz.hasMatch()) << shown("Freqency").toStdString();
    EXPECT_GE(mhz.captured(1).toDouble(), head.minFrequency / 1e6);
    EXPECT_LE(mhz.captured(1).toDouble(), head.maxFrequency / 1e6);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^:   [0-9]+\\.[0-9]{2} dB/m$"))
                    .match(shown("Absorption (One_Way)"))
                    .hasMatch())
        << shown("Absorption (One_Way)").toStdString();
    EXPECT_TRUE(shown("Pulse Length") == ":   10 us " || shown("Pulse Length") == ":   30 us ")
        << shown("Pulse Length").toStdString();
    EXPECT_EQ(shown("Sound V"), ":   1500.00 m/s ");
    EXPECT_TRUE(shown("Transducer").startsWith(d.m_xdcrForward ? ":   Fwd ( " : ":   Aft ( "));
    EXPECT_TRUE(shown("Transducer").endsWith(QString::fromUtf8(" \u00b0 )")))
        << shown("Transducer").toStdString();
    EXPECT_EQ(shown("Sleep Time"), ":   0 ms");  // real time does not pause between pings
    // The head holds every answer back 20 ms: no ping comes quicker than that.
    const auto loop = QRegularExpression(QStringLiteral("^:   ([0-9]+) ms \\(([0-9]+) fps\\)$"))
                          .match(shown("RealTime PRF"));
    ASSERT_TRUE(loop.hasMatch()) << shown("RealTime PRF").toStdString();
    EXPECT_GE(loop.captured(1).toInt(), 20);
    // Both figures are truncated from the same time.
    const int ms = loop.captured(1).toInt(), fps = loop.captured(2).toInt();
    EXPECT_LE(fps, 1000 / ms);
    EXPECT_GE(fps, 1000 / (ms + 1));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^:   [0-9]+ ms \\([0-9]+ fps\\)$"))
                    .match(shown("Loop Time"))
                    .hasMatch())
        << shown("Loop Time").toStdString();

    // Temperatures and voltages wander within the bands the simulator keeps them in.
    headsim::CSensorDrift drift(head, 1);
    const char* sensors[] = {"Ambient Temperature", "Processor Temperature", "Fabric VCCint",
                             "Fabric VCCaux",       "Processor VCCint",      "Processor VCCaux",
                             "BRAM VCC",            "DDR VCC"};
    for (size_t i = 0; i < std::size(sensors); ++i) {
        const QString text = shown(sensors[i]);
        const QString unit = i < 2 ? QString::fromUtf8(" \u00b0C") : QStringLiteral(" Vdc");
        EXPECT_TRUE(text.endsWith(unit)) << sensors[i] << ": " << text.toStdString();
        const int decimals = i < 2 ? 2 : 3;
        EXPECT_EQ(text.section(QLatin1Char('.'), 1).size(), decimals + unit.size()) << text.toStdString();
        const auto band = drift.Bands()[i];
        EXPECT_NEAR(Number(text), band.nominal, band.halfWidth + 0.01) << sensors[i];
    }
    // The lines kept on change follow the head's readings as they move.
    const QString first = shown("Processor Temperature");
    EXPECT_TRUE(RunUntil([&] { return shown("Processor Temperature") != first; }, kDeadlineMs))
        << first.toStdString();

    SaveScreen(sysInfo, QStringLiteral("sonar_information"));
    SaveScreen(diag, QStringLiteral("diagnostics"));

    // Closing a window hides it and clears its check; the commands show them again.
    EXPECT_TRUE(diag.close());
    EXPECT_FALSE(diagCommand->isChecked());
    EXPECT_EQ(d.m_showDiagDlg, 0);
    sysInfoCommand->trigger();
    EXPECT_FALSE(sysInfo.isVisible());
}

TEST(ProgramInfoWindowsTest, DiagnosticsOpenAtStartWhereTheSettingsPutThemAndCloseForGood) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start({"--stall", "1:20"})) << sim.StandardError().toStdString();
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("Korvane.ini"));
    {
        QFile ini(iniPath);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[View]\r\nShowDiagDlg=1\r\nDiagWin Left=130\r\nDiagWin Top=140\r\n"
                  "DiagWin Right=400\r\nDiagWin Bottom=700\r\n");
    }
    Options options;
    options.settingsPath = iniPath.toStdString();
    options.headAddress = "127.0.0.1";
    options.headPort = sim.Port();
    CVeldApp app(options, dir.path());
    app.InitInstance();
    CDiagDlg& diag = app.Frame().InfoWindows()->Diagnostics();
    EXPECT_TRUE(diag.isVisible());
    EXPECT_TRUE(app.Frame().Menus()->Diagnostics()->isChecked());
    EXPECT_EQ(diag.frameGeometry().topLeft(), QPoint(130, 140));
    EXPECT_FALSE(app.Frame().InfoWindows()->SysInfo().isVisible());
    // Shown at start, it follows the pings like one opened by its command.
    ASSERT_TRUE(RunUntil(
        [&] { return diag.ValueText(QStringLiteral("Status")) == ":   0x 00000001"; },
        kDeadlineMs));

    // Closed by the operator, it stays closed the next time the program starts.
    diag.move(150, 160);
    EXPECT_TRUE(diag.close());
    app.ExitInstance();
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(ini.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("ShowDiagDlg=0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("DiagWin Left=150"))) << text.toStdString();
}

}  // namespace
}  // namespace korvane::test
