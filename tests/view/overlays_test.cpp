// What is drawn over the picture and how the mouse and keys act on it, checked on the
// draw list (no pixels): texts and where they go, the grid against the cursor read-out,
// bearings, measurement, the warning's blink and alarm, and the profile window's circles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "view/overlays.h"

namespace korvane::test {
namespace {

using draw::Circle;
using draw::ClippedLines;
using draw::DrawList;
using draw::Line;
using draw::Text;

// The fixture uses a 1200 by 1000 client area and a 10 m range. The centre starts at (600, 500),
// moved by m_moveX and m_moveY, and at zoom 1 the range spans 500 pixels from the centre.
class OverlaysTest : public ::testing::Test {
  protected:
    OverlaysTest() : doc(std::make_unique<CVeldDoc>(fake.platform)), view(*doc) {
        view.SetClientSize(1200, 1000);
        doc->m_operatingRange = 10.0f;
    }

    DrawList Overlays() {
        DrawList list;
        // DrawOverlays returns whether this draw sounds the temperature alarm. It is kept in
        // lastAlarm for the alarm tests.
        lastAlarm = view.DrawOverlays(list);
        return list;
    }
    DrawList Grid() {
        DrawList list;
        view.DrawGrid(list);
        return list;
    }
    DrawList Window() {
        DrawList list;
        view.DrawProfileWindow(list);
        return list;
    }
    // The cursor at a distance from the centre in metres, straight right.
    void CursorAtMetres(double metres) {
        // This inverts the display scale: 500 pixels at zoom 1 cover the operating range. For
        // example, 5 m of a 10 m range at zoom 1.5 is 5 / 10 x 500 x 1.5 = 375 pixels right of the
        // centre.
        const double pixels = metres / doc->m_operatingRange * 500.0 * doc->m_zoom;
        view.MouseMove(view.CentreX() + int(std::lround(pixels)), view.CentreY());
    }

    FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc;
    COverlays view;
    bool lastAlarm = false;
};

std::optional<Text> FindText(const DrawList& list, const std::string& prefix) {
    for (const auto& item : list.items) {
        // rfind(prefix, 0) == 0 is a starts-with test, so "R: " finds "R: 7.65 m". Only the first
        // matching text in draw order is returned.
        if (const Text* t = std::get_if<Text>(&item); t && t->text.rfind(prefix, 0) == 0) {
            return *t;
        }
    }
    return std::nullopt;
}

template <typename T>
std::vector<T> All(const DrawList& list) {
    std::vector<T> out;
    for (const auto& item : list.items) {
        // The items are filtered by variant type and keep their draw order, so tests can index
        // them by position.
        if (const T* t = std::get_if<T>(&item)) out.push_back(*t);
    }
    return out;
}

// ---- Range text ------------------------------------------------------------------------

struct RangeCase {
    float range, offset;
    int units;
    const char* text;
};

TEST(RangeTextTest, MetresFeetSmallRangesAndOffsets) {
    const RangeCase cases[] = {
        {5, 0, 0, "5 M"},
        {200, 0, 0, "200 M"},
        {0.5f, 0, 0, "0.5 m"},
        // Feet count three to the metre in the range text.
        {10, 0, 1, "30 Ft"},
        {0.5f, 0, 1, "1.5 ft"},
        {10, 5, 0, "5 to 15 M"},
        {0.5f, 2, 0, "2.0 to 2.5 m"},
        {10, 5, 1, "15 to 45 Ft"},
        {0.5f, 2, 1, "6.0 to 7.5 ft"},
        // A fractional offset: the end is truncated before the feet factor.
        {10, 2.5f, 1, "7 to 36 Ft"},
    };
    // In the fractional case the start is 2.5 x 3 = 7.5, shown as 7. The end is 2.5 + 10 = 12.5,
    // truncated to 12 and then tripled to 36.
    for (const RangeCase& c : cases) {
        EXPECT_EQ(RangeText(c.range, c.offset, c.units), c.text)
            << c.range << " " << c.offset << " " << c.units;
    }
}

TEST_F(OverlaysTest, RangeAndModeTextsInTheTopLeftCorner) {
    doc->m_operatingRange = 0.5f;
    doc->m_sampleResolution = 0.005f;
    auto list = Overlays();
    auto range = FindText(list, "0.5 m");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->x, 30);
    EXPECT_EQ(range->y, 0);
    EXPECT_EQ(range->font.face, "Times New Roman");
    EXPECT_EQ(range->font.height, 50);
    EXPECT_EQ(range->font.weight, 700);
    ASSERT_TRUE(FindText(list, "High Res"));
    EXPECT_EQ(FindText(list, "High Res")->y, 52);

