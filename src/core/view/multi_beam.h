#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "view/colour_tables.h"
#include "view/row_splitter.h"

namespace korvane {

class CVeldDoc;

// One profile point direction per ring row.
inline constexpr int kPointDirections = 1920;

// Interpolation weights of one angular sub-step: how much of the previous, the current and
// the next beam a pixel shows. They sum to 254 or 255 of 256, so a full-scale ring stays
// just below the top colour.
struct WeightTriple {
    uint16_t prev = 0;
    uint16_t cur = 0;
    uint16_t next = 0;
};

// The 21 triples: for k = 0..19 the pixel slides from the previous beam towards the next
// one; k = 20 is an even mix of current and next. Each weight is scaled by 1.28 (so the
// sum comes to about 256) and truncated.
const std::array<WeightTriple, 21>& WeightTriples();

// Angular sub-steps per beam of the pixel map: enough steps that neighbouring steps land
// less than a pixel apart at the rim (16, 8 and 4 for 360, 720 and 1440 beams).
int SubStepsPerBeam(int beams);

// Side of the square picture for a zoom: 1000 x zoom pixels rounded up to a multiple of 4,
// as a bitmap row must be.
int PictureSide(double zoom);

// Where the picture's top-left corner lands in a client area: centred, then moved by the
// operator's drag offset.
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
Point PictureTopLeft(int clientWidth, int clientHeight, int side, int moveX, int moveY);

// The polar picture of the sonar view: the geometry of the square 8-bit picture, the
// precomputed pixel-to-beam map, and the picture itself with its colour table.
//
// The ring (m_polarImage) holds one row per beam, clockwise from the positive x axis of
// the screen; the map sends every pixel inside the circle to a beam, a range cell and an
// angular sub-step, so that a frame is three taps and a weighted sum per pixel. All
// trigonometry and every buffer belong to RebuildGeometry; drawing a frame allocates
// nothing.
class CMultiBeam {
  public:
    explicit CMultiBeam(CVeldDoc& doc);
    virtual ~CMultiBeam() = default;
    CMultiBeam(const CMultiBeam&) = delete;
    CMultiBeam& operator=(const CMultiBeam&) = delete;

    // Sizes the picture for m_zoom and rebuilds the outline, the row extents and the
    // pixel map for the beam count. Needed after a change of data points, beam count, zoom
    // or run mode.
    void RebuildGeometry();
    // Takes the colour table m_colorTable.
    void BuildPalette();
    // One frame: the colour table follows m_colorTable, then the picture is filled from
    // the ring (Polar mode) or from the raw channels (Beam Test mode).
    void UpdatePicture();
    // Polar mode: the ring through the pixel map, mixed with and topped by the profile
    // points when they are detected.
    void ScanConvert();
    // Beam Test mode: the 64 raw channels across, range downwards with the far end at the
    // top.
    void DrawBeamTest();
    // Draws the profile point of each beam in the profile colour.
    void DrawProfilePoints();
    // Blanks the picture.
    void ClearPicture();

    // Operator actions on the picture.
    // Zoom step (key "z"): 0.05 up, back to 0.5 after 2.0.
    void StepZoom();
    // The zoom spinner: 0.05 per unit, held within 0.5..2.0.
    void ChangeZoom(int units);
    // Key "c": the picture goes blank until the next ping fills the ring again.
    void ClearDisplay();

    // Geometry.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return m_width; }
    int CentreX() const { return m_centreX; }
    int CentreY() const { return m_centreY; }
    int RadiusOffset() const { return m_radiusOffset; }
    double Radius() const { return m_radius; }
    int Beams() const { return m_beams; }
    int SubSteps() const { return m_subSteps; }
    // Row y is drawn from column RowStart(y) up to, not including, RowEnd(y).
    int RowStart(int y) const { return m_rowStart[y]; }
    int RowEnd(int y) const { return m_rowEnd[y]; }
    int BeamIndexAt(int x, int y) const { return m_beamIndex[Index(x, y)]; }
    int CellIndexAt(int x, int y) const { return m_cellIndex[Index(x, y)]; }
    int SubStepAt(int x, int y) const { return m_subStep[Index(x, y)]; }
    WeightTriple WeightsAt(int x, int y) const { return WeightTriples()[SubStepAt(x, y)]; }

    // The picture, rows top to bottom, Stride() bytes apart, and its colour table.
    std::span<const uint8_t> Picture() const { return m_picture; }
    uint8_t PixelAt(int x, int y) const { return m_picture[Index(x, y)]; }
    const Palette& Colours() const { return m_palette; }
    int PaletteIndex() const { return m_paletteIndex; }

  private:
    size_t Index(int x, int y) const { return size_t(y) * size_t(m_width) + size_t(x); }
    void BuildOutline(std::vector<uint8_t>& outline) const;
    void BuildRowExtents(const std::vector<uint8_t>& outline);
    void BuildPixelMap();
    void BuildTaps();
    void ScanConvertRows(int begin, int end, int shift);
    void UpdatePointDirections();
    void SetZoom(double zoom);

    CVeldDoc& m_doc;

    int m_width = 0;
    int m_height = 0;
    int m_centreX = 0;
    int m_centreY = 0;
    int m_radiusOffset = 0;
    double m_radius = 0.0;
    int m_beams = 0;
    int m_subSteps = 0;

    std::vector<int> m_rowStart;
    std::vector<int> m_rowEnd;
    std::vector<int16_t> m_beamIndex;
    std::vector<int16_t> m_cellIndex;
    std::vector<uint8_t> m_subStep;
    // The map packed for the frame loop: ring offset of the pixel's beam and cell in the
    // low bits, sub-step above (kBlackStep for pixels that stay black).
    std::vector<uint32_t> m_tap;
    std::vector<uint8_t> m_channelOfColumn;  // Beam Test: channel shown in each column
    std::vector<uint8_t> m_picture;
    // The frame's rows are converted on two processors.
    CRowSplitter m_rows;

    Palette m_palette{};
    int m_paletteIndex = -1;

    // Directions of the profile points, one per ring row, for the beam layout they were
    // made for.
    std::array<double, kPointDirections> m_pointCos{};
    std::array<double, kPointDirections> m_pointSin{};
    int m_pointBeamsPerFace = 0;
    float m_pointSectorAngle = 0.0f;
};

// Dragging the picture with the left mouse button: the offset follows the mouse from
// where it was at the press.
class CPictureDrag {
  public:
    void Press(int x, int y, const CVeldDoc& doc);
    // Moves the picture while the button is down; does nothing otherwise.
    void Move(int x, int y, CVeldDoc& doc) const;
    void Release() { m_active = false; }
    bool Active() const { return m_active; }

  private:
    bool m_active = false;
    Point m_press;
    Point m_moveAtPress;
};

}  // namespace korvane
