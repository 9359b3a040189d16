#include "headsim/scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace korvane::headsim {

namespace geometry {

double ElementSpacing(uint16_t serial, uint16_t receiverSerial, float nominalFrequency) {
    // The 675 kHz heads have their own, wider arrays.
    if (nominalFrequency == 675000.0f) return serial == 10558 ? 0.0011069652 : 0.0010668;
    switch (serial) {
        case 9768:
            return 0.00035664244;
        case 9869:
            return 0.00034113624;
        case 10427:
            return 0.00036381764;
        case 10488:
            return 0.0003595221;
        case 10620:
            return 0.00036605884;
        case 10973:
            return 0.00036605884;
        case 9026:
            if (receiverSerial == 10645) return 0.00035709413;
            break;
        default:
            break;
    }
    return 0.0003645647;
}

double FaceAzimuth(int channel) {
    return 90.0 * kInstanceOfGroup[(channel / 16) & 3];
}

Point AtBearing(double azimuthDegrees, double range) {
    const double a = azimuthDegrees * std::numbers::pi / 180.0;
    return {range * std::cos(a), range * std::sin(a)};
}

Point ElementPosition(int channel, double spacing) {
    // Along the face, towards decreasing azimuth: the unit vector at azimuth - 90.
    const double along = double(channel % 16 - 8) * spacing;
    return AtBearing(FaceAzimuth(channel) - 90.0, along);
}

}  // namespace geometry

using geometry::Point;

namespace {

constexpr double kPi = std::numbers::pi;

double Distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The head's own gain over range for 8-bit data: it undoes a surface's spreading and the
// absorption, from 0.25 m on.
double HeadGain(double range, double absorption) {
    const double r = std::max(range, 0.25);
    return r * std::pow(10.0, 2.0 * absorption * r / 20.0);
}

}  // namespace

std::string SceneConfig::Check() const {
    if (kind != Kind::Pipe) {
        for (const auto& t : targets)
            if (!(t.range > 0)) return "a target's range must be above 0";
        return {};
    }
    // Far beyond any range the head images, and it bounds the work of sampling the wall.
    if (!(pipeRadiusX > 0 && pipeRadiusY > 0 && pipeRadiusX <= 50 && pipeRadiusY <= 50))
        return "the pipe's radii must be above 0 and at most 50 m";
    const double inside = (offsetX / pipeRadiusX) * (offsetX / pipeRadiusX) +
                          (offsetY / pipeRadiusY) * (offsetY / pipeRadiusY);
    if (!(inside < 1.0)) return "the head must be inside the pipe";
    if (sediment < 0) return "the sediment depth must not be negative";
    if (sediment >= offsetY + pipeRadiusY) return "the head would be buried in the sediment";
    for (const auto& t : targets)
        if (!(t.range > 0)) return "a target's range must be above 0";
    return {};
}

CSceneSource::CSceneSource(SceneConfig scene, uint32_t seed)
    : m_scene(std::move(scene)), m_seed(seed) {}

double CSceneSource::Absorption(double frequency) {
    // Absorption grows about as the square of the frequency: 1.7 dB/m at 2.25 MHz,
    // 0.15 dB/m at 675 kHz.
    const double f = frequency / 2250000.0;
    return 1.7 * f * f;
}

// The scene as scatterers, in head coordinates. Surfaces are sampled finely enough that
// every range cell of every beam holds several scatterers; only those within `range`
// are kept. Each surface scatterer stands for the length of surface around it, so its
// amplitude goes with the square root of that length and the echo's power per metre of
// wall does not depend on the sampling.
std::vector<CSceneSource::Scatterer> CSceneSource::Scatterers(double range, double cell,
                                                              double wavelength) const {
    std::vector<Scatterer> out;
    std::mt19937 rng(m_seed * 2654435761u + 12345u);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * kPi);
    std::exponential_distribution<double> power(1.0);  // Rayleigh amplitudes
    const double step = std::max(0.5 * wavelength, 0.25 * cell);
    const double reach = range + 2 * cell;

    // A scatterer for `length` metres of surface around `at`.
    auto addSurface = [&](Point at, Point normal, double length, double reflectivity) {
        const double r = std::hypot(at.x, at.y);
        // Drawn before the range test, so that what is kept does not shift the others.
        const double phase = turn(rng);
        const double amplitude = std::sqrt(power(rng));
        if (r > reach || r < 1e-6) return;
        // Backscatter weakens towards grazing incidence (Lambert's law for amplitude).
        const double incidence = std::fabs(-(at.x * normal.x + at.y * normal.y) / r);
        out.push_back({at, reflectivity * amplitude * std::sqrt(length) * incidence, phase, 1});
    };

    if (m_scene.kind == SceneConfig::Kind::Pipe) {
        const double a = m_scene.pipeRadiusX, b = m_scene.pipeRadiusY;
        const Point centre{-m_scene.offsetX, -m_scene.offsetY};
        const double bedY = centre.y - b + m_scene.sediment;  // the sediment's surface
        // Walk the ellipse in steps of about `step` metres of wall.
        const double perimeter =
            kPi * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));  // Ramanujan
        const int count = std::max(64, int(perimeter / step));
        const double dt = 2 * kPi / count;
        for (int i = 0; i < count; ++i) {
            const double t = (i + 0.5) * dt;
            const Point at{centre.x + a * std::cos(t), centre.y + b * std::sin(t)};
            if (m_scene.sediment > 0 && at.y < bedY) continue;  // buried
            Point normal{std::cos(t) / a, std::sin(t) / b};
            const double n = std::hypot(normal.x, normal.y);
            // Equal steps of the angle are unequal lengths of an elliptic wall.
            const double length = std::hypot(a * std::sin(t), b * std::cos(t)) * dt;
            addSurface(at, {normal.x / n, normal.y / n}, length, 1.0);
        }
        if (m_scene.sediment > 0) {
            const double v = (bedY - centre.y) / b;
            const double halfWidth = a * std::sqrt(std::max(0.0, 1 - v * v));
            const int bed = std::max(2, int(2 * halfWidth / step));
            // Sediment is softer than steel: it returns less.
            const double length = 2 * halfWidth / bed;
            for (int i = 0; i < bed; ++i)
                addSurface({centre.x - halfWidth + length * (i + 0.5), bedY}, {0, 1}, length, 0.5);
        }
    }
    if (m_scene.kind != SceneConfig::Kind::Noise) {
        for (const auto& t : m_scene.targets) {
            const double phase = turn(rng);
            if (t.range > reach) continue;
            // A small hard object: as strong as a few centimetres of wall, but in one cell.
            out.push_back({geometry::AtBearing(t.bearing, t.range), 0.1, phase, 2});
        }
    }
    return out;
}