    // A resolution just above 0.005 already counts as standard, so 0.005 is the boundary for High
    // Res.
    doc->m_sampleResolution = 0.0051f;
    EXPECT_TRUE(FindText(Overlays(), "Standard"));
    // A held display shows HELD in place of the resolution text.
    doc->m_holdDisplay = 1;
    list = Overlays();
    EXPECT_TRUE(FindText(list, "HELD"));
    EXPECT_FALSE(FindText(list, "Standard"));
}

TEST_F(OverlaysTest, DateAndTimeAtTheTopRight) {
    doc->m_dateText = "07 DEC 2026";
    doc->m_timeText = "10:45:12";
    auto t = FindText(Overlays(), "07 DEC 2026  10:45:12");
    ASSERT_TRUE(t);
    // The date and time form one text, placed 235 pixels in from the right edge.
    EXPECT_EQ(t->x, 1200 - 235);
    EXPECT_EQ(t->y, 10);
}

TEST_F(OverlaysTest, ConversionTextNamesTheLastRunningConversionAndLiftsHold) {
    doc->m_runMode = 1;
    doc->m_holdDisplay = 1;
    doc->m_xyzConverting = 1;
    // With both XYZ and B96 flags set, the B96 text is shown. Setting P96 as well switches it to
    // P96.
    doc->m_b96Converting = 1;
    auto t = FindText(Overlays(), "B96 File converting.....  Please wait !");
    ASSERT_TRUE(t);
    EXPECT_EQ(doc->m_holdDisplay, 0);
    // The text is centred by estimate: half the width minus 4 pixels per character, plus 10.
    EXPECT_EQ(t->x, 600 - 4 * int(t->text.size()) + 10);
    doc->m_p96Converting = 1;
    EXPECT_TRUE(FindText(Overlays(), "P96 File converting"));
    // In real time nothing converts.
    doc->m_runMode = 0;
    // In real time the conversion flags are ignored, so no text is drawn and the hold stays set.
    doc->m_holdDisplay = 1;
    EXPECT_FALSE(FindText(Overlays(), "P96 File"));
    EXPECT_EQ(doc->m_holdDisplay, 1);
}

// ---- Grid ------------------------------------------------------------------------------

// The grid marks true distances: putting the cursor on a ring, the range read-out (which
// applies the speed of sound) must say the ring's label.
TEST_F(OverlaysTest, GridRingsSitWhereTheReadOutSaysTheirLabel) {
    struct Case {
        double zoom, soundSpeed;
        int units;
    };
    const Case cases[] = {{1.0, 1500, 0}, {1.0, 1450, 0}, {0.5, 1550, 0},
                          {1.5, 1480, 0}, {1.0, 1500, 1}, {1.0, 1530, 1}};
    for (const Case& c : cases) {
        doc->m_zoom = float(c.zoom);
        doc->m_speedOfSound = c.soundSpeed;
        doc->m_units = c.units;
        doc->m_showGrid = 1;
        doc->m_rangeMark = 1;
        const auto list = Grid();
        const auto rings = All<Circle>(list);
        ASSERT_EQ(rings.size(), 5u);
        for (int n = 1; n <= 5; ++n) {
            const Circle& ring = rings[size_t(n - 1)];
            EXPECT_EQ(ring.cx, view.CentreX());
            EXPECT_EQ(ring.cy, view.CentreY());
            view.MouseMove(view.CentreX() + ring.r, view.CentreY());
            const auto block = Overlays();
            auto readOut = FindText(block, "R: ");
            ASSERT_TRUE(readOut);
            // The number starts after the three characters of "R: ".
            const double shown = std::atof(readOut->text.c_str() + 3);
            // The label right of the centre on this ring.
            std::optional<Text> label;
            for (const Text& t : All<Text>(list)) {
                // Each ring's right-hand label sits 10 pixels inside the ring's right edge and 8
                // pixels above the centre line.
                if (t.x == view.CentreX() + ring.r - 10 && t.y == view.CentreY() - 8) label = t;
            }
            ASSERT_TRUE(label) << "ring " << n;
            const double labelled = std::atof(label->text.c_str());
            EXPECT_EQ(label->text.substr(label->text.size() - 2), c.units ? "ft" : " m");
            // The ring radius is truncated to a pixel: allow a pixel of range.
            const double pixel = 10.0 / (500.0 * c.zoom) * c.soundSpeed / 1500.0 /
                                 (c.units ? 0.3048 : 1.0);
            // A ring labelled in feet lies at that many true feet, so the read-out (in true
            // feet) agrees with it as in metres.
            EXPECT_NEAR(shown, labelled, pixel + 0.006)
                << "zoom " << c.zoom << " c " << c.soundSpeed << " ring " << n;
        }
    }
}

TEST_F(OverlaysTest, RangeLabelsFourTimesPerRingOnlyWhenMarked) {
    doc->m_showGrid = 1;
    doc->m_rangeMark = 1;
    auto texts = All<Text>(Grid());
    // Five rings with four labels each give 20 texts. The first ring's labels come first, as 2.0 m
    // (a fifth of the 10 m range), and the last is the outer 10.0 m.
    ASSERT_EQ(texts.size(), 20u);
    EXPECT_EQ(texts[0].text, "2.0 m");
    EXPECT_EQ(texts[19].text, "10.0 m");
    EXPECT_EQ(texts[0].font.face, "Arial");
    EXPECT_EQ(texts[0].font.height, 16);
    doc->m_units = 1;
    // In feet the first label reads 6.0, three to each metre of the 2 m step. The grid test above
    // checks that its ring still lies at that many true feet.
    EXPECT_EQ(All<Text>(Grid())[0].text, "6.0 ft");
    doc->m_rangeMark = 0;
    // With range marks off the rings carry no texts at all.
    EXPECT_TRUE(All<Text>(Grid()).empty());
}

TEST_F(OverlaysTest, RectangularGridSpansTheSoundCorrectedExtent) {
    doc->m_showGrid = 2;
    doc->m_speedOfSound = 1600;
    doc->m_moveX = 40;
    doc->m_moveY = -30;
    const auto lines = All<Line>(Grid());
    // 11 horizontal and 11 vertical grid lines, then the two arms of the centre cross.
    ASSERT_EQ(lines.size(), 24u);
    const int cx = 640, cy = 470;
    // 500 x 1500 / 1600 = 468.75, truncated to 468 pixels. A faster sound speed draws the grid
    // smaller.
    const int extent = int(500.0 * 1500.0 / 1600.0);
    // The lines alternate horizontal and vertical. Pair 5 (index 10) is line n = 0 of the run from
    // -5 to 5.
    for (size_t i = 0; i < 22; i += 2) {
        EXPECT_EQ(lines[i].y1, lines[i].y2);
        EXPECT_EQ(lines[i].x1, cx - extent);
        EXPECT_EQ(lines[i].x2, cx + extent);
        EXPECT_EQ(lines[i + 1].x1, lines[i + 1].x2);
        EXPECT_EQ(lines[i + 1].y1, cy - extent);
    }
    EXPECT_EQ(lines[10].y1, cy);  // n = 0 runs through the centre
    // The cross spans the picture itself, not the corrected extent.
    EXPECT_EQ(lines[22].y1, cy - 500);
    EXPECT_EQ(lines[23].x2, cx + 500);
    EXPECT_EQ(lines[22].colour, (draw::Rgb{110, 110, 0}));
    EXPECT_EQ(lines[0].colour, (draw::Rgb{110, 20, 0}));
    doc->m_showGrid = 0;
    // With the grid off, only the two arms of the centre cross remain.
    EXPECT_EQ(All<Line>(Grid()).size(), 2u);
}

TEST_F(OverlaysTest, BeamTestGridLabelsFourFacesOfSixteenChannels) {
    DrawList list;
    view.DrawBeamTestGrid(list, 100, 80, 640, 640);
    const auto lines = All<Line>(list);
    ASSERT_EQ(lines.size(), 67u);
    EXPECT_EQ(lines[0].x1, 100);
    EXPECT_EQ(lines[64].x1, 740);
    EXPECT_EQ(lines[32].x1, 420);
    EXPECT_EQ(lines[65].y1, 80);
    EXPECT_EQ(lines[66].y1, 720);
    EXPECT_EQ(lines[66].x2, 740);
    const auto texts = All<Text>(list);
    // The 68 texts include "Port", placed 60 pixels right of the middle line and 30 pixels from
    // the top. Each of the four faces also has its own "15" label.
    ASSERT_EQ(texts.size(), 68u);
    auto port = FindText(list, "Port");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->x, 420 + 60);
    EXPECT_EQ(port->y, 30);
    int fifteens = 0;
    for (const Text& t : texts) fifteens += t.text == "15";
    EXPECT_EQ(fifteens, 4);
}

