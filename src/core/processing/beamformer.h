#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "processing/beam_kernels.h"
#include "processing/zeroed_block.h"

namespace korvane {

inline constexpr int kMaxBeams = 480;
inline constexpr int kMaxSamples = 1000;
inline constexpr int kMaxChannels = 64;
inline constexpr int kFaceElements = 16;
// Up to 9 shots are averaged; the history keeps the previous images of that many pings.
inline constexpr int kMaxHistory = 9;
// Rows of the images inside an instance: a little longer than the longest beam, so that
// the split-aperture kernels (which write one cell farther out) never touch the next row,
// and a multiple of 8 cells so that every row starts on a vector boundary.
inline constexpr int kImageStride = 1008;
inline constexpr int kMaxBlocks = kMaxSamples / kernels::kLanes;
// Beams formed together; their working rows stay in cache until they are averaged,
// searched for profile points and written out.
inline constexpr int kBeamGroup = 24;

// Element spacing in metres chosen from the head's serial numbers (see ElementSpacing).
struct ElementSpacingEntry {
    uint16_t serialNumber;
    uint16_t rxSerialNumber;  // 0: any receiver
    float spacing;
};
inline constexpr std::array<ElementSpacingEntry, 7> ELEMENT_SPACING_TABLE = {{
    {9768, 0, 0.00035664244f},
    {9869, 0, 0.00034113624f},
    {10427, 0, 0.00036381764f},
    {10488, 0, 0.0003595221f},
    {10620, 0, 0.00036605884f},
    {10973, 0, 0.00036605884f},
    {9026, 10645, 0.00035709413f},
}};
inline constexpr float kDefaultElementSpacing = 0.0003645647f;
inline constexpr float kConfigureElementSpacing = 0.0003876548f;
// 675 kHz heads have wider elements: one head of its own, every other the same.
inline constexpr float kLowFrequency = 675000.0f;
inline constexpr uint16_t kLowFrequencyOwnSerial = 10558;
inline constexpr float kLowFrequencyOwnSpacing = 0.0011069652f;
inline constexpr float kLowFrequencySpacing = 0.0010668f;

float ElementSpacing(uint16_t serialNumber, uint16_t rxSerialNumber, float normalFrequency);

// The document's parameters that one ping of one face depends on, copied from the
// document before the faces start (the document does not change while they run). The
// names are the document's.
struct BeamformerSettings {
    int m_dataPoints = 500;
    int m_dataBits = 16;
    float m_operatingFrequency = 2250000.0f;
    float m_normalFrequency = 0.0f;
    double m_speedOfSound = 1500.0;
    float m_operatingRange = 5.0f;
    float m_rangeOffset = 0.0f;
    float m_absorption = 0.1f;
    uint8_t m_startGain = 10;
    uint8_t m_displayGain = 50;
    int m_beamsPerFace = 120;
    int m_beamsIndex = 0;
    int m_averageShots = 1;
    int m_beamWidthMode = 0;
    int m_gainEqualization = 0;
    int m_detectProfilePoints = 0;
    int m_profileFilterType = 0;
    int m_beamTestMode = 0;
    float m_sectorAngle = 120.0f;
    uint16_t m_serialNumber = 0;
    uint16_t m_rxSerialNumber = 0;
    int m_pingRestart = 0;
    float m_ppMinRange = 0.0f;
    float m_ppMaxRange = 30.0f;
    float m_ppMinLevel = 0.25f;
    float m_profileTiltAngle = 0.0f;
};

// The beamformer of one transducer face. It turns the complex samples of the face's 16
// elements into a fan of beams over 120 degrees (an intensity 0..255 per beam and range
// cell) and finds each beam's profile point.
//
// Geometry: element n sits at (n - 8) x spacing along the face; beam k looks at
// theta(k) = (k + 0.5) x step - 60 degrees, bearings growing towards the higher-numbered
// elements. The head reports an echo delayed by tau with the phase +omega x tau, so an
// echo from theta reaches element n with the phase -omega (n - 8) spacing sin(theta) / c
// relative to the centre, which the steering weight of the beam at theta undoes.
//
// Everything lives inside the instance at its maximum size and is never reallocated;
// ProcessPing allocates nothing. Only the calling thread touches an instance while it
// runs; m_done tells other threads whether it is idle.
class CMQuilloMBP {
  public:
    CMQuilloMBP();
    virtual ~CMQuilloMBP();
    CMQuilloMBP(const CMQuilloMBP&) = delete;
    CMQuilloMBP& operator=(const CMQuilloMBP&) = delete;

