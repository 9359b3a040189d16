/*
 * Turns each received ping into the polar picture. The raw samples are unpacked per channel group
 * into four beamformer faces, and a worker pool forms the faces. As soon as a face finishes, its
 * beam rows are stitched into a display ring and an export ring, together with their profile
 * points. PrepareRing must run before forming, because StitchFace and UnpackFace read the row maps
 * and the flags it sets; FinishRing runs after all four faces. Head status is folded into the
 * document's parameters, the range index chooses data points and range, and ping timing is
 * averaged.
 */
#include "document/ping_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "document/veld_doc.h"
#include "document/wire_format.h"

namespace korvane {

namespace {

// The remainder of a by n in 0..n-1 whatever the sign of a (n > 0).
int Wrap(int a, int n) {
    // C++ `%` keeps the sign of a. For example, Wrap(-1, 6) gives -1 % 6 = -1, and adding n gives
    // 5.
    const int m = a % n;
    return m < 0 ? m + n : m;
}

// Channel group g of the ping goes to face kFaceOfGroup[g].
constexpr int kFaceOfGroup[4] = {2, 3, 0, 1};

// A sample resolution at or below this value selects the high-resolution branches in
// DecodeHeadStatus and SetRangeIndex.
constexpr float kHighResolutionLimit = 0.005f;

// An intensity as a byte: truncated, and held to 0..255 (the beams are, but a byte must
// never wrap).
inline uint8_t Byte(float v) {
    // Examples: 12.9 gives 12, 300.7 gives 255, and -3 gives 0. NaN fails `v > 0` and also gives
    // 0.
    return v > 0.0f ? (v < 255.0f ? uint8_t(int(v)) : 255) : 0;
}

}  // namespace

// Bytes of `n` intensities.
void ToBytes(const float* in, int n, uint8_t* out) {
    int j = 0;
#if defined(__SSE2__)
    // Sixteen floats are handled per step: each is truncated to int32 and the results are packed
    // into 16 bytes.
    for (; j + 16 <= n; j += 16) {
        const __m128i a = _mm_cvttps_epi32(_mm_loadu_ps(in + j));
        const __m128i b = _mm_cvttps_epi32(_mm_loadu_ps(in + j + 4));
        const __m128i c = _mm_cvttps_epi32(_mm_loadu_ps(in + j + 8));
        const __m128i e = _mm_cvttps_epi32(_mm_loadu_ps(in + j + 12));
        // The signed pack to int16 and the unsigned pack to bytes both saturate. Together they
        // hold each value to 0..255 as Byte does, so the vector path and the scalar path agree.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), bytes);
    }
#endif
    // Whatever is left of n, or all of it without SSE2, goes through Byte one value at a time.
    for (; j < n; ++j) out[j] = Byte(in[j]);
}

// The first n / 2 bytes are each the larger of a pair of intensities (2s, 2s + 1); the rest
// of the n are 0.
void PairMaxToBytes(const float* in, int n, uint8_t* out) {
    // For odd n the last input value is never read. For example, n = 5 gives half = 2, and in[4]
    // is skipped.
    const int half = n / 2;
    int s = 0;
#if defined(__SSE2__)
    auto pairs = [&](int at) {
        const __m128 x = _mm_loadu_ps(in + 2 * at);
        const __m128 y = _mm_loadu_ps(in + 2 * at + 4);
        // From eight consecutive floats, the even-indexed four and the odd-indexed four are
        // gathered, so one max covers four pairs. Taking the max before truncating gives the same
        // byte as truncating first, because truncation and saturation keep order.
        const __m128 even = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_cvttps_epi32(_mm_max_ps(even, odd));
    };
    // Each step covers 16 pairs, which is 32 inputs, and writes 16 bytes. For n = 1000, 31 steps
    // cover 496 pairs and the scalar loop does the last 4.
    for (; s + 16 <= half; s += 16) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(pairs(s), pairs(s + 4)),
                                               _mm_packs_epi32(pairs(s + 8), pairs(s + 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + s), bytes);
    }
#endif
    for (; s < half; ++s) out[s] = std::max(Byte(in[2 * s]), Byte(in[2 * s + 1]));
    // The tail is zeroed so the row is exactly n bytes with no stale cells. For n = 1000, bytes
    // 500..999 become 0.
    std::memset(out + half, 0, size_t(n - half));
}