// ---- Cursor read-outs and measurement ---------------------------------------------------

TEST_F(OverlaysTest, BearingsAreClockwiseFromStraightUp) {
    // The centre is moved first, so the cases also show that bearings are taken from the moved
    // centre.
    doc->m_moveX = -70;
    doc->m_moveY = 25;
    const int cx = view.CentreX(), cy = view.CentreY();
    struct Case {
        int dx, dy;
        double bearing;
    };
    const Case cases[] = {{0, -100, 0},  {100, 0, 90},   {0, 100, 180},   {-100, 0, 270},
                          {50, -50, 45}, {50, 50, 135},  {-50, 50, 225},  {-50, -50, 315},
                          {1, -200, 0.286}, {-1, -200, 359.714}};
    for (const Case& c : cases) {
        view.MouseMove(cx + c.dx, cy + c.dy);
        EXPECT_NEAR(doc->m_cursorBearing, c.bearing, 0.001) << c.dx << "," << c.dy;
        EXPECT_GE(doc->m_cursorBearing, 0.0);
        EXPECT_LT(doc->m_cursorBearing, 360.0);
    }
    view.MouseMove(cx, cy - 50);
    EXPECT_EQ(FindText(Overlays(), "B: ")->text, "B: 0.0");
}

TEST_F(OverlaysTest, CursorReadOutsScaleWithRangeOffsetAndZoom) {
    doc->m_rangeOffset = 5.0f;
    doc->m_zoom = 2.0f;
    const int cx = view.CentreX(), cy = view.CentreY();
    view.MouseMove(cx - 300, cy - 400);
    // 500 pixels at zoom 2 is half the picture radius of 15 m of shown range.
    EXPECT_DOUBLE_EQ(doc->m_cursorRange, 7.5);
    // The cursor is 300 and 400 pixels from the centre, 500 in all. Across is 300 / 500 x 7.5 =
    // 4.5 and along is 400 / 500 x 7.5 = 6.0.
    EXPECT_DOUBLE_EQ(doc->m_cursorAcross, 4.5);
    EXPECT_DOUBLE_EQ(doc->m_cursorAlong, 6.0);
    doc->m_speedOfSound = 1530.0;
    // The stored range ignores sound speed, but the text applies it: 7.5 x 1530 / 1500 = 7.65 m,
    // and 7.65 / 0.3048 = 25.10 ft.
    EXPECT_EQ(FindText(Overlays(), "R: ")->text, "R: 7.65 m");
    doc->m_units = 1;
    EXPECT_EQ(FindText(Overlays(), "R: ")->text, "R: 25.10 ft");
}