    // Takes over the sizes, clears the images, samples and averaging, and builds every
    // table. Not while a ping is being processed.
    void Configure(const BeamformerSettings& s);
    // One ping: m_channelI and m_channelQ rows 0..15, cells below the data points, hold
    // the raw signed counts. Leaves m_beamImage holding this ping's beams and 0 in every
    // cell it does not form, and the profile outputs.
    void ProcessPing(const BeamformerSettings& s);

    // The profile detectors, each over every processed beam of m_workImage, and the
    // intensity pass. A ping runs the same detectors beam by beam as its rows are formed.
    void DetectFirstReturn(const BeamformerSettings& s);
    void DetectMaximumReturn(const BeamformerSettings& s);
    void DetectBottomFollowing(const BeamformerSettings& s);
    void ProfileIntensity(const BeamformerSettings& s);

    // The vector kernels in use (the fastest by default); a test may choose the portable
    // ones to compare.
    void UseKernels(const kernels::KernelSet& set) { m_kernels = &set; }

    // Rows of the images, kImageStride floats apart. m_workImage is a whole working image
    // for the detectors run on their own; a ping keeps only the working rows of the beams
    // it is forming (see FormBeams), so that they never leave the cache.
    float* BeamRow(int k) { return m_beamImage.data() + k * kImageStride; }
    const float* BeamRow(int k) const { return m_beamImage.data() + k * kImageStride; }
    float* WorkRow(int k) { return m_workImage.data() + k * kImageStride; }
    const float* WorkRow(int k) const { return m_workImage.data() + k * kImageStride; }

    // The beam's steering angle in radians.
    float SteeringAngle(int k) const { return (float(k) + 0.5f) * m_beamStep - m_halfSector; }

    // 1 while idle, 0 while a worker runs ProcessPing.
    std::atomic<int> m_done{1};

    int m_beams = 120;
    int m_samples = 500;
    int m_channels = 16;
    int m_firstBeam = 11;
    int m_endBeam = 109;
    float m_sector = 120.0f;
    float m_halfSector = 0.0f;
    float m_beamStep = 0.0f;
    float m_frequency = 2250000.0f;
    float m_omega = 0.0f;
    float m_elementSpacing = kConfigureElementSpacing;
    float m_gainEqFactor = 1.0f;

    std::array<float, kMaxChannels> m_window{};
    std::array<std::array<float, kMaxChannels>, kMaxBeams> m_steerRe{};
    std::array<std::array<float, kMaxChannels>, kMaxBeams> m_steerIm{};
    std::array<float, kMaxSamples> m_tvg{};
    std::array<std::array<float, kMaxSamples>, kMaxChannels> m_channelI{};
    std::array<std::array<float, kMaxSamples>, kMaxChannels> m_channelQ{};

    // Settings seen at the previous ping; a change clears the averaging history.
    int m_lastAverage = 3;
    int m_lastDetect = 0;
    int m_lastFilterType = 0;

    // Per-beam results of the detectors for the ping being processed: range cell (0 for
    // none), the peak of the chosen echo, and the intensity of the point.
    std::array<float, kMaxBeams> m_profileRange{};
    std::array<int, kMaxBeams> m_echoPeak{};
    std::array<uint8_t, kMaxBeams> m_profileIntensity{};
    // What the ring takes from this face: range and intensity per beam.
    std::array<float, kMaxBeams> m_outProfileRange{};
    std::array<uint8_t, kMaxBeams> m_outProfileIntensity{};
    // Added to the ranges of "Bottom Following" around the face's centre.
    std::array<float, kMaxBeams / 12 * 2> m_bumpTable{};

