#include "headsim/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <ostream>
#include <vector>

#include "command_bytes.h"

namespace korvane::headsim::test {
namespace {

using cfloat = std::complex<float>;
constexpr double kPi = std::numbers::pi;
constexpr double kC = 1500.0;  // m/s

// How the program reads the four faces: channel group g goes to beamformer instance
// {2, 3, 0, 1}[g], the instances' fans are laid around the ring in instance order with
// beam angles growing along each, and the ring starts on instance 0's axis. So instance
// i looks along ring azimuth 90 i, and its beam at angle theta along 90 i + theta.
int GroupOfInstance(int instance) {
    constexpr int kGroupOfInstance[4] = {2, 3, 0, 1};
    return kGroupOfInstance[instance];
}

double Wrap180(double degrees) {
    return std::remainder(degrees, 360.0);
}

struct Head {
    uint16_t serial = 0x0101;
    uint16_t receiverSerial = 0x0102;
    float nominal = 2250000.0f;
    double spacing = 0.0003645647;  // what the spacing table says for this head
};

PingRequest Request(double range, int points, int bits, double frequency = 2250000.0,
                    const Head& head = {}) {
    PingRequest r;
    r.range = float(range);
    r.frequency = float(frequency);
    r.dataPoints = points;
    r.dataBits = bits;
    r.serialNumber = head.serial;
    r.receiverSerialNumber = head.receiverSerial;
    r.nominalFrequency = head.nominal;
    return r;
}

SceneConfig Targets(std::vector<PointTarget> targets) {
    SceneConfig s;
    s.kind = SceneConfig::Kind::Targets;
    s.targets = std::move(targets);
    return s;
}

cfloat At(const std::vector<cfloat>& echo, int cell, int channel) {
    return echo[size_t(cell) * 64 + size_t(channel)];
}

// A plane-wave beam: the 16 elements of one instance summed with the phase that brings
// a wave from angle theta into step, exp(+i k (n - 8) d sin theta), as the program's
// steering weights do (without their window).
double Beam(const std::vector<cfloat>& echo, int instance, int cell, double thetaDegrees, double k,
            double spacing) {
    std::complex<double> sum = 0;
    const int base = 16 * GroupOfInstance(instance);
    for (int n = 0; n < 16; ++n) {
        const double phase = k * (n - 8) * spacing * std::sin(thetaDegrees * kPi / 180.0);
        sum += std::complex<double>(At(echo, cell, base + n)) * std::polar(1.0, phase);
    }
    return std::abs(sum);
}

// The steering angle, to 0.1 degree within the 120-degree fan, that gives the strongest
// beam at `cell`.
double BestAngle(const std::vector<cfloat>& echo, int instance, int cell, double k,
                 double spacing) {
    double best = 0, bestValue = -1;
    for (int t = -600; t <= 600; ++t) {
        const double v = Beam(echo, instance, cell, t * 0.1, k, spacing);
        if (v > bestValue) {
            bestValue = v;
            best = t * 0.1;
        }
    }
    return best;
}

// The cell where a steered beam is strongest.
int PeakCell(const std::vector<cfloat>& echo, int instance, double theta, double k, double spacing,
             int points) {
    int best = 0;
    double bestValue = -1;
    for (int j = 0; j < points; ++j) {
        const double v = Beam(echo, instance, j, theta, k, spacing);
        if (v > bestValue) {
            bestValue = v;
            best = j;
        }
    }
    return best;
}

struct RangeCase {
    double bearing, range;  // the target
    double operatingRange;
    int points, bits;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << "target at " << c.bearing << " deg, " << c.range << " m; range " << c.operatingRange
        << " m, " << c.points << " points, " << c.bits << " bits";
}

class TargetRange : public ::testing::TestWithParam<RangeCase> {};

// The program reads cell j at range j x operating range / data points; a target's echo
// must arrive there, on the face that looks at it.
TEST_P(TargetRange, EchoArrivesAtTheCellOfItsRange) {
    const auto c = GetParam();
    CSceneSource source(Targets({{c.bearing, c.range}}), 5);
    const auto echo = source.Echo(Request(c.operatingRange, c.points, c.bits));
    const int instance = int(std::lround(c.bearing / 90.0)) % 4;  // the face looking at it
    const int base = 16 * GroupOfInstance(instance);
    int best = -1;
    double bestPower = 0;
    for (int j = 0; j < c.points; ++j) {
        double power = 0;
        for (int n = 0; n < 16; ++n) power += std::norm(At(echo, j, base + n));
        if (power > bestPower) {
            bestPower = power;
            best = j;
        }
    }
    EXPECT_GT(bestPower, 0.0);
    EXPECT_NEAR(best, c.range / c.operatingRange * c.points, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, TargetRange,
    ::testing::Values(RangeCase{0, 1.0, 3, 1000, 16}, RangeCase{37, 2.2, 5, 500, 8},
                      RangeCase{135, 0.45, 1, 500, 16}, RangeCase{200, 7.5, 10, 1000, 16},
                      RangeCase{289, 12.3, 20, 1000, 8}, RangeCase{91, 0.31, 0.5, 500, 16},
                      RangeCase{315, 35.0, 40, 1000, 16}));

struct PhaseCase {
    const char* name;
    double bearing;
    double frequency;
    Head head;
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << c.name;
}

class TargetPhase : public ::testing::TestWithParam<PhaseCase> {};

// Across the elements of every face that has the target in its fan, the echo's phase
// is that of a plane wave from the target's bearing: element n lags by
// k (n - 8) d sin theta, with theta the bearing off the face's axis, d the spacing the
// table gives for the head's serial number and k from the operating frequency. So the
// beam steered to theta is the strongest.
TEST_P(TargetPhase, FollowsThePlaneWaveFromItsBearing) {
    const auto& c = GetParam();
    const double range = 3.0, operating = 5.0;
    const int points = 1000;
    CSceneSource source(Targets({{c.bearing, range}}), 9);
    const auto echo = source.Echo(Request(operating, points, 16, c.frequency, c.head));
    const double k = 2 * kPi * c.frequency / kC;
    const int cell = int(std::lround(range / operating * points));
    int facesSeeing = 0;
    for (int instance = 0; instance < 4; ++instance) {
        const double theta = Wrap180(c.bearing - 90.0 * instance);
        if (std::fabs(theta) > 60.0) continue;
        ++facesSeeing;
        const int base = 16 * GroupOfInstance(instance);
        const cfloat reference = At(echo, cell, base + 8);
        for (int n = 0; n < 16; ++n) {
            const double measured = std::arg(At(echo, cell, base + n) * std::conj(reference));
            const double expected = -k * (n - 8) * c.head.spacing * std::sin(theta * kPi / 180);
            EXPECT_NEAR(std::remainder(measured - expected, 2 * kPi), 0.0, 0.08)
                << "instance " << instance << " element " << n;
        }
        EXPECT_NEAR(BestAngle(echo, instance, cell, k, c.head.spacing), theta, 0.3)
            << "instance " << instance;
    }
    EXPECT_GE(facesSeeing, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, TargetPhase,
    ::testing::Values(
        PhaseCase{"OnAxis", 0.0, 2250000.0, {}}, PhaseCase{"Port20", 20.0, 2250000.0, {}},
        PhaseCase{"UpMinus33", 57.0, 2100000.0, {}}, PhaseCase{"Junction", 135.0, 2250000.0, {}},
        PhaseCase{"Stbd50", 230.0, 2500000.0, {}}, PhaseCase{"Down", 262.5, 2000000.0, {}},
        PhaseCase{"Serial9869", 300.0, 2250000.0, {9869, 1, 2250000.0f, 0.00034113624}},
        PhaseCase{"Serial9026Rx10645", 10.0, 2250000.0, {9026, 10645, 2250000.0f, 0.00035709413}},
        PhaseCase{"Head675kHz", 70.0, 675000.0, {0x0101, 1, 675000.0f, 0.0010668}},
        PhaseCase{"Head675kHzSerial10558", 190.0, 675000.0, {10558, 1, 675000.0f, 0.0011069652}}),
    [](const auto& info) { return std::string(info.param.name); });

// A target carried once around the head at constant range: the face and beam angle at
// which it shows, laid out as the program lays its ring, give back its bearing at every
// step, across the joins between faces too. A face wired in the wrong place or with its
// elements the wrong way round would put part of the circle elsewhere or mirror it.
TEST(Ring, ATargetCarriedAroundTheHeadShowsAtItsBearingEverywhere) {
    const double range = 2.0, operating = 3.0;
    const int points = 500;
    const double k = 2 * kPi * 2250000.0 / kC;
    const double spacing = Head{}.spacing;
    const int cell = int(std::lround(range / operating * points));
    for (double bearing = 0; bearing < 360; bearing += 7.5) {
        CSceneSource source(Targets({{bearing, range}}), 3);
        const auto echo = source.Echo(Request(operating, points, 16));
        int shown = 0;
        for (int instance = 0; instance < 4; ++instance) {
            const double theta = Wrap180(bearing - 90.0 * instance);
            if (std::fabs(theta) > 45.0) continue;  // the part of the fan that goes in the ring
            ++shown;
            const double ringAzimuth =
                90.0 * instance + BestAngle(echo, instance, cell, k, spacing);
            EXPECT_NEAR(Wrap180(ringAzimuth - bearing), 0.0, 0.3)
                << "bearing " << bearing << " instance " << instance;
        }
        EXPECT_GE(shown, 1) << bearing;
    }
}

// A rough wall scatters from every patch with its own phase, so every element hears it
// about equally. A smooth wall round the head would be a mirror that focuses its echo on
// the centre elements only.
TEST(Pipe, AWallCentredOnTheHeadReachesEveryElement) {
    SceneConfig scene;
    scene.pipeRadiusX = scene.pipeRadiusY = 1.0;
    scene.offsetX = scene.offsetY = 0;
    scene.sediment = 0;
    scene.targets.clear();
    CSceneSource source(scene, 11);
    const double operating = 2.0;
    const int points = 1000;
    const auto echo = source.Echo(Request(operating, points, 16));
    const int wall = 500;
    double edge = 0, centre = 0;
    for (int j = wall - 2; j <= wall + 2; ++j)
        for (int g = 0; g < 4; ++g) {
            for (int n : {0, 1, 14, 15}) edge += std::norm(At(echo, j, 16 * g + n)) / 4;
            for (int n : {7, 8, 9}) centre += std::norm(At(echo, j, 16 * g + n)) / 3;
        }
    ASSERT_GT(centre, 0.0);
    EXPECT_GT(edge / centre, 0.5);
    EXPECT_LT(edge / centre, 2.0);
}

// Along each face's axis the wall of a pipe centred on the head stands square to the
// beam; its echo lies at the wall, and the sediment hides the wall beneath it.
TEST(Pipe, WallsAndSedimentLieWhereTheGeometryPutsThem) {
    SceneConfig scene;
    scene.pipeRadiusX = 1.2;
    scene.pipeRadiusY = 0.9;
    scene.offsetX = scene.offsetY = 0;
    scene.sediment = 0.3;
    scene.targets.clear();
    CSceneSource source(scene, 2);
    const double operating = 3.0;
    const int points = 1000;
    const auto echo = source.Echo(Request(operating, points, 16));
    const double k = 2 * kPi * 2250000.0 / kC;
    const double spacing = Head{}.spacing;
    // Instance 0 looks along +x, 1 up, 2 along -x, 3 down (onto the sediment, 0.9 - 0.3 m).
    // Within two cells of 3 mm: the main lobe also takes in wall a few degrees off the
    // axis, which stands a few millimetres farther where the wall is flatter than a circle
    // round the head.
    const double expected[4] = {1.2, 0.9, 1.2, 0.6};
    for (int instance = 0; instance < 4; ++instance) {
        const int peak = PeakCell(echo, instance, 0.0, k, spacing, points);
        EXPECT_NEAR(peak, expected[instance] / operating * points, 2.0) << "instance " << instance;
    }
    // Looking down, nothing comes back from the buried wall at 0.9 m.
    const auto power = [&](double metres) {
        double p = 0;
        const int j0 = int(std::lround(metres / operating * points));
        for (int j = j0 - 3; j <= j0 + 3; ++j) p += std::pow(Beam(echo, 3, j, 0.0, k, spacing), 2);
        return p;
    };
    EXPECT_LT(power(0.9), 1e-3 * power(0.6));
}

// With the head off the pipe's centre, every ring direction sees the wall at the distance
// along that direction to the ellipse, within the spread that the wall's slant across a
// beam gives.
TEST(Pipe, AnOffCentreHeadSeesTheWallAtTheDistanceAlongEachBearing) {
    SceneConfig scene;  // the demonstration pipe, without its targets
    scene.sediment = 0;
    scene.targets.clear();
    CSceneSource source(scene, 4);
    const double operating = 3.0;
    const int points = 1000;
    const auto echo = source.Echo(Request(operating, points, 16));
    const double k = 2 * kPi * 2250000.0 / kC;
    const double spacing = Head{}.spacing;
    for (double bearing = 0; bearing < 360; bearing += 15) {
        // Where the ray from the head meets the ellipse (x - cx)^2/a^2 + (y - cy)^2/b^2 = 1.
        const double a = scene.pipeRadiusX, b = scene.pipeRadiusY;
        const double cx = -scene.offsetX, cy = -scene.offsetY;
        const double dx = std::cos(bearing * kPi / 180), dy = std::sin(bearing * kPi / 180);
        const double qa = dx * dx / (a * a) + dy * dy / (b * b);
        const double qb = -2 * (dx * cx / (a * a) + dy * cy / (b * b));
        const double qc = cx * cx / (a * a) + cy * cy / (b * b) - 1;
        const double distance = (-qb + std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
        const int instance = int(std::lround(bearing / 90.0)) % 4;
        const double theta = Wrap180(bearing - 90.0 * instance);
        const int peak = PeakCell(echo, instance, theta, k, spacing, points);
        EXPECT_NEAR(peak * operating / points, distance, 0.03 * distance) << "bearing " << bearing;
    }
}

struct LossCase {
    const char* name;
    int bits;
    double frequency;
    double expectedRatio;  // echo at 3 m over echo at 1 m
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

class Losses : public ::testing::TestWithParam<LossCase> {};

// A point target's echo falls with two-way spherical spreading and absorption (1.7 dB/m
// one way at 2.25 MHz, going as the square of the frequency). 8-bit data carries the
// head's own gain over range, which gives back one power of the range and the absorption.
TEST_P(Losses, PointEchoFallsWithSpreadingAndAbsorption) {
    const auto& c = GetParam();
    const double operating = 5.0;
    const int points = 1000;
    auto peak = [&](double range) {
        CSceneSource source(Targets({{0.0, range}}), 1);
        const auto echo = source.Echo(Request(operating, points, c.bits, c.frequency));
        const int cell = int(std::lround(range / operating * points));
        double sum = 0;
        for (int n = 0; n < 16; ++n) sum += std::abs(At(echo, cell, 16 * GroupOfInstance(0) + n));
        return sum;
    };
    EXPECT_NEAR(peak(3.0) / peak(1.0), c.expectedRatio, 0.02 * c.expectedRatio);
}

double TwoWay(double dbPerMetre, double metres) {
    return std::pow(10.0, -2 * dbPerMetre * metres / 20);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Losses,
    ::testing::Values(LossCase{"Raw2250kHz", 16, 2250000.0, (1.0 / 9) * TwoWay(1.7, 2.0)},
                      LossCase{"Raw675kHz", 16, 675000.0, (1.0 / 9) * TwoWay(0.153, 2.0)},
                      LossCase{"HeadGain8Bit", 8, 2250000.0, 1.0 / 3}),
    [](const auto& info) { return std::string(info.param.name); });

// What goes on the wire is the echo plus receiver noise, in the request's data width;
// the noise is new every ping, the echo stays put while the scene does.
TEST(SceneSamples, AreTheEchoPlusFreshNoiseInTheWireEncoding) {
    SceneConfig scene;
    for (int bits : {16, 8}) {
        CSceneSource source(scene, 6);
        const auto request = Request(3.0, 500, bits);
        const auto echo = source.Echo(request);
        const auto first = source.NextPing(request);
        const std::vector<uint8_t> a(first.begin(), first.end());
        const auto second = source.NextPing(request);
        const std::vector<uint8_t> b(second.begin(), second.end());
        ASSERT_EQ(a.size(), 500u * 128 * size_t(bits / 8));
        EXPECT_NE(a, b) << "fresh noise";
        double residual = 0;
        double strongest = 0;
        for (int j = 0; j < 500; ++j)
            for (int ch = 0; ch < 64; ++ch) {
                const cfloat z = At(echo, j, ch);
                const double clip = bits == 16 ? 32767 : 127;
                strongest = std::max(strongest, double(std::abs(z)));
                if (std::fabs(z.real()) > clip - 5 || std::fabs(z.imag()) > clip - 5) continue;
                residual += std::pow(SampleAt(a, bits, j, ch, 0) - z.real(), 2) +
                            std::pow(SampleAt(a, bits, j, ch, 1) - z.imag(), 2);
            }
        const double sigma = bits == 16 ? scene.noise16 : scene.noise8;
        // Rounding to whole counts adds 1/12 of a count squared.
        EXPECT_NEAR(std::sqrt(residual / (500 * 64 * 2)), std::sqrt(sigma * sigma + 1.0 / 12),
                    0.1 * sigma)
            << bits << " bits";
        EXPECT_GT(strongest, 10 * sigma) << "the scene stands well out of the noise";
    }
}

TEST(SceneSamples, FollowTheRangeAskedFor) {
    CSceneSource source(Targets({{10.0, 1.5}}), 8);
    auto peakCell = [&](double operating) {
        const auto bytes = source.NextPing(Request(operating, 500, 16));
        const std::vector<uint8_t> s(bytes.begin(), bytes.end());
        int best = 0;
        double bestPower = -1;
        for (int j = 0; j < 500; ++j) {
            double power = 0;
            for (int n = 0; n < 16; ++n)
                power += std::pow(SampleAt(s, 16, j, 32 + n, 0), 2) +
                         std::pow(SampleAt(s, 16, j, 32 + n, 1), 2);
            if (power > bestPower) {
                bestPower = power;
                best = j;
            }
        }
        return best;
    };
    EXPECT_NEAR(peakCell(3.0), 250, 1);
    EXPECT_NEAR(peakCell(2.0), 375, 1);
    EXPECT_NEAR(peakCell(3.0), 250, 1);
}

}  // namespace
}  // namespace korvane::headsim::test
