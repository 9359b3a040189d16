// The beamformer against physics: echoes computed from the geometry of the face must
// come out at the beam that looks their way and at the range cell of their distance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "echo_synth.h"
#include "processing/beamformer.h"
#include "beams_index.h"

namespace korvane {
namespace {

using test::Degrees;
using test::FaceEcho;
using test::FaceGeometry;
using test::Radians;
using test::Reflector;

BeamformerSettings Settings(int beams, int points, int mode, int bits) {
    BeamformerSettings s;
    s.m_dataPoints = points;
    s.m_dataBits = bits;
    s.m_beamsPerFace = beams;
    s.m_beamsIndex = test::BeamsIndexFor(beams);
    s.m_beamWidthMode = mode;
    s.m_averageShots = 1;
    s.m_operatingFrequency = 2250000.0f;
    s.m_normalFrequency = 2250000.0f;
    s.m_operatingRange = 5.0f;
    s.m_absorption = 0.5f;
    // Gains that let a single echo reach mid-scale well below the converter's full
    // scale: 8-bit data carries no time-varied gain.
    s.m_startGain = 10;
    s.m_displayGain = bits == 16 ? 8 : 50;
    return s;
}

struct Peak {
    int beam = -1;
    int cell = -1;
    float value = -1.0f;
};

// The strongest output value of the beams [first, end) between cells from and to.
Peak Strongest(const CMQuilloMBP& face, int first, int end, int from, int to) {
    Peak p;
    for (int k = first; k < end; ++k) {
        for (int j = std::max(from, 0); j <= std::min(to, face.m_samples - 1); ++j) {
            if (face.BeamRow(k)[j] > p.value) p = {k, j, face.BeamRow(k)[j]};
        }
    }
    return p;
}

// One ping of the echo, its strength chosen so that the strongest output value comes out
// near `target`: well inside the 0..254 scale, and far above the quantisation of the raw
// counts. The output grows with the echo (with its square in the split modes).
void RunCalibrated(CMQuilloMBP& face, const BeamformerSettings& s, const FaceEcho& echo,
                   float target) {
    const double power = s.m_beamWidthMode == 0 ? 1.0 : 2.0;
    double scale = s.m_dataBits == 16 ? 100.0 : 1.0;
    double low = 0.0, high = 0.0;  // scales known to give too little, too much
    for (int pass = 0; pass < 16; ++pass) {
        face.Configure(s);
        test::Load(face, echo, scale, s.m_dataBits);
        face.ProcessPing(s);
        const float peak = Strongest(face, 0, face.m_beams, 0, face.m_samples - 1).value;
        if (peak > 0.8f * target && peak < 1.25f * target) return;
        if (peak > target) {
            high = scale;
        } else {
            low = scale;
        }
        if (low > 0.0 && high > 0.0) {
            scale = std::sqrt(low * high);
        } else if (peak >= 254.0f) {
            scale *= 0.25;
        } else {
            scale *= std::pow(target / std::max(peak, 1e-6f), 1.0 / power);
        }
    }
    FAIL() << "could not bring the echo to a measurable strength";
}

// Steering angle of beam k, from the fan's layout: 120 degrees in equal steps, beam 0
// half a step inside the edge.
double SteeringDegrees(int k, int beams) {
    return (k + 0.5) * 120.0 / beams - 60.0;
}

int NearestBeam(double bearingDegrees, int beams) {
    int best = 0;
    for (int k = 1; k < beams; ++k) {
        if (std::fabs(SteeringDegrees(k, beams) - bearingDegrees) <
            std::fabs(SteeringDegrees(best, beams) - bearingDegrees)) {
            best = k;
        }
    }
    return best;
}

struct BearingCase {
    int beams;
    int mode;
};

class PointTargetBearing : public ::testing::TestWithParam<BearingCase> {};

TEST_P(PointTargetBearing, PeaksAtTheBeamNearestItsBearing) {
    const auto [beams, mode] = GetParam();
    const BeamformerSettings s = Settings(beams, 1000, mode, 16);
    FaceGeometry g;
    g.points = s.m_dataPoints;
    const double range = 2.5;
    const int cell = int(range / g.operatingRange * g.points);
    auto face = std::make_unique<CMQuilloMBP>();
    // Bearings across the fan (inside the split-aperture window), a third of a step off
    // a beam's axis, on either side.
    int side = 1;
    for (double fraction : {0.16, 0.33, 0.5, 0.67, 0.84}) {
        const int k0 = int(fraction * beams);
        const double bearing = SteeringDegrees(k0, beams) + side * 0.3 * 120.0 / beams;
        side = -side;
        const FaceEcho echo = test::Synthesise(g, {{range, Radians(bearing), 1.0}});
        RunCalibrated(*face, s, echo, 150.0f);
        const Peak p = Strongest(*face, 0, beams, cell - 3, cell + 3);
        EXPECT_EQ(p.beam, NearestBeam(bearing, beams))
            << "bearing " << bearing << " deg, beam " << p.beam << " looks at "
            << SteeringDegrees(p.beam, beams);
    }
}

INSTANTIATE_TEST_SUITE_P(BeamsAndModes, PointTargetBearing,
                         ::testing::Values(BearingCase{120, 0}, BearingCase{240, 0},
                                           BearingCase{480, 0}, BearingCase{120, 1},
                                           BearingCase{240, 2}, BearingCase{480, 3}));

// The Hamming weighting of the elements keeps the sidelobes of a beam some 40 dB down (an
// unweighted line of 16 elements would leave them at 13 to 20 dB): away from the main lobe a
// strong target hardly shows.
TEST(PointTarget, SidelobesStayFarBelowTheMainLobe) {
    const BeamformerSettings s = Settings(240, 1000, 0, 16);
    FaceGeometry g;
    auto face = std::make_unique<CMQuilloMBP>();
    for (double bearing : {0.7, -25.3, 31.1}) {
        const FaceEcho echo = test::Synthesise(g, {{2.5, Radians(bearing), 1.0}});
        RunCalibrated(*face, s, echo, 200.0f);
        const Peak main = Strongest(*face, 0, 240, 490, 510);
        float side = 0.0f;
        for (int k = 0; k < 240; ++k) {
            const double u =
                std::sin(Radians(SteeringDegrees(k, 240))) - std::sin(Radians(bearing));
            if (std::fabs(u) > 0.5)
                side = std::max(side, Strongest(*face, k, k + 1, 490, 510).value);
        }
        EXPECT_LT(20.0 * std::log10(side / main.value), -35.0) << "bearing " << bearing;
    }
}

struct RangeCase {
    int points;
    int bits;
    float operatingRange;
};

class PointTargetRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PointTargetRange, LandsAtRangeOverOperatingRangeTimesDataPoints) {
    const auto [points, bits, operatingRange] = GetParam();
    BeamformerSettings s = Settings(240, points, 0, bits);
    s.m_operatingRange = operatingRange;
    FaceGeometry g;
    g.points = points;
    g.operatingRange = operatingRange;
    auto face = std::make_unique<CMQuilloMBP>();
    for (double fraction : {0.12, 0.37, 0.61, 0.88}) {
        const double range = fraction * operatingRange;
        const FaceEcho echo = test::Synthesise(g, {{range, Radians(12.0), 1.0}});
        RunCalibrated(*face, s, echo, 150.0f);
        const Peak p = Strongest(*face, 0, 240, 0, points - 1);
        const double expected = range / operatingRange * points;
        EXPECT_LE(std::fabs(p.cell - expected), 1.0)
            << "target at " << range << " m lands at cell " << p.cell << ", expected " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(PointsBitsRanges, PointTargetRange,
                         ::testing::Values(RangeCase{500, 16, 5.0f}, RangeCase{1000, 16, 5.0f},
                                           RangeCase{1000, 8, 10.0f}, RangeCase{500, 8, 20.0f}));

// The element spacing decides the steering: a head steers right only with the spacing of
// its own elements. Each head's echo is computed with its real spacing.
struct HeadCase {
    uint16_t serial;
    uint16_t rxSerial;
    float nominalFrequency;
    float frequency;
    double spacing;  // of the head's elements, metres
};

class HeadSpacing : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadSpacing, SteersWithTheElementsOfTheHead) {
    const HeadCase h = GetParam();
    BeamformerSettings s = Settings(240, 1000, 0, 16);
    s.m_serialNumber = h.serial;
    s.m_rxSerialNumber = h.rxSerial;
    s.m_normalFrequency = h.nominalFrequency;
    s.m_operatingFrequency = h.frequency;
    FaceGeometry g;
    g.frequency = h.frequency;
    g.spacing = h.spacing;
    auto face = std::make_unique<CMQuilloMBP>();
    for (double bearing : {-47.1, -21.3, 8.6, 33.4, 52.9}) {
        const FaceEcho echo = test::Synthesise(g, {{3.0, Radians(bearing), 1.0}});
        RunCalibrated(*face, s, echo, 150.0f);
        const Peak p = Strongest(*face, 0, 240, 0, 999);
        EXPECT_EQ(p.beam, NearestBeam(bearing, 240)) << "bearing " << bearing;
    }
}

INSTANTIATE_TEST_SUITE_P(Heads, HeadSpacing,
                         ::testing::Values(HeadCase{9869, 0, 2250000.0f, 2250000.0f, 0.00034113624},
                                           HeadCase{9026, 10645, 2250000.0f, 2100000.0f,
                                                    0.00035709413},
                                           HeadCase{12345, 0, 2250000.0f, 2400000.0f, 0.0003645647},
                                           HeadCase{10558, 0, 675000.0f, 675000.0f, 0.0011069652},
                                           HeadCase{9869, 0, 675000.0f, 700000.0f, 0.0010668}));

// A rough wall around the face at constant range: every detector puts nearly every beam's
// point on it.
struct WallCase {
    int filter;
    int beams;
};

class DetectorsOnAWall : public ::testing::TestWithParam<WallCase> {};

TEST_P(DetectorsOnAWall, FindTheWallWithinOneCellOnNearlyEveryBeam) {
    const auto [filter, beams] = GetParam();
    BeamformerSettings s = Settings(beams, 1000, 0, 16);
    s.m_displayGain = 50;
    FaceGeometry g;
    const double wallRange = 3.0;
    const int wallCell = int(wallRange / g.operatingRange * g.points);
    const FaceEcho echo = test::Synthesise(
        g, test::RoughArc(wallRange, Radians(-80.0), Radians(80.0), 3200, 17u + uint32_t(beams)));
    auto face = std::make_unique<CMQuilloMBP>();

    // Measure the wall's strength unsaturated, then make it strong against the detection
    // threshold (a quarter of full scale), as a hard wall is.
    double scale = 1.0;
    face->Configure(s);
    test::Load(*face, echo, scale, 16);
    face->ProcessPing(s);
    std::vector<float> strengths;
    for (int k = face->m_firstBeam; k < face->m_endBeam; ++k) {
        strengths.push_back(Strongest(*face, k, k + 1, wallCell - 3, wallCell + 3).value);
    }
    std::sort(strengths.begin(), strengths.end());
    const float median = strengths[strengths.size() / 2];
    ASSERT_GT(median, 1.0f);
    ASSERT_LT(strengths[strengths.size() * 9 / 10], 254.0f);
    scale *= 1500.0 / median;

    s.m_detectProfilePoints = 1;
    s.m_profileFilterType = filter;
    face->Configure(s);
    test::Load(*face, echo, scale, 16);
    face->ProcessPing(s);

    int onWall = 0;
    for (int k = face->m_firstBeam; k < face->m_endBeam; ++k) {
        if (std::fabs(face->m_outProfileRange[size_t(k)] - wallCell) <= 1.0f) ++onWall;
    }
    const int processed = face->m_endBeam - face->m_firstBeam;
    EXPECT_GE(onWall, int(std::ceil(0.95 * processed)))
        << onWall << " of " << processed << " beams on the wall";
    for (int k = 0; k < beams; ++k) {
        if (k < face->m_firstBeam || k >= face->m_endBeam) {
            EXPECT_EQ(face->m_outProfileRange[size_t(k)], 0.0f) << "beam " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FiltersAndBeams, DetectorsOnAWall,
                         ::testing::Values(WallCase{0, 120}, WallCase{1, 120}, WallCase{2, 120},
                                           WallCase{0, 240}, WallCase{1, 240}, WallCase{2, 240},
                                           WallCase{0, 480}, WallCase{1, 480}, WallCase{2, 480}));

}  // namespace
}  // namespace korvane
