#pragma once

#include <array>
#include <cstdint>

#include "processing/beamformer.h"
#include "processing/beamformer_pool.h"

namespace korvane {

class CVeldDoc;

// The ring images: one row per beam around the circle (1440 at most, with room for the
// copies that run past the ring), one byte per range cell.
inline constexpr int kRingRows = 1920;
inline constexpr int kRingCells = 1000;

// Rows of the 360-degree ring for a beam count per face: each face gives its central
// three quarters, E = 2 x trunc(0.375 x beams) rows, and the ring has 4E rows.
struct RingLayout {
    int beams = 0;    // per face
    int half = 0;     // H: half of a face's rows
    int perFace = 0;  // E = 2H
    int first = 0;    // the face's beam that becomes its first ring row
    int rows = 0;     // 4E
    int turn = 0;     // 3 x beams: the count the rotation and the quarter turn work in
};
RingLayout MakeRingLayout(int beamsPerFace);

// Ring rows after the last one repeat the first rows, so that a reader of the row after
// the last finds its neighbour around the circle.
inline constexpr int kRingOverrun = 10;

// Rows by which the ring turns for `degrees` of image rotation: trunc(degrees / 360 x
// turn), folded into 0..turn-1 (any size or sign of the angle; NaN turns nothing).
int RotationRows(double degrees, int turn);

// Intensities (0..255 per cell) as the ring's bytes: truncated, held to 0..255.
void ToBytes(const float* in, int n, uint8_t* out);
// The display's reduction: the first n / 2 bytes are each the larger of a pair of
// intensities (2s, 2s + 1), the rest of the n bytes 0.
void PairMaxToBytes(const float* in, int n, uint8_t* out);

// Fills one face's sample arrays from channel group `group` of the ping (see below).
void UnpackGroup(const uint8_t* bytes, size_t byteCount, int dataPoints, int dataBits, int group,
                 CMQuilloMBP& face);
// Fills the four faces' sample arrays from the ping's sample data: channel group g
// (channels 16g..16g+15) goes to face {2, 3, 0, 1}[g], the channel's place in its group
// being its row. 8-bit values are signed bytes, 16-bit values signed little-endian.
// Only data points whose bytes lie inside `bytes` are read; the rest of the face's
// cells below `dataPoints` become 0.
void UnpackSamples(const uint8_t* bytes, size_t byteCount, int dataPoints, int dataBits,
                   const std::array<CMQuilloMBP*, 4>& faces);

// What happens to every complete ping, live or played back: the head's report is taken
// into account, the faces are beamformed and stitched into the ring, the outputs are fed
// and the ping rate is measured. The faces run on a pool of worker threads made once
// with the pipeline.
class CPingPipeline {
  public:
    explicit CPingPipeline(CVeldDoc& doc);
    ~CPingPipeline();
    CPingPipeline(const CPingPipeline&) = delete;
    CPingPipeline& operator=(const CPingPipeline&) = delete;

    // Takes the head's status report of the last ping into account.
    void DecodeHeadStatus();
    // Runs once per complete ping on the UI thread.
    void ProcessCompletePing();
    // Holds the requested range index to the limits of the sample resolution in force,
    // adjusts the data points for the shortest ranges and sets the operating range.
    // Returns the index used.
    int SetRangeIndex(int requested);
    // Blocks until no face is being beamformed (the link and the mode switch touch the
    // buffers only then).
    void WaitBeamformersIdle();
    // Configures the four faces afresh from the document.
    void ResetBeamformers();

    // Everything after the faces are beamformed: the ring stitched from their central
    // beams, turned to face 0's axis, mirrored and rotated, its profile, the
    // quarter-turned copy for the outputs, the outputs, and the display reduction.
    void AssembleRing();

    // The document's parameters as one ping of a face sees them.
    BeamformerSettings Settings() const;

    // Worker threads beamforming the faces (0: the UI thread does it).
    int Workers() const { return m_pool.Workers(); }

  private:
    std::array<CMQuilloMBP*, 4> Faces() const;
    void ConfigureFaces();
    void ClearProfiles();
    // Steps of AssembleRing: the layout and row maps, and the images cleared where this
    // ping will not write; then each face's rows (on the worker that formed the face, so
    // only that face's rows); then the rows past the ring and the outputs.
    void PrepareRing();
    void StitchFace(int k);
    // Face k's channels from the ping's samples, on the worker that forms the face.
    void UnpackFace(int k);
    void FinishRing();
    void BuildRowMap();
    // Zeroes the cells of the display and export images that this ping will not write
    // and an earlier one may have: everything outside rows x cells.
    void PrepareImages(int rows, int cells);
    void BeamTestImage(const BeamformerSettings& s, int cells);
    void MeasurePingTiming();
    void UpdateTitle();

    CVeldDoc& m_doc;
    CBeamformerPool m_pool;
    uint32_t m_loopAccumulator = 0;
    int m_loopCount = 0;

    // The ping's ring: its layout, the cells per row, whether the display is reduced, and
    // the rows before the overrun.
    RingLayout m_ring;
    int m_cells = 0;
    bool m_reduce = false;
    bool m_unpackInWorkers = false;
    int m_ringRows = 0;
    // Display row r is row m_rowSource[r] of the ring as stitched and turned to face 0's
    // axis (-1: none), which is beam m_rowBeam[r] of face m_rowFace[r] (-1: none); it is
    // export row m_exportRow[r].
    std::array<int, kRingRows> m_rowSource{};
    std::array<int, kRingRows> m_rowFace{};
    std::array<int, kRingRows> m_rowBeam{};
    std::array<int, kRingRows> m_exportRow{};
    std::array<int, kRingRows> m_scratch{};
    // Extent of the display and export images that may hold non-zero cells.
    int m_imageRows = 0, m_imageCells = 0;
};

}  // namespace korvane
