// The ring against the simulated head's scene: echoes computed from geometry by the
// simulator's own sample source, unpacked, beamformed and stitched by the pipeline. What
// the ring shows must be where the scene has it.
//
// Bearings are the scene's: degrees around the head from the axis of the face that the
// program calls face 0, growing the way that face's beam angles grow. With the
// transducer forward, ring row r looks along (r + 0.5) x 360 / rows; aft, the ring is
// mirrored and row r looks along 180 minus that; a rotation of the image by D rows moves
// everything D rows on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "headsim/sample_source.h"
#include "headsim/scene.h"

namespace korvane {
namespace {

using headsim::CSceneSource;
using headsim::PingRequest;
using headsim::SceneConfig;

constexpr float kRange = 3.0f;

struct Bench {
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);

    Bench(int beamsPerFace, int points) {
        CVeldDoc& d = *doc;
        d.m_runMode = 1;  // the samples come from here, not from a link
        d.m_dataFormat = 7;
        d.ComputePingSize();
        d.m_dataPoints = d.m_displayDataPoints = points;
        d.m_operatingRange = kRange;
        d.m_operatingFrequency = 2250000.0f;
        d.m_normalFrequency = 2250000.0f;
        d.m_absorption = float(CSceneSource::Absorption(2250000.0));
        d.m_speedOfSound = 1500.0;
        d.m_beamsPerFace = d.m_beamsPerFaceRequested = beamsPerFace;
        d.m_beamsIndex = d.m_beamsIndexRequested = beamsPerFace == 120   ? 0
                                                   : beamsPerFace == 240 ? 1
                                                                         : 2;
        d.m_averageShots = 1;
        d.m_displayGain = 50;
        d.m_beamWidthMode = 0;
        d.m_gainEqualization = 0;
        d.m_detectProfilePoints = 0;
        d.m_xdcrForward = 1;
        d.m_rotateImage = 0.0;
        d.m_pipeline.ResetBeamformers();
        d.m_paramsChanged = 0;
    }

    PingRequest Request() const {
        PingRequest r;
        r.range = doc->m_operatingRange;
        r.frequency = doc->m_operatingFrequency;
        r.absorption = doc->m_absorption;
        r.dataPoints = doc->m_dataPoints;
        r.dataBits = 16;
        r.nominalFrequency = doc->m_normalFrequency;
        return r;
    }

    // One ping of the scene's noiseless echo.
    void PingEcho(const SceneConfig& scene) {
        const PingRequest request = Request();
        const CSceneSource source(scene, 7);
        const auto echo = source.Echo(request);
        uint8_t* p = doc->m_pingData.data();
        for (const auto& v : echo) {
            headsim::StoreSample(p, 16, v.real());
            headsim::StoreSample(p + 2, 16, v.imag());
            p += 4;
        }
        doc->m_pipeline.ProcessCompletePing();
    }

    // One ping as the simulated head serves it, receiver noise included.
    void PingServed(CSceneSource& source) {
        const auto bytes = source.NextPing(Request());
        std::copy(bytes.begin(), bytes.end(), doc->m_pingData.begin());
        doc->m_pipeline.ProcessCompletePing();
    }

    int Rows() const { return 3 * doc->m_beamsPerFace; }