// Worked example for 120 beams: half = int(45.0) = 45, perFace = 90, first = 15, rows = 360, turn
// = 360. So beams 15..104 of each face make up the ring. For 480 beams the values are 180, 360,
// 60, 1440 and 1440.
RingLayout MakeRingLayout(int beamsPerFace) {
    RingLayout ring;
    ring.beams = std::clamp(beamsPerFace, 0, kMaxBeams);
    ring.half = int(float(ring.beams) * 0.75f * 0.5f);
    ring.perFace = 2 * ring.half;
    ring.first = (ring.beams - ring.perFace) / 2;
    // rows and turn differ when beams * 0.375 is not whole. For 100 beams, half = 37, rows = 296
    // and turn = 300, so display rows 296..299 show no face.
    ring.rows = 4 * ring.perFace;
    ring.turn = 3 * ring.beams;
    return ring;
}

// The angle becomes rows out of a full turn, folded and then wrapped non-negative. For example,
// -45 degrees with turn 1440 gives -180, and Wrap turns that into 1260. A non-finite angle or an
// empty turn gives 0.
int RotationRows(double degrees, int turn) {
    if (turn <= 0 || !std::isfinite(degrees)) return 0;
    // Folding before the conversion keeps any angle inside int; trunc(x) mod n equals
    // trunc(fmod(x, n)) mod n.
    const double rows = std::fmod(degrees / 360.0 * double(turn), double(turn));
    return Wrap(int(rows), turn);
}

void UnpackGroup(const uint8_t* bytes, size_t byteCount, int dataPoints, int dataBits, int group,
                 CMQuilloMBP& face) {
    const int points = std::clamp(dataPoints, 0, kMaxSamples);
    const size_t valueBytes = dataBits == 16 ? 2 : 1;
    const size_t pointBytes = 64 * 2 * valueBytes;
    // Only whole points present in the buffer are read. For example, 64000 bytes of 8-bit data
    // hold 500 points, even if dataPoints asks for 1000.
    const int complete = int(std::min<size_t>(size_t(points), byteCount / pointBytes));
    for (int row = 0; row < kFaceElements; ++row) {
        float* outI = face.m_channelI[size_t(row)].data();
        float* outQ = face.m_channelQ[size_t(row)].data();
        const size_t channel = size_t(16 * group + row);
        if (valueBytes == 2) {
            const uint8_t* p = bytes + channel * 4;
            for (int j = 0; j < complete; ++j, p += pointBytes) {
                // The 16-bit values are signed little-endian: low byte first, then reinterpreted
                // as int16.
                outI[j] = float(int16_t(uint16_t(p[0] | (p[1] << 8))));
                outQ[j] = float(int16_t(uint16_t(p[2] | (p[3] << 8))));
            }
        } else {
            const uint8_t* p = bytes + channel * 2;
            for (int j = 0; j < complete; ++j, p += pointBytes) {
                outI[j] = float(int8_t(p[0]));
                outQ[j] = float(int8_t(p[1]));
            }
        }
        // A short ping leaves silence, never the samples of an earlier one.
        std::fill(outI + complete, outI + points, 0.0f);
        std::fill(outQ + complete, outQ + points, 0.0f);
    }
}

void UnpackSamples(const uint8_t* bytes, size_t byteCount, int dataPoints, int dataBits,
                   const std::array<CMQuilloMBP*, 4>& faces) {
    for (int g = 0; g < 4; ++g) {
        // Groups are routed through kFaceOfGroup, so group 0 fills face 2. Null faces are skipped.
        CMQuilloMBP* face = faces[size_t(kFaceOfGroup[g])];
        if (face != nullptr) UnpackGroup(bytes, byteCount, dataPoints, dataBits, g, *face);
    }
}

CPingPipeline::CPingPipeline(CVeldDoc& doc) : m_doc(doc) {}

CPingPipeline::~CPingPipeline() = default;

