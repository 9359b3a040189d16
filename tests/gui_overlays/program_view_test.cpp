// The running program against korvane-headsim: the grid commands, the Measure tool, the
// profile window and dragging the picture with the mouse on the live view.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

#include "program_fixture.h"

namespace korvane::test {
namespace {

TEST(ProgramViewTest, GridCommandsMeasureToolAndProfileWindowOnTheLiveView) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start({"--stall", "1:20"})) << sim.StandardError().toStdString();
    Program p(sim.Port());
    p.core.StartRealTime();
    ASSERT_TRUE(p.Pings(3));
    CVeldDoc& d = p.Doc();
    CMainMenus& menus = *p.frame.Menus();

    // Grid commands: one of three, checked; not for the beam test picture.
    menus.Grid(2)->trigger();
    EXPECT_EQ(d.m_showGrid, 2);
    EXPECT_TRUE(menus.Grid(2)->isChecked());
    EXPECT_FALSE(menus.Grid(1)->isChecked());
    const int rangeMark = d.m_rangeMark;
    menus.RangeMark()->trigger();
    EXPECT_EQ(d.m_rangeMark, 1 - rangeMark);
    EXPECT_EQ(menus.RangeMark()->isChecked(), d.m_rangeMark == 1);
    if (!d.m_rangeMark) menus.RangeMark()->trigger();
    ASSERT_TRUE(p.Pings(2));
    SaveScreen(p.frame, QStringLiteral("grid_rectangular"));
    p.frame.OnBeamTestMode(1);
    menus.Update();
    EXPECT_FALSE(menus.Grid(1)->isEnabled());
    ASSERT_TRUE(p.Pings(2));
    SaveScreen(p.frame, QStringLiteral("beam_test_grid"));
    p.frame.OnBeamTestMode(0);
    menus.Update();
    EXPECT_TRUE(menus.Grid(1)->isEnabled());
    menus.Grid(1)->trigger();
    EXPECT_EQ(d.m_showGrid, 1);

    // The Measure tool from the picture centre out to the fourth ring, down and to the
    // right: the measurement says the ring's range and the cursor its bearing.
    QAction* measure = menus.Measure();
    auto* button = qobject_cast<QToolButton*>(p.frame.ToolBar()->widgetForAction(measure));
    ASSERT_NE(button, nullptr);
    measure->trigger();
    EXPECT_TRUE(measure->isChecked());
    EXPECT_TRUE(button->isChecked());
    const QPoint centre = p.Centre();
    const int radius = int(500.0 * d.m_zoom);
    const int side = int(std::lround(0.8 * radius / std::sqrt(2.0)));
    const QPoint end = centre + QPoint(side, side);
    QTest::mouseClick(&p.View(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(p.Overlays().Measuring());
    p.Move(end);
    EXPECT_NEAR(d.m_measuredDistance, 0.8 * (d.m_operatingRange + d.m_rangeOffset),
                1.0 / p.PixelsPerMetre());
    EXPECT_NEAR(d.m_cursorBearing, 135.0, 1e-9);
    EXPECT_NEAR(d.m_cursorRange, d.m_measuredDistance, 1e-9);
    ASSERT_TRUE(p.Pings(2));
    SaveScreen(p.frame, QStringLiteral("measurement"));
    // The second click ends the measurement and the tool: the button comes up.
    QTest::mouseClick(&p.View(), Qt::LeftButton, {}, end);
    EXPECT_FALSE(p.Overlays().Measuring());
    EXPECT_FALSE(measure->isChecked());
    EXPECT_FALSE(button->isChecked());

    // The profile window: grab the inner circle and drag it out to a new limit.
    d.m_dispPPMinMaxRange = 1;
    d.m_ppMinRange = 0.2f * d.m_operatingRange;
    d.m_ppMaxRange = 0.8f * d.m_operatingRange;
    const int inner = int(std::lround(d.m_ppMinRange * p.PixelsPerMetre()));
    p.Move(centre + QPoint(inner, 0));
    p.View().repaint();
    ASSERT_TRUE(p.Overlays().NearMinCircle());
    QTest::mousePress(&p.View(), Qt::LeftButton, {}, centre + QPoint(inner, 0));
    const int target = int(std::lround(0.45 * radius));
    p.Move(centre + QPoint(0, target), Qt::LeftButton);
    p.View().repaint();
    QTest::mouseRelease(&p.View(), Qt::LeftButton, {}, centre + QPoint(0, target));
    const double limit = target / p.PixelsPerMetre();
    EXPECT_NEAR(d.m_ppMinRange, limit, 1e-4);
    EXPECT_FLOAT_EQ(d.m_ppMaxRange, 0.8f * d.m_operatingRange);
    EXPECT_EQ(d.m_moveX, 0);
    EXPECT_EQ(d.m_moveY, 0);
    // Hover between the circles to show the window as the operator leaves it.
    p.Move(centre + QPoint(int(0.6 * radius), int(0.2 * radius)));
    ASSERT_TRUE(p.Pings(2));
    SaveScreen(p.frame, QStringLiteral("profile_window"));

    // Away from the circles a drag moves the picture.
    QTest::mousePress(&p.View(), Qt::LeftButton, {}, centre + QPoint(20, 30));
    p.Move(centre + QPoint(60, 10), Qt::LeftButton);
    QTest::mouseRelease(&p.View(), Qt::LeftButton, {}, centre + QPoint(60, 10));
    EXPECT_EQ(d.m_moveX, 40);
    EXPECT_EQ(d.m_moveY, -20);

    // The new limit is what the settings keep.
    const double stored = d.m_ppMinRange;
    p.core.Close();
    QFile ini(QString::fromStdString(d.m_iniPath));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(ini.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("PPMinRange=%1").arg(stored, 0, 'f', 2)))
        << text.toStdString();
}

}  // namespace
}  // namespace korvane::test
