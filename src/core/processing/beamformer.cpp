#include "processing/beamformer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace korvane {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Raw 16-bit counts to the scale of the 8-bit data.
constexpr float kSixteenBitScale = 1.2500001e-6f;
constexpr float kEightBitScale = 0.01f;
// Fixed gain of every steering weight.
constexpr float kSteeringGain = 1.3f;
// Cells of one pass of the kernels: the packed samples of 16 blocks (16 kB) stay in the
// first-level cache while a group of beams is formed over them.
constexpr int kChunkBlocks = 16;
// The running totals of the averaging are summed afresh from the history for one row in
// this many times the shot count each ping.
constexpr int kRefreshSpread = 4;

void ZeroCells(float* row, int from, int to) {
    if (to > from) std::memset(row + from, 0, size_t(to - from) * sizeof(float));
}

}  // namespace

float ElementSpacing(uint16_t serialNumber, uint16_t rxSerialNumber, float normalFrequency) {
    if (normalFrequency == kLowFrequency) {
        return serialNumber == kLowFrequencyOwnSerial ? kLowFrequencyOwnSpacing
                                                      : kLowFrequencySpacing;
    }
    for (const auto& entry : ELEMENT_SPACING_TABLE) {
        if (entry.serialNumber == serialNumber &&
            (entry.rxSerialNumber == 0 || entry.rxSerialNumber == rxSerialNumber)) {
            return entry.spacing;
        }
    }
    return kDefaultElementSpacing;
}

CMQuilloMBP::CMQuilloMBP() : m_kernels(&kernels::BestKernels()) {
    m_halfSector = m_sector * 0.5f * kPi / 180.0f;
    m_beamStep = 2.0f * m_halfSector / float(m_beams);
    m_omega = 2.0f * m_frequency * kPi;
}

CMQuilloMBP::~CMQuilloMBP() = default;

void CMQuilloMBP::Configure(const BeamformerSettings& s) {
    m_frequency = s.m_operatingFrequency;
    m_channels = kFaceElements;
    m_elementSpacing = kConfigureElementSpacing;
    m_sector = 120.0f;
    m_samples = std::clamp(s.m_dataPoints, 0, kMaxSamples);
    m_beams = std::clamp(s.m_beamsPerFace, 0, kMaxBeams);
    m_halfSector = m_sector * 0.5f * kPi / 180.0f;
    m_beamStep = m_beams > 0 ? 2.0f * m_halfSector / float(m_beams) : 0.0f;

    ZeroBeyond(0, 0);
    for (auto& row : m_channelI) row.fill(0.0f);
    for (auto& row : m_channelQ) row.fill(0.0f);
    m_omega = 2.0f * m_frequency * kPi;
    ClearAveraging();
    m_gainEqFactor = 1.0f;
    BuildBumpTable();
    BuildTables(s);
    m_firstBeam = std::clamp(int(0.125f * float(m_beams) - 4.0f), 0, m_beams);
    m_endBeam = std::clamp(int(0.875f * float(m_beams) + 4.0f), m_firstBeam, m_beams);
    BuildTvg(s);
}

void CMQuilloMBP::BuildBumpTable() {
    m_bumpTable.fill(0.0f);
    const int m = m_beams / 12;
    for (int n = 1; n < 2 * m && n < int(m_bumpTable.size()); ++n) {
        m_bumpTable[size_t(n)] = 0.85f * std::cos(float(n - m) * kPi / float(2 * m));
    }
}

void CMQuilloMBP::BuildTables(const BeamformerSettings& s) {
    const TableKey key{m_beams, m_halfSector, m_elementSpacing, m_omega, s.m_speedOfSound};
    if (key == m_tableKey) return;
    m_tableKey = key;

    constexpr int n = kFaceElements;
    m_beamStep = m_beams > 0 ? 2.0f * m_halfSector / float(m_beams) : 0.0f;
    const float firstAngle = 0.5f * m_beamStep - m_halfSector;
    m_window.fill(0.0f);
    for (int c = 0; c < n; ++c) {
        m_window[size_t(c)] = 0.54f - 0.46f * std::cos(2.0f * kPi * float(c) / float(n - 1));
    }
    for (int k = 0; k < m_beams; ++k) {
        const double sine = std::sin(double(firstAngle + float(k) * m_beamStep));
        const double delayPerElement = sine * double(m_elementSpacing) / s.m_speedOfSound;
        for (int c = 0; c < n; ++c) {
            const double phase = double(m_omega) * (double(c - n / 2) * delayPerElement);
            const float weight = m_window[size_t(c)] * kSteeringGain;
            m_steerRe[size_t(k)][size_t(c)] = float(std::cos(phase)) * weight;
            m_steerIm[size_t(k)][size_t(c)] = float(std::sin(phase)) * weight;
        }
    }
}