std::array<CMQuilloMBP*, 4> CPingPipeline::Faces() const {
    return {m_doc.m_beamformers[0].get(), m_doc.m_beamformers[1].get(),
            m_doc.m_beamformers[2].get(), m_doc.m_beamformers[3].get()};
}

// Copies the document's parameters, plus the serial numbers from the status block, into one value.
// Every face then configures and forms from the same snapshot.
BeamformerSettings CPingPipeline::Settings() const {
    const CVeldDoc& d = m_doc;
    const wire::HeadStatus status(d.m_statusBlock);
    BeamformerSettings s;
    s.m_dataPoints = d.m_dataPoints;
    s.m_dataBits = d.m_dataBits;
    s.m_operatingFrequency = d.m_operatingFrequency;
    s.m_normalFrequency = d.m_normalFrequency;
    s.m_speedOfSound = d.m_speedOfSound;
    s.m_operatingRange = d.m_operatingRange;
    s.m_rangeOffset = d.m_rangeOffset;
    s.m_absorption = d.m_absorption;
    s.m_startGain = d.m_startGain;
    s.m_displayGain = d.m_displayGain;
    s.m_beamsPerFace = d.m_beamsPerFace;
    s.m_beamsIndex = d.m_beamsIndex;
    s.m_averageShots = d.m_averageShots;
    s.m_beamWidthMode = d.m_beamWidthMode;
    s.m_gainEqualization = d.m_gainEqualization;
    s.m_detectProfilePoints = d.m_detectProfilePoints;
    s.m_profileFilterType = d.m_profileFilterType;
    s.m_beamTestMode = d.m_beamTestMode;
    s.m_sectorAngle = d.m_sectorAngle;
    s.m_serialNumber = status.SerialNumber();
    s.m_rxSerialNumber = status.ReceiverSerialNumber();
    s.m_pingRestart = d.m_pingRestart;
    s.m_ppMinRange = d.m_ppMinRange;
    s.m_ppMaxRange = d.m_ppMaxRange;
    s.m_ppMinLevel = d.m_ppMinLevel;
    s.m_profileTiltAngle = d.m_profileTiltAngle;
    return s;
}

// Polls every 10 microseconds until each present face's m_done reads nonzero, one face after
// another. This lets the faces be reconfigured afterwards.
void CPingPipeline::WaitBeamformersIdle() {
    for (CMQuilloMBP* face : Faces()) {
        while (face != nullptr && face->m_done.load() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(10));
        }
    }
}

void CPingPipeline::ConfigureFaces() {
    WaitBeamformersIdle();
    const BeamformerSettings s = Settings();
    for (CMQuilloMBP* face : Faces()) face->Configure(s);
    // After every reconfiguration the sector angle is set back to 120 and the displayed spacing to
    // kConfigureElementSpacing.
    m_doc.m_sectorAngle = 120.0f;
    m_doc.m_spacingDisplay = kConfigureElementSpacing;
}

void CPingPipeline::ResetBeamformers() {
    ConfigureFaces();
}

