// The beamformer's rules, case by case: time-varied gain, element spacing, beam windows
// of the split-aperture modes, the cells left empty, shot averaging, Beam Test mode and
// the edges of every size.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "echo_synth.h"
#include "processing/beamformer.h"
#include "beams_index.h"

namespace korvane {
namespace {

using test::FaceEcho;

// Builds the settings used across these tests. They give 16-bit data, one shot (so no averaging),
// the beams index the test helper gives for this beam count, 2.25 MHz, a 5 m range and display
// gain 20. Mode 0 is "Normal" and 1 to 3 are the split-aperture modes.
BeamformerSettings Settings(int beams, int points, int mode = 0) {
    BeamformerSettings s;
    s.m_dataPoints = points;
    s.m_dataBits = 16;
    s.m_beamsPerFace = beams;
    s.m_beamsIndex = test::BeamsIndexFor(beams);
    s.m_beamWidthMode = mode;
    s.m_averageShots = 1;
    s.m_operatingFrequency = 2250000.0f;
    s.m_operatingRange = 5.0f;
    s.m_displayGain = 20;
    return s;
}

// A face configured with the given settings. Tests that change settings later call Configure on it
// again.
std::unique_ptr<CMQuilloMBP> Face(const BeamformerSettings& s) {
    auto f = std::make_unique<CMQuilloMBP>();
    f->Configure(s);
    return f;
}

// Loads the echo at the given scale, with the sample width taken from the settings, then processes
// one ping with the same settings.
void Ping(CMQuilloMBP& face, const BeamformerSettings& s, const FaceEcho& e, double scale = 1.0) {
    test::Load(face, e, scale, s.m_dataBits);
    face.ProcessPing(s);
}

// Copies the whole row of beam k, kImageStride cells wide. Cells beyond the ping's m_dataPoints
// are included.
std::vector<float> Row(const CMQuilloMBP& face, int k) {
    return {face.BeamRow(k), face.BeamRow(k) + kImageStride};
}

// ---------------------------------------------------------------------------------------

TEST(Construction, StartsIdleWithItsFirstValues) {
    // A face built without Configure starts idle (m_done of 1) with 120 beams, 500 samples, 16
    // channels, 2.25 MHz, a 120 degree sector and a last average of 3.
    auto f = std::make_unique<CMQuilloMBP>();
    EXPECT_EQ(f->m_done.load(), 1);
    EXPECT_EQ(f->m_beams, 120);
    EXPECT_EQ(f->m_samples, 500);
    EXPECT_EQ(f->m_channels, 16);
    EXPECT_EQ(f->m_frequency, 2250000.0f);
    EXPECT_EQ(f->m_sector, 120.0f);
    EXPECT_EQ(f->m_lastAverage, 3);
}

// Configure takes the sizes and frequency from the settings and derives the rest. m_omega is 2 pi
// f, so 2.1 MHz gives about 1.3195e7 rad/s. m_halfSector is 60 degrees in radians. The
// gain-equalisation factor is 1 while equalisation is off. No serial numbers are set, so the
// spacing is the default one.
TEST(Configure, TakesTheSizesAndStartsWithTheDefaultSpacing) {
    BeamformerSettings s = Settings(240, 1000);
    s.m_operatingFrequency = 2100000.0f;
    auto f = Face(s);
    EXPECT_EQ(f->m_beams, 240);
    EXPECT_EQ(f->m_samples, 1000);
    EXPECT_EQ(f->m_frequency, 2100000.0f);
    EXPECT_FLOAT_EQ(f->m_omega, float(2.0 * 3.14159265358979 * 2100000.0));
    EXPECT_EQ(f->m_elementSpacing, 0.0003876548f);
    EXPECT_FLOAT_EQ(f->m_halfSector, float(60.0 * 3.14159265358979 / 180.0));
    EXPECT_EQ(f->m_gainEqFactor, 1.0f);
}

// ---------------------------------------------------------------------------------------
// Element spacing

struct SpacingCase {
    uint16_t serial;
    uint16_t rxSerial;
    float nominalFrequency;
    float spacing;
};

class SpacingTable : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(SpacingTable, ChoosesTheSpacingOfTheHead) {
    const SpacingCase c = GetParam();
    // ElementSpacing is checked directly first. Then a face configured and pinged with the same
    // serial numbers and nominal frequency must hold exactly the same spacing after ProcessPing.
    EXPECT_EQ(ElementSpacing(c.serial, c.rxSerial, c.nominalFrequency), c.spacing);
    // and a ping takes it over
    BeamformerSettings s = Settings(120, 500);
    s.m_serialNumber = c.serial;
    s.m_rxSerialNumber = c.rxSerial;
    s.m_normalFrequency = c.nominalFrequency;
    auto f = Face(s);
    f->ProcessPing(s);
    EXPECT_EQ(f->m_elementSpacing, c.spacing);
}

// The receiver serial matters only for head 9026 paired with receiver 10645. A nominal frequency
// of 675000 selects a separate choice in which only head 10558 differs. Head 10558 at 2.25 MHz
// falls back to the default. Head 10427 keeps its own value even with a nominal frequency of 0.
INSTANTIATE_TEST_SUITE_P(Heads, SpacingTable,
                         ::testing::Values(SpacingCase{9768, 0, 2250000.0f, 0.00035664244f},
                                           SpacingCase{9869, 77, 2250000.0f, 0.00034113624f},
                                           SpacingCase{10427, 0, 0.0f, 0.00036381764f},
                                           SpacingCase{10488, 0, 2250000.0f, 0.0003595221f},
                                           SpacingCase{10620, 0, 2250000.0f, 0.00036605884f},
                                           SpacingCase{10973, 0, 2250000.0f, 0.00036605884f},
                                           SpacingCase{9026, 10645, 2250000.0f, 0.00035709413f},
                                           // 9026 with another receiver is like any other head
                                           SpacingCase{9026, 10644, 2250000.0f, 0.0003645647f},
                                           SpacingCase{9026, 0, 2250000.0f, 0.0003645647f},
                                           SpacingCase{12000, 0, 2250000.0f, 0.0003645647f},
                                           // 675 kHz heads: one of their own, every other the same
                                           SpacingCase{10558, 0, 675000.0f, 0.0011069652f},
                                           SpacingCase{9768, 0, 675000.0f, 0.0010668f},
                                           SpacingCase{9026, 10645, 675000.0f, 0.0010668f},
                                           SpacingCase{10558, 0, 2250000.0f, 0.0003645647f}));

// ---------------------------------------------------------------------------------------
// Time-varied gain, in range terms: 20 log10(r) + 2 x absorption x r + gain + 20 dB (10 dB
// for one 675 kHz head), at most 60 dB, from 0.25 m on; unity nearer.

struct TvgCase {
    int points;
    float range;
    float absorption;
    uint8_t gain;
    float nominalFrequency;
    uint16_t serial;
};

class TimeVariedGain : public ::testing::TestWithParam<TvgCase> {};

// Rebuilds the gain curve cell by cell from the settings and compares it in decibels with the
// face's m_tvg table.
TEST_P(TimeVariedGain, FollowsSpreadingAndAbsorptionFromAQuarterMetre) {
    const TvgCase c = GetParam();
    BeamformerSettings s = Settings(120, c.points);
    s.m_operatingRange = c.range;
    s.m_absorption = c.absorption;
    s.m_startGain = c.gain;
    s.m_normalFrequency = c.nominalFrequency;
    s.m_serialNumber = c.serial;
    auto f = Face(s);
    // Picks 10 dB only for head 10558 at 675 kHz, and 20 dB for every other case.
    const double base = c.nominalFrequency == 675000.0f && c.serial == 10558 ? 10.0 : 20.0;
    // Gives the fractional cell that lies at 0.25 m. For example, 1000 cells over 5 m gives 50.0,
    // and 500 cells over 0.5 m gives 250, which is exactly half the beam.
    const double nearCell = c.points * 0.25 / c.range;  // the cell at 0.25 m
    // Truncates the quarter-metre cell to a whole index. Every cell before it must hold unity
    // gain.
    const int first = int(nearCell);
    double highest = 0.0;
    for (int i = 0; i < c.points; ++i) {
        const double gain = f->m_tvg[size_t(i)];
        highest = std::max(highest, gain);
        if (i < first) {
            EXPECT_EQ(gain, 1.0) << "cell " << i;
            continue;
        }
        // The curve is sampled from the quarter-metre cell on in whole cells.
        const double r = (nearCell + (i - first)) * c.range / c.points;
        const double db =
            std::min(60.0, 20.0 * std::log10(r) + 2.0 * c.absorption * r + c.gain + base);
        // Compares in dB with a tolerance of 0.002 dB, so the test checks the shape of the curve
        // rather than float-exact table values.
        EXPECT_NEAR(20.0 * std::log10(gain), db, 2e-3) << "cell " << i << " at " << r << " m";
    }
    // 60 dB in amplitude is 1000. No cell may pass that beyond float rounding.
    EXPECT_LE(highest, 1000.0 * (1.0 + 1e-5));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, TimeVariedGain,
    ::testing::Values(TvgCase{1000, 5.0f, 0.1f, 10, 2250000.0f, 0},
                      TvgCase{500, 10.0f, 1.7f, 20, 2250000.0f, 0},
                      // far and loud: the 60 dB cap holds
                      TvgCase{1000, 100.0f, 0.5f, 20, 2250000.0f, 0},
                      TvgCase{1000, 30.0f, 0.15f, 0, 675000.0f, 10558},
                      TvgCase{1000, 30.0f, 0.15f, 0, 675000.0f, 9026},
                      // the whole first half of the beam lies nearer than 0.25 m
                      TvgCase{500, 0.5f, 1.7f, 10, 2250000.0f, 0}));

// At 100 m, cell 999 lies at (2.5 + 997) x 0.1 = 99.95 m. The curve there is about 40 + 100 + 20 +
// 20 dB, far above 60, so the cell holds the cap of 1000.
TEST(TimeVariedGain, ReachesTheCapFarOut) {
    BeamformerSettings s = Settings(120, 1000);
    s.m_operatingRange = 100.0f;
    s.m_absorption = 0.5f;
    s.m_startGain = 20;
    auto f = Face(s);
    EXPECT_NEAR(f->m_tvg[999], 1000.0f, 1e-2f);
}

// With a range of 0, every cell keeps unity gain instead of the curve.
TEST(TimeVariedGain, NoRangeMeansNoGain) {
    BeamformerSettings s = Settings(120, 500);
    s.m_operatingRange = 0.0f;
    auto f = Face(s);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(f->m_tvg[size_t(i)], 1.0f) << i;
    f->ProcessPing(s);  // and a ping at no range runs without harm
}

// Equal echoes at two ranges: 16-bit data gains the far one by the curve, 8-bit data is
// only scaled.
TEST(TimeVariedGain, AppliesToSixteenBitDataOnly) {
    for (int bits : {8, 16}) {
        BeamformerSettings s = Settings(120, 1000);
        s.m_dataBits = bits;
        s.m_absorption = 0.5f;
        // The 8-bit pass uses a weaker synthetic echo (10 against 300) and a higher display gain.
        // This keeps both peaks inside the picture's range.
        s.m_displayGain = bits == 8 ? 50 : 5;
        test::FaceGeometry g;
        auto f = Face(s);
        auto peakAt = [&](double range) {
            // The same echo strength at both ranges: no spreading in this synthetic case.
            const FaceEcho e = test::Synthesise(g, {{range, 0.0, bits == 8 ? 10.0 : 300.0}});
            f->Configure(s);
            Ping(*f, s, e);
            float peak = 0.0f;
            for (int j = 0; j < 1000; ++j) peak = std::max(peak, f->BeamRow(60)[j]);
            return peak;
        };
        // The same echo is placed at 1 m and at 4 m, with the face configured afresh before each
        // ping.
        const double nearPeak = peakAt(1.0), farPeak = peakAt(4.0);
        // Both peaks must sit above 1 and below the 254 top, so the ratio is not bent by clipping
        // at either end.
        ASSERT_GT(nearPeak, 1.0);
        ASSERT_LT(farPeak, 254.0);
        // For 16-bit data the expected ratio is 4 from spreading times 10^(3/20), about 1.41, from
        // 3 m of extra absorption at 0.5 dB/m each way. That gives about 5.66. 8-bit data must
        // come out equal.
        const double expected = bits == 8 ? 1.0 : 4.0 * std::pow(10.0, 2.0 * 0.5 * 3.0 / 20.0);
        EXPECT_NEAR(farPeak / nearPeak, expected, 0.03 * expected) << bits << "-bit data";
    }
}

// ---------------------------------------------------------------------------------------
// The split-aperture modes form the beams of their window only.

struct WindowCase {
    // First and last beam of the window, both inclusive.
    int beams;
    int first;
    int last;
};

class SplitWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SplitWindow, FormsOnlyTheBeamsOfTheWindow) {
    const WindowCase c = GetParam();
    const FaceEcho e = test::Diffuse(500, 3000.0, 3);
    for (int mode = 0; mode <= 3; ++mode) {
        const BeamformerSettings s = Settings(c.beams, 500, mode);
        auto f = Face(s);
        Ping(*f, s, e);
        EXPECT_EQ(f->m_firstBeam, c.first);
        // m_endBeam is one past the last beam of the window. For 120 beams the window is 11 to
        // 108, so m_endBeam is 109. The window fields are the same in every mode, mode 0 included.
        EXPECT_EQ(f->m_endBeam, c.last + 1);
        for (int k = 0; k < c.beams; ++k) {
            float top = 0.0f;
            for (int j = 0; j < 500; ++j) top = std::max(top, f->BeamRow(k)[j]);
            // Mode 0 forms every beam. The split modes must leave every beam outside the window at
            // zero.
            const bool formed = mode == 0 || (k >= c.first && k <= c.last);
            if (formed) {
                EXPECT_GT(top, 0.0f) << "mode " << mode << " beam " << k;
            } else {
                EXPECT_EQ(top, 0.0f) << "mode " << mode << " beam " << k;
            }
        }
    }
}

// Each window is symmetric about the fan's centre: 11 + 108 = 119, 26 + 213 = 239, 56 + 423 = 479.
INSTANTIATE_TEST_SUITE_P(Beams, SplitWindow,
                         ::testing::Values(WindowCase{120, 11, 108}, WindowCase{240, 26, 213},
                                           WindowCase{480, 56, 423}));

// ---------------------------------------------------------------------------------------
// "Normal" leaves the last cell of every beam empty; the split modes put each value one
// cell farther out and leave the first cell empty.

class EmptyCells : public ::testing::TestWithParam<int> {};

TEST_P(EmptyCells, LastCellInNormalFirstCellInSplitModes) {
    const int points = GetParam();
    const FaceEcho e = test::Diffuse(points, 3000.0, 5);
    for (int mode = 0; mode <= 3; ++mode) {
        const BeamformerSettings s = Settings(120, points, mode);
        auto f = Face(s);
        Ping(*f, s, e);
        int nonZeroFirst = 0;
        // Only the beams of the window are checked in each mode.
        for (int k = f->m_firstBeam; k < f->m_endBeam; ++k) {
            const float* row = f->BeamRow(k);
            if (mode == 0) {
                EXPECT_EQ(row[points - 1], 0.0f) << "beam " << k;
                // Counts beams whose cell at the opposite end holds a value, to show that end is
                // formed rather than cleared.
                nonZeroFirst += row[0] > 0.0f;
            } else {
                EXPECT_EQ(row[0], 0.0f) << "mode " << mode << " beam " << k;
                nonZeroFirst += row[points - 1] > 0.0f;
            }
        }
        // The cell at the other end is formed (most beams show something there).
        EXPECT_GT(nonZeroFirst, (f->m_endBeam - f->m_firstBeam) / 4) << "mode " << mode;
    }
}

TEST_P(EmptyCells, SplitModesPlaceAnEchoOneCellFarther) {
    const int points = GetParam();
    test::FaceGeometry g;
    g.points = points;
    // A narrow pulse gives a single sharp peak cell.
    g.pulseHalfWidth = 1.0;
    // One target at 2 m, straight ahead, so beam 60 holds its peak.
    const FaceEcho e = test::Synthesise(g, {{2.0, 0.0, 500.0}});
    int peakCell[4] = {};
    for (int mode = 0; mode <= 3; ++mode) {
        BeamformerSettings s = Settings(120, points, mode);
        // A display gain of 1 keeps the peak below the 254 top, where it could be flattened.
        s.m_displayGain = 1;
        auto f = Face(s);
        Ping(*f, s, e);
        float top = -1.0f;
        for (int j = 0; j < points; ++j) {
            if (f->BeamRow(60)[j] > top) {
                top = f->BeamRow(60)[j];
                peakCell[mode] = j;
            }
        }
        ASSERT_GT(top, 0.0f);
        ASSERT_LT(top, 254.0f);
    }
    // 2 m out of 5 m gives cell 200 of 500 or cell 400 of 1000. Adding 0.5 rounds to the nearest
    // cell.
    EXPECT_EQ(peakCell[0], int(2.0 / 5.0 * points + 0.5));
    for (int mode = 1; mode <= 3; ++mode) EXPECT_EQ(peakCell[mode], peakCell[0] + 1);
}

INSTANTIATE_TEST_SUITE_P(Points, EmptyCells, ::testing::Values(500, 1000));

// ---------------------------------------------------------------------------------------
// Gain equalisation

TEST(GainEqualisation, OffLeavesTheBeamsAloneOnLiftsThemByOneOverCosine) {
    const FaceEcho e = test::Diffuse(500, 1500.0, 9);
    BeamformerSettings s = Settings(120, 500);
    s.m_displayGain = 5;
    auto off = Face(s);
    Ping(*off, s, e);
    EXPECT_EQ(off->m_gainEqFactor, 1.0f);
    s.m_gainEqualization = 1;
    auto on = Face(s);
    Ping(*on, s, e);
    for (int k : {0, 10, 30, 60, 90, 119}) {
        // Beam k of 120 over 120 degrees points at k - 60 degrees. Beam 30 is at -30 degrees and
        // expects about 1.155, beam 60 at 0 degrees expects 1, and beam 0 at -60 degrees expects
        // 2.
        const double expected = 1.0 / std::cos(test::Radians(120.0 / 120 * k - 60.0));
        int compared = 0;
        // The loop stops before the last cell, which "Normal" leaves empty.
        for (int j = 0; j < 499; ++j) {
            const float a = off->BeamRow(k)[j], b = on->BeamRow(k)[j];
            // Only cells above 1 and below 254 are compared, so neither rounding at the bottom nor
            // clipping at the top distorts the ratio.
            if (a > 1.0f && b < 254.0f) {
                EXPECT_NEAR(b / a, expected, 1e-4 * expected) << "beam " << k << " cell " << j;
                ++compared;
            }
        }
        // More than 100 cells per beam must take part, so the check is not passed by a few cells.
        EXPECT_GT(compared, 100);
    }
    // The outermost beam is doubled.
    EXPECT_NEAR(1.0 / std::cos(test::Radians(-60.0)), 2.0, 1e-9);
}

// ---------------------------------------------------------------------------------------
// Shot averaging: the b + 1 newest images summed, divided by b, times 1.3, at most 254.

// The images of a face that does not average, for the same pings: the values averaged.
struct Reference {
    // Copies the settings with averaging off and configures the face with that copy. Each of its
    // pings then gives the single, un-averaged image for the same input.
    explicit Reference(const BeamformerSettings& s) : settings(s), face(Face(s)) {
        settings.m_averageShots = 1;
        face->Configure(settings);
    }
    // Loads the echo as 16-bit data at the given scale, processes it, and returns a copy of beam
    // k.
    std::vector<float> Ping(const FaceEcho& e, double scale, int k) {
        test::Load(*face, e, scale, 16);
        face->ProcessPing(settings);
        return Row(*face, k);
    }
    BeamformerSettings settings;
    std::unique_ptr<CMQuilloMBP> face;
};

class Averaging : public ::testing::TestWithParam<int> {};

TEST_P(Averaging, SumsTheNewestShotsPlusOneOverTheShotCount) {
    const int shots = GetParam();
    BeamformerSettings s = Settings(120, 500);
    s.m_averageShots = shots;
    s.m_displayGain = 4;
    auto face = Face(s);
    Reference ref(s);
    std::mt19937 random(21);
    std::uniform_real_distribution<double> strength(0.2, 1.0);
    std::vector<std::vector<float>> seen;  // beam 50 of every ping, un-averaged
    // Runs shots + 5 pings, so the history fills up and then slides over the oldest images.
    for (int p = 0; p < shots + 5; ++p) {
        const FaceEcho e = test::Diffuse(500, 1000.0, 100 + uint32_t(p));
        // A random strength per ping, so an image kept too long or dropped would change the
        // expected sum.
        const double scale = strength(random);
        seen.push_back(ref.Ping(e, scale, 50));
        Ping(*face, s, e, scale);
        for (int j = 0; j < 500; ++j) {
            double sum = 0.0;
            // Sums the shots + 1 newest images, and fewer while the run is young. With 3 shots,
            // ping 1 sums images 0 and 1 and still divides by 3.
            for (int q = std::max(0, p - shots); q <= p; ++q) sum += seen[size_t(q)][size_t(j)];
            // The divisor is the shot count, not the number of images summed, and the result is
            // cut at 254.
            const double expected = std::min(254.0, sum / shots * 1.3);
            // The tolerance is relative to the expected value, with a floor of 1e-4 for small
            // cells.
            ASSERT_NEAR(face->BeamRow(50)[j], expected, 1e-4 * std::max(1.0, expected))
                << "ping " << p << " cell " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shots, Averaging, ::testing::Values(3, 5, 7, 9));

// A shot count of 1 turns averaging off: the image equals the single image exactly, without the
// 1.3 factor or the sum of two images.
TEST(Averaging, OffAveragesNothing) {
    BeamformerSettings s = Settings(120, 500);
    s.m_averageShots = 1;
    auto face = Face(s);
    Reference ref(s);
    const FaceEcho e = test::Diffuse(500, 1000.0, 7);
    for (int p = 0; p < 3; ++p) {
        const std::vector<float> v = ref.Ping(e, 1.0, 40);
        Ping(*face, s, e);
        for (int j = 0; j < 500; ++j) ASSERT_EQ(face->BeamRow(40)[j], v[size_t(j)]);
    }
}

// A long run of pings: the result stays the plain average, with no drift.
TEST(Averaging, StaysExactOverManyPings) {
    BeamformerSettings s = Settings(120, 500);
    s.m_averageShots = 9;
    s.m_displayGain = 3;
    auto face = Face(s);
    Reference ref(s);
    const FaceEcho e = test::Diffuse(500, 1000.0, 8);
    std::mt19937 random(4);
    std::uniform_real_distribution<double> strength(0.0, 1.0);
    std::vector<std::vector<float>> seen;
    for (int p = 0; p < 400; ++p) {
        // Now and then a burst, then quiet: a running sum would keep a residue.
        const double scale = (p / 37) % 2 == 0 ? strength(random) * 4.0 : strength(random) * 0.01;
        seen.push_back(ref.Ping(e, scale, 70));
        Ping(*face, s, e, scale);
    }
    for (int j = 0; j < 500; ++j) {
        double sum = 0.0;
        // With 9 shots, the ten newest images make up the expected sum.
        for (size_t q = seen.size() - 10; q < seen.size(); ++q) sum += seen[q][size_t(j)];
        const double expected = std::min(254.0, sum / 9.0 * 1.3);
        // The tolerance has a floor of 10 times 2e-5, so tiny cells are not held to a tighter
        // bound than large ones.
        ASSERT_NEAR(face->BeamRow(70)[j], expected, 2e-5 * std::max(10.0, expected)) << j;
    }
}

// A change of the shot count, of the detection flag or of the detector starts the
// averaging afresh; other settings do not.
struct ClearCase {
    const char* what;
    std::function<void(BeamformerSettings&)> change;
    bool clears;
};

class AveragingClears : public ::testing::TestWithParam<ClearCase> {};

TEST_P(AveragingClears, OnlyOnAChangeOfCountDetectionOrDetector) {
    const ClearCase c = GetParam();
    BeamformerSettings s = Settings(120, 500);
    s.m_averageShots = 3;
    s.m_displayGain = 4;
    auto face = Face(s);
    const FaceEcho e = test::Diffuse(500, 1000.0, 12);
    // Three pings of the same echo fill the 3-shot history before the change.
    for (int p = 0; p < 3; ++p) Ping(*face, s, e);
    c.change(s);
    // The reference is built from the changed settings, so its image matches what the face gets
    // for the new ping.
    Reference ref(s);
    const std::vector<float> v = ref.Ping(e, 1.0, 60);
    Ping(*face, s, e);
    // For the "shots 3 to 5" case this is 5, the count the new image is divided by.
    const int shots = std::max(s.m_averageShots, 1);
    for (int j = 0; j < 499; ++j) {
        // Dim cells are skipped, since a threshold test on them would say little.
        if (v[size_t(j)] < 1.0f) continue;
        // A fresh history holds nothing: the image is the new one times 1.3 / b.
        const double fresh = std::min(254.0, v[size_t(j)] * 1.3 / shots);
        if (c.clears) {
            ASSERT_NEAR(face->BeamRow(60)[j], fresh, 1e-4 * fresh) << c.what << " cell " << j;
        } else {
            // Without a clear, the new image is averaged with the history of the same echo. Four
            // equal images over 3 shots would be about four times the fresh value unless cut at
            // 254.
            ASSERT_GT(face->BeamRow(60)[j], fresh * 1.5) << c.what << " cell " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AveragingClears,
    ::testing::Values(
        ClearCase{"shots 3 to 5", [](BeamformerSettings& s) { s.m_averageShots = 5; }, true},
        ClearCase{"detection on", [](BeamformerSettings& s) { s.m_detectProfilePoints = 1; }, true},
        ClearCase{"detector", [](BeamformerSettings& s) { s.m_profileFilterType = 2; }, true},
        ClearCase{"nothing", [](BeamformerSettings&) {}, false},
        ClearCase{"display gain", [](BeamformerSettings& s) { s.m_displayGain = 5; }, false},
        ClearCase{"gain equalisation", [](BeamformerSettings& s) { s.m_gainEqualization = 1; },
                  false}),
    [](const auto& info) {
        // Builds a test name from the description by replacing every non-alphanumeric character,
        // so "shots 3 to 5" becomes shots_3_to_5.
        std::string name = info.param.what;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// ---------------------------------------------------------------------------------------
// Beam Test mode shows each element's raw magnitude and nothing else.

TEST(BeamTest, ShowsTheRawMagnitudeOfEachElement) {
    BeamformerSettings s = Settings(120, 500);
    s.m_averageShots = 3;
    auto face = Face(s);
    const FaceEcho noise = test::Diffuse(500, 1000.0, 2);
    Ping(*face, s, noise);  // a beam image to be replaced, and a history to keep
    const std::vector<float> profileBefore(face->m_outProfileRange.begin(),
                                           face->m_outProfileRange.end());

    // Beam Test mode is switched on with a shorter ping of 400 cells, so the cells left from the
    // 500-cell image can be checked.
    s.m_beamTestMode = 1;
    s.m_dataPoints = 400;
    const FaceEcho e = test::Diffuse(400, 150.0, 3);
    test::Load(*face, e, 1.0, 16);
    face->ProcessPing(s);
    for (int c = 0; c < 16; ++c) {
        for (int j = 0; j < 400; ++j) {
            const double i = face->m_channelI[size_t(c)][size_t(j)];
            const double q = face->m_channelQ[size_t(c)][size_t(j)];
            ASSERT_FLOAT_EQ(face->BeamRow(c)[j], float(std::min(255.0, std::hypot(i, q))))
                << "element " << c << " cell " << j;
        }
        // Cells 400 to 499, written by the earlier 500-cell ping, must be cleared.
        for (int j = 400; j < 500; ++j) ASSERT_EQ(face->BeamRow(c)[j], 0.0f);
    }
    // Rows past the 16 elements are all zero.
    for (int k = 16; k < 120; ++k) {
        for (int j = 0; j < 500; ++j) ASSERT_EQ(face->BeamRow(k)[j], 0.0f) << k;
    }
    // Large raw values are cut at 255.
    int cut = 0;
    for (int j = 0; j < 400; ++j) cut += face->BeamRow(3)[j] == 255.0f;
    EXPECT_GT(cut, 0);
    // Beam Test mode leaves the profile exactly as the previous ping set it.
    EXPECT_EQ(std::vector<float>(face->m_outProfileRange.begin(), face->m_outProfileRange.end()),
              profileBefore);

    // Back to the picture: the averaging goes on where it was (two images now).
    s.m_beamTestMode = 0;
    s.m_dataPoints = 500;
    Reference ref(s);
    const std::vector<float> v = ref.Ping(noise, 1.0, 60);
    Ping(*face, s, noise);
    for (int j = 0; j < 499; ++j) {
        // The history holds the first noise image and this one, while the Beam Test ping is not
        // counted. The expected value is therefore 2 v x 1.3 / 3.
        ASSERT_NEAR(face->BeamRow(60)[j], std::min(254.0, 2.0 * v[size_t(j)] * 1.3 / 3.0), 1e-3)
            << j;
    }
}

TEST(PingRestart, LeavesAnEmptyImageAndTheProfileAsItWas) {
    BeamformerSettings s = Settings(120, 500);
    s.m_detectProfilePoints = 1;
    auto face = Face(s);
    Ping(*face, s, test::Diffuse(500, 3000.0, 1));
    // A copy of the profile from the normal ping, to compare after the restart ping.
    const auto profile = face->m_outProfileRange;
    s.m_pingRestart = 1;
    Ping(*face, s, test::Diffuse(500, 3000.0, 2));
    for (int k = 0; k < 120; ++k) {
        // A restart ping leaves every beam and cell at zero.
        for (int j = 0; j < 500; ++j) ASSERT_EQ(face->BeamRow(k)[j], 0.0f);
    }
    EXPECT_EQ(face->m_outProfileRange, profile);
}

// ---------------------------------------------------------------------------------------
// The intensity of a profile point is the beam's strength at the point's own cell, equalised
// for the beam's angle: the picture's value without its scale of 2.56.

TEST(ProfileIntensity, IsTheBeamStrengthAtThePointOverTheCosine) {
    for (int beam : {60, 90, 20}) {
        BeamformerSettings s = Settings(120, 1000);
        s.m_displayGain = 2;
        s.m_detectProfilePoints = 1;
        s.m_ppMinLevel = 0.1f;
        // The target sits at the centre of the chosen beam: beam 60 at 0.5 degrees, beam 90 at
        // 30.5 degrees, beam 20 at -39.5 degrees.
        const double bearing = (beam + 0.5) - 60.0;
        test::FaceGeometry g;
        // 2.5 m over 5 m with 1000 cells puts the target near cell 500, which is why the range
        // must fall between 490 and 510.
        const FaceEcho e = test::Synthesise(g, {{2.5, test::Radians(bearing), 20000.0}});
        auto f = Face(s);
        Ping(*f, s, e);
        const float range = f->m_outProfileRange[size_t(beam)];
        ASSERT_GT(range, 490.0f);
        ASSERT_LT(range, 510.0f);
        const float value = f->BeamRow(beam)[int(range)];
        ASSERT_GT(value, 20.0f);
        ASSERT_LT(value, 254.0f);
        // Beam 90 points at 30 degrees, so its expected intensity is the cell value / 2.56 /
        // 0.866.
        const double expected = value / 2.56 / std::cos(test::Radians(120.0 / 120 * beam - 60.0));
        EXPECT_NEAR(f->m_outProfileIntensity[size_t(beam)], expected, 1.0) << "beam " << beam;
    }
}

TEST(ProfileIntensity, APointNearTheHeadIsMeasuredWithItsWindowCutAtTheFirstCell) {
    BeamformerSettings s = Settings(120, 1000);
    s.m_displayGain = 100;  // nearer than 0.25 m there is no time-varied gain
    s.m_detectProfilePoints = 1;
    s.m_ppMinLevel = 0.05f;
    s.m_beamsIndex = 2;  // a jump limit of 10 cells keeps a point this near
    test::FaceGeometry g;
    // 0.04 m over 5 m with 1000 cells is cell 8, inside the limit of 20 checked below.
    const FaceEcho e = test::Synthesise(g, {{0.04, test::Radians(0.5), 30000.0}});
    auto f = Face(s);
    Ping(*f, s, e);
    const float range = f->m_outProfileRange[60];
    ASSERT_GT(range, 0.0f);
    ASSERT_LT(range, 20.0f);
    const float value = f->BeamRow(60)[int(range)];
    // Beam 60 points at 0 degrees, so the cosine is 1.
    EXPECT_NEAR(f->m_outProfileIntensity[60], value / 2.56 / std::cos(test::Radians(0.0)), 1.0);
}

// ---------------------------------------------------------------------------------------
// Sizes at and beyond their limits: nothing is written outside the beams and cells of the
// ping, and whatever an earlier, larger ping left is cleared.

struct SizeCase {
    int beams;
    int points;
    int mode;
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, WriteOnlyTheBeamsAndCellsOfThePing) {
    const SizeCase c = GetParam();
    // A full 480-beam, 1000-cell ping with 9-shot averaging and detection fills the whole image
    // and history first. Any cell the smaller ping fails to clear then shows up.
    BeamformerSettings big = Settings(480, 1000, 0);
    big.m_averageShots = 9;
    big.m_detectProfilePoints = 1;
    auto face = Face(big);
    Ping(*face, big, test::Diffuse(1000, 3000.0, 4));

    BeamformerSettings s = Settings(c.beams, c.points, c.mode);
    s.m_averageShots = 9;
    s.m_detectProfilePoints = 1;
    s.m_profileFilterType = 1;
    face->Configure(s);
    // The loaded data is clamped to 0 to 1000 cells, so the oversized cases still load 1000.
    Ping(*face, s, test::Diffuse(std::clamp(c.points, 0, 1000), 3000.0, 5));
    // The face must clamp the sizes the same way: 600 beams become 480 and 1200 points become
    // 1000.
    const int beams = std::clamp(c.beams, 0, 480);
    const int points = std::clamp(c.points, 0, 1000);
    EXPECT_EQ(face->m_beams, beams);
    EXPECT_EQ(face->m_samples, points);
    for (int k = 0; k < 480; ++k) {
        for (int j = 0; j < 1000; ++j) {
            // Cells inside the ping's beams and points are skipped; every other cell must be zero.
            if (k < beams && j < points) continue;
            ASSERT_EQ(face->BeamRow(k)[j], 0.0f) << "beam " << k << " cell " << j;
        }
    }
    if (points > 0 && beams > 0) {
        // A mode the program does not know forms the beams as "Normal".
        if (c.mode < 1 || c.mode > 3) {
            for (int k = 0; k < beams; ++k) EXPECT_EQ(face->BeamRow(k)[points - 1], 0.0f);
        } else {
            for (int k = 0; k < beams; ++k) EXPECT_EQ(face->BeamRow(k)[0], 0.0f);
        }
    }
}

// The cases cover no cells, one cell, no beams, sizes past both limits, and mode 7, which is not a
// known mode.
INSTANTIATE_TEST_SUITE_P(Edges, Sizes,
                         ::testing::Values(SizeCase{120, 0, 0}, SizeCase{120, 1, 0},
                                           SizeCase{120, 2, 3}, SizeCase{120, 9, 0},
                                           SizeCase{120, 17, 1}, SizeCase{1, 500, 0},
                                           SizeCase{3, 500, 2}, SizeCase{0, 500, 0},
                                           SizeCase{600, 1000, 0}, SizeCase{240, 1200, 3},
                                           SizeCase{120, 500, 7}));

// ---------------------------------------------------------------------------------------
// The vector kernels and the portable ones give the same pictures.

TEST(Kernels, VectorAndPortableAgreeWithinRounding) {
    // An empty list means no vector kernel set can run here.
    const auto sets = kernels::VectorKernels();
    if (sets.empty()) GTEST_SKIP() << "this processor has no AVX2";
    // A full fan, and one whose beams and cells leave partial tiles and a lone block.
    struct Size {
        int beams, points;
    };
    for (const Size size : {Size{240, 1000}, Size{45, 130}}) {
        for (const kernels::KernelSet* fast : sets) {
            for (int mode = 0; mode <= 3; ++mode) {
                for (int shots : {1, 9}) {
                    BeamformerSettings s = Settings(size.beams, size.points, mode);
                    s.m_averageShots = shots;
                    s.m_gainEqualization = 1;
                    s.m_displayGain = mode == 0 ? 5 : 1;
                    auto a = Face(s);
                    auto b = Face(s);
                    a->UseKernels(*fast);
                    b->UseKernels(kernels::PortableKernels());
                    // Three pings, so the 9-shot case also compares the averaging history kept by
                    // each kernel set.
                    for (int p = 0; p < 3; ++p) {
                        const FaceEcho e = test::Diffuse(size.points, 1200.0, 30 + uint32_t(p));
                        Ping(*a, s, e);
                        Ping(*b, s, e);
                    }
                    for (int k = 0; k < size.beams; ++k) {
                        for (int j = 0; j < size.points; ++j) {
                            const float x = a->BeamRow(k)[j], y = b->BeamRow(k)[j];
                            // Agreement within a relative 2e-4, with a floor of 1 for small cells.
                            ASSERT_NEAR(x, y, 2e-4f * std::max(1.0f, std::fabs(y)))
                                << fast->name << " beams " << size.beams << " mode " << mode
                                << " shots " << shots << " beam " << k << " cell " << j;
                        }
                    }
                }
            }
        }
    }
}

TEST(Kernels, ScansFindTheFirstCellPastTheThreshold) {
    std::vector<const kernels::KernelSet*> sets = kernels::VectorKernels();
    sets.push_back(&kernels::PortableKernels());
    // A row of 64 cells all at 10, except 20 at cell 37 and 5 at cell 41.
    std::vector<float> row(64, 10.0f);
    row[37] = 20.0f;
    row[41] = 5.0f;
    for (const auto* k : sets) {
        // findAbove wants a value strictly greater than the threshold, so the cells equal to 10
        // are passed over.
        EXPECT_EQ(k->findAbove(row.data(), 0, 64, 10.0f), 37) << k->name;
        // When no cell qualifies before the end, the end index, 64, is returned.
        EXPECT_EQ(k->findAbove(row.data(), 38, 64, 10.0f), 64) << k->name;
        // The end bound is exclusive: cell 37 is outside the range, so the end, 37, comes back.
        EXPECT_EQ(k->findAbove(row.data(), 0, 37, 10.0f), 37) << k->name;
        // With the start past the end, the start itself, 50, is returned.
        EXPECT_EQ(k->findAbove(row.data(), 50, 40, 10.0f), 50) << k->name;
        // findBelow wants a value strictly less than the threshold: cell 41.
        EXPECT_EQ(k->findBelow(row.data(), 0, 64, 10.0f), 41) << k->name;
        EXPECT_EQ(k->findBelow(row.data(), 42, 64, 10.0f), 64) << k->name;
        // A two-cell range starting at 40 still finds cell 41.
        EXPECT_EQ(k->findBelow(row.data(), 40, 42, 10.0f), 41) << k->name;
    }
}

}  // namespace
}  // namespace korvane