void CMQuilloMBP::BuildTvg(const BeamformerSettings& s) {
    const int cells = m_samples;
    const float range = s.m_operatingRange + s.m_rangeOffset;
    // One particular 675 kHz head needs 10 dB less.
    const float base =
        s.m_normalFrequency == kLowFrequency && s.m_serialNumber == kLowFrequencyOwnSerial ? 10.0f
                                                                                           : 20.0f;
    const TvgKey key{cells, range, s.m_absorption, base, int(s.m_startGain)};
    if (key == m_tvgKey) return;
    m_tvgKey = key;

    if (cells <= 0) return;
    std::fill(m_tvg.begin(), m_tvg.begin() + cells, 1.0f);
    if (!(range > 0.0f) || !std::isfinite(range)) return;  // no range: no gain either

    const float perCell = 2.0f * s.m_absorption * range / float(cells);  // two-way, dB
    const float nearCell = float(cells) * 0.25f / range;                 // the cell at 0.25 m
    if (!(nearCell < float(cells))) return;  // the whole beam lies nearer than 0.25 m
    const float k = float(s.m_startGain) + base + 20.0f * std::log10(0.25f);
    const int first = int(nearCell);
    for (int i = first; i < cells; ++i) {
        const float e = nearCell + float(i - first);
        float t = 20.0f * std::log10(e / nearCell) + k + perCell * e;
        t = std::min(t, 60.0f);
        m_tvg[size_t(i)] = std::pow(10.0f, t / 20.0f);
    }
}

void CMQuilloMBP::ClearAveraging() {
    for (int slot = 0; slot < kMaxHistory; ++slot) {
        for (int k = 0; k < m_historyRows; ++k) {
            ZeroCells(m_averageHistory.data() + (size_t(slot) * kMaxBeams + k) * kImageStride, 0,
                      m_historyCells);
        }
    }
    for (int k = 0; k < m_historyRows; ++k) {
        ZeroCells(m_averageTotal.data() + size_t(k) * kImageStride, 0, m_historyCells);
    }
    m_historyRows = m_historyCells = 0;
    m_historySlot = 0;
    m_historyPass = 0;
}

void CMQuilloMBP::ZeroBeyond(int rows, int cells) {
    for (int k = 0; k < std::min(rows, m_imageRows); ++k)
        ZeroCells(BeamRow(k), cells, m_imageCells);
    for (int k = rows; k < m_imageRows; ++k) ZeroCells(BeamRow(k), 0, m_imageCells);
    m_imageRows = rows;
    m_imageCells = cells;
}

void CMQuilloMBP::BeamTest() {
    const int rows = kFaceElements;
    for (int c = 0; c < rows; ++c) {
        float* out = BeamRow(c);
        const float* in = m_channelI[size_t(c)].data();
        const float* quad = m_channelQ[size_t(c)].data();
        for (int j = 0; j < m_samples; ++j) {
            out[j] = std::min(255.0f, std::sqrt(in[j] * in[j] + quad[j] * quad[j]));
        }
    }
    ZeroBeyond(rows, m_samples);
}

void CMQuilloMBP::ScaleAndPack(const BeamformerSettings& s) {
    const bool sixteenBit = s.m_dataBits == 16;
    if (sixteenBit) BuildTvg(s);
    float factor[kMaxSamples];
    for (int j = 0; j < m_samples; ++j) {
        factor[j] = sixteenBit ? m_tvg[size_t(j)] * kSixteenBitScale : kEightBitScale;
    }
    for (int c = 0; c < kFaceElements; ++c) {
        float* in = m_channelI[size_t(c)].data();
        float* quad = m_channelQ[size_t(c)].data();
        for (int j = 0; j < m_samples; ++j) {
            in[j] *= factor[j];
            quad[j] *= factor[j];
        }
    }
    // Block m of the packed samples: for each element its 8 I values, then its 8 Q.
    constexpr int lanes = kernels::kLanes;
    const int blocks = (m_samples + lanes - 1) / lanes;
    float* packed = m_packed.data();
    for (int m = 0; m < blocks; ++m) {
        float* block = packed + size_t(m) * kernels::kBlockFloats;
        const int first = m * lanes;
        const int count = std::min(lanes, m_samples - first);
        for (int c = 0; c < kFaceElements; ++c) {
            float* re = block + c * 2 * lanes;
            float* im = re + lanes;
            for (int l = 0; l < lanes; ++l) {
                re[l] = l < count ? m_channelI[size_t(c)][size_t(first + l)] : 0.0f;
                im[l] = l < count ? m_channelQ[size_t(c)][size_t(first + l)] : 0.0f;
            }
        }
    }
}