void CPingPipeline::DecodeHeadStatus() {
    CVeldDoc& d = m_doc;
    // Runs only in run modes 0 and 1, and only for a chunk header that IsPingChunk accepts.
    if (d.m_runMode != 0 && d.m_runMode != 1) return;
    if (!wire::IsPingChunk(d.m_chunkHeader)) return;
    const wire::HeadStatus status(d.m_statusBlock);

    // The filter and the sample resolution must be ones the head offers: else the last
    // it offers.
    bool offered = false;
    int lastFilter = -1;
    // Entries of 0 and 0xFFFF are skipped as unused slots. The kept filter is the current one if
    // it is listed, otherwise the last listed one, and it is left alone if none is listed.
    for (const uint16_t f : status.Filters()) {
        if (f == 0 || f == 0xFFFF) continue;
        lastFilter = f;
        if (f == d.m_filter) offered = true;
    }
    if (!offered && lastFilter >= 0) d.m_filter = lastFilter;

    offered = false;
    float lastResolution = 0.0f;
    // The `!(r > 0)` test also skips NaN. The choice follows the same rule as for filters.
    for (const float r : status.SampleResolutions()) {
        if (!(r > 0.0f)) continue;
        lastResolution = r;
        if (r == d.m_sampleResolution) offered = true;
    }
    if (!offered && lastResolution > 0.0f) d.m_sampleResolution = lastResolution;

    // A limit the head does not state (0, or no number) limits nothing: taken as it
    // stands it would send the transmit frequency to 0.
    const auto stated = [](float hertz) { return std::isfinite(hertz) && hertz > 0.0f; };
    if (stated(status.MinFrequency())) d.m_minFrequency = status.MinFrequency();
    if (stated(status.MaxFrequency())) d.m_maxFrequency = status.MaxFrequency();
    // The nominal frequency is copied unchecked. The clamps below then move the operating
    // frequency into the limits, reconfiguring the faces after each move.
    d.m_normalFrequency = status.NominalFrequency();
    if (d.m_operatingFrequency > d.m_maxFrequency) {
        d.m_operatingFrequency = d.m_maxFrequency;
        ConfigureFaces();
    }
    if (d.m_operatingFrequency < d.m_minFrequency) {
        d.m_operatingFrequency = d.m_minFrequency;
        ConfigureFaces();
    }

    // Absorption and the high-resolution range-index ceiling depend only on the nominal frequency.
    // They are set afresh on every ping.
    d.m_absorption = 1.7f;
    d.m_autoParams = 1;
    if (d.m_normalFrequency == kLowFrequency) {
        d.m_maxRangeIndexHiRes = 12;
        d.m_absorption = 0.15f;
    } else {
        d.m_maxRangeIndexHiRes = 8;
    }

    // In high resolution the filter and pulse length are forced on every ping from the range: 6
    // and 10 microseconds up to 5 m, otherwise 7 and 30 microseconds.
    if (d.m_sampleResolution <= kHighResolutionLimit) {
        const int rangeIndexBefore = d.m_rangeIndex;
        if (d.m_operatingRange < 0.6f) d.m_dataPoints = 500;
        // The ranges are capped per nominal frequency: 10 m with index 8 at 2.25 MHz, and 30 m
        // with index 12 at kLowFrequency.
        if (d.m_operatingRange > 10.0f && d.m_normalFrequency == 2250000.0f) {
            d.m_operatingRange = 10.0f;
            d.m_rangeIndex = 8;
        }
        if (d.m_operatingRange > 30.0f && d.m_normalFrequency == kLowFrequency) {
            d.m_operatingRange = 30.0f;
            d.m_rangeIndex = 12;
        }
        // The range bar must not go on showing a range the head no longer works at.
        if (d.m_rangeIndex != rangeIndexBefore) d.m_platform.shell.RefreshRangeBar();
        d.m_frequencyMode = 1;
        if (d.m_operatingRange <= 5.0f) {
            d.m_filter = 6;
            d.m_pulseLength = 0.00001f;
        } else {
            d.m_filter = 7;
            d.m_pulseLength = 0.00003f;
        }
    }

    d.m_headTemperature = status.ProcessorTemperature();
    // The warning uses a one-degree hysteresis. With a threshold of 70, a reading of 70.5 turns it
    // on, 69.5 leaves it unchanged, and 68.9 turns it off and resets the repaint count.
    if (d.m_headTemperature > d.m_tempWarningThreshold) {
        d.m_tempWarningOn = 1;
    } else if (d.m_tempWarningThreshold - 1.0 > d.m_headTemperature) {
        d.m_tempWarningOn = 0;
        d.m_tempWarningRepaints = 0;
    }
}