TEST_F(OverlaysTest, CableDistanceGainsADecimalForTheThirdSentenceType) {
    doc->m_cableDistance = 12.3456;
    EXPECT_TRUE(FindText(Overlays(), "D: 12.35 m"));
    doc->m_sentenceType = 2;
    // The third sentence type shows three decimals. In feet the value is 12.3456 / 0.3048 =
    // 40.504, with no sound-speed factor.
    EXPECT_TRUE(FindText(Overlays(), "D: 12.346 m"));
    doc->m_units = 1;
    EXPECT_TRUE(FindText(Overlays(), "D: 40.504 ft"));
}

TEST_F(OverlaysTest, MeasurementFromFirstToSecondClick) {
    doc->m_speedOfSound = 1530.0;
    view.ToggleMeasure();
    const int sx = 200, sy = 300;
    EXPECT_TRUE(view.LeftDown(sx, sy).capture);
    EXPECT_TRUE(view.Measuring());
    view.MouseMove(sx + 300, sy + 400);
    // The stored distance is uncorrected, but the label applies 1530 / 1500, giving 10.20 m. The
    // label sits 30 pixels above the cursor.
    EXPECT_DOUBLE_EQ(doc->m_measuredDistance, 10.0);  // 500 px at zoom 1 of a 10 m range
    auto list = Overlays();
    auto label = FindText(list, "10.20 m");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->x, sx + 300);
    EXPECT_EQ(label->y, sy + 400 - 30);
    const auto lines = All<Line>(list);
    // Three lines are drawn: two short marks at the start point, the first reaching 8 pixels left
    // of it, then the measuring line to the cursor.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].x1, sx);
    EXPECT_EQ(lines[2].y2, sy + 400);
    EXPECT_EQ(lines[0].x1, sx - 8);
    // The second click ends the measurement and the tool.
    view.LeftUp();
    // The press comes after the release, as a second click. It ends both the measurement and the
    // tool, and the distance is reset to 0.
    view.LeftDown(sx + 300, sy + 400);
    EXPECT_FALSE(view.Measuring());
    EXPECT_FALSE(view.MeasureMode());
    view.MouseMove(sx, sy);
    EXPECT_EQ(doc->m_measuredDistance, 0.0);
    EXPECT_FALSE(FindText(Overlays(), "10.20"));
    // Without the tool a press drags the picture instead.
    view.LeftUp();
    view.LeftDown(100, 100);
    EXPECT_FALSE(view.Measuring());
    EXPECT_TRUE(view.MovingPicture());
}

