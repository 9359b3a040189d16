#pragma once

// The program's frame, shell and core wired as main() wires them, talking to
// korvane-headsim on loopback. With KORVANE_SCREENS_DIR set, the tests leave PNGs of what
// the operator sees in that folder.

#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "alarm_player.h"
#include "fake_prompts.h"
#include "headsim_process.h"
#include "korvane_core.h"
#include "main_frame.h"
#include "main_menus.h"
#include "qt_shell.h"
#include "run_until.h"
#include "veld_view.h"
#include "view_overlays.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace korvane::test {

inline constexpr int kDeadlineMs = 60000;

class CountingAlarm final : public IAlarmPlayer {
  public:
    void Play() override { ++plays; }
    int plays = 0;
};

// Where the tests leave screenshots for a person to look at; empty: nowhere.
inline QString ScreensDir() { return qEnvironmentVariable("KORVANE_SCREENS_DIR"); }

inline void SaveScreen(QWidget& widget, const QString& name) {
    const QString dir = ScreensDir();
    if (dir.isEmpty()) return;
    widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The frame, shell and core wired as the program wires them, talking to the simulator on
// loopback, with the settings in a temporary folder and the alarm sound counted.
struct Program {
    explicit Program(uint16_t port) {
        CVeldDoc& d = core.Doc();
        d.m_iniPath = dir.filePath(QStringLiteral("Korvane.ini")).toStdString();
        d.m_writeDirectory = dir.path().toStdString() + "/";
        d.m_ipAddress = "127.0.0.1";
        d.m_headOverride = "127.0.0.1";
        d.m_headPort = port;
        auto counting = std::make_unique<CountingAlarm>();
        alarm = counting.get();
        frame.SetAlarmPlayer(std::move(counting));
        shell.Attach(d);
        frame.AttachDocument(d, prompts);
        frame.resize(1280, 1000);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
        frame.RebuildGeometry();
    }
    ~Program() { core.Close(); }

    CVeldDoc& Doc() { return core.Doc(); }
    CVeldView& View() { return *frame.View(); }
    COverlays& Overlays() { return frame.Overlays()->Core(); }
    // Runs until the head has served `count` more pings to the program.
    bool Pings(int count) {
        const int until = Doc().m_viewPingCount + count;
        return RunUntil([&] { return Doc().m_viewPingCount >= until; }, kDeadlineMs);
    }
    // A mouse move straight to the view with the buttons given.
    void Move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), View().mapToGlobal(QPointF(at)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&View(), &event);
    }
    QPoint Centre() { return {Overlays().CentreX(), Overlays().CentreY()}; }
    // Pixels of the picture's radius per metre of range.
    double PixelsPerMetre() {
        return 500.0 * Doc().m_zoom / (Doc().m_operatingRange + Doc().m_rangeOffset);
    }

    QTemporaryDir dir;
    FakePrompts prompts;
    CMainFrame frame;
    QtShell shell{frame};
    KorvaneCore core{shell};
    CountingAlarm* alarm = nullptr;
};

}  // namespace korvane::test