int CPingPipeline::SetRangeIndex(int i) {
    CVeldDoc& d = m_doc;
    // The limits apply min after max, so if the minimum exceeds the maximum the minimum wins.
    if (d.m_sampleResolution <= kHighResolutionLimit) {
        i = std::min(i, d.m_maxRangeIndexHiRes);
        i = std::max(i, d.m_minRangeIndexHiRes);
        // Index 0 with 1000 points halves the data points and the displayed points. It remembers
        // 1000 so that the next index above 0 restores them.
        if (i == 0 && d.m_dataPoints == 1000) {
            d.m_dataPoints = d.m_displayDataPoints = 500;
            d.m_dataPointsSaved = 1000;
            d.ComputePingSize();
            d.m_shortRangeHalved = 1;
        } else if (i > 0 && d.m_shortRangeHalved == 1) {
            d.m_dataPoints = d.m_displayDataPoints = d.m_dataPointsSaved;
            d.ComputePingSize();
            d.m_shortRangeHalved = 0;
        }
    } else {
        i = std::min(i, d.m_maxRangeIndexLoRes);
        i = std::max(i, d.m_minRangeIndexLoRes);
        // In low resolution, index 5 with 1000 points drops to 500. Any index above 5 sets 1000.
        if (i == 5 && d.m_dataPoints == 1000) {
            d.m_dataPoints = 500;
            d.m_dataPointsSaved = 1000;
            d.ComputePingSize();
        } else if (i > 5) {
            d.m_dataPoints = 1000;
            d.ComputePingSize();
        }
    }
    // The limits come from the settings file: whatever they say, the index stays inside
    // the table.
    i = std::clamp(i, 0, int(RANGE_TABLE.size()) - 1);
    // The range is read from the table at the final index. The range bar is refreshed only when
    // the index actually changed.
    d.m_operatingRange = RANGE_TABLE[size_t(i)];
    if (i != d.m_rangeIndex) {
        d.m_rangeIndex = i;
        d.m_platform.shell.RefreshRangeBar();
    }
    return i;
}

void CPingPipeline::PrepareImages(int rows, int cells) {
    CVeldDoc& d = m_doc;
    // Clears only what the previous frame used and the new one will not. Rows still in use are
    // cleared past the new cell count; rows no longer used are cleared whole. For example, going
    // from 1444 rows of 1000 cells to 364 rows of 500 clears cells 500..999 of rows 0..363 and all
    // of rows 364..1443.
    for (int r = 0; r < m_imageRows; ++r) {
        const int from = r < rows ? cells : 0;
        // When a row grows or keeps its width, nothing in it is cleared, because new cells will
        // overwrite it.
        if (from >= m_imageCells) continue;
        std::memset(d.m_polarImage[size_t(r)].data() + from, 0, size_t(m_imageCells - from));
        std::memset(d.m_exportImage[size_t(r)].data() + from, 0, size_t(m_imageCells - from));
    }
    m_imageRows = rows;
    m_imageCells = cells;
}

void CPingPipeline::BuildRowMap() {
    const RingLayout& ring = m_ring;
    auto& source = m_rowSource;
    auto& tmp = m_scratch;
    const int rows = m_ringRows;
    // The stitched ring, turned so that its row 0 is face 0's axis.
    for (int r = 0; r < rows; ++r) source[size_t(r)] = r < ring.rows ? r : -1;
    // Transducer aft: mirrored about the line between rows E - 1 and E.
    if (m_doc.m_xdcrForward == 0 && ring.rows > 0) {
        // Entry r takes source 2*perFace - 1 - r, wrapped. With perFace 90 and 360 rows, 89 and 90
        // swap, 0 takes 179, and 180 takes 359.
        for (int r = 0; r < ring.rows; ++r) {
            tmp[size_t(r)] = source[size_t(Wrap(2 * ring.perFace - 1 - r, ring.rows))];
        }
        std::copy_n(tmp.begin(), ring.rows, source.begin());
    }
    // The rotation moves entries over the whole turn. When turn exceeds rows, the -1 entries
    // rotate with the rest.
    const int rotation = RotationRows(m_doc.m_rotateImage, ring.turn);
    if (rotation != 0) {
        for (int r = 0; r < ring.turn; ++r) {
            tmp[size_t(r)] = source[size_t(Wrap(r - rotation, ring.turn))];
        }
        std::copy_n(tmp.begin(), ring.turn, source.begin());
    }
    // Which face and beam each display row shows.
    for (int r = 0; r < rows; ++r) {
        const int t = source[size_t(r)];
        if (t < 0) {
            m_rowFace[size_t(r)] = -1;
            continue;
        }
        // The offset of half puts face 0's middle beam at ring row 0. For 120 beams, row 0 gets
        // stitched 45, which is face 0 beam 60; row 314 gets stitched 359, which is face 3 beam
        // 104.
        const int stitched = (t + ring.half) % ring.rows;
        m_rowFace[size_t(r)] = stitched / ring.perFace;
        m_rowBeam[size_t(r)] = ring.first + stitched % ring.perFace;
    }
    // The outputs take the ring a quarter turn on: display row r is export row
    // m_exportRow[r].
    const int quarter = ring.turn / 4;
    // This is a bijection on 0..turn-1, and rows past the turn map to themselves, so no two
    // display rows share an export row. For turn 360, display row 0 is export row 90 and display
    // row 300 is export row 30.
    for (int r = 0; r < rows; ++r) {
        m_exportRow[size_t(r)] = r < ring.turn ? Wrap(r + quarter, ring.turn) : r;
    }
}