    // The brightest cell of the ring beyond the first few centimetres, and the centre of
    // the echo across the rows: neighbouring beams see a target almost equally (their
    // bytes tie), so the centroid of the rows within 30% of the top stands for its
    // bearing.
    struct Peak {
        int row = -1, cell = -1, value = -1;
        double centre = -1;  // rows
    };
    Peak Brightest() const {
        Peak p;
        const int cells = doc->m_dataPoints == 1000 ? 500 : doc->m_dataPoints;
        const int rows = Rows();
        for (int r = 0; r < rows; ++r) {
            const auto& row = doc->m_polarImage[size_t(r)];
            for (int j = cells / 20; j < cells; ++j) {
                if (row[size_t(j)] > p.value) p = {r, j, row[size_t(j)], double(r)};
            }
        }
        if (p.value <= 0) return p;
        auto level = [&](int r) {
            const auto& row = doc->m_polarImage[size_t((r % rows + rows) % rows)];
            int v = 0;
            for (int j = std::max(0, p.cell - 3); j <= std::min(cells - 1, p.cell + 3); ++j) {
                v = std::max(v, int(row[size_t(j)]));
            }
            return v;
        };
        const double floor = 0.7 * p.value;
        double sum = 0, weighted = 0;
        for (int dir : {-1, 1}) {
            for (int k = dir < 0 ? 0 : 1; k < rows / 2; ++k) {
                const double w = level(p.row + dir * k) - floor;
                if (w <= 0) break;
                sum += w;
                weighted += w * (p.row + dir * k);
            }
        }
        p.centre = weighted / sum;
        return p;
    }
};

SceneConfig OneTarget(double bearing, double range) {
    SceneConfig scene;
    scene.kind = SceneConfig::Kind::Targets;
    scene.targets = {{bearing, range}};
    scene.noise16 = 0.0f;
    return scene;
}

// The ring row (fractional) at which bearing phi shows.
double ExpectedRow(double phi, int rows, int forward, int rotationRows) {
    const double step = 360.0 / rows;
    const double unrotated = forward ? phi / step - 0.5 : (180.0 - phi) / step - 0.5;
    return unrotated + rotationRows;
}

double RowDistance(double a, double b, int rows) {
    const double d = std::fmod(std::fabs(a - b), double(rows));
    return std::min(d, rows - d);
}

struct TargetCase {
    int beamsPerFace;
    double bearing;
    double range;
    int forward;
    double rotate;
};

class TargetInTheRing : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetInTheRing, ShowsAtTheRowAndCellItsPositionImplies) {
    const TargetCase c = GetParam();
    Bench b(c.beamsPerFace, 500);
    b.doc->m_xdcrForward = c.forward;
    b.doc->m_rotateImage = c.rotate;
    b.PingEcho(OneTarget(c.bearing, c.range));
    const auto peak = b.Brightest();
    ASSERT_GT(peak.value, 20) << "no echo in the ring";
    ASSERT_LT(peak.value, 254) << "the echo saturates: its peak says nothing";
    const int rows = b.Rows();
    const int rotation = RotationRows(c.rotate, rows);
    const double expected = ExpectedRow(c.bearing, rows, c.forward, rotation);
    // One row, or half a degree for the finer rings: where two faces meet, the target is
    // seen by beams 45 degrees off both faces' axes, which are broader, and its centre
    // across the rows moves a little.
    const double tolerance = std::max(1.0, 0.5 * rows / 360.0);
    EXPECT_LE(RowDistance(peak.centre, expected, rows), tolerance)
        << "target at " << c.bearing << " degrees shows at row " << peak.centre << ", expected "
        << expected;
    EXPECT_NEAR(peak.cell, c.range / kRange * 500, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Bearings, TargetInTheRing,
                         ::testing::Values(
                             // Every face, its centre and both edges of its stitched part (45
                             // degrees off the axis is where two faces meet).
                             TargetCase{120, 0.0, 1.0, 1, 0}, TargetCase{120, 17.0, 1.5, 1, 0},
                             TargetCase{120, 44.0, 1.0, 1, 0}, TargetCase{120, 46.0, 1.0, 1, 0},
                             TargetCase{120, 90.3, 2.0, 1, 0}, TargetCase{120, 135.5, 1.0, 1, 0},
                             TargetCase{120, 181.0, 0.8, 1, 0}, TargetCase{120, 224.0, 1.2, 1, 0},
                             TargetCase{120, 226.0, 1.2, 1, 0}, TargetCase{120, 268.0, 2.5, 1, 0},
                             TargetCase{120, 314.5, 1.0, 1, 0}, TargetCase{120, 359.0, 1.0, 1, 0},
                             TargetCase{240, 12.25, 1.0, 1, 0}, TargetCase{240, 135.0, 1.0, 1, 0},
                             TargetCase{240, 250.0, 1.0, 1, 0}, TargetCase{480, 3.1, 1.0, 1, 0},
                             TargetCase{480, 45.2, 1.0, 1, 0}, TargetCase{480, 199.9, 1.0, 1, 0},
                             // Transducer aft: mirrored.
                             TargetCase{120, 30.0, 1.0, 0, 0}, TargetCase{120, 100.0, 1.0, 0, 0},
                             TargetCase{240, 300.0, 1.0, 0, 0}, TargetCase{480, 225.0, 1.0, 0, 0},
                             // A mounting rotation, forward and aft.
                             TargetCase{120, 30.0, 1.0, 1, 90},
                             TargetCase{120, 30.0, 1.0, 1, -37.5},
                             TargetCase{240, 200.0, 1.0, 0, 90}, TargetCase{480, 80.0, 1.0, 0, -90},
                             TargetCase{480, 310.0, 1.0, 1, 15.3}));

struct CircleCase {
    int beamsPerFace;
    int forward;
    double rotate;
};

class TargetAroundTheHead : public ::testing::TestWithParam<CircleCase> {};

// A target carried once around the head at a constant range draws one continuous circle:
// row after row in order, never jumping, never backwards (a mirrored face would run
// backwards), never fading where the faces meet, and always at the same range.
TEST_P(TargetAroundTheHead, TracesOneContinuousCircle) {
    const CircleCase c = GetParam();
    Bench b(c.beamsPerFace, 500);
    b.doc->m_xdcrForward = c.forward;
    b.doc->m_rotateImage = c.rotate;
    const int rows = b.Rows();
    const double range = 1.5;
    const double stepDegrees = 1.0;
    const double rowsPerStep = stepDegrees * rows / 360.0;
    std::vector<Bench::Peak> peaks;
    for (double phi = 0.25; phi < 360.0; phi += stepDegrees) {
        b.PingEcho(OneTarget(phi, range));
        peaks.push_back(b.Brightest());
    }
    std::vector<int> values;
    for (const auto& p : peaks) values.push_back(p.value);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const int median = values[values.size() / 2];
    ASSERT_GT(median, 20);

    const int sense = c.forward ? 1 : -1;
    for (size_t i = 0; i < peaks.size(); ++i) {
        const auto& p = peaks[i];
        const auto& next = peaks[(i + 1) % peaks.size()];
        const double phi = 0.25 + double(i) * stepDegrees;
        // Each step moves the target rowsPerStep rows on, in the ring's sense.
        const double advance = std::fmod((next.centre - p.centre) * sense + 2.0 * rows, rows);
        EXPECT_NEAR(advance, rowsPerStep, 1.0) << "at " << phi << " degrees";
        EXPECT_LE(
            RowDistance(p.centre, ExpectedRow(phi, rows, c.forward, RotationRows(c.rotate, rows)),
                        rows),
            std::max(1.0, 0.5 * rows / 360.0))
            << "at " << phi << " degrees";
        EXPECT_GT(p.value, median / 2) << "the target fades at " << phi << " degrees";
        EXPECT_NEAR(p.cell, range / kRange * 500, 1.0) << "at " << phi << " degrees";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TargetAroundTheHead,
                         ::testing::Values(CircleCase{120, 1, 0.0}, CircleCase{120, 0, 45.0},
                                           CircleCase{240, 1, -90.0}, CircleCase{480, 0, 0.0}),
                         [](const auto& info) {
                             return std::to_string(3 * info.param.beamsPerFace) +
                                    (info.param.forward ? "Forward" : "Aft") +
                                    (info.param.rotate != 0 ? "Rotated" : "");
                         });

struct PipeCase {
    const char* name;
    int filterType;
    int points;
    int beamsPerFace;
    double tolerance;  // cells
};

class PipeProfile : public ::testing::TestWithParam<PipeCase> {};

// A head on the axis of a clean pipe sees the wall at the same range on every beam: each
// detector's profile point lies on the wall, within one cell, on nearly every row.
// "Bottom Following" raises the points near each face's centre by up to 0.85 cell on
// purpose; its tolerance has that on top.
TEST_P(PipeProfile, PointsLieOnTheWall) {
    const PipeCase c = GetParam();
    Bench b(c.beamsPerFace, c.points);
    CVeldDoc& d = *b.doc;
    d.m_detectProfilePoints = 1;
    d.m_profileFilterType = c.filterType;
    d.m_ppMinRange = 0.0f;
    d.m_ppMaxRange = 30.0f;
    // The wall is many scatterers of random phase: on some beams they nearly cancel. The
    // operator's gain and threshold are set so that such a beam still shows its wall.
    d.m_displayGain = 100;
    d.m_ppMinLevel = 0.15f;
    SceneConfig scene;
    scene.kind = SceneConfig::Kind::Pipe;
    scene.pipeRadiusX = scene.pipeRadiusY = 1.25;
    scene.offsetX = scene.offsetY = 0.0;
    scene.sediment = 0.0;
    scene.targets.clear();
    ASSERT_EQ(scene.Check(), "");
    CSceneSource source(scene, 3);
    for (int ping = 0; ping < 3; ++ping) b.PingServed(source);

    const double wallCell = 1.25 / kRange * c.points;
    const int rows = b.Rows();
    int onWall = 0;
    for (int r = 0; r < rows; ++r) {
        if (std::fabs(d.m_profileCell[size_t(r)] - wallCell) <= c.tolerance) ++onWall;
    }
    EXPECT_GE(onWall, int(std::ceil(0.95 * rows)))
        << onWall << " of " << rows << " rows on the wall at cell " << wallCell;
    // The outputs carry the same points, a quarter turn on.
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(d.m_exportProfileCell[size_t((r + rows / 4) % rows)], d.m_profileCell[size_t(r)]);
    }
}

INSTANTIATE_TEST_SUITE_P(Detectors, PipeProfile,
                         ::testing::Values(PipeCase{"FirstReturn", 0, 500, 120, 1.0},
                                           PipeCase{"MaximumReturn", 1, 500, 120, 1.0},
                                           PipeCase{"BottomFollowing", 2, 500, 120, 1.85},
                                           PipeCase{"FirstReturn1440", 0, 1000, 480, 1.0},
                                           PipeCase{"MaximumReturn720", 1, 1000, 240, 1.0},
                                           PipeCase{"BottomFollowing1440", 2, 500, 480, 1.85}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
