// The profile detectors on working images painted by hand: thresholds, limits, the jump
// filter, the choice between echoes and the bottom-following bump.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "processing/beamformer.h"

namespace korvane {
namespace {

constexpr int kFirst = 11;  // processed beams of a 120-beam face: 11 to 108
constexpr int kEnd = 109;

class Detectors : public ::testing::Test {
  protected:
    void SetUp() override {
        s.m_beamsPerFace = 120;
        s.m_beamsIndex = 0;
        s.m_dataPoints = 1000;
        s.m_operatingRange = 10.0f;  // 100 cells per metre
        s.m_ppMinLevel = 0.25f;
        s.m_ppMinRange = 0.0f;
        s.m_ppMaxRange = 30.0f;
        face = std::make_unique<CMQuilloMBP>();
        face->Configure(s);
    }

    // Beams [first, end) get `value` in cells [from, to].
    void Paint(int first, int end, int from, int to, float value) {
        for (int k = first; k < end; ++k) {
            for (int j = from; j <= to; ++j) face->WorkRow(k)[j] = value;
        }
    }

    void Detect(int filter) {
        switch (filter) {
            case 0:
                face->DetectFirstReturn(s);
                break;
            case 1:
                face->DetectMaximumReturn(s);
                break;
            default:
                face->DetectBottomFollowing(s);
                break;
        }
    }

    float Range(int k) const { return face->m_profileRange[size_t(k)]; }