void CPingPipeline::PrepareRing() {
    CVeldDoc& d = m_doc;
    // The cell count is held to kRingCells. The ring height is the larger of rows and turn, so
    // that every rotated row has a slot.
    m_ring = MakeRingLayout(d.m_beamsPerFace);
    m_cells = std::clamp(d.m_displayDataPoints, 0, kRingCells);
    m_ringRows = m_ring.rows > 0 ? std::max(m_ring.rows, m_ring.turn) : 0;
    // With 1000 data points the picture shows 500 cells, each the larger of a pair; it is
    // made so from the beams at once. The outputs' copy keeps every cell.
    m_reduce = d.m_dataPoints == kRingCells;
    ClearProfiles();
    // kRingOverrun extra rows are prepared past the ring; FinishRing fills them.
    PrepareImages(m_ringRows > 0 ? m_ringRows + kRingOverrun : 0, m_cells);
    BuildRowMap();
    // StitchFace never writes rows with no face, so they are blanked here in both images.
    for (int r = 0; r < m_ringRows; ++r) {
        if (m_rowFace[size_t(r)] >= 0) continue;
        std::memset(d.m_polarImage[size_t(r)].data(), 0, size_t(m_cells));
        std::memset(d.m_exportImage[size_t(m_exportRow[size_t(r)])].data(), 0, size_t(m_cells));
    }
}

void CPingPipeline::UnpackFace(int k) {
    // Runs only when ProcessCompletePing left unpacking to the workers. Face k receives the group
    // that kFaceOfGroup maps to it; for example, face 0 gets group 2.
    if (!m_unpackInWorkers) return;
    const CVeldDoc& d = m_doc;
    for (int g = 0; g < 4; ++g) {
        if (kFaceOfGroup[g] != k) continue;
        UnpackGroup(d.m_pingData.data(), d.m_pingData.size(), d.m_dataPoints, d.m_dataBits, g,
                    *d.m_beamformers[size_t(k)]);
    }
}

void CPingPipeline::StitchFace(int k) {
    CVeldDoc& d = m_doc;
    const CMQuilloMBP& face = *d.m_beamformers[size_t(k)];
    // Profile ranges are kept only strictly between 0 and the last displayed cell. With 500
    // displayed points, a range of 499 or more becomes 0.
    const float lastCell = float(d.m_displayDataPoints - 1);
    for (int r = 0; r < m_ringRows; ++r) {
        // Each call writes only the rows of face k and their distinct export rows. The four faces
        // can therefore be stitched from different workers without touching the same row.
        if (m_rowFace[size_t(r)] != k) continue;
        const int beam = m_rowBeam[size_t(r)];
        const int e = m_exportRow[size_t(r)];
        const float* in = face.BeamRow(beam);
        // The export image always receives every cell. The display row receives either the pair
        // maxima or a copy of the export row.
        ToBytes(in, m_cells, d.m_exportImage[size_t(e)].data());
        uint8_t* out = d.m_polarImage[size_t(r)].data();
        if (m_reduce) {
            PairMaxToBytes(in, m_cells, out);
        } else {
            std::memcpy(out, d.m_exportImage[size_t(e)].data(), size_t(m_cells));
        }
        // Only points strictly inside the picture's cells are kept.
        const float range = face.m_outProfileRange[size_t(beam)];
        const float cell = range > 0.0f && range < lastCell ? range : 0.0f;
        const uint8_t level = face.m_outProfileIntensity[size_t(beam)];
        d.m_profileCell[size_t(r)] = d.m_exportProfileCell[size_t(e)] = cell;
        d.m_profileLevel[size_t(r)] = d.m_exportProfileLevel[size_t(e)] = level;
    }
}