std::vector<std::complex<float>> CSceneSource::Echo(const PingRequest& request) const {
    const int points = request.dataPoints;
    std::vector<std::complex<float>> echo(size_t(points) * 64);
    if (points <= 0 || !(request.range > 0) || !(request.frequency > 0)) return echo;

    const double range = request.range;
    const double cell = range / points;  // the program reads cell j at range j x cell
    const double c = geometry::kSpeedOfSound;
    const double wavelength = c / request.frequency;
    const double k = 2 * kPi / wavelength;
    const double absorption = Absorption(request.frequency);
    const double spacing = geometry::ElementSpacing(
        request.serialNumber, request.receiverSerialNumber, request.nominalFrequency);
    // The pulse and the receiver's filter spread an echo over about 4 mm of range, and
    // never less than a cell.
    const double halfWidth = std::max(1.0, 0.004 / cell);
    const bool headGain = request.dataBits != 16;
    const double counts = headGain ? kCounts8 : kCounts16;

    std::array<Point, 64> elements;
    for (int ch = 0; ch < 64; ++ch) elements[ch] = geometry::ElementPosition(ch, spacing);

    for (const Scatterer& s : Scatterers(range, cell, wavelength)) {
        const double r0 = std::hypot(s.at.x, s.at.y);  // out from the head's axis
        const double azimuth = std::atan2(s.at.y, s.at.x) * 180.0 / kPi;
        // Two-way spherical spreading; a surface also fills more of the fan's height the
        // farther it is, which gives back the square root of the range.
        double a = s.amplitude / (r0 * r0);
        if (s.spreading == 1) a *= std::sqrt(r0);
        a *= std::pow(10.0, -2.0 * absorption * r0 / 20.0);
        for (int ch = 0; ch < 64; ++ch) {
            // Each element hears its own half-plane, most strongly along the face's axis.
            const double off = std::remainder(azimuth - geometry::FaceAzimuth(ch), 360.0);
            if (std::fabs(off) >= 90.0) continue;
            const double directivity = std::cos(off * kPi / 180.0);
            const double path = r0 + Distance(s.at, elements[ch]);
            const double centre = 0.5 * path / cell;  // in cells
            const std::complex<double> value =
                std::polar(a * directivity * counts, s.phase - k * path);
            const int lo = std::max(0, int(std::ceil(centre - halfWidth)));
            const int hi = std::min(points - 1, int(std::floor(centre + halfWidth)));
            for (int j = lo; j <= hi; ++j) {
                const double u = (j - centre) / halfWidth;
                const double envelope = 0.5 * (1 + std::cos(kPi * u));
                double gain = envelope;
                if (headGain) gain *= HeadGain(j * cell, absorption);
                echo[size_t(j) * 64 + ch] += std::complex<float>(value * gain);
            }
        }
    }
    return echo;
}

std::span<const uint8_t> CSceneSource::NextPing(const PingRequest& request) {
    const int bits = request.dataBits;
    const size_t pingBytes = size_t(request.dataPoints) * 128 * size_t(bits / 8);
    const CPingCache::Key key{request.dataPoints, bits, request.range, request.frequency};
    std::vector<std::complex<float>> echo;
    return m_cache.Next(key, pingBytes, [&](int index, std::span<uint8_t> bytes) {
        // The scene stands still, so every ping has the same echo; only the noise is new.
        if (echo.empty()) echo = Echo(request);
        std::mt19937 rng(m_seed * 7919u + uint32_t(index) * 104729u + uint32_t(bits));
        std::normal_distribution<float> noise(0.0f, bits == 16 ? m_scene.noise16 : m_scene.noise8);
        uint8_t* p = bytes.data();
        const int step = bits / 8;
        for (const auto& z : echo) {
            StoreSample(p, bits, z.real() + noise(rng));
            p += step;
            StoreSample(p, bits, z.imag() + noise(rng));
            p += step;
        }
    });
}

}  // namespace korvane::headsim
