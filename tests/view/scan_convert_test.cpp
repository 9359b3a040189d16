#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "picture_fixture.h"

namespace korvane::test {
namespace {

class ScanConvertTest : public PictureTest {
  protected:
    void SetUp() override { Build(1.0, 120); }
    // The picture's pixels well inside the circle, counted by value.
    std::map<int, int> Inside() const {
        std::map<int, int> h;
        ForEachPixel([&](int x, int y) {
            if (WellInside(x, y)) ++h[picture.PixelAt(x, y)];
        });
        return h;
    }
    int CountValue(uint8_t v) const {
        const auto p = picture.Picture();
        return int(std::count(p.begin(), p.end(), v));
    }
};

TEST_F(ScanConvertTest, AnEmptyRingShowsOneInsideAndZeroOutside) {
    // Colour 0 is kept for the background around the circle.
    FillRing(0);
    picture.ScanConvert();
    EXPECT_EQ(Inside(), (std::map<int, int>{{1, Inside().begin()->second}}));
    int outsideLit = 0, insideDark = 0;
    ForEachPixel([&](int x, int y) {
        if (!InRowSpan(x, y) && picture.PixelAt(x, y) != 0) ++outsideLit;
        if (InRowSpan(x, y) && picture.RowStart(y) > 0 && picture.PixelAt(x, y) != 1) ++insideDark;
    });
    EXPECT_EQ(outsideLit, 0);
    EXPECT_EQ(insideDark, 0);
}

TEST_F(ScanConvertTest, AFullScaleRingStaysBelowTheTopColour) {
    FillRing(255);
    picture.ScanConvert();
    const auto h = Inside();
    EXPECT_EQ(h.rbegin()->first, 254);
    EXPECT_GE(h.begin()->first, 253);
    EXPECT_EQ(CountValue(255), 0);
}

TEST_F(ScanConvertTest, BlendsNeighbouringBeamsAcrossTheSubSteps) {
    // One bright beam fades into its neighbours: beam b shows it at 134/256, beam b + 1
    // through its previous-beam weight and beam b - 1 through its next-beam weight.
    FillRow(100, 256 - 1);
    picture.ScanConvert();
    std::map<int, std::pair<int, int>> range;  // beam -> lowest, highest value
    ForEachPixel([&](int x, int y) {
        if (!WellInside(x, y)) return;
        const int b = picture.BeamIndexAt(x, y);
        if (b < 99 || b > 101) return;
        auto& r = range.try_emplace(b, 255, 0).first->second;
        r.first = std::min<int>(r.first, picture.PixelAt(x, y));
        r.second = std::max<int>(r.second, picture.PixelAt(x, y));
    });
    EXPECT_EQ(range[100], (std::pair<int, int>{133, 133}));
    EXPECT_EQ(range[101].second, 255 * 121 / 256);  // first sub-step: mostly the previous
    EXPECT_LT(range[101].first, range[101].second);
    EXPECT_EQ(range[99].first, 1);  // first sub-step has nothing of the next beam
    EXPECT_EQ(range[99].second, 255 * 96 / 256);
}

struct MixCase {
    int detect;
    int display;
    int low;
    int high;
};

class ProfileMixTest : public ScanConvertTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(ProfileMixTest, ImageIsDimmedUnderThePointsAndThePointsStayOnTop) {
    const MixCase c = GetParam();
    doc->m_detectProfilePoints = c.detect;
    doc->m_profileDisplay = c.display;
    doc->m_displayDataPoints = 500;
    FillRing(200);
    doc->m_profileCell[45] = 250.0f;
    picture.ScanConvert();
    const auto h = Inside();
    int drawn = 0;
    for (const auto& [value, n] : h) {
        if (value == kProfilePointValue) {
            drawn += n;
            continue;
        }
        EXPECT_GE(value, c.low) << "value " << value;
        EXPECT_LE(value, c.high) << "value " << value;
    }
    EXPECT_EQ(drawn, c.detect ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProfileMixTest,
                         ::testing::Values(MixCase{1, 0, 198, 199},  // "High MIx": image as it is
                                           MixCase{1, 1, 99, 99},    // "Medium Mix": halved
                                           MixCase{1, 2, 49, 49},    // "Lo Mix": quartered
                                           MixCase{1, 3, 0, 0},      // "Points  Only": no image
                                           MixCase{0, 3, 198,
                                                   199},  // "OFF": plain image, no points
                                           MixCase{0, 1, 198, 199}));

TEST_F(ScanConvertTest, HalvingTurnsTheFaintestEchoBlack) {
    // The floor of 1 comes before the mix, so halving an empty ring gives 0.
    doc->m_detectProfilePoints = 1;
    doc->m_profileDisplay = 1;
    FillRing(0);
    picture.ScanConvert();
    EXPECT_EQ(Inside().begin()->first, 0);
    EXPECT_EQ(Inside().size(), 1u);
}

// ---- Profile points ------------------------------------------------------------------

struct PointSizeCase {
    int pointSize;
    int pixels;
    int diagonal;
};

class PointSizeTest : public ScanConvertTest,
                      public ::testing::WithParamInterface<PointSizeCase> {};

TEST_P(PointSizeTest, OnePixelAPlusOrASquare) {
    doc->m_detectProfilePoints = 1;
    doc->m_profileDisplay = 3;
    doc->m_pointSize = GetParam().pointSize;
    doc->m_displayDataPoints = 500;
    FillRing(0);
    doc->m_profileCell[200] = 300.0f;
    picture.ScanConvert();
    EXPECT_EQ(CountValue(kProfilePointValue), GetParam().pixels);
    // The centre of the mark and its neighbours.
    int sx = 0, sy = 0, n = 0;
    ForEachPixel([&](int x, int y) {
        if (picture.PixelAt(x, y) == kProfilePointValue) {
            sx += x;
            sy += y;
            ++n;
        }
    });
    ASSERT_GT(n, 0);
    const int cx = sx / n;
    const int cy = sy / n;
    EXPECT_EQ(picture.PixelAt(cx, cy), kProfilePointValue);
    const bool plus = GetParam().pointSize >= 1;
    EXPECT_EQ(picture.PixelAt(cx + 1, cy) == kProfilePointValue, plus);
    EXPECT_EQ(picture.PixelAt(cx, cy - 1) == kProfilePointValue, plus);
    EXPECT_EQ(picture.PixelAt(cx - 1, cy + 1) == kProfilePointValue, GetParam().diagonal != 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PointSizeTest,
                         ::testing::Values(PointSizeCase{0, 1, 0}, PointSizeCase{1, 5, 0},
                                           PointSizeCase{2, 9, 1}));

struct PointPlaceCase {
    double zoom;
    int beamsPerFace;
    int dataPoints;
    int beam;
    float cell;
};

class PointPlaceTest : public PictureTest, public ::testing::WithParamInterface<PointPlaceCase> {};

TEST_P(PointPlaceTest, ThePointOfABeamLiesAtItsBearingAndRange) {
    const auto c = GetParam();
    doc->m_dataPoints = c.dataPoints;
    Build(c.zoom, c.beamsPerFace);
    doc->m_detectProfilePoints = 1;
    doc->m_profileDisplay = 3;
    doc->m_profileCell[c.beam] = c.cell;
    picture.ScanConvert();
    int found = 0;
    ForEachPixel([&](int x, int y) {
        if (picture.PixelAt(x, y) != kProfilePointValue) return;
        ++found;
        // A profile cell counts in the head's samples, so the whole range of data points
        // spans the radius; the beams are spread evenly over the full circle.
        const double range = c.cell / c.dataPoints * picture.Height() / 2.0;
        EXPECT_NEAR(Distance(x, y), range, 0.75);
        const double bearing = (c.beam + 0.5) * 360.0 / (3 * c.beamsPerFace);
        EXPECT_LT(BearingDifference(Bearing(x, y), bearing),
                  std::atan(0.75 / range) * 180.0 / std::numbers::pi);
    });
    EXPECT_EQ(found, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Points, PointPlaceTest,
    ::testing::Values(PointPlaceCase{1.0, 120, 1000, 90, 500.0f},    // half range, down
                      PointPlaceCase{1.0, 120, 500, 300, 400.0f},    // up-right
                      PointPlaceCase{2.0, 480, 1000, 1000, 950.0f},  // up-left, far
                      PointPlaceCase{0.5, 240, 500, 10, 37.5f}));

TEST_F(ScanConvertTest, PointsOffTheRangeOrAtItsLastCellAreNotDrawn) {
    doc->m_detectProfilePoints = 1;
    doc->m_profileDisplay = 3;
    doc->m_displayDataPoints = 500;
    doc->m_profileCell[10] = 499.0f;  // the last cell marks "nothing found"
    doc->m_profileCell[20] = 0.0f;
    doc->m_profileCell[30] = 2000.0f;  // beyond the picture
    picture.ScanConvert();
    EXPECT_EQ(CountValue(kProfilePointValue), 0);
    doc->m_profileCell[40] = 498.0f;
    picture.ScanConvert();
    EXPECT_EQ(CountValue(kProfilePointValue), 1);
}

// ---- Beam Test ---------------------------------------------------------------------------

TEST_F(PictureTest, BeamTestShowsChannelsAcrossAndTheFarEndAtTheTop) {
    doc->m_dataPoints = 1000;
    Build(1.0, 120);
    doc->m_beamTestMode = 1;
    FillRing(0);
    doc->m_polarImage[5][999] = 60;   // channel 5, far end
    doc->m_polarImage[63][0] = 200;   // last channel, first cell: doubled past full scale
    doc->m_polarImage[32][500] = 10;  // face 2's first channel, mid range
    picture.UpdatePicture();
    // 64 channels over 1000 columns: 15.625 columns each.
    for (int x = 0; x < picture.Width(); ++x) {
        const bool five = x >= 79 && x <= 93;
        EXPECT_EQ(picture.PixelAt(x, 0), five ? 120 : 0) << "x " << x;
        EXPECT_EQ(picture.PixelAt(x, 999), x >= 985 ? 255 : 0) << "x " << x;
        EXPECT_EQ(picture.PixelAt(x, 499), x >= 500 && x <= 515 ? 20 : 0) << "x " << x;
    }
    EXPECT_EQ(picture.PixelAt(85, 1), 0);
}

TEST_F(PictureTest, BeamTestStretchesFewerCellsOverTheHeight) {
    doc->m_dataPoints = 500;
    Build(1.0, 120);
    doc->m_beamTestMode = 1;
    FillRing(0);
    doc->m_polarImage[0][499] = 7;
    doc->m_polarImage[0][250] = 8;
    doc->m_polarImage[0][0] = 9;
    picture.UpdatePicture();
    // Half a cell per row: the far end on top, mid range two rows just above the middle,
    // the nearest cell at the bottom.
    EXPECT_EQ(picture.PixelAt(0, 0), 14);
    EXPECT_EQ(picture.PixelAt(0, 1), 0);
    EXPECT_EQ(picture.PixelAt(0, 496), 0);
    EXPECT_EQ(picture.PixelAt(0, 497), 16);
    EXPECT_EQ(picture.PixelAt(0, 498), 16);
    EXPECT_EQ(picture.PixelAt(0, 499), 0);
    EXPECT_EQ(picture.PixelAt(0, 999), 18);
    EXPECT_EQ(picture.PixelAt(40, 999), 0);  // channel 2
}

// ---- Frames, palette and clearing --------------------------------------------------------

TEST_F(ScanConvertTest, TheColourTableFollowsTheDocumentAtTheNextFrame) {
    doc->m_colorTable = 4;
    picture.UpdatePicture();
    EXPECT_EQ(picture.PaletteIndex(), 4);
    EXPECT_EQ(picture.Colours()[0], (Rgb{255, 255, 255}));
    doc->m_colorTable = 2;
    EXPECT_EQ(picture.Colours()[0], (Rgb{255, 255, 255}));  // not before the frame
    picture.UpdatePicture();
    EXPECT_EQ(picture.Colours()[200], (Rgb{0, 200, 0}));
}

TEST_F(ScanConvertTest, KeyCBlanksThePictureUntilTheNextPing) {
    doc->m_detectProfilePoints = 1;
    doc->m_displayDataPoints = 500;
    FillRing(180);
    doc->m_profileCell[7] = 100.0f;
    picture.UpdatePicture();
    ASSERT_GT(Inside().rbegin()->first, 100);
    picture.ClearDisplay();
    EXPECT_EQ(CountValue(0), int(picture.Picture().size()));
    picture.UpdatePicture();  // a repaint without a new ping
    EXPECT_EQ(Inside().size(), 1u);
    EXPECT_EQ(Inside().begin()->first, 1);
    EXPECT_EQ(CountValue(kProfilePointValue), 0);
}

TEST_F(ScanConvertTest, TheSamePingGivesTheSamePicture) {
    FillRow(17, 90);
    doc->m_polarImage[200].fill(230);
    picture.ScanConvert();
    const std::vector<uint8_t> first(picture.Picture().begin(), picture.Picture().end());
    doc->m_beamTestMode = 1;
    picture.UpdatePicture();
    doc->m_beamTestMode = 0;
    picture.UpdatePicture();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), picture.Picture().begin()));
}

}  // namespace
}  // namespace korvane::test