TEST_F(OverlaysTest, MeasurementIncludesTheRangeOffsetAndEscapeCancels) {
    doc->m_rangeOffset = 5.0f;
    doc->m_holdDisplay = 1;
    view.ToggleMeasure();
    view.LeftDown(0, 0);
    // While held nothing else repaints: the line must follow the mouse.
    EXPECT_TRUE(view.MouseMove(0, 100).repaint);
    // 100 pixels over the 500-pixel radius of the 15 m shown (range plus offset) gives 3.0 m.
    EXPECT_DOUBLE_EQ(doc->m_measuredDistance, 3.0);
    // 27 is the Escape character.
    view.Char(27);
    EXPECT_FALSE(view.Measuring());
    EXPECT_TRUE(All<Line>(Overlays()).empty());
}

TEST_F(OverlaysTest, DraggingMovesThePictureCentre) {
    EXPECT_TRUE(view.LeftDown(500, 500).capture);
    EXPECT_TRUE(view.MouseMove(530, 480).repaint);
    // The centre moves by exactly the drag, 30 right and 20 up. After LeftUp, further moves leave
    // it alone.
    EXPECT_EQ(doc->m_moveX, 30);
    EXPECT_EQ(doc->m_moveY, -20);
    EXPECT_EQ(view.CentreX(), 630);
    EXPECT_TRUE(view.LeftUp().release);
    view.MouseMove(700, 700);
    EXPECT_EQ(doc->m_moveX, 30);
}

TEST_F(OverlaysTest, ReadOutsRepaintOnlyWithoutPings) {
    doc->m_pingRestart = 0;
    // With pings arriving (m_pingRestart 0) a mouse move asks for no repaint. Waiting for the
    // first ping or holding the display makes it repaint.
    EXPECT_FALSE(view.MouseMove(10, 10).repaint);
    doc->m_pingRestart = 1;
    EXPECT_TRUE(view.MouseMove(11, 10).repaint);
    doc->m_pingRestart = 0;
    doc->m_holdDisplay = 1;
    EXPECT_TRUE(view.MouseMove(12, 10).repaint);
}

TEST_F(OverlaysTest, KeysClearZoomAndHold) {
    EXPECT_EQ(view.Char('c').action, ViewAction::ClearPicture);
    EXPECT_EQ(view.Char('C').action, ViewAction::ClearPicture);
    EXPECT_EQ(view.Char('z').action, ViewAction::StepZoom);
    EXPECT_EQ(view.Char('Z').action, ViewAction::StepZoom);
    EXPECT_EQ(view.Char('x').action, ViewAction::None);
    // Run mode 1 means toggling hold sends nothing over the link.
    doc->m_runMode = 1;  // no link traffic while toggling
    view.Char('h');
    EXPECT_EQ(doc->m_holdDisplay, 1);
    view.Char('H');
    EXPECT_EQ(doc->m_holdDisplay, 0);
}

// ---- Bottom block, waiting text, run mode ------------------------------------------------

TEST_F(OverlaysTest, BottomBlockLiftForNarrowWindowsAndPlayback) {
    struct Case {
        int width, runMode, lift;
    };
    // Read from the cases: 1270 pixels or wider lifts 30 in both modes. Between 750 and 1269 it
    // lifts 30 in real time and 60 in playback. Below 750 it lifts 60 and 90.
    const Case cases[] = {{1300, 0, 30}, {1300, 1, 30}, {1269, 1, 60}, {1000, 0, 30},
                          {750, 1, 60},  {750, 0, 30},  {749, 0, 60},  {749, 1, 90},
                          {400, 0, 60}};
    doc->m_gpsEnabled = 1;
    doc->m_gpsLatText = "50 12.3456 N";
    doc->m_gpsLonText = "004 05.4321 W";
    for (const Case& c : cases) {
        view.SetClientSize(c.width, 800);
        doc->m_runMode = c.runMode;
        EXPECT_EQ(BottomLift(c.width, c.runMode), c.lift);
        const auto list = Overlays();
        // Read-outs sit 70, 45 and 20 pixels above the lifted bottom. The GPS lines sit 200 pixels
        // in from the right.
        EXPECT_EQ(FindText(list, "R: ")->y, 800 - c.lift - 70) << c.width << " " << c.runMode;
        EXPECT_EQ(FindText(list, "B: ")->y, 800 - c.lift - 45);
        EXPECT_EQ(FindText(list, "D: ")->y, 800 - c.lift - 20);
        auto lat = FindText(list, "Lat : 50 12.3456 N");
        ASSERT_TRUE(lat);
        EXPECT_EQ(lat->x, c.width - 200);
        EXPECT_EQ(lat->y, 800 - c.lift - 55);
        EXPECT_EQ(FindText(list, "Long: 004 05.4321 W")->y, 800 - c.lift - 30);
    }
    doc->m_gpsEnabled = 0;
    EXPECT_FALSE(FindText(Overlays(), "Lat"));
}