void CPingPipeline::FinishRing() {
    CVeldDoc& d = m_doc;
    // The rows after the ring repeat its first rows.
    for (int r = m_ringRows; r < m_ringRows + kRingOverrun && m_ringRows > 0; ++r) {
        // Overrun row r repeats ring row r - m_ringRows, so indices just past the ring read its
        // start. Nothing is copied for an empty ring.
        const size_t from = size_t(r - m_ringRows);
        std::memcpy(d.m_polarImage[size_t(r)].data(), d.m_polarImage[from].data(), size_t(m_cells));
        std::memcpy(d.m_exportImage[size_t(r)].data(), d.m_exportImage[from].data(),
                    size_t(m_cells));
        d.m_profileCell[size_t(r)] = d.m_profileCell[from];
        d.m_profileLevel[size_t(r)] = d.m_profileLevel[from];
        d.m_exportProfileCell[size_t(r)] = d.m_exportProfileCell[from];
        d.m_exportProfileLevel[size_t(r)] = d.m_exportProfileLevel[from];
    }

    // The outputs are sent after the overrun rows are filled. P96 and B96 are emitted when their
    // UDP output, recording or converting is on.
    d.m_pingOutputs->WriteXyz(m_ring.perFace);
    d.m_pingOutputs->EnsureOutputSocket();
    if (d.m_udpOutputP96 || d.m_p96Recording || d.m_p96Converting) d.m_pingOutputs->EmitP96();
    if (d.m_udpOutputB96 || d.m_b96Recording || d.m_b96Converting) d.m_pingOutputs->EmitB96();
}

void CPingPipeline::AssembleRing() {
    // The same steps as the pooled path, with all four faces stitched in order on the calling
    // thread. Nothing is unpacked or formed here.
    PrepareRing();
    for (int k = 0; k < 4; ++k) StitchFace(k);
    FinishRing();
}

void CPingPipeline::BeamTestImage(const BeamformerSettings& s, int cells) {
    CVeldDoc& d = m_doc;
    const auto faces = Faces();
    // Beam test shows one row per element of each face: row kFaceElements*k + c is face k's
    // element c. The faces are formed on this thread.
    PrepareImages(4 * kFaceElements, cells);
    for (int k = 0; k < 4; ++k) {
        CMQuilloMBP& face = *faces[size_t(k)];
        face.ProcessPing(s);
        for (int c = 0; c < kFaceElements; ++c) {
            const float* in = face.BeamRow(c);
            uint8_t* out = d.m_polarImage[size_t(kFaceElements * k + c)].data();
            // Values are cast straight to a byte, with no saturation as in Byte.
            for (int j = 0; j < cells; ++j) out[j] = uint8_t(int(in[j]));
            std::memset(d.m_exportImage[size_t(kFaceElements * k + c)].data(), 0, size_t(cells));
        }
    }
}

void CPingPipeline::ClearProfiles() {
    CVeldDoc& d = m_doc;
    d.m_profileCell.fill(0.0f);
    d.m_profileLevel.fill(0);
    d.m_exportProfileCell.fill(0.0f);
    d.m_exportProfileLevel.fill(0);
}

