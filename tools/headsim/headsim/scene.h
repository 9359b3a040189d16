#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "headsim/sample_source.h"

namespace korvane::headsim {

// The geometry of the simulated head, in the cross-section that its four fans cut.
//
// Azimuth phi runs around the head, from the axis of the face that the program's
// pipeline calls face 0, in the direction in which that face's beam angles grow. x points
// along phi = 0, y along phi = 90:
//
//                          "Up", channels 48-63
//                               phi = 90
//                                   |
//     "Stbd", channels 0-15  -------+-------  "Port", channels 32-47
//          phi = 180                |             phi = 0
//                               phi = 270
//                         "Down", channels 16-31
//
// Why this way round: the program hands channel group g (channels 16g to 16g + 15) to
// beamformer instance {2, 3, 0, 1}[g], stitches the central beams of the instances into
// the ring in instance order, with beam angles growing along each face, and starts the
// ring on instance 0's axis. The ring is continuous only if instance i faces
// phi = 90 i and its beam at angle theta looks along phi = 90 i + theta; so 45 degrees on
// one face is -45 degrees on the next.
//
// Element n (0-15, the channel's place in its group) of a face sits (n - 8) x spacing
// from the face's centre, counted in the direction of decreasing phi. With the head's
// demodulator giving a phase of -k x path (k = 2 pi f / c), an echo from angle theta off
// the face's axis then reaches element n with the extra phase -k (n - 8) spacing sin theta,
// which the program's steering weight exp(+i k (n - 8) spacing sin theta) undoes: the
// beam at theta is the one that peaks. The faces are a few millimetres long, small next
// to any range imaged, so all four are centred on the head's axis, where ranges are
// measured from. Each face hears only the half-plane in front of it.
namespace geometry {

inline constexpr double kSpeedOfSound = 1500.0;  // m/s
// Beamformer instance that takes channel group g.
inline constexpr int kInstanceOfGroup[4] = {2, 3, 0, 1};

// Spacing of the elements in metres, from the head's serial numbers and nominal
// frequency, as the heads are built.
double ElementSpacing(uint16_t serial, uint16_t receiverSerial, float nominalFrequency);

struct Point {
    double x = 0;
    double y = 0;
};

// Azimuth in degrees of the axis of the face that carries `channel` (0-63).
double FaceAzimuth(int channel);
// Position in metres of the element behind `channel`.
Point ElementPosition(int channel, double spacing);
// The point at `range` metres and `azimuth` degrees from the head's axis.
Point AtBearing(double azimuthDegrees, double range);

}  // namespace geometry

struct PointTarget {
    double bearing = 0;  // azimuth in degrees, as above
    double range = 1;    // metres from the head's axis
};

// What the head is looking at.
struct SceneConfig {
    enum class Kind { Pipe, Targets, Noise };
    Kind kind = Kind::Pipe;
    // The pipe's cross-section: an ellipse with these semi-axes along x and y.
    double pipeRadiusX = 1.25;
    double pipeRadiusY = 1.25;
    // Where the head sits, relative to the pipe's centre, in metres.
    double offsetX = 0.2;
    double offsetY = 0.3;
    // Depth of sediment over the pipe's lowest point, metres; 0 for none.
    double sediment = 0.35;
    std::vector<PointTarget> targets{{35.0, 0.8}, {242.0, 0.6}};
    // Receiver noise in counts (standard deviation of I and of Q), at 16 and 8 bits.
    float noise16 = 6.0f;
    float noise8 = 0.6f;

    // An empty text when the scene can exist (the head inside the pipe and above the
    // sediment, sizes positive), else what is wrong.
    std::string Check() const;
};

// Samples computed from the scene's geometry. Every surface is many small scatterers
// with random phases, as a rough wall is: a smooth wall centred on the head would be a
// mirror focusing its echo on the centre element, and no beam could show steering. For
// every face and element the complex echo of each scatterer carries the element's path
// phase, two-way spreading and absorption; receiver noise is added last. The echoes of
// one set of parameters (range, data points, data bits, frequency) are computed once and
// cached, so serving stays fast.
class CSceneSource final : public ISampleSource {
  public:
    CSceneSource(SceneConfig scene, uint32_t seed);
    std::span<const uint8_t> NextPing(const PingRequest& request) override;

    // The noiseless echo, before quantisation: data point j, channel c at [j x 64 + c],
    // in counts of the request's data width.
    std::vector<std::complex<float>> Echo(const PingRequest& request) const;

    // Water absorption in dB per metre, one way, at `frequency` Hz.
    static double Absorption(double frequency);
    // Scale from the echo's physical amplitude to counts, per data width; 8-bit data
    // carries the head's own gain over range, 16-bit data is raw.
    static constexpr double kCounts16 = 15000.0;
    static constexpr double kCounts8 = 55.0;

  private:
    struct Scatterer {
        geometry::Point at;
        double amplitude;  // at 1 m, before spreading, absorption and directivity
        double phase;      // radians
        int spreading;     // 1 for a surface (per metre of it), 2 for a point
    };
    std::vector<Scatterer> Scatterers(double range, double cell, double wavelength) const;

    SceneConfig m_scene;
    uint32_t m_seed;
    CPingCache m_cache;
};

}  // namespace korvane::headsim