TEST_F(OverlaysTest, WaitingTextUntilAPingThenTheSpinner) {
    doc->m_pingRestart = 1;
    auto list = Overlays();
    auto waiting = FindText(list, "Waiting for data from Sonar ......");
    ASSERT_TRUE(waiting);
    // At width 1200 in real time the lift is 30, so the waiting text is 30 above it. Its x centres
    // 34 characters at 4 pixels each.
    EXPECT_EQ(waiting->y, 1000 - 30 - 30);
    EXPECT_EQ(waiting->x, 600 - 4 * 34 + 10);
    doc->m_pingRestart = 0;
    const char* spinner[] = {"\\", "|", "/", "-", "\\"};
    for (int count = 0; count < 5; ++count) {
        doc->m_viewPingCount = count;
        list = Overlays();
        EXPECT_FALSE(FindText(list, "Waiting"));
        std::optional<Text> spin;
        for (const Text& t : All<Text>(list)) {
            if (t.x == 1200 - 22 && t.y == 10) spin = t;
        }
        ASSERT_TRUE(spin);
        // The spinner takes one of four characters per ping count, so count 4 repeats count 0.
        EXPECT_EQ(spin->text, spinner[count]);
    }
}

TEST_F(OverlaysTest, RunModeTextsAnimateWithThePingCount) {
    struct Case {
        int runMode, recording, held, count;
        const char* text;
        int xFromRight;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "Not Recording", 180},     {0, 0, 0, 3, "Not Recording...", 180},
        {0, 0, 0, 13, "Not Recording......", 180}, {0, 0, 0, 14, "Not Recording", 180},
        {0, 1, 0, 2, "Recording..", 155},       {1, 0, 0, 6, "File Playback......", 165},
        {1, 1, 0, 8, "File Copying.", 155},
    };
    for (const Case& c : cases) {
        doc->m_runMode = c.runMode;
        doc->m_recording = c.recording;
        doc->m_holdDisplay = c.held;
        doc->m_viewPingCount = c.count;
        EXPECT_EQ(RunModeText(*doc), c.text);
        std::optional<Text> status;
        for (const Text& t : All<Text>(Overlays())) {
            if (t.y == 35) status = t;
        }
        ASSERT_TRUE(status) << c.text;
        // The dots follow the ping count modulo 7: 3 gives three, 13 gives six, 14 gives none, 8
        // gives one. Each mode text has its own offset from the right at y 35.
        EXPECT_EQ(status->text, c.text);
        EXPECT_EQ(status->x, 1200 - c.xFromRight);
    }
    doc->m_holdDisplay = 1;
    // A held display draws no run-mode text at y 35.
    for (const Text& t : All<Text>(Overlays())) EXPECT_NE(t.y, 35) << t.text;
}

// ---- Remote-control mark and temperature warning -----------------------------------------

TEST_F(OverlaysTest, RemoteControlMarkShowsTwoSecondsAndClearsAfterFour) {
    doc->m_runMode = 0;
    Overlays();
    // Without a datagram the timer stands still at 0.
    fake.clock.tick += 5000;
    EXPECT_FALSE(FindText(Overlays(), " * EC"));
    EXPECT_EQ(view.BlinkTimer(), 0u);

    doc->m_remoteControlOn = 1;
    doc->m_remoteControlByte = 0x5A;
    fake.clock.tick += 300;
    auto mark = FindText(Overlays(), " * EC");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->x, 1200 - 65);
    EXPECT_EQ(mark->y, 1000 - 55);
    fake.clock.tick += 1700;  // 2000 ms: still shown
    EXPECT_TRUE(FindText(Overlays(), " * EC"));
    fake.clock.tick += 1;
    EXPECT_FALSE(FindText(Overlays(), " * EC"));
    EXPECT_EQ(doc->m_remoteControlOn, 1);
    fake.clock.tick += 1998;  // 3999 ms: not yet cleared
    Overlays();
    EXPECT_EQ(doc->m_remoteControlOn, 1);
    fake.clock.tick += 1;
    Overlays();
    EXPECT_EQ(doc->m_remoteControlOn, 0);
    EXPECT_EQ(doc->m_remoteControlByte, 0);
}

TEST_F(OverlaysTest, RemoteControlMarkOnlyInRealTime) {
    doc->m_runMode = 1;
    doc->m_remoteControlOn = 1;
    EXPECT_FALSE(FindText(Overlays(), " * EC"));
}

