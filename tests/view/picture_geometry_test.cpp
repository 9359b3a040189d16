#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture_fixture.h"

namespace korvane::test {
namespace {

// ---- Size and zoom -------------------------------------------------------------------

struct SideCase {
    double zoom;
    int side;
};

class PictureSideTest : public PictureTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(PictureSideTest, SquareOfThousandTimesZoomRoundedUpToFour) {
    Build(GetParam().zoom, 120);
    EXPECT_EQ(picture.Width(), GetParam().side);
    EXPECT_EQ(picture.Height(), GetParam().side);
    EXPECT_EQ(picture.Stride() % 4, 0);
    EXPECT_EQ(picture.CentreX(), GetParam().side / 2);
    EXPECT_EQ(picture.CentreY(), GetParam().side / 2);
    EXPECT_DOUBLE_EQ(picture.Radius(), 500.0 * GetParam().zoom);
    EXPECT_EQ(picture.Picture().size(), size_t(GetParam().side) * GetParam().side);
}

INSTANTIATE_TEST_SUITE_P(Zooms, PictureSideTest,
                         ::testing::Values(SideCase{0.5, 500}, SideCase{1.0, 1000},
                                           SideCase{1.25, 1252}, SideCase{2.0, 2000},
                                           SideCase{1.05, 1052}, SideCase{0.55, 552}));

TEST_F(PictureTest, RebuildTakesTheDataPointsForDisplay) {
    doc->m_dataPoints = 500;
    doc->m_displayDataPoints = 1000;
    Build(1.0, 120);
    EXPECT_EQ(doc->m_displayDataPoints, 500);
}

TEST_F(PictureTest, ZoomStepWrapsFromTwoToHalf) {
    Build(2.0, 120);
    doc->m_moveX = 40;
    doc->m_moveY = -25;
    picture.StepZoom();
    EXPECT_FLOAT_EQ(doc->m_zoom, 0.5f);
    EXPECT_EQ(picture.Width(), 500);
    EXPECT_EQ(doc->m_moveX, 0);
    EXPECT_EQ(doc->m_moveY, 0);
}

TEST_F(PictureTest, ZoomStepsWalkEveryZoomFromHalfToTwoAndAround) {
    Build(0.5, 120);
    std::vector<int> sides;
    for (int i = 0; i < 31; ++i) {
        picture.StepZoom();
        sides.push_back(picture.Width());
    }
    // 30 steps of 0.05 reach 2.0 itself (not skipped by rounding), the 31st wraps.
    EXPECT_EQ(sides[0], 552);
    EXPECT_EQ(sides[9], 1000);
    EXPECT_EQ(sides[14], 1252);
    EXPECT_EQ(sides[29], 2000);
    EXPECT_FLOAT_EQ(doc->m_zoom, 0.5f);
    EXPECT_EQ(sides[30], 500);
    EXPECT_TRUE(std::is_sorted(sides.begin(), sides.end() - 1));
}

struct SpinCase {
    double from;
    int units;
    float to;
};

class ZoomSpinTest : public PictureTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(ZoomSpinTest, MovesByHundredthsAndStopsAtTheLimits) {
    Build(GetParam().from, 120);
    doc->m_moveX = 7;
    picture.ChangeZoom(GetParam().units);
    EXPECT_FLOAT_EQ(doc->m_zoom, GetParam().to);
    EXPECT_EQ(picture.Width(), PictureSide(GetParam().to));
    EXPECT_EQ(doc->m_moveX, 0);
}

INSTANTIATE_TEST_SUITE_P(Spinner, ZoomSpinTest,
                         ::testing::Values(SpinCase{1.0, 5, 1.25f}, SpinCase{1.0, -2, 0.9f},
                                           SpinCase{1.9, 5, 2.0f}, SpinCase{0.6, -9, 0.5f},
                                           SpinCase{2.0, 1, 2.0f}));

// ---- The map ---------------------------------------------------------------------------

struct MapCase {
    int beamsPerFace;
    int beams;
    int subSteps;
};

class SubStepTest : public PictureTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(SubStepTest, FinerBeamsGetFewerSubSteps) {
    Build(1.0, GetParam().beamsPerFace);
    EXPECT_EQ(picture.Beams(), GetParam().beams);
    EXPECT_EQ(picture.SubSteps(), GetParam().subSteps);
    EXPECT_EQ(SubStepsPerBeam(GetParam().beams), GetParam().subSteps);
}

INSTANTIATE_TEST_SUITE_P(Beams, SubStepTest,
                         ::testing::Values(MapCase{120, 360, 16}, MapCase{240, 720, 8},
                                           MapCase{480, 1440, 4}));

TEST(WeightTriples, SlideFromPreviousToNextBeamAndSumToAboutFullScale) {
    const auto& w = WeightTriples();
    EXPECT_EQ(w[0].prev, 121);
    EXPECT_EQ(w[0].cur, 134);
    EXPECT_EQ(w[0].next, 0);
    EXPECT_EQ(w[20].prev, 0);
    EXPECT_EQ(w[20].cur, 128);
    EXPECT_EQ(w[20].next, 128);
    for (int k = 0; k < 21; ++k) {
        const int sum = w[k].prev + w[k].cur + w[k].next;
        EXPECT_GE(sum, 254) << "k " << k;
        EXPECT_LE(sum, 256) << "k " << k;
        EXPECT_EQ(w[k].cur, k < 20 ? 134 : 128);
        if (k > 0 && k < 20) {
            EXPECT_LT(w[k].prev, w[k - 1].prev);
            EXPECT_GT(w[k].next, w[k - 1].next);
        }
    }
}

struct GeometryCase {
    double zoom;
    int beamsPerFace;
};

class MapTest : public PictureTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(MapTest, RowSpansFillTheCircleAndNothingOutsideIt) {
    Build(GetParam().zoom, GetParam().beamsPerFace);
    const double r = picture.Radius();
    int outside = 0, missed = 0;
    ForEachPixel([&](int x, int y) {
        const double d = Distance(x, y);
        // A row the outline never reaches keeps a one-pixel span at column 0.
        if (InRowSpan(x, y) && picture.RowStart(y) > 0 && d >= r) ++outside;
        // The span stops two pixels short of the outline on the right.
        if (d <= r - 3.0 && !InRowSpan(x, y)) ++missed;
    });
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(picture.RowStart(0), 0);
    EXPECT_EQ(picture.RowEnd(0), 0);
}

TEST_P(MapTest, EveryPixelOfTheCircleShowsARealBeamAndRangeCell) {
    Build(GetParam().zoom, GetParam().beamsPerFace);
    const int beams = 3 * GetParam().beamsPerFace;
    int bad = 0;
    int maxCell = 0;
    ForEachPixel([&](int x, int y) {
        if (!InRowSpan(x, y) || picture.RowStart(y) == 0) return;
        const int b = picture.BeamIndexAt(x, y);
        const int c = picture.CellIndexAt(x, y);
        if (b < 0 || b >= beams || picture.SubStepAt(x, y) >= picture.SubSteps()) ++bad;
        // The radius spans 500 cells of the ring at every zoom: a pixel shows the cell at
        // its distance, give or take the rounding of the pixel and of the cell.
        const double cellsPerPixel = 1000.0 / picture.Width();
        const double expectedCell = Distance(x, y) * cellsPerPixel;
        if (std::fabs(c - expectedCell) > 0.5 + 0.75 * cellsPerPixel) ++bad;
        maxCell = std::max(maxCell, c);
    });
    EXPECT_EQ(bad, 0);
    EXPECT_GE(maxCell, 498);
    EXPECT_LE(maxCell, 500);
}

TEST_P(MapTest, AUniformRingShowsEvenlyEverywhereInside) {
    Build(GetParam().zoom, GetParam().beamsPerFace);
    FillRing(200);
    picture.ScanConvert();
    int dark = 0, wrong = 0;
    ForEachPixel([&](int x, int y) {
        const uint8_t v = picture.PixelAt(x, y);
        if (WellInside(x, y)) {
            // Weights summing to 254 or 255 of 256 scale 200 to 198 or 199.
            if (v == 0) {
                ++dark;
            } else if (v < 198 || v > 199) {
                ++wrong;
            }
        } else if (!InRowSpan(x, y) && v != 0) {
            ++wrong;
        }
    });
    EXPECT_EQ(wrong, 0);
    // Only the few pixels of the first beam's wedge may stay dark (see BeamZeroTest); no
    // pixel falls between the rays, even at zoom 2.
    EXPECT_LE(dark, 50);
}

INSTANTIATE_TEST_SUITE_P(ZoomsAndBeams, MapTest,
                         ::testing::Values(GeometryCase{0.5, 120}, GeometryCase{1.0, 120},
                                           GeometryCase{1.25, 240}, GeometryCase{2.0, 120},
                                           GeometryCase{2.0, 480}));

// ---- Where the ring lands --------------------------------------------------------------

struct PlacementCase {
    double zoom;
    int beamsPerFace;
};

class PlacementTest : public PictureTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, OneRangeCellOfEveryBeamDrawsACircle) {
    Build(GetParam().zoom, GetParam().beamsPerFace);
    for (int cell : {120, 300, 480}) {
        FillCell(cell, 200);
        picture.ScanConvert();
        // Cell k of 500 lies k/500 of the way out; one cell is side/1000 pixels deep.
        const double radius = cell * picture.Width() / 1000.0;
        const double depth = picture.Width() / 1000.0;
        std::vector<int> perDegree(360, 0);
        int count = 0, stray = 0;
        ForEachPixel([&](int x, int y) {
            if (picture.PixelAt(x, y) < 100) return;
            ++count;
            if (std::fabs(Distance(x, y) - radius) > depth / 2 + 0.75) ++stray;
            ++perDegree[std::min(359, int(Bearing(x, y)))];
        });
        EXPECT_EQ(stray, 0) << "cell " << cell;
        const double ringArea = 2.0 * std::numbers::pi * radius * depth;
        EXPECT_GT(count, 0.8 * ringArea) << "cell " << cell;
        EXPECT_LT(count, 1.25 * ringArea) << "cell " << cell;
        // The circle is closed: bright pixels in every degree of bearing.
        const int emptyDegrees = int(std::count(perDegree.begin(), perDegree.end(), 0));
        EXPECT_EQ(emptyDegrees, 0) << "cell " << cell;
    }
}

TEST_P(PlacementTest, OneBeamDrawsARayClockwiseFromTheRightHandSide) {
    Build(GetParam().zoom, GetParam().beamsPerFace);
    const int beams = 3 * GetParam().beamsPerFace;
    // The ring runs clockwise on the screen from the positive x axis, 361 degrees for all
    // its beams: a quarter of the ring shows just past straight down, half of it just past
    // the left, three quarters just past straight up.
    for (int row : {beams / 8, beams / 4, beams / 2, 3 * beams / 4, beams - 2}) {
        FillRow(row, 200);
        picture.ScanConvert();
        const double width = 361.0 / beams;
        const double expected = (row + 0.5) * width;
        int count = 0, stray = 0;
        double farthest = 0.0;
        std::vector<int> perTenPixels(int(picture.Radius()) / 10, 0);
        // Near the centre a narrow beam may lose every pixel to its neighbours; from where
        // it is a pixel and a half wide it must own pixels all the way out.
        const size_t firstBin = size_t(1.5 / (width * std::numbers::pi / 180.0) / 10.0) + 1;
        ForEachPixel([&](int x, int y) {
            if (picture.PixelAt(x, y) < 100) return;
            const double d = Distance(x, y);
            ++count;
            farthest = std::max(farthest, d);
            if (size_t(d / 10) < perTenPixels.size()) ++perTenPixels[size_t(d / 10)];
            if (d < 20) return;
            // Half a beam either side, and the rounding of a pixel seen from the centre.
            const double slack = width / 2 + std::atan(0.75 / d) * 180.0 / std::numbers::pi;
            if (BearingDifference(Bearing(x, y), expected) > slack + 1e-9) ++stray;
        });
        EXPECT_GT(count, 0) << "row " << row;
        EXPECT_EQ(stray, 0) << "row " << row;
        // The ray runs the whole range, without gaps.
        EXPECT_GT(farthest, picture.Radius() - 3) << "row " << row;
        EXPECT_EQ(std::count(perTenPixels.begin() + firstBin, perTenPixels.end(), 0), 0)
            << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(ZoomsAndBeams, PlacementTest,
                         ::testing::Values(PlacementCase{1.0, 120}, PlacementCase{1.0, 480},
                                           PlacementCase{2.0, 120}, PlacementCase{2.0, 480}));

// ---- The first beam --------------------------------------------------------------------

struct WedgeCase {
    double zoom;
    int beamsPerFace;
    int minimumPixels;
};

class BeamZeroTest : public PictureTest, public ::testing::WithParamInterface<WedgeCase> {};

TEST_P(BeamZeroTest, PixelsOfTheFirstBeamStayBlack) {
    // The first beam has no previous row to blend with. The sweep's last degree covers
    // most of it again; what is left of it shows black, however bright the ring.
    Build(GetParam().zoom, GetParam().beamsPerFace);
    FillRing(250);
    picture.ScanConvert();
    int firstBeam = 0, lit = 0, offAxis = 0;
    const double beamWidth = 361.0 / picture.Beams();
    ForEachPixel([&](int x, int y) {
        if (!InRowSpan(x, y) || picture.RowStart(y) == 0 || picture.BeamIndexAt(x, y) != 0) {
            return;
        }
        ++firstBeam;
        if (picture.PixelAt(x, y) != 0) ++lit;
        if (Distance(x, y) > 20 && BearingDifference(Bearing(x, y), beamWidth / 2) > beamWidth)
            ++offAxis;
    });
    EXPECT_GE(firstBeam, GetParam().minimumPixels);
    EXPECT_EQ(lit, 0);
    EXPECT_EQ(offAxis, 0);
}

INSTANTIATE_TEST_SUITE_P(Wedges, BeamZeroTest,
                         // A coarse ring of 36 beams leaves nine degrees of its first beam
                         // uncovered; 360 beams at zoom 2 only a sliver on the axis.
                         ::testing::Values(WedgeCase{1.0, 12, 10000}, WedgeCase{2.0, 120, 10}));

// ---- Placement in the window and dragging ----------------------------------------------

TEST(PictureTopLeftTest, CentredInTheClientAreaThenMoved) {
    EXPECT_EQ(PictureTopLeft(1200, 900, 1000, 0, 0), (Point{100, -50}));
    EXPECT_EQ(PictureTopLeft(1200, 900, 1000, 30, -20), (Point{130, -70}));
    EXPECT_EQ(PictureTopLeft(500, 500, 500, 0, 0), (Point{0, 0}));
}

TEST_F(PictureTest, DraggingMovesThePictureByTheMouseDisplacement) {
    doc->m_moveX = 5;
    doc->m_moveY = 5;
    CPictureDrag drag;
    drag.Move(100, 100, *doc);  // no button down: nothing moves
    EXPECT_EQ(doc->m_moveX, 5);
    drag.Press(10, 10, *doc);
    drag.Move(30, 0, *doc);
    EXPECT_EQ(doc->m_moveX, 25);
    EXPECT_EQ(doc->m_moveY, -5);
    drag.Move(12, 13, *doc);  // measured from the press, not from the last move
    EXPECT_EQ(doc->m_moveX, 7);
    EXPECT_EQ(doc->m_moveY, 8);
    drag.Release();
    drag.Move(500, 500, *doc);
    EXPECT_EQ(doc->m_moveX, 7);
    EXPECT_FALSE(drag.Active());
}

}  // namespace
}  // namespace korvane::test
