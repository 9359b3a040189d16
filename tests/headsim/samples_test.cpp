/*
 * Tests the raw sample side of the simulator: StoreSample's byte encoding of one value, the shape
 * and statistics of pings from CNoiseEchoSource, that source's short cycle of pings per request
 * geometry, and CPingCache's least-recently-used eviction. The NoiseEcho checks read the bytes
 * back through SampleAt by data point, channel and I/Q index, so they rely on that layout matching
 * the source's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "command_bytes.h"
#include "headsim/sample_source.h"

namespace korvane::headsim::test {
namespace {

struct StoreCase {
    int bits;
    float value;
    std::vector<uint8_t> wire;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.bits << " bits, " << c.value;
}

class SampleEncoding : public ::testing::TestWithParam<StoreCase> {};

// Signed two's complement, low byte first; out-of-range values saturate instead of
// wrapping round to the other sign.
TEST_P(SampleEncoding, WritesSignedLittleEndianAndSaturates) {
    const auto& c = GetParam();
    // Prefilled with 0xAA so any byte StoreSample leaves unwritten shows as a mismatch.
    std::vector<uint8_t> out(c.wire.size(), 0xAA);
    StoreSample(out.data(), c.bits, c.value);
    EXPECT_EQ(out, c.wire);
}

// 126.6 becomes 0x7F (127) and 1000.4 becomes 0x03E8 (1000), so values are rounded to nearest; 500
// and 40000 clamp to the largest positive code.
INSTANTIATE_TEST_SUITE_P(
    Table, SampleEncoding,
    ::testing::Values(StoreCase{8, -128.0f, {0x80}}, StoreCase{8, -1.0f, {0xFF}},
                      StoreCase{8, 126.6f, {0x7F}}, StoreCase{8, 500.0f, {0x7F}},
                      StoreCase{8, -500.0f, {0x80}}, StoreCase{16, -32768.0f, {0x00, 0x80}},
                      StoreCase{16, -1.0f, {0xFF, 0xFF}}, StoreCase{16, 1000.4f, {0xE8, 0x03}},
                      StoreCase{16, 40000.0f, {0xFF, 0x7F}},
                      StoreCase{16, -40000.0f, {0x00, 0x80}}));

struct SourceCase {
    int points;
    int bits;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.points << " points, " << c.bits << " bits";
}

class NoiseEcho : public ::testing::TestWithParam<SourceCase> {};

// Decoded in the program's layout (data points in range order, 64 channels each, I then
// Q), every channel shows the echo band at its fraction of the range, standing well out
// of the noise, with its own phase.
TEST_P(NoiseEcho, EveryChannelShowsTheBandAtItsRange) {
    const auto [points, bits] = GetParam();
    CNoiseEchoSource source(7);
    PingRequest r;
    r.dataPoints = points;
    r.dataBits = bits;
    const auto span = source.NextPing(r);
    const std::vector<uint8_t> s(span.begin(), span.end());
    ASSERT_EQ(s.size(), size_t(points) * 128 * size_t(bits / 8));

    // A cell index: the band's fractional position times the number of points.
    const float centre = CNoiseEchoSource::kBandCentre * float(points);
    const float sigma = CNoiseEchoSource::NoiseSigma(bits);
    const float peak = CNoiseEchoSource::EchoAmplitude(bits);
    double noisePower = 0;
    int noiseCount = 0;
    std::vector<float> phases;
    for (int c = 0; c < 64; ++c) {
        int strongest = 0;
        float strongestMagnitude = 0;
        for (int j = 0; j < points; ++j) {
            const float i = float(SampleAt(s, bits, j, c, 0));
            const float q = float(SampleAt(s, bits, j, c, 1));
            const float m = std::hypot(i, q);
            if (m > strongestMagnitude) {
                strongestMagnitude = m;
                strongest = j;
            }
            if (std::fabs(float(j) - centre) > 0.05f * float(points)) {
                noisePower += double(i) * i + double(q) * q;
                noiseCount += 2;
            }
        }
        // Tolerance is half the band's width in cells plus one, so the peak may land anywhere
        // inside the band.
        EXPECT_NEAR(strongest, centre, 0.5f * CNoiseEchoSource::kBandWidth * float(points) + 1)
            << "channel " << c;
        EXPECT_NEAR(strongestMagnitude, peak, 4 * sigma + 1) << "channel " << c;
        const int j = int(std::lround(centre));
        phases.push_back(
            std::atan2(float(SampleAt(s, bits, j, c, 1)), float(SampleAt(s, bits, j, c, 0))));
    }
    // The noise RMS over all kept samples must lie within 15% of the sigma for this data width.
    EXPECT_NEAR(std::sqrt(noisePower / noiseCount), sigma, 0.15 * sigma) << "noise level";
    // Channels do not all share one phase.
    float spread = 0;
    for (float p : phases)
        spread = std::max(spread, std::fabs(std::remainder(p - phases[0], 6.2831853f)));
    EXPECT_GT(spread, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(BitsAndPoints, NoiseEcho,
                         ::testing::Values(SourceCase{500, 8}, SourceCase{1000, 8},
                                           SourceCase{500, 16}, SourceCase{1000, 16}));

TEST(NoiseEcho, CyclesAFewPrecomputedPingsPerGeometry) {
    CNoiseEchoSource source(3);
    PingRequest r;
    r.dataPoints = 500;
    r.dataBits = 16;
    std::vector<std::vector<uint8_t>> pings;
    for (int i = 0; i < 5; ++i) {
        const auto s = source.NextPing(r);
        pings.emplace_back(s.begin(), s.end());
    }
    // Successive pings differ (the noise is not frozen) and the fifth repeats the first.
    for (int i = 1; i < 4; ++i) EXPECT_NE(pings[i], pings[i - 1]);
    // Four distinct pings, then a repeat: the cycle per geometry holds four.
    EXPECT_EQ(pings[4], pings[0]);
    // Another geometry has its own pings, of its own size.
    r.dataPoints = 1000;
    r.dataBits = 8;
    // 1000 points × 128 values × 1 byte at 8 bits.
    EXPECT_EQ(source.NextPing(r).size(), 128000u);
    r.dataPoints = 500;
    r.dataBits = 16;
    const auto back = source.NextPing(r);
    // Returning to the first geometry resumes its own cycle (the sixth request yields the second
    // ping), so requests for another geometry do not advance it.
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), pings[1]);
}

TEST(PingCache, KeepsABoundedNumberOfGeometriesDroppingTheLeastRecentlyUsed) {
    CPingCache cache(2, 2);
    int made = 0;
    // The int argument is ignored; filling each buffer with the running count makes every
    // generated ping distinct.
    auto make = [&](int, std::span<uint8_t> b) {
        ++made;
        std::fill(b.begin(), b.end(), uint8_t(made));
    };
    const CPingCache::Key a{500, 8, 0, 0}, b{1000, 8, 0, 0}, c{500, 16, 0, 0};
    cache.Next(a, 10, make);
    cache.Next(b, 10, make);
    // Each new key calls make twice, so two keys give four calls.
    EXPECT_EQ(made, 4);
    cache.Next(a, 10, make);  // a is now the most recent
    cache.Next(c, 10, make);  // drops b
    EXPECT_EQ(cache.Size(), 2);
    EXPECT_EQ(made, 6);
    cache.Next(a, 10, make);
    EXPECT_EQ(made, 6) << "a was kept";
    cache.Next(b, 10, make);
    // Bringing b back evicts c, which became the least recent once a was used again.
    EXPECT_EQ(made, 8) << "b was dropped and is made again";
}

}  // namespace
}  // namespace korvane::headsim::test