TEST_F(OverlaysTest, TemperatureWarningBlinksTwoSecondsOnTwoOff) {
    doc->m_tempWarningOn = 1;
    doc->m_pingRestart = 0;
    // (ms since the first draw, warning text shown)
    const std::pair<uint32_t, bool> draws[] = {{0, true},     {1000, true},  {2000, true},
                                               {2001, false}, {3999, false}, {4000, true},
                                               {6100, false}, {8050, true},  {9999, true}};
    // The blink period is 4000 ms, lit for the first 2000 of each period. At 6100 it is 2100 into
    // its period, so dark; at 8050 it is 50 in, so lit.
    const uint32_t start = fake.clock.tick;
    for (const auto& [ms, shown] : draws) {
        fake.clock.tick = start + ms;
        const auto list = Overlays();
        std::optional<Text> warning;
        for (const Text& t : All<Text>(list)) {
            // The warning is found by its red background, because a dark phase still draws the red
            // box with empty text.
            if (t.background == (draw::Rgb{220, 0, 0})) warning = t;
        }
        ASSERT_TRUE(warning) << ms;
        EXPECT_EQ(warning->text.empty(), !shown) << ms;
        if (shown) {
            EXPECT_EQ(warning->text, kTemperatureWarningText);
            // The x offset estimates the centring of the text: 8 pixels for each of 59 characters,
            // plus 35.
            EXPECT_EQ(warning->x, 600 - 8 * 59 + 35);
            EXPECT_EQ(warning->y, 500);
            EXPECT_EQ(warning->font.face, "Times New Roman");
            EXPECT_EQ(warning->font.height, 42);
            EXPECT_EQ(warning->font.weight, 400);
        }
    }
}

TEST_F(OverlaysTest, NoWarningBeforeTheFirstPingOrWhenCool) {
    doc->m_tempWarningOn = 1;
    doc->m_pingRestart = 1;
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(FindText(Overlays(), "   Warning!"));
        EXPECT_FALSE(lastAlarm);
    }
    doc->m_pingRestart = 0;
    doc->m_tempWarningOn = 0;
    EXPECT_FALSE(FindText(Overlays(), "   Warning!"));
    // With the warning off, no warning repaints are counted.
    EXPECT_EQ(doc->m_tempWarningRepaints, 0);
}

TEST_F(OverlaysTest, AlarmOnEveryFourthDrawnWarning) {
    doc->m_tempWarningOn = 1;
    doc->m_pingRestart = 0;
    std::vector<int> alarms;
    // 100 ms between repaints: 21 draws shown in the first period, then 19 dark ones that
    // must not count, then shown again.
    for (int draw = 0; draw < 60; ++draw) {
        Overlays();
        if (lastAlarm) alarms.push_back(draw);
        fake.clock.tick += 100;
    }
    // Shown at draws 0-20 and 40-59; the count runs on across the dark phase.
    const std::vector<int> expected = {3, 7, 11, 15, 19, 42, 46, 50, 54, 58};
    EXPECT_EQ(alarms, expected);
}

// ---- Profile window ------------------------------------------------------------------

class ProfileWindowTest : public OverlaysTest {
  protected:
    ProfileWindowTest() {
        // In the 10 m range at zoom 1, the 2 m and 8 m limits give circle radii of 100 and 400
        // pixels.
        doc->m_ppMinRange = 2.0f;
        doc->m_ppMaxRange = 8.0f;
    }
    // Grab a circle: hover it (a draw notices), then press.
    void Grab(double metres) {
        CursorAtMetres(metres);
        Window();
        // Which circle is taken comes from the hover state that the previous draw recorded. The
        // press itself is just next to the centre.
        view.LeftDown(view.CentreX() + 1, view.CentreY());
    }
};

TEST_F(ProfileWindowTest, CirclesAtTheLimitsAndHighlightedUnderTheCursor) {
    doc->m_zoom = 1.5f;
    CursorAtMetres(5.0);
    auto circles = All<Circle>(Window());
    ASSERT_EQ(circles.size(), 2u);
    // At zoom 1.5 the radii are 2 / 10 x 750 = 150 and 8 / 10 x 750 = 600.
    EXPECT_EQ(circles[0].r, 150);
    EXPECT_EQ(circles[1].r, 600);
    EXPECT_EQ(circles[0].colour, (draw::Rgb{80, 80, 0}));
    EXPECT_FALSE(view.NearMinCircle());
    // 0.02 m off the circle is 1.5 pixels at this zoom, which counts as near. At 7.96 m the gap is
    // 3 pixels (near); at 7.8 m it is 15 pixels (not near).
    CursorAtMetres(2.02);
    circles = All<Circle>(Window());
    EXPECT_TRUE(view.NearMinCircle());
    EXPECT_EQ(circles[0].colour, (draw::Rgb{180, 180, 180}));
    EXPECT_EQ(circles[1].colour, (draw::Rgb{80, 80, 0}));
    CursorAtMetres(7.96);
    Window();
    EXPECT_FALSE(view.NearMinCircle());
    EXPECT_TRUE(view.NearMaxCircle());
    CursorAtMetres(7.8);
    Window();
    EXPECT_FALSE(view.NearMaxCircle());
}