    BeamformerSettings s;
    std::unique_ptr<CMQuilloMBP> face;
};

// A quarter of full scale is 63.75 for "First Return" and "Bottom Following" and 64 for
// "Maximum return"; an echo must rise above it.
struct ThresholdCase {
    int filter;
    float value;
    bool found;
};

class Threshold : public Detectors, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(Threshold, AnEchoMustRiseAboveAQuarterOfFullScale) {
    const ThresholdCase c = GetParam();
    Paint(0, 120, 300, 304, c.value);
    Detect(c.filter);
    // Beam 30 lies away from the face's centre, where bottom following adds its bump.
    EXPECT_EQ(Range(30), c.found ? 302.0f : 0.0f);
    EXPECT_EQ(face->m_echoPeak[30], c.found ? int(c.value) : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, Threshold,
    ::testing::Values(ThresholdCase{0, 64.0f, true}, ThresholdCase{1, 64.0f, false},
                      ThresholdCase{2, 64.0f, true}, ThresholdCase{0, 63.75f, false},
                      ThresholdCase{1, 64.25f, true}, ThresholdCase{2, 63.7f, false},
                      ThresholdCase{0, 200.0f, true}, ThresholdCase{1, 200.0f, true},
                      ThresholdCase{2, 200.0f, true}));

class EveryDetector : public Detectors, public ::testing::WithParamInterface<int> {};

TEST_P(EveryDetector, LeavesBeamsOutsideTheWindowEmpty) {
    Paint(0, 120, 300, 304, 200.0f);
    Detect(GetParam());
    for (int k = 0; k < 120; ++k) {
        if (k < kFirst || k >= kEnd) {
            EXPECT_EQ(Range(k), 0.0f) << k;
        }
    }
    EXPECT_EQ(Range(kFirst + 1), 302.0f);
}

TEST_P(EveryDetector, SearchesFromTheNearestToTheFarthestRange) {
    Paint(0, 120, 100, 104, 200.0f);  // 1 m
    Paint(0, 120, 700, 704, 100.0f);  // 7 m
    s.m_ppMinRange = 2.0f;
    Detect(GetParam());
    EXPECT_EQ(Range(30), 702.0f);
    s.m_ppMinRange = 0.0f;
    s.m_ppMaxRange = 5.0f;  // the far echo lies beyond the search
    Detect(GetParam());
    EXPECT_EQ(Range(30), 102.0f);
    s.m_ppMaxRange = 0.5f;  // nothing inside
    Detect(GetParam());
    EXPECT_EQ(Range(30), 0.0f);
}

TEST_P(EveryDetector, AMaximumRangeBeyondTheRangeSearchesToTheLastCell) {
    Paint(0, 120, 990, 994, 200.0f);
    s.m_ppMaxRange = 1000.0f;
    Detect(GetParam());
    EXPECT_EQ(Range(30), 992.0f);
}

TEST_P(EveryDetector, AMinimumRangeBelowTheOffsetStartsAtTheFirstCell) {
    Paint(0, 120, 3, 6, 200.0f);
    s.m_rangeOffset = 1.0f;
    s.m_ppMinRange = 0.5f;
    Detect(GetParam());
    EXPECT_EQ(Range(30), 5.0f);  // the echo ends where cell 7 falls back
}

TEST_P(EveryDetector, NoRangeNoPoints) {
    Paint(0, 120, 300, 304, 200.0f);
    s.m_operatingRange = 0.0f;
    Detect(GetParam());
    for (int k = 0; k < 120; ++k) EXPECT_EQ(Range(k), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Filters, EveryDetector, ::testing::Values(0, 1, 2));

// "First Return" and "Maximum return" drop a point that jumps from either neighbour by the
// jump limit (40, 20 or 10 cells for 120, 240 or 480 beams); "Bottom Following" does not.
struct JumpCase {
    int filter;
    int beamsIndex;
    int step;  // cells between the two halves of the profile
    bool dropped;
};

class JumpFilter : public Detectors, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpFilter, DropsPointsThatJumpFromANeighbour) {
    const JumpCase c = GetParam();
    s.m_beamsIndex = c.beamsIndex;
    Paint(0, 60, 300, 304, 200.0f);
    Paint(60, 120, 300 + c.step, 304 + c.step, 200.0f);
    Detect(c.filter);
    for (int k : {58, 61}) EXPECT_GT(Range(k), 0.0f) << k;
    for (int k : {59, 60}) EXPECT_EQ(Range(k) == 0.0f, c.dropped) << k;
}

INSTANTIATE_TEST_SUITE_P(Limits, JumpFilter,
                         ::testing::Values(JumpCase{0, 0, 30, false}, JumpCase{0, 0, 40, true},
                                           JumpCase{0, 1, 19, false}, JumpCase{0, 1, 20, true},
                                           JumpCase{0, 2, 9, false}, JumpCase{0, 2, 10, true},
                                           JumpCase{1, 0, 39, false}, JumpCase{1, 0, 40, true},
                                           JumpCase{1, 2, 10, true}, JumpCase{2, 0, 100, false}));

TEST_F(Detectors, AnIsolatedPointTakesItsNeighboursWithIt) {
    Paint(0, 120, 300, 304, 200.0f);
    Paint(40, 41, 300, 304, 0.0f);
    Paint(40, 41, 500, 504, 200.0f);
    for (int filter : {0, 1}) {
        Detect(filter);
        for (int k : {39, 40, 41}) EXPECT_EQ(Range(k), 0.0f) << filter << " beam " << k;
        for (int k : {38, 42}) EXPECT_EQ(Range(k), 302.0f) << filter << " beam " << k;
        // The window's edges have nothing beside them: a point far out is dropped, one
        // nearer than the limit stays.
        EXPECT_EQ(Range(kFirst), 0.0f);
        EXPECT_EQ(Range(kEnd - 1), 0.0f);
    }
    Paint(0, 120, 0, 999, 0.0f);
    Paint(0, 120, 28, 32, 200.0f);
    for (int filter : {0, 1}) {
        Detect(filter);
        EXPECT_EQ(Range(kFirst), 30.0f) << filter;
        EXPECT_EQ(Range(kEnd - 1), 30.0f) << filter;
    }
}

// "First Return" looks for a weaker echo behind the first (at half the threshold) and takes
// it when it is wider, or when it continues the previous beam's point at least as well.
TEST_F(Detectors, FirstReturnPrefersAWiderSecondEcho) {
    Paint(0, 120, 200, 201, 100.0f);
    Paint(0, 120, 300, 309, 40.0f);  // between half the threshold and the threshold
    face->DetectFirstReturn(s);
    EXPECT_EQ(Range(30), 305.0f);
    EXPECT_EQ(face->m_echoPeak[30], 40);
}

TEST_F(Detectors, FirstReturnFollowsTheProfileOfTheBeamBefore) {
    Paint(kFirst, 60, 300, 304, 100.0f);
    Paint(60, kEnd, 200, 204, 100.0f);
    Paint(60, kEnd, 300, 304, 40.0f);
    face->DetectFirstReturn(s);
    for (int k = kFirst + 1; k < kEnd - 1; ++k) EXPECT_EQ(Range(k), 302.0f) << k;
    // Where no beam before leads the way, the first echo stays.
    Paint(0, 120, 0, 999, 0.0f);
    Paint(0, 120, 200, 204, 100.0f);
    Paint(0, 120, 300, 304, 40.0f);
    face->DetectFirstReturn(s);
    EXPECT_EQ(Range(kFirst + 1), 202.0f);
}

TEST_F(Detectors, MaximumReturnTakesTheStrongestEchoAndTheFartherOfEquals) {
    Paint(0, 120, 200, 204, 120.0f);
    Paint(0, 120, 400, 404, 120.0f);
    face->DetectMaximumReturn(s);
    EXPECT_EQ(Range(30), 402.0f);
    Paint(0, 120, 200, 204, 130.0f);
    face->DetectMaximumReturn(s);
    EXPECT_EQ(Range(30), 202.0f);
    EXPECT_EQ(face->m_echoPeak[30], 130);
}

// Many echoes: "Maximum return" weighs 41 of them, "Bottom Following" 40.
TEST_F(Detectors, OnlyTheFirstEchoesOfABeamAreWeighed) {
    for (int n = 0; n < 42; ++n) Paint(0, 120, 100 + 20 * n, 101 + 20 * n, 100.0f);
    Paint(0, 120, 100 + 20 * 40, 101 + 20 * 40, 150.0f);  // the 41st is the strongest
    face->DetectMaximumReturn(s);
    EXPECT_EQ(Range(30), 100 + 20 * 40 + 1.0f);
    face->DetectBottomFollowing(s);
    EXPECT_EQ(Range(30), 100 + 20 * 39 + 1.0f);  // of equals, the farther: the 40th
    Paint(0, 120, 100 + 20 * 40, 101 + 20 * 40, 100.0f);
    Paint(0, 120, 100 + 20 * 41, 101 + 20 * 41, 150.0f);  // the 42nd
    face->DetectMaximumReturn(s);
    EXPECT_EQ(Range(30), 100 + 20 * 40 + 1.0f);
}

TEST_F(Detectors, BottomFollowingBumpsTheBeamsAroundTheAxis) {
    Paint(0, 120, 300, 304, 200.0f);
    face->DetectBottomFollowing(s);
    // Ten beams each side of the axis (120 / 12), the bump taken in order from its table:
    // entry n of 0.85 cos((n - 10) pi / 20), the first entry 0.
    const double pi = std::numbers::pi;
    for (int k = kFirst; k < kEnd; ++k) {
        const int n = k - 51;
        const double bump = n >= 1 && n <= 18 ? 0.85 * std::cos((n - 10) * pi / 20.0) : 0.0;
        EXPECT_NEAR(Range(k), 302.0 + bump, 4e-5) << "beam " << k;  // float rounding at 302
    }
    EXPECT_EQ(face->m_bumpTable[0], 0.0f);
    EXPECT_FLOAT_EQ(face->m_bumpTable[10], 0.85f);
}

// Bottom following keeps an echo only when its depth (range times the cosine of the beam's
// angle, tilt included) lies between the head and the search limit.
TEST_F(Detectors, BottomFollowingIgnoresEchoesAboveTheHead) {
    Paint(0, 120, 300, 304, 200.0f);
    s.m_profileTiltAngle = 100.0f;
    face->DetectBottomFollowing(s);
    for (int k = kFirst; k < kEnd; ++k) {
        const double angle = (k + 0.5) * 1.0 - 60.0 + 100.0;  // degrees
        const double c = std::cos(angle * std::numbers::pi / 180.0);
        if (c > 0.01) {
            EXPECT_GT(Range(k), 0.0f) << k;
        } else if (c < -0.01) {
            EXPECT_EQ(Range(k), 0.0f) << k;
        }
    }
}

TEST_F(Detectors, ProfileIntensityOfABeamWithoutAPointIsZero) {
    for (int k = 0; k < 120; ++k) face->m_profileRange[size_t(k)] = 0.0f;
    face->m_profileRange[5] = -3.0f;
    face->ProfileIntensity(s);
    for (int k = 0; k < 120; ++k) EXPECT_EQ(face->m_profileIntensity[size_t(k)], 0) << k;
    EXPECT_EQ(Range(5), 0.0f);  // a negative range becomes 0
}

}  // namespace
}  // namespace korvane