  private:
    struct Limits {
        int startCell;
        float endCell;
        int jump;
    };
    // What the detector of this ping needs beam after beam.
    struct Detection {
        int filter = -1;  // -1: none
        Limits lim{0, 0.0f, 40};
        float threshold = 0.0f;
        int endBound = 0;    // cells below the end cell
        float limit = 0.0f;  // deepest bottom, "Bottom Following"
        float tilt = 0.0f;   // radians
        int previous = 0;    // position kept for the beam before, "First Return"
    };

    void BuildTables(const BeamformerSettings& s);
    void BuildTvg(const BeamformerSettings& s);
    void BuildBumpTable();
    void ClearAveraging();
    void ScaleAndPack(const BeamformerSettings& s);
    void FormBeams(const BeamformerSettings& s);
    void BeamTest();
    // Zeroes whatever this ping has not written since the image was last all zero.
    void ZeroBeyond(int rows, int cells);
    Limits ProfileLimits(const BeamformerSettings& s) const;
    void BeginDetection(const BeamformerSettings& s, int filter);
    void DetectBeam(int k, const float* row);
    void FinishDetection();
    void RunDetector(const BeamformerSettings& s, int filter);
    float ValueAt(const float* row, int cell) const {
        return cell >= 0 && cell < m_samples ? row[cell] : 0.0f;
    }

    const kernels::KernelSet* m_kernels;

    // Images: the working rows hold the beams as formed, then averaged; m_beamImage is
    // the output. The averaging history is a ring of the previous images and their
    // running total (so a ping reads and writes two values per cell, whatever the shot
    // count).
    ZeroedBlock m_workImage{size_t(kMaxBeams) * kImageStride};
    ZeroedBlock m_groupImage{size_t(kBeamGroup) * kImageStride};
    ZeroedBlock m_beamImage{size_t(kMaxBeams) * kImageStride};
    ZeroedBlock m_averageHistory{size_t(kMaxHistory) * kMaxBeams * kImageStride};
    ZeroedBlock m_averageTotal{size_t(kMaxBeams) * kImageStride};
    // The scaled samples in the kernels' block layout.
    ZeroedBlock m_packed{size_t(kMaxBlocks + 1) * kernels::kBlockFloats};

    int m_historySlot = 0;  // ring position of the oldest image
    int m_historyPass = 0;  // which rows get their total summed afresh this ping
    Detection m_detection;
    int m_historyRows = 0, m_historyCells = 0;  // extent written since the last clear
    int m_imageRows = 0, m_imageCells = 0;      // extent of m_beamImage that may be non-zero

    // Inputs of the tables at their last build: equal inputs give equal tables.
    struct TableKey {
        int beams = -1;
        float halfSector = 0, spacing = 0, omega = 0;
        double speedOfSound = 0;
        bool operator==(const TableKey&) const = default;
    } m_tableKey;
    struct TvgKey {
        int samples = -1;
        float range = 0, absorption = 0, base = 0;
        int gain = -1;
        bool operator==(const TvgKey&) const = default;
    } m_tvgKey;

    std::array<float, kMaxBeams> m_beamScale{};
    // Detector scratch: kept positions and levels, and ranges before the jump filter.
    std::array<int, kMaxBeams> m_position{};
    std::array<int, kMaxBeams> m_level{};
    std::array<float, kMaxBeams> m_snapshot{};
};

// The worker's body for one ping of one face: marks the instance busy, processes the
// ping, marks it idle. A null instance does nothing.
int BeamformerThreadProc(CMQuilloMBP* instance, const BeamformerSettings& s);

}  // namespace korvane
