// Profile points: per beam, the range at which the beam meets the bottom or the first
// solid target. The detectors read the working image after forming and averaging.
//
// An echo is a run of cells at or above a threshold, entered by a cell strictly above it.
// Every scan reads cells through ValueAt, so no limit or range setting can lead it outside
// the beam's row.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "processing/beamformer.h"

namespace korvane {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = 0.017453292f;
// Echoes gathered per beam by the maximum and bottom-following detectors.
constexpr int kMaxEchoes = 41;
// Bottom following never weighs the last echo gathered.
constexpr int kBottomEchoes = 40;

}  // namespace

CMQuilloMBP::Limits CMQuilloMBP::ProfileLimits(const BeamformerSettings& s) const {
    Limits lim{0, 0.0f, 40};
    constexpr int kJump[3] = {40, 20, 10};
    lim.jump = kJump[std::clamp(s.m_beamsIndex, 0, 2)];
    const float range = s.m_operatingRange;
    if (!(range > 0.0f)) return lim;  // no range, nothing to search
    const float samples = float(m_samples);
    const float nearest = std::max(0.0f, s.m_ppMinRange - s.m_rangeOffset);
    lim.startCell = int(std::min(samples, samples * nearest / range + 0.5f));
    lim.endCell = std::min(samples, samples * s.m_ppMaxRange / range + 0.5f);
    return lim;
}

void CMQuilloMBP::DetectFirstReturn(const BeamformerSettings& s) {
    RunDetector(s, 0);
}
void CMQuilloMBP::DetectMaximumReturn(const BeamformerSettings& s) {
    RunDetector(s, 1);
}
void CMQuilloMBP::DetectBottomFollowing(const BeamformerSettings& s) {
    RunDetector(s, 2);
}

void CMQuilloMBP::RunDetector(const BeamformerSettings& s, int filter) {
    BeginDetection(s, filter);
    for (int k = m_firstBeam; k < m_endBeam; ++k) DetectBeam(k, WorkRow(k));
    FinishDetection();
}

void CMQuilloMBP::BeginDetection(const BeamformerSettings& s, int filter) {
    Detection& d = m_detection;
    d.filter = filter >= 0 && filter <= 2 ? filter : -1;
    if (d.filter < 0) return;  // an unknown detector leaves the last results
    d.lim = ProfileLimits(s);
    // "Maximum return" measures against 256, the others against 255.
    d.threshold = s.m_ppMinLevel * (d.filter == 1 ? 256.0f : 255.0f);
    d.endBound = int(std::ceil(d.lim.endCell));
    d.limit = std::min(d.lim.endCell, float(m_samples - 1));
    d.tilt = s.m_profileTiltAngle * kDegree;
    d.previous = 0;
    m_profileRange.fill(0.0f);
    m_echoPeak.fill(0);
    m_position.fill(0);
    m_level.fill(0);
}

void CMQuilloMBP::DetectBeam(int k, const float* row) {
    Detection& d = m_detection;
    const float t = d.threshold;
    struct Sum {
        float sum = 0.0f, peak = 0.0f;
    };
    // The echo that rises above the threshold at cell c, summed and peaked up to and
    // including the cell that ends it (the first below the threshold, or the end cell);
    // c is left on that cell.
    auto sumEcho = [&](int& c, float endCell) {
        Sum e{ValueAt(row, c), ValueAt(row, c)};
        float value;
        do {
            ++c;
            value = ValueAt(row, c);
            e.sum += value;
            e.peak = std::max(e.peak, value);
        } while (value >= t && c < endCell);
        return e;
    };
    switch (d.filter) {
        case 0: {
            // "First Return": the first echo and, behind it, a weaker one at half the
            // threshold.
            const int last = int(d.lim.endCell);  // here the end cell is a whole cell
            struct Echo {
                int begin = 0, end = 0;
                float peak = 0.0f;
            };
            // The next echo from cell c + 1 on; c is left where the scan stopped.
            auto scan = [&](int& c, float level) {
                Echo e;
                c = m_kernels->findAbove(row, c + 1, last, level);
                if (c < last - 1) {
                    e.begin = c;
                    while (c < last && ValueAt(row, c) >= level) {
                        e.peak = std::max(e.peak, ValueAt(row, c));
                        ++c;
                    }
                    e.end = c < last - 1 ? c : 0;
                }
                return e;
            };
            int c = d.lim.startCell;
            const Echo first = scan(c, t);
            const Echo second = scan(c, t / 2.0f);
            const int pos1 = (first.begin + first.end) / 2;
            const int pos2 = (second.begin + second.end) / 2;
            const int width1 = first.end - first.begin;
            const int width2 = second.end - second.begin;
            // Prefer the second echo when it continues the neighbour's profile at least as
            // well, or is the wider one.
            const bool takeSecond =
                (pos2 > 0 && std::abs(d.previous - pos1) >= std::abs(d.previous - pos2)) ||
                width1 < width2;
            m_position[size_t(k)] = takeSecond ? pos2 : pos1;
            m_level[size_t(k)] = int(takeSecond ? second.peak : first.peak);
            d.previous = m_position[size_t(k)];
            break;
        }
        case 1: {
            // "Maximum return": the echo with the largest sum of up to 41; of equals, the
            // farther.
            const float endCell = d.lim.endCell;
            int c = d.lim.startCell;
            int end = 0;  // an echo cut off by the end cell keeps the end of the one before
            float bar = t;
            for (int n = 0; n < kMaxEchoes; ++n) {
                c = m_kernels->findAbove(row, c + 1, d.endBound, t);
                if (!(c < endCell - 1.0f)) break;
                const int start = c;
                const Sum echo = sumEcho(c, endCell);
                if (c < endCell - 1.0f) end = c;
                if (echo.sum >= bar) {
                    bar = echo.sum;
                    m_profileRange[size_t(k)] = float((start + end) / 2);
                    m_echoPeak[size_t(k)] = int(echo.peak);
                }
                if (c >= endCell) break;
            }
            break;
        }
        case 2: {
            // "Bottom Following": as "Maximum return", of the first 40 echoes, and only
            // an echo whose depth lies between the head and the search limit.
            const float endCell = d.lim.endCell;
            const float angle = float(k) * m_beamStep + 0.5f * m_beamStep - m_halfSector + d.tilt;
            const float cosine = std::cos(angle);
            int c = d.lim.startCell;
            float bar = t;
            for (int n = 0; n < kMaxEchoes; ++n) {
                c = m_kernels->findAbove(row, c + 1, d.endBound, t);
                if (!(c < endCell - 2.0f)) break;
                const int start = c;
                const Sum echo = sumEcho(c, endCell);
                const int mid = (start + c) / 2;
                const float depth = float(mid) * cosine;
                if (n < kBottomEchoes && depth >= 0.0f && depth <= d.limit && echo.sum >= bar) {
                    bar = echo.sum;
                    m_profileRange[size_t(k)] = float(mid);
                    m_echoPeak[size_t(k)] = int(echo.peak);
                }
                if (c >= m_samples) break;
            }
            break;
        }
        default:
            break;
    }
}

