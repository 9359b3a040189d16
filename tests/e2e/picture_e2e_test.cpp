// The simulated head looks at a pipe with a point target inside; the program links to
// it, beamforms its pings and draws the picture. The wall must appear where the scene's
// geometry puts it, and the target at its pixel, whatever the zoom and beam count.
//
// The expected pixels come from the scene alone: a bearing phi (degrees, from the axis
// of the head's face 0, growing the way that face's beam angles grow) and a range give
// the ring row and cell the pipeline puts them in, and those give the pixel of the
// picture. The pipeline's ring starts at face 0's axis; with the transducer aft (the
// start value) it is mirrored about the line between rows E - 1 and E (E = 2 x
// trunc(0.375 x beams per face), half a turn), so phi shows at about 180 - phi. The
// picture turns clockwise from the screen's positive x axis, one ring row per
// 361 / beams degrees, and its radius spans the whole range.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "document/veld_doc.h"
#include "headless_shell.h"
#include "headsim_process.h"
#include "korvane_core.h"
#include "run_until.h"
#include "view/multi_beam.h"
#include "beams_index.h"

namespace korvane {
namespace {

using test::HeadSimProcess;
using test::RunUntil;

constexpr double kPi = std::numbers::pi;

// The scene given to the simulator.
constexpr double kPipeRadius = 1.25;
constexpr double kHeadX = 0.2;  // the head, from the pipe's centre, metres
constexpr double kHeadY = 0.3;
constexpr double kSedimentTop = -1.25 + 0.35;  // y of the sediment's surface
constexpr double kTargetBearing = 35.0;
constexpr double kTargetRange = 0.8;
constexpr float kRange = 3.0f;  // metres, range index 3

// Distance from the head to the pipe wall along bearing phi.
double WallRange(double phiDegrees) {
    const double ux = std::cos(phiDegrees * kPi / 180), uy = std::sin(phiDegrees * kPi / 180);
    const double b = kHeadX * ux + kHeadY * uy;
    const double c = kHeadX * kHeadX + kHeadY * kHeadY - kPipeRadius * kPipeRadius;
    return -b + std::sqrt(b * b - c);
}

// Whether the wall at bearing phi is above the sediment, so that the sonar sees it.
bool WallVisible(double phiDegrees) {
    const double r = WallRange(phiDegrees);
    return kHeadY + r * std::sin(phiDegrees * kPi / 180) > kSedimentTop + 0.1;
}

struct Geometry {
    int beams;  // rows of the ring
    int side;   // picture side
    double centreX, centreY;

    // Screen angle, degrees clockwise from +x, at which bearing phi is drawn.
    double ScreenAngle(double phi) const {
        const int perFace = beams / 3;
        const int e = 2 * int(perFace * 0.75 * 0.5);
        const double row = phi / 360.0 * beams;  // before the mirror
        const double shown = std::fmod(2.0 * e - 1.0 - row + 2.0 * beams, beams);
        return (shown + 0.5) * 361.0 / beams;
    }
    // Pixel of bearing phi at `range` metres.
    std::pair<double, double> Pixel(double phi, double range) const {
        const double t = ScreenAngle(phi) * kPi / 180;
        const double u = range / kRange * (side / 2);
        return {centreX + u * std::cos(t), centreY + u * std::sin(t)};
    }
};

struct Live {
    QTemporaryDir dir;
    HeadSimProcess sim;
    HeadlessShell shell;
    KorvaneCore core{shell};
    CMultiBeam picture{core.Doc()};

    // Runs the program against the simulator with `beamsPerFace`, until a few pings of
    // that layout have been drawn into the ring, then holds the display.
    bool Run(int beamsPerFace) {
        if (!sim.Start({"--scene", "pipe", "--pipe-radius", "1.25", "--offset", "0.2:0.3",
                        "--sediment", "0.35", "--target", "35:0.8"})) {
            return false;
        }
        CVeldDoc& d = core.Doc();
        d.m_ipAddress = "127.0.0.1";
        d.m_headOverride = "127.0.0.1";
        d.m_headPort = sim.Port();
        d.m_iniPath = dir.filePath(QStringLiteral("Korvane.ini")).toStdString();
        core.StartRealTime();
        // After the settings are read at the switch to real time: the layout under test.
        d.m_beamsPerFaceRequested = beamsPerFace;
        d.m_beamsIndexRequested = test::BeamsIndexFor(beamsPerFace);
        d.m_operatingRange = kRange;
        d.m_rangeIndex = 3;
        d.m_rotateImage = 0.0;
        d.m_xdcrForward = 0;
        d.m_paramsChanged = 1;
        int start = -1;
        const bool ok = RunUntil(
            [&] {
                if (start < 0 && d.m_beamsPerFace == beamsPerFace) start = d.m_viewPingCount;
                return start >= 0 && d.m_viewPingCount >= start + 4;
            },
            120000);
        d.m_link.SetHold(true);
        test::RunFor(200);
        return ok;
    }

