// The sonar view with its overlays, driven by real mouse and key events on the offscreen
// platform: measuring, dragging the picture, dragging a profile window circle, the keys,
// and the blinking temperature warning with its alarm.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "veld_view.h"
#include "view_overlays.h"

namespace korvane::test {
namespace {

class CountingAlarm final : public IAlarmPlayer {
  public:
    void Play() override { ++plays; }
    int plays = 0;
};

class ViewInputTest : public ::testing::Test {
  protected:
    ViewInputTest()
        : doc(std::make_unique<CVeldDoc>(fake.platform)),
          view(*doc),
          overlays(*doc, view, alarm) {
        doc->m_operatingRange = 10.0f;
        doc->m_runMode = 1;  // no link traffic from the keys
        doc->m_holdDisplay = 1;
        doc->m_pingRestart = 0;
        view.SetOverlays(&overlays);
        view.SetInput(&overlays);
        view.resize(1000, 900);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        Settle();
    }
    // A mouse move straight to the view, buttons as given (the test helper's own moves
    // drop the first move after the pointer enters the window).
    void Move(QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    // Lets queued repaints happen, as the event loop would between inputs.
    void Settle() { QCoreApplication::processEvents(); }
    QPoint Centre() const { return {500 + doc->m_moveX, 450 + doc->m_moveY}; }
    QRgb At(int x, int y) const { return view.Surface().pixel(x, y); }

    FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc;
    CVeldView view;
    CountingAlarm alarm;
    CViewOverlays overlays;
};

TEST_F(ViewInputTest, MeasurementFromStartToEnd) {
    overlays.ToggleMeasure();
    const QPoint start(300, 200), end(600, 600);
    QTest::mouseClick(&view, Qt::LeftButton, {}, start);
    EXPECT_TRUE(overlays.Core().Measuring());
    Move(end);
    Settle();
    EXPECT_NEAR(doc->m_measuredDistance, 10.0, 1e-9);  // 500 pixels of a 10 m radius
    // The line is on the surface, half way along.
    view.Render();
    EXPECT_EQ(At(450, 400), qRgb(0, 150, 150));
    EXPECT_EQ(At(300 - 6, 200), qRgb(0, 150, 150));  // the start cross
    QTest::mouseClick(&view, Qt::LeftButton, {}, end);
    EXPECT_FALSE(overlays.Core().Measuring());
    EXPECT_FALSE(overlays.MeasureMode());
    Move({610, 610});
    view.Render();
    EXPECT_NE(At(450, 400), qRgb(0, 150, 150));
}

TEST_F(ViewInputTest, PictureDraggedByTheMouse) {
    doc->m_showGrid = 1;
    QTest::mousePress(&view, Qt::LeftButton, {}, {500, 450});
    Move({530, 440}, Qt::LeftButton);
    Move({560, 430}, Qt::LeftButton);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, {560, 430});
    EXPECT_EQ(doc->m_moveX, 60);
    EXPECT_EQ(doc->m_moveY, -20);
    const long frames = view.Frames();
    Settle();
    EXPECT_GT(view.Frames(), frames);  // the drag asked for repaints
    // The centre cross follows the picture.
    EXPECT_EQ(At(560, 430 - 150), qRgb(110, 110, 0));
    EXPECT_NE(At(500, 450 - 150), qRgb(110, 110, 0));
    // Moving afterwards leaves the picture where it is.
    Move({700, 700});
    EXPECT_EQ(doc->m_moveX, 60);
}

TEST_F(ViewInputTest, ProfileWindowCircleDraggedToANewLimit) {
    doc->m_dispPPMinMaxRange = 1;
    doc->m_ppMinRange = 2.0f;
    doc->m_ppMaxRange = 8.0f;
    // Hover the minimum circle (100 pixels out): the repaint highlights it.
    Move(Centre() + QPoint(100, 0));
    Settle();
    view.Render();
    EXPECT_TRUE(overlays.Core().NearMinCircle());
    EXPECT_EQ(At(Centre().x(), Centre().y() - 100), qRgb(180, 180, 180));
    QTest::mousePress(&view, Qt::LeftButton, {}, Centre() + QPoint(100, 0));
    Move(Centre() + QPoint(0, 175), Qt::LeftButton);
    Settle();
    QTest::mouseRelease(&view, Qt::LeftButton, {}, Centre() + QPoint(0, 175));
    EXPECT_FLOAT_EQ(doc->m_ppMinRange, 3.5f);
    EXPECT_FLOAT_EQ(doc->m_ppMaxRange, 8.0f);
    EXPECT_EQ(doc->m_moveX, 0);  // a circle drag does not move the picture
    view.Render();
    EXPECT_EQ(At(Centre().x(), Centre().y() - 175), qRgb(180, 180, 180));
}

TEST_F(ViewInputTest, KeysHoldZoomAndEscape) {
    QTest::keyClick(&view, 'h');
    EXPECT_EQ(doc->m_holdDisplay, 0);
    QTest::keyClick(&view, 'H');
    EXPECT_EQ(doc->m_holdDisplay, 1);
    QTest::keyClick(&view, 'z');
    EXPECT_FLOAT_EQ(doc->m_zoom, 1.05f);
    EXPECT_EQ(view.MultiBeam().Width(), 1052);
    overlays.ToggleMeasure();
    QTest::mouseClick(&view, Qt::LeftButton, {}, {100, 100});
    EXPECT_TRUE(overlays.Core().Measuring());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(overlays.Core().Measuring());
}

TEST_F(ViewInputTest, WarningBlinksOnScreenAndTheAlarmSoundsEveryFourthDraw) {
    doc->m_tempWarningOn = 1;
    const QPoint probe(500, 455);  // inside the warning's box, centred in the view
    int shownFrames = 0;
    for (int frame = 0; frame < 40; ++frame) {
        view.Render();
        const bool on = (frame * 100) % 4000 <= 2000;
        EXPECT_EQ(At(probe.x(), probe.y()) == qRgb(220, 0, 0) ||
                      At(probe.x(), probe.y()) == qRgb(220, 220, 220),
                  on)
            << frame;
        shownFrames += on;
        fake.clock.tick += 100;
    }
    EXPECT_EQ(shownFrames, 21);
    EXPECT_EQ(alarm.plays, 5);
    EXPECT_EQ(overlays.AlarmRequests(), 5);
}

}  // namespace
}  // namespace korvane::test