void CMQuilloMBP::FinishDetection() {
    const Detection& d = m_detection;
    const float endCell = d.lim.endCell;
    switch (d.filter) {
        case 0:
            // A point that jumps from either neighbour is dropped (beams outside the
            // window count as 0, so an isolated point never survives).
            for (int k = m_firstBeam; k < m_endBeam; ++k) {
                const int here = m_position[size_t(k)];
                const int before = k - 1 >= m_firstBeam ? m_position[size_t(k - 1)] : 0;
                const int after = k + 1 < m_endBeam ? m_position[size_t(k + 1)] : 0;
                if (std::abs(here - before) >= d.lim.jump || std::abs(here - after) >= d.lim.jump) {
                    continue;
                }
                m_profileRange[size_t(k)] = float(here);
                m_echoPeak[size_t(k)] = std::min(m_level[size_t(k)], 255);
            }
            break;
        case 1:
            // The jump filter compares with the ranges as detected, not as already
            // filtered.
            for (int k = 0; k < m_beams; ++k) m_snapshot[size_t(k)] = m_profileRange[size_t(k)];
            for (int k = 1; k < m_beams - 1; ++k) {
                const float here = m_snapshot[size_t(k)];
                if (std::fabs(here - m_snapshot[size_t(k - 1)]) >= float(d.lim.jump) ||
                    std::fabs(here - m_snapshot[size_t(k + 1)]) >= float(d.lim.jump)) {
                    m_profileRange[size_t(k)] = 0.0f;
                    m_echoPeak[size_t(k)] = 0;
                }
            }
            for (int k = 0; k < m_beams; ++k) {
                float& range = m_profileRange[size_t(k)];
                if (range > endCell) range = 0.0f;
                if (range <= 0.0f) {
                    range = 0.0f;
                    m_echoPeak[size_t(k)] = 0;
                }
                if (m_echoPeak[size_t(k)] >= 256) m_echoPeak[size_t(k)] = 255;
            }
            break;
        case 2: {
            // Beams near the face's axis get a small bump, taken in order from the table.
            const int m = m_beams / 12;
            size_t bump = 0;
            for (int k = m_firstBeam; k < m_endBeam; ++k) {
                if (k > m_beams / 2 - m && k < m_beams / 2 + m &&
                    m_profileRange[size_t(k)] > 1.0f && bump < m_bumpTable.size()) {
                    m_profileRange[size_t(k)] += m_bumpTable[bump++];
                }
            }
            for (int k = 0; k < m_beams; ++k) {
                float& range = m_profileRange[size_t(k)];
                if (range > endCell) range = 0.0f;
                if (range == 0.0f) m_echoPeak[size_t(k)] = 0;
                if (m_echoPeak[size_t(k)] > 255) m_echoPeak[size_t(k)] = 255;
            }
            break;
        }
        default:
            break;
    }
}

void CMQuilloMBP::ProfileIntensity(const BeamformerSettings& s) {
    m_profileIntensity.fill(0);
    for (int k = 0; k < m_beams; ++k) {
        float& range = m_profileRange[size_t(k)];
        if (range < 0.0f) range = 0.0f;
        // The full-array sum is needed at the point's own cell only. A beam without a
        // point has no cell inside its window (cells 100 to 399) and no intensity.
        const int cell = int(range);
        if (!(range > 0.0f) || cell >= m_samples) continue;
        const float* wr = m_steerRe[size_t(k)].data();
        const float* wi = m_steerIm[size_t(k)].data();
        float re = 0.0f, im = 0.0f;
        for (int n = 0; n < kFaceElements; ++n) {
            const float i = m_channelI[size_t(n)][size_t(cell)];
            const float q = m_channelQ[size_t(n)][size_t(cell)];
            re += wr[n] * i - wi[n] * q;
            im += wr[n] * q + wi[n] * i;
        }
        const float value = std::sqrt(re * re + im * im) * float(s.m_displayGain);
        // Always equalised for the beam's angle, whatever the gain equalisation setting.
        const float degrees = 120.0f / float(m_beams) * float(k) - 60.0f;
        const float intensity = std::min(value / std::cos(degrees * kPi / 180.0f), 255.0f);
        m_profileIntensity[size_t(k)] = uint8_t(intensity);
    }
}

}  // namespace korvane