    Geometry Draw(float zoom) {
        CVeldDoc& d = core.Doc();
        d.m_zoom = zoom;
        d.m_moveX = d.m_moveY = 0;
        d.m_detectProfilePoints = 0;
        d.m_beamTestMode = 0;
        picture.RebuildGeometry();
        picture.UpdatePicture();
        return Geometry{3 * d.m_beamsPerFace, picture.Width(), double(picture.CentreX()),
                        double(picture.CentreY())};
    }

    int At(double x, double y) const {
        const int ix = int(std::lround(x)), iy = int(std::lround(y));
        if (ix < 0 || iy < 0 || ix >= picture.Width() || iy >= picture.Height()) return 0;
        return picture.PixelAt(ix, iy);
    }
};

struct E2eCase {
    const char* name;
    int beamsPerFace;
};

class PictureEndToEnd : public ::testing::TestWithParam<E2eCase> {};

TEST_P(PictureEndToEnd, PipeWallAndTargetWhereTheSceneHasThem) {
    Live live;
    ASSERT_TRUE(live.Run(GetParam().beamsPerFace)) << live.sim.StandardError().toStdString();
    ASSERT_FLOAT_EQ(live.core.Doc().m_operatingRange, kRange);

    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom);
        const Geometry g = live.Draw(zoom);
        ASSERT_EQ(g.beams, 3 * GetParam().beamsPerFace);
        const double pixelsPerMetre = g.side / 2 / double(kRange);

        // The wall: along each bearing where it shows, the brightest pixel between the
        // head and the rim lies on it, within a few centimetres.
        int bearings = 0;
        for (double phi = -30; phi <= 210; phi += 10) {
            if (!WallVisible(phi) || std::abs(phi - kTargetBearing) < 15) continue;
            const double t = g.ScreenAngle(phi) * kPi / 180;
            int best = -1, bestU = 0;
            std::vector<int> along;
            for (int u = int(0.3 * pixelsPerMetre); u < g.side / 2 - 2; ++u) {
                const int v = live.At(g.centreX + u * std::cos(t), g.centreY + u * std::sin(t));
                along.push_back(v);
                if (v > best) best = v, bestU = u;
            }
            std::nth_element(along.begin(), along.begin() + along.size() / 2, along.end());
            const int median = along[along.size() / 2];
            const double expected = WallRange(phi) * pixelsPerMetre;
            EXPECT_NEAR(bestU, expected, 0.08 * pixelsPerMetre)
                << "bearing " << phi << ": brightest at " << bestU / pixelsPerMetre
                << " m, wall at " << WallRange(phi) << " m";
            EXPECT_GT(best, 3 * std::max(median, 1) + 20) << "bearing " << phi;
            ++bearings;
        }
        EXPECT_GE(bearings, 12);

        // The target: the brightest pixel near where it should be lies on it, and it
        // stands out of the water around it. The wall behind it is only about 0.1 m
        // farther out along its bearing, and brighter: the search stays nearer to the
        // head than half-way between target and wall.
        const auto [tx, ty] = g.Pixel(kTargetBearing, kTargetRange);
        const int window = int(0.25 * pixelsPerMetre);
        const double nearerThan = (kTargetRange + WallRange(kTargetBearing)) / 2 * pixelsPerMetre;
        int best = -1;
        double bx = 0, by = 0;
        for (int dy = -window; dy <= window; ++dy) {
            for (int dx = -window; dx <= window; ++dx) {
                if (std::hypot(tx + dx - g.centreX, ty + dy - g.centreY) >= nearerThan) continue;
                const int v = live.At(tx + dx, ty + dy);
                if (v > best) best = v, bx = tx + dx, by = ty + dy;
            }
        }
        const double miss = std::hypot(bx - tx, by - ty) / pixelsPerMetre;
        EXPECT_LT(miss, 0.06) << "target drawn at " << bx << ", " << by << ", expected " << tx
                              << ", " << ty;
        // Half-way between the head and the target there is only water.
        const auto [wx, wy] = g.Pixel(kTargetBearing, kTargetRange / 2);
        EXPECT_GT(best, 3 * std::max(live.At(wx, wy), 1) + 20);
    }
    live.sim.Terminate();
}

INSTANTIATE_TEST_SUITE_P(Beams, PictureEndToEnd,
                         ::testing::Values(E2eCase{"Beams360", 120}, E2eCase{"Beams1440", 480}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