void CMQuilloMBP::FormBeams(const BeamformerSettings& s) {
    const int beams = m_beams;
    const int samples = m_samples;
    const int mode = s.m_beamWidthMode >= 1 && s.m_beamWidthMode <= 3 ? s.m_beamWidthMode : 0;
    // The element sums run over cells 0 to samples - 2; the last cell of a beam stays 0.
    const int formed = std::max(samples - 1, 0);
    const int blocks = (formed + kernels::kLanes - 1) / kernels::kLanes;

    // Gain equalisation is measured from the fan's edge without the half-step offset of
    // the steering angle.
    for (int k = 0; k < beams; ++k) {
        float g = 1.0f;
        if (s.m_gainEqualization) {
            const float degrees = s.m_sectorAngle / float(beams) * float(k) - m_sector / 2.0f;
            g = 1.0f / std::cos(degrees * kPi / 180.0f);
        }
        m_gainEqFactor = g;
        m_beamScale[size_t(k)] = mode == 0 ? float(s.m_displayGain) * g * 256.0f * 0.01f : g;
    }

    const int shots = std::min(s.m_averageShots, kMaxHistory);
    const bool averaging = shots > 2;
    const float invShots = averaging ? 1.0f / float(shots) : 0.0f;
    if (averaging) {
        m_historyRows = std::max(m_historyRows, beams);
        m_historyCells = std::max(m_historyCells, samples);
    }

    const int splitFirst = mode == 0 ? 0 : m_firstBeam;
    const int splitEnd = mode == 0 ? beams : m_endBeam;
    const kernels::Weights weights{m_steerRe[0].data(), m_steerIm[0].data(), kMaxChannels};
    const kernels::SplitShape shape{mode, float(s.m_displayGain)};
    const kernels::KernelSet& kern = *m_kernels;

    // While the kernels work on a group, the history rows that its averaging will walk are
    // fetched into the second-level cache, a share with every chunk, so the memory traffic
    // of the averaging runs beside the arithmetic instead of after it.
    const int lines = (samples * int(sizeof(float)) + 63) / 64;
    const int chunks = std::max((blocks + kChunkBlocks - 1) / kChunkBlocks, 1);
    auto prefetch = [&](int g0, int g1, int part) {
        if (!averaging) return;
        const int total = (g1 - g0) * 2 * lines;
        for (int i = total * part / chunks; i < total * (part + 1) / chunks; ++i) {
            const size_t k = size_t(g0 + i / (2 * lines));
            const float* row = i / lines % 2 == 0
                                   ? m_averageTotal.data() + k * kImageStride
                                   : m_averageHistory.data() +
                                         (size_t(m_historySlot) * kMaxBeams + k) * kImageStride;
            __builtin_prefetch(row + (i % lines) * 16, 1, 2);
        }
    };

    const int kernelEnd = blocks * kernels::kLanes;
    const bool detecting = m_detection.filter >= 0;
    for (int g0 = 0; g0 < beams; g0 += kBeamGroup) {
        const int g1 = std::min(g0 + kBeamGroup, beams);
        float* group = m_groupImage.data();
        auto rowOf = [&](int k) { return group + size_t(k - g0) * kImageStride; };
        // The group's beams that this mode forms; the others stay 0.
        const int f0 = std::max(g0, splitFirst);
        const int f1 = std::max(std::min(g1, splitEnd), f0);
        if (f1 > f0) {
            const kernels::Weights w{weights.re + f0 * kMaxChannels, weights.im + f0 * kMaxChannels,
                                     kMaxChannels};
            for (int b0 = 0; b0 < blocks; b0 += kChunkBlocks) {
                const int b1 = std::min(b0 + kChunkBlocks, blocks);
                prefetch(g0, g1, b0 / kChunkBlocks);
                if (mode == 0) {
                    kern.normal(m_packed.data(), w, f1 - f0, &m_beamScale[size_t(f0)], b0, b1,
                                rowOf(f0), kImageStride);
                } else {
                    kern.split(m_packed.data(), w, f1 - f0, &m_beamScale[size_t(f0)], shape, b0, b1,
                               rowOf(f0), kImageStride);
                }
            }
        }
        // Whole rows from here on: each row's pages are walked once.
        for (int k = g0; k < g1; ++k) {
            float* row = rowOf(k);
            if (k < f0 || k >= f1) {
                ZeroCells(row, 0, samples);
            } else if (mode == 0) {
                // "Normal" leaves the last cell 0.
                ZeroCells(row, kernelEnd, samples);
                if (samples > 0) row[samples - 1] = 0.0f;
            } else {
                // The split modes place each value one cell farther out; the first cell
                // stays 0.
                ZeroCells(row, kernelEnd + 1, samples);
                if (samples > 0) row[0] = 0.0f;
            }
            if (averaging) {
                float* total = m_averageTotal.data() + size_t(k) * kImageStride;
                float* slot = m_averageHistory.data() +
                              (size_t(m_historySlot) * kMaxBeams + size_t(k)) * kImageStride;
                kern.average(row, total, slot, invShots, samples);
                // A running total gathers rounding: each ping, a few rows are summed
                // afresh from the history, so every row is exact again every few pings.
                if (k % (shots * kRefreshSpread) == m_historyPass) {
                    ZeroCells(total, 0, samples);
                    for (int h = 0; h < shots; ++h) {
                        const float* past = m_averageHistory.data() +
                                            (size_t(h) * kMaxBeams + size_t(k)) * kImageStride;
                        kern.accumulate(total, past, samples);
                    }
                }
            }
            if (detecting && k >= m_firstBeam && k < m_endBeam) DetectBeam(k, row);
            kern.output(row, BeamRow(k), samples);
        }
    }
    if (averaging) {
        m_historySlot = (m_historySlot + 1) % shots;
        m_historyPass = (m_historyPass + 1) % (shots * kRefreshSpread);
    }
}