void CPingPipeline::ProcessCompletePing() {
    CVeldDoc& d = m_doc;
    const auto started = std::chrono::steady_clock::now();
    // Head status and the side inputs are read only in run mode 0.
    if (d.m_runMode == 0) {
        DecodeHeadStatus();
        if (d.m_enablePrdInputUdp) d.m_sideInputs->ReadOrientationUdp();
        if (d.m_enableSvInput) d.m_sideInputs->ReadSoundVelocity();
    }

    const auto faces = Faces();
    // Configuring the faces afresh clears their samples: that ping is formed from silence,
    // so nothing is unpacked for it. Otherwise Beam Test, which runs on this thread, takes
    // the samples here, and each worker unpacks its own face just before forming it.
    const bool configure = d.m_paramsChanged || d.m_beamsPerFaceRequested != d.m_beamsPerFace;
    // `configure` is computed before m_paramsChanged is set or cleared below. Both this branch and
    // m_unpackInWorkers therefore describe the state on arrival.
    if (!configure && d.m_beamTestMode == 1) {
        UnpackSamples(d.m_pingData.data(), d.m_pingData.size(), d.m_dataPoints, d.m_dataBits,
                      faces);
    }

    d.m_pingRestart = 0;
    // A requested beam count takes effect here, between pings, and forces reconfiguration through
    // m_paramsChanged.
    if (d.m_beamsPerFaceRequested != d.m_beamsPerFace) {
        d.m_beamsPerFace = d.m_beamsPerFaceRequested;
        d.m_beamsIndex = d.m_beamsIndexRequested;
        d.m_paramsChanged = 1;
    }
    // The ping size is recomputed only in run mode 0, before the faces are reconfigured and the
    // shell's geometry is rebuilt.
    if (d.m_paramsChanged) {
        if (d.m_runMode == 0) d.ComputePingSize();
        ConfigureFaces();
        d.m_platform.shell.RebuildGeometry();
        d.m_paramsChanged = 0;
    }
    m_unpackInWorkers = !configure && d.m_beamTestMode != 1;

    const BeamformerSettings s = Settings();
    if (d.m_beamTestMode == 1) {
        ClearProfiles();
        BeamTestImage(s, std::clamp(d.m_displayDataPoints, 0, kRingCells));
    } else {
        // Each worker puts its face's rows into the ring as soon as the face is done.
        PrepareRing();
        // The first hook stitches face k once formed, and the second unpacks face k's samples.
        // Both receive this pipeline through the void pointer.
        const CBeamformerPool::FaceDone hooks{
            [](void* pipeline, int k) { static_cast<CPingPipeline*>(pipeline)->StitchFace(k); },
            this,
            [](void* pipeline, int k) { static_cast<CPingPipeline*>(pipeline)->UnpackFace(k); }};
        m_pool.Run(faces, s, hooks);
        // The displayed spacing is taken from face 0 after the pool run.
        d.m_spacingDisplay = faces[0]->m_elementSpacing;
        FinishRing();
    }
    // The processing time covers everything from the status decode to FinishRing, but not the
    // counters and title updates that follow.
    d.m_pingProcessMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();

    ++d.m_viewPingCount;
    ++d.m_pingCounter;
    MeasurePingTiming();
    d.m_platform.shell.RefreshInfoWindows();
    UpdateTitle();
}

void CPingPipeline::MeasurePingTiming() {
    CVeldDoc& d = m_doc;
    const uint32_t now = d.m_platform.clock.TickCount();
    // The tick count may wrap or (for a played file) the pings come irregularly: only the
    // size of the step matters.
    const uint32_t step = now >= d.m_lastPingTick ? now - d.m_lastPingTick : d.m_lastPingTick - now;
    m_loopAccumulator += step;
    // The loop time is the mean of ten steps. For ticks 100 apart, the accumulator reaches 1000
    // and the loop time is 100. Only run mode 0 updates the real-time loop time.
    if (++m_loopCount >= 10) {
        d.m_loopTimeMs = int(m_loopAccumulator / 10);
        d.m_loopTime = m_loopAccumulator / 10.0;
        if (d.m_runMode == 0) d.m_realTimeLoopTime = d.m_loopTime;
        m_loopAccumulator = 0;
        m_loopCount = 0;
    }
    d.m_lastPingTick = now;
}

void CPingPipeline::UpdateTitle() {
    CVeldDoc& d = m_doc;
    // An open recording file sets the title in any mode. Otherwise only run mode 0 sets the fixed
    // real-time title, and other modes keep the current title.
    if (d.m_recording && d.m_recorder->IsRecordFileOpen()) {
        d.m_platform.shell.SetMainTitle(d.m_recorder->RecordingTitle());
    } else if (d.m_runMode == 0) {
        d.m_platform.shell.SetMainTitle("Korvane - Real Time");
    }
}

}  // namespace korvane
