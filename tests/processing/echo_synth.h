#pragma once

// Samples computed from geometry, for checking the beamformer against physics.
//
// A face is a line of 16 elements, element n at x = (n - 8) x spacing, looking along +y.
// The transmitter sits at the face's centre. A point reflector at range r and bearing
// theta (radians from the face's normal, positive towards the higher-numbered elements)
// sits at r (sin theta, cos theta). Its echo reaches element n after the two-way path
// r + |target - element n|; the head reports a delay tau with the phase +omega tau, and
// puts the echo at the range cell of half the path: cell = path / 2 / range x points.
// The transmitted pulse is a raised cosine two cells long each side of its centre.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "processing/beamformer.h"

namespace korvane::test {

struct Reflector {
    double range;    // metres
    double bearing;  // radians from the face's normal
    double amplitude;
    double phase = 0.0;  // radians, the reflector's own
};

struct FaceGeometry {
    double frequency = 2250000.0;   // Hz
    double speedOfSound = 1500.0;   // m/s
    double spacing = 0.0003645647;  // m
    double operatingRange = 5.0;    // m
    int points = 1000;
    double pulseHalfWidth = 2.0;  // cells
};

// The complex echo of the reflectors on every element, as doubles; element n's I and Q
// of cell j are i[n][j], q[n][j].
struct FaceEcho {
    std::vector<std::vector<double>> i, q;
};

inline FaceEcho Synthesise(const FaceGeometry& g, const std::vector<Reflector>& reflectors) {
    FaceEcho e;
    e.i.assign(16, std::vector<double>(size_t(g.points), 0.0));
    e.q.assign(16, std::vector<double>(size_t(g.points), 0.0));
    const double omega = 2.0 * std::numbers::pi * g.frequency;
    const double cellsPerMetre = g.points / g.operatingRange;
    for (const Reflector& r : reflectors) {
        const double tx = r.range * std::sin(r.bearing);
        const double ty = r.range * std::cos(r.bearing);
        for (int n = 0; n < 16; ++n) {
            const double ex = (n - 8) * g.spacing;
            const double back = std::hypot(tx - ex, ty);
            const double path = r.range + back;
            const double phase = omega * path / g.speedOfSound + r.phase;
            const double centre = path / 2.0 * cellsPerMetre;
            const int first = std::max(0, int(std::ceil(centre - g.pulseHalfWidth)));
            const int last = std::min(g.points - 1, int(std::floor(centre + g.pulseHalfWidth)));
            for (int j = first; j <= last; ++j) {
                const double envelope =
                    0.5 * (1.0 + std::cos(std::numbers::pi * (j - centre) / g.pulseHalfWidth));
                e.i[size_t(n)][size_t(j)] += r.amplitude * envelope * std::cos(phase);
                e.q[size_t(n)][size_t(j)] += r.amplitude * envelope * std::sin(phase);
            }
        }
    }
    return e;
}

// Loads the echo into a face as raw signed counts of the given width, times `scale`
// (saturating like the head's converter).
inline void Load(CMQuilloMBP& face, const FaceEcho& e, double scale, int bits) {
    const double top = bits == 16 ? 32767.0 : 127.0;
    auto count = [&](double v) {
        return float(std::clamp(std::round(v * scale), -top - 1.0, top));
    };
    for (int n = 0; n < 16; ++n) {
        for (size_t j = 0; j < e.i[size_t(n)].size(); ++j) {
            face.m_channelI[size_t(n)][j] = count(e.i[size_t(n)][j]);
            face.m_channelQ[size_t(n)][j] = count(e.q[size_t(n)][j]);
        }
    }
}

// A rough wall: many small reflectors of random phase and strength along a circle of the
// given range around the face, between the bearings given. A perfectly smooth wall
// centred on the face would be a mirror focusing everything on the centre element.
inline std::vector<Reflector> RoughArc(double range, double fromBearing, double toBearing,
                                       int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    std::uniform_real_distribution<double> strength(0.5, 1.5);
    std::vector<Reflector> out;
    for (int s = 0; s < count; ++s) {
        const double bearing = fromBearing + (toBearing - fromBearing) * (s + 0.5) / count;
        out.push_back({range, bearing, strength(random), phase(random)});
    }
    return out;
}

// Independent random samples on every element and cell: echoes from everywhere at once,
// so that every beam of the fan receives energy.
inline FaceEcho Diffuse(int points, double sigma, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> value(0.0, sigma);
    FaceEcho e;
    e.i.assign(16, std::vector<double>(size_t(points), 0.0));
    e.q.assign(16, std::vector<double>(size_t(points), 0.0));
    for (int n = 0; n < 16; ++n) {
        for (int j = 0; j < points; ++j) {
            e.i[size_t(n)][size_t(j)] = value(random);
            e.q[size_t(n)][size_t(j)] = value(random);
        }
    }
    return e;
}

inline double Degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}
inline double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

}  // namespace korvane::test