void CMQuilloMBP::ProcessPing(const BeamformerSettings& s) {
    // A restart of the link or the mode is under way: this ping belongs to nothing.
    if (s.m_pingRestart) {
        ZeroBeyond(0, 0);
        return;
    }
    m_samples = std::clamp(s.m_dataPoints, 0, kMaxSamples);
    m_beams = std::clamp(s.m_beamsPerFace, 0, kMaxBeams);
    m_firstBeam = std::clamp(int(0.125f * float(m_beams) - 4.0f), 0, m_beams);
    m_endBeam = std::clamp(int(0.875f * float(m_beams) + 4.0f), m_firstBeam, m_beams);

    if (s.m_beamTestMode == 1) {
        BeamTest();
        return;
    }

    if (s.m_averageShots != m_lastAverage || s.m_detectProfilePoints != m_lastDetect) {
        ClearAveraging();
        m_lastAverage = s.m_averageShots;
        m_lastDetect = s.m_detectProfilePoints;
    }
    if (s.m_profileFilterType != m_lastFilterType) {
        ClearAveraging();
        m_lastFilterType = s.m_profileFilterType;
    }

    m_elementSpacing = ElementSpacing(s.m_serialNumber, s.m_rxSerialNumber, s.m_normalFrequency);
    BuildTables(s);
    ScaleAndPack(s);
    // The detector searches each beam as soon as it is formed and averaged.
    m_detection.filter = -1;
    if (s.m_detectProfilePoints) BeginDetection(s, s.m_profileFilterType);
    FormBeams(s);
    ZeroBeyond(m_beams, m_samples);
    if (s.m_detectProfilePoints) {
        FinishDetection();
        ProfileIntensity(s);
    }
    m_outProfileRange = m_profileRange;
    m_outProfileIntensity = m_profileIntensity;
}

int BeamformerThreadProc(CMQuilloMBP* instance, const BeamformerSettings& s) {
    if (instance == nullptr) return 0;
    instance->m_done.store(0);
    instance->ProcessPing(s);
    instance->m_done.store(1);
    return 0;
}

}  // namespace korvane