TEST_F(ProfileWindowTest, AMaximumBeyondTheRangeSitsOnTheRimAndCannotBeGrabbed) {
    doc->m_ppMaxRange = 30.0f;
    CursorAtMetres(10.0);
    auto circles = All<Circle>(Window());
    // A limit past the range is drawn on the rim at 500 pixels, and the cursor there does not
    // count as near it.
    EXPECT_EQ(circles[1].r, 500);
    EXPECT_FALSE(view.NearMaxCircle());
}

TEST_F(ProfileWindowTest, HatchingCoversThePictureOutsideTheWindow) {
    doc->m_moveX = 33;
    const auto list = Window();
    const auto areas = All<ClippedLines>(list);
    ASSERT_EQ(areas.size(), 2u);
    // The inside of the minimum (0 to 100 pixels) and the outside of the maximum (400 to 500) are
    // hatched, and the moved centre does not change these radii.
    EXPECT_EQ(areas[0].inner, 0);
    EXPECT_EQ(areas[0].outer, 100);
    EXPECT_EQ(areas[1].inner, 400);
    EXPECT_EQ(areas[1].outer, 500);
    ASSERT_EQ(areas[0].lines.size(), 81u);
    // Every point of the picture lies near one of the diagonals: no gap in the hatching.
    const int cx = view.CentreX(), cy = view.CentreY();
    for (int y = cy - 500; y <= cy + 500; y += 37) {
        for (int x = cx - 500; x <= cx + 500; x += 41) {
            double nearest = 1e9;
            for (const Line& l : areas[1].lines) {
                const double dx = l.x2 - l.x1, dy = l.y2 - l.y1;
                const double t = std::clamp(((x - l.x1) * dx + (y - l.y1) * dy) /
                                                (dx * dx + dy * dy), 0.0, 1.0);
                nearest = std::min(nearest, std::hypot(x - l.x1 - t * dx, y - l.y1 - t * dy));
            }
            EXPECT_LE(nearest, 25.0 / std::sqrt(2.0) + 1.0) << x << "," << y;
        }
    }
}

TEST_F(ProfileWindowTest, DraggedMinimumFollowsTheCursorWithinTheRange) {
    Grab(2.0);
    EXPECT_EQ(view.DraggedCircle(), 1);
    EXPECT_FALSE(view.MovingPicture());
    // 150 pixels at zoom 1 is 150 / 500 x 10 = 3.0 m.
    EXPECT_TRUE(view.MouseMove(view.CentreX() + 150, view.CentreY()).repaint);
    Window();
    EXPECT_FLOAT_EQ(doc->m_ppMinRange, 3.0f);
    // Beyond the range the circle stays where it was.
    CursorAtMetres(10.5);
    Window();
    EXPECT_FLOAT_EQ(doc->m_ppMinRange, 3.0f);
    view.LeftUp();
    CursorAtMetres(1.0);
    Window();
    // After release the limit no longer follows the cursor, and no circle is dragged.
    EXPECT_FLOAT_EQ(doc->m_ppMinRange, 3.0f);
    EXPECT_EQ(view.DraggedCircle(), 0);
}

TEST_F(ProfileWindowTest, DraggedMaximumStoresTheNewLimit) {
    Grab(8.0);
    EXPECT_EQ(view.DraggedCircle(), 2);
    CursorAtMetres(6.5);
    Window();
    // The dragged maximum takes the cursor's distance directly.
    EXPECT_FLOAT_EQ(doc->m_ppMaxRange, 6.5f);
}

TEST_F(ProfileWindowTest, CirclesCloseTogetherOnlyMoveOutOfTheWindow) {
    doc->m_ppMinRange = 4.0f;
    // 4.0 m and 4.8 m are 200 and 240 pixels from the centre.
    doc->m_ppMaxRange = 4.8f;  // 40 pixels apart
    Grab(4.0);
    ASSERT_EQ(view.DraggedCircle(), 1);
    CursorAtMetres(4.4);  // inside the window: would trap the circles together
    Window();
    // A move to a point between the circles is refused while they are this close, so the minimum
    // stays at 4.0.
    EXPECT_FLOAT_EQ(doc->m_ppMinRange, 4.0f);
    CursorAtMetres(3.0);
    Window();
    EXPECT_FLOAT_EQ(doc->m_ppMinRange, 3.0f);
    // Now far enough apart, the circle follows inside the window again.
    CursorAtMetres(3.4);
    Window();
    // At 3.0 m the gap grew to 1.8 m, or 90 pixels. Moving back to 3.4 m inside the window is
    // accepted.
    EXPECT_FLOAT_EQ(doc->m_ppMinRange, 3.4f);
}

}  // namespace
}  // namespace korvane::test
