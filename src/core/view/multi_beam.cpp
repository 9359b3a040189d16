#include "view/multi_beam.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/veld_doc.h"

namespace korvane {

namespace {

static_assert(sizeof(CVeldDoc::m_polarImage) == size_t(kRingRows) * kRingCells,
              "the frame loop reads the ring as one flat block");
static_assert(kPointDirections == kRingRows);

constexpr double kDegToRad = std::numbers::pi / 180.0;

// The packed tap: ring offset (row x kRingCells + cell) in the low 21 bits, the sub-step
// in the top 5. kBlackStep marks pixels that stay black whatever the ring holds.
constexpr int kOffsetBits = 21;
constexpr uint32_t kOffsetMask = (1u << kOffsetBits) - 1;
constexpr uint32_t kBlackStep = 31;
static_assert(size_t(kRingRows) * kRingCells <= kOffsetMask + 1);

// Per sub-step: the three weights and the lowest value shown. Inside the picture 0 is
// shown as 1, so colour 0 belongs to the background alone; black pixels keep 0.
struct Tap {
    uint32_t prev, cur, next, floor;
};

constexpr std::array<Tap, 32> MakeTapTable() {
    std::array<Tap, 32> t{};
    for (int k = 0; k < 21; ++k) {
        const double prev = k < 20 ? 95 - 5 * k : 0;
        const double cur = k < 20 ? 105 : 100;
        const double next = k < 20 ? 5 * k : 100;
        t[k] = {uint32_t(prev * 1.28), uint32_t(cur * 1.28), uint32_t(next * 1.28), 1};
    }
    t[kBlackStep] = {0, 0, 0, 0};
    return t;
}

constexpr std::array<Tap, 32> kTaps = MakeTapTable();

// The map uses sub-steps 0 to 19 only (at most 20 per beam), whose weights sum to 255 at
// most: 255 x 255 / 256 is 254, so a frame never needs to cap its values at 254.
constexpr bool FrameStaysBelowTopColour() {
    for (int k = 0; k < 20; ++k) {
        if (kTaps[k].prev + kTaps[k].cur + kTaps[k].next > 255) return false;
    }
    return true;
}
static_assert(FrameStaysBelowTopColour());

constexpr std::array<WeightTriple, 21> MakeTriples() {
    std::array<WeightTriple, 21> w{};
    for (int k = 0; k < 21; ++k) {
        w[k] = {uint16_t(kTaps[k].prev), uint16_t(kTaps[k].cur), uint16_t(kTaps[k].next)};
    }
    return w;
}

constexpr std::array<WeightTriple, 21> kTriples = MakeTriples();

// Sub-step of a pixel that no ray of the sweep has reached yet.
constexpr uint8_t kUnreached = 0xFF;

// Pixels of the circle beyond this many rows past the last beam have no ring data.
constexpr int kRingSlack = 9;

// Releases a table before it is sized again, so two generations never coexist.
template <typename T>
void Reallocate(std::vector<T>& v, size_t n) {
    std::vector<T>().swap(v);
    v.assign(n, T{});
}

}  // namespace

const std::array<WeightTriple, 21>& WeightTriples() {
    return kTriples;
}

int SubStepsPerBeam(int beams) {
    if (beams <= 0) return 20;
    int e = static_cast<int>(5415.0 / beams + 0.5);
    if (e % 2 != 0) ++e;
    return std::min(e, 20);
}

int PictureSide(double zoom) {
    return (3 + static_cast<int>(1000.0 * zoom)) / 4 * 4;
}

Point PictureTopLeft(int clientWidth, int clientHeight, int side, int moveX, int moveY) {
    return {static_cast<int>(clientWidth / 2.0 - side / 2.0 + moveX),
            static_cast<int>(clientHeight / 2.0 + moveY - side / 2.0)};
}

CMultiBeam::CMultiBeam(CVeldDoc& doc) : m_doc(doc) {}

void CMultiBeam::RebuildGeometry() {
    m_doc.m_displayDataPoints = m_doc.m_dataPoints;
    ClearPicture();

    m_beams = std::clamp(3 * m_doc.m_beamsPerFace, 1, kRingRows - kRingSlack - 2);
    m_radiusOffset = 0;
    // The document keeps the zoom as a float; the operator chose a decimal (1.05, not
    // 1.0499999523), and a zoom the settings file did not keep within range is held there.
    const double zoom = std::clamp(std::round(m_doc.m_zoom * 10000.0) / 10000.0, 0.5, 2.0);
    const int side = PictureSide(zoom);
    m_width = m_height = side;
    m_centreX = m_centreY = side / 2;
    m_radius = zoom * 500.0;

    const size_t pixels = size_t(side) * size_t(side);
    Reallocate(m_beamIndex, pixels);
    Reallocate(m_cellIndex, pixels);
    Reallocate(m_subStep, pixels);
    std::fill(m_subStep.begin(), m_subStep.end(), kUnreached);
    Reallocate(m_tap, pixels);
    Reallocate(m_picture, pixels);
    Reallocate(m_rowStart, size_t(side));
    Reallocate(m_rowEnd, size_t(side));
    Reallocate(m_channelOfColumn, size_t(side));

    {
        // 255 on the outline of the picture; only the row extents need it.
        std::vector<uint8_t> outline(pixels, 0);
        BuildOutline(outline);
        BuildRowExtents(outline);
    }
    BuildPixelMap();
    BuildTaps();
    for (int x = 0; x < m_width; ++x) {
        m_channelOfColumn[x] = static_cast<uint8_t>(std::min(63, int(x * (64.0 / m_width))));
    }
    UpdatePointDirections();
    ClearPicture();
}

void CMultiBeam::BuildOutline(std::vector<uint8_t>& outline) const {
    // The circle just inside the radius, and two radial lines down from the centre half a
    // degree either side of straight down: the seam where the 361-degree sweep closes.
    // Angles here are from straight up, clockwise.
    const auto mark = [this, &outline](double r, double degrees) {
        const double t = degrees * kDegToRad;
        const int x =
            std::clamp(static_cast<int>(m_centreX + r * std::sin(t) + 0.5), 0, m_width - 1);
        const int y =
            std::clamp(static_cast<int>(m_centreY - r * std::cos(t) + 0.5), 0, m_height - 1);
        outline[Index(x, y)] = 255;
    };
    const int lineLength = static_cast<int>(m_radius);
    for (int r = 0; r < lineLength; ++r) {
        mark(r, -180.5);
        mark(r, 180.5);
    }
    for (int i = 1; i <= 7220; ++i) mark(m_radius - 1.0, 180.5 - 0.05 * i);
}

void CMultiBeam::BuildRowExtents(const std::vector<uint8_t>& outline) {
    // Each row is filled between its outermost outline pixels, exclusive.
    m_rowStart[0] = 0;
    m_rowEnd[0] = 0;
    for (int y = 1; y < m_height; ++y) {
        const uint8_t* row = &outline[Index(0, y)];
        int start = 0;
        for (int x = 0; x < m_width - 1; ++x) {
            if (row[x] != 0) {
                start = x + 1;
                break;
            }
        }
        int end = 1;
        for (int x = m_width - 1; x > 0; --x) {
            if (row[x] != 0) {
                end = x - 1;
                break;
            }
        }
        m_rowStart[y] = start;
        m_rowEnd[y] = end;
    }
}

void CMultiBeam::BuildPixelMap() {
    // Rays from the centre in fine angular steps, each walked out pixel by pixel; a later
    // ray overwrites what an earlier one set. The sweep covers 361 degrees so that the last
    // beam closes the circle over the first.
    const int e = SubStepsPerBeam(m_beams);
    m_subSteps = e;
    const int steps = m_beams * e;
    const double angleStep = 361.0 / steps;
    const double cellsPerPixel = 500.0 / (m_width / 2);
    double t = 0.0;
    for (int j = 0; j < steps; ++j) {
        const double s = std::sin(t * kDegToRad);
        const double c = std::cos(t * kDegToRad);
        const int16_t beam = static_cast<int16_t>(j / e);
        const uint8_t sub = static_cast<uint8_t>(j % e);
        for (int u = 0; u <= m_height - 2; ++u) {
            int y = static_cast<int>(u * s + m_centreY + 0.5);
            int x = static_cast<int>(u * c + m_centreX + 0.5);
            if (x < 0 || x > m_width - 2 || y < 0 || y > m_height - 2) x = y = 0;
            const size_t i = Index(x, y);
            m_beamIndex[i] = beam;
            m_cellIndex[i] = static_cast<int16_t>(
                std::min(kRingCells - 1, static_cast<int>(u * cellsPerPixel + 0.5)));
            m_subStep[i] = sub;
        }
        t += angleStep;
    }

    // Far from the centre neighbouring rays pass about a pixel apart (more than that at
    // zoom 2), and rounding lets some pixels fall between them. Left at beam 0 they would
    // speckle the rim black; each takes the ray nearest to it instead, as a finer sweep
    // would have given it, the later of two equal rays winning as in the sweep.
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const size_t i = Index(x, y);
            if (m_subStep[i] != kUnreached) continue;
            const double dx = x - m_centreX;
            const double dy = y - m_centreY;
            double angle = std::atan2(dy, dx) / kDegToRad;
            if (angle < 0.0) angle += 360.0;
            int j = static_cast<int>((angle + 360.0) / angleStep + 0.5);
            if (j >= steps) j = std::min(steps - 1, static_cast<int>(angle / angleStep + 0.5));
            m_beamIndex[i] = static_cast<int16_t>(j / e);
            m_cellIndex[i] = static_cast<int16_t>(std::min(
                kRingCells - 1, static_cast<int>(std::hypot(dx, dy) * cellsPerPixel + 0.5)));
            m_subStep[i] = static_cast<uint8_t>(j % e);
        }
    }
}

void CMultiBeam::BuildTaps() {
    for (size_t i = 0; i < m_tap.size(); ++i) {
        const int b = m_beamIndex[i];
        // Beam 0 has no previous row, and rows past the slack hold nothing: such pixels
        // read a harmless row and stay black through their zero weights and floor.
        if (b == 0 || b >= m_beams + kRingSlack) {
            m_tap[i] = (kBlackStep << kOffsetBits) | uint32_t(kRingCells);
        } else {
            const uint32_t offset = uint32_t(b) * kRingCells + uint32_t(m_cellIndex[i]);
            m_tap[i] = (uint32_t(m_subStep[i]) << kOffsetBits) | offset;
        }
    }
}

void CMultiBeam::UpdatePointDirections() {
    const int perFace = m_doc.m_beamsPerFace;
    const float sector = m_doc.m_sectorAngle;
    if (perFace == m_pointBeamsPerFace && sector == m_pointSectorAngle) return;
    m_pointBeamsPerFace = perFace;
    m_pointSectorAngle = sector;
    const double step = perFace > 0 ? double(sector) / perFace : 0.0;
    for (int i = 0; i < kRingRows; ++i) {
        const double a = (i + 0.5) * step * kDegToRad;
        m_pointCos[i] = std::cos(a);
        m_pointSin[i] = std::sin(a);
    }
}

void CMultiBeam::BuildPalette() {
    m_paletteIndex = m_doc.m_colorTable;
    m_palette = MakeColourTable(m_paletteIndex);
}

void CMultiBeam::UpdatePicture() {
    if (m_doc.m_colorTable != m_paletteIndex) BuildPalette();
    if (m_doc.m_beamTestMode != 0) {
        DrawBeamTest();
    } else {
        ScanConvert();
    }
}

void CMultiBeam::ScanConvert() {
    if (m_picture.empty()) return;
    const bool points = m_doc.m_detectProfilePoints != 0;
    // With profile points the image is dimmed under them: kept, halved, quartered or
    // blanked.
    int shift = 0;
    if (points) {
        switch (m_doc.m_profileDisplay) {
            case 1:
                shift = 1;
                break;
            case 2:
                shift = 2;
                break;
            case 3:
                shift = 8;
                break;
            default:
                break;
        }
    }
    if (shift >= 8) {
        std::fill(m_picture.begin(), m_picture.end(), uint8_t{0});
    } else {
        m_rows.Run(m_height,
                   [this, shift](int begin, int end) { ScanConvertRows(begin, end, shift); });
    }
    if (points) DrawProfilePoints();
}

void CMultiBeam::ScanConvertRows(int begin, int end, int shift) {
    const uint8_t* ring = reinterpret_cast<const uint8_t*>(&m_doc.m_polarImage);
    for (int y = begin; y < end; ++y) {
        uint8_t* out = &m_picture[Index(0, y)];
        const uint32_t* tap = &m_tap[Index(0, y)];
        const int start = std::clamp(m_rowStart[y], 0, m_width);
        const int stop = std::clamp(m_rowEnd[y], start, m_width);
        std::fill(out, out + start, uint8_t{0});
        for (int x = start; x < stop; ++x) {
            const uint32_t m = tap[x];
            const Tap& w = kTaps[m >> kOffsetBits];
            const uint8_t* p = ring + (m & kOffsetMask);
            unsigned v = (w.prev * p[-kRingCells] + w.cur * p[0] + w.next * p[kRingCells]) >> 8;
            v = std::max(v, w.floor);
            out[x] = static_cast<uint8_t>(v >> shift);
        }
        std::fill(out + stop, out + m_width, uint8_t{0});
    }
}

void CMultiBeam::DrawBeamTest() {
    if (m_picture.empty()) return;
    const int points = std::clamp(m_doc.m_displayDataPoints, 1, kRingCells);
    const double cellsPerRow = double(points) / m_height;
    for (int y = 0; y < m_height; ++y) {
        // The far end of the range at the top.
        const int cell =
            std::clamp(static_cast<int>(points - 1 - y * cellsPerRow), 0, kRingCells - 1);
        uint8_t* out = &m_picture[Index(0, y)];
        for (int x = 0; x < m_width; ++x) {
            const int v = 2 * m_doc.m_polarImage[m_channelOfColumn[x]][cell];
            out[x] = static_cast<uint8_t>(std::min(v, 255));
        }
    }
}

void CMultiBeam::DrawProfilePoints() {
    if (m_picture.empty()) return;
    UpdatePointDirections();
    const int beams = std::clamp(3 * m_doc.m_beamsPerFace, 0, kRingRows);
    const int points = m_doc.m_displayDataPoints;
    if (points <= 0) return;
    const double pixelsPerCell = m_height * 0.5 / points;
    const int size = m_doc.m_pointSize;
    for (int i = 0; i < beams; ++i) {
        const float g = m_doc.m_profileCell[i];
        if (g == 0.0f || g == float(points - 1)) continue;
        const double r = g * pixelsPerCell;
        const int y = static_cast<int>(m_pointSin[i] * r + m_centreY + 0.5);
        const int x = static_cast<int>(m_pointCos[i] * r + m_centreX + 0.5);
        if (!(0 < y && y < m_height - 2 && 0 <= x && x <= m_width - 2)) continue;
        const auto set = [this](int px, int py) {
            if (px >= 0 && px < m_width) m_picture[Index(px, py)] = kProfilePointValue;
        };
        set(x, y);
        if (size >= 1) {
            set(x, y - 1);
            set(x, y + 1);
            set(x - 1, y);
            set(x + 1, y);
        }
        if (size >= 2) {
            set(x - 1, y - 1);
            set(x + 1, y - 1);
            set(x - 1, y + 1);
            set(x + 1, y + 1);
        }
    }
}

void CMultiBeam::ClearPicture() {
    std::fill(m_picture.begin(), m_picture.end(), uint8_t{0});
}

void CMultiBeam::SetZoom(double zoom) {
    // Steps of 0.05 pile up binary rounding error (0.5 plus thirty steps is a hair above
    // 2.0); keeping the zoom on a 1/10000 grid makes 2.0 reachable and the wrap exact.
    m_doc.m_zoom = static_cast<float>(std::round(zoom * 10000.0) / 10000.0);
    m_doc.m_moveX = 0;
    m_doc.m_moveY = 0;
    RebuildGeometry();
}

void CMultiBeam::StepZoom() {
    double zoom = std::round((m_doc.m_zoom + 0.05) * 10000.0) / 10000.0;
    if (zoom > 2.0) zoom = 0.5;
    SetZoom(zoom);
}

void CMultiBeam::ChangeZoom(int units) {
    SetZoom(std::clamp(m_doc.m_zoom + 0.05 * units, 0.5, 2.0));
}

void CMultiBeam::ClearDisplay() {
    for (auto& row : m_doc.m_polarImage) row.fill(0);
    m_doc.m_profileCell.fill(0.0f);
    m_doc.m_profileLevel.fill(0);
    ClearPicture();
}

void CPictureDrag::Press(int x, int y, const CVeldDoc& doc) {
    m_active = true;
    m_press = {x, y};
    m_moveAtPress = {doc.m_moveX, doc.m_moveY};
}

void CPictureDrag::Move(int x, int y, CVeldDoc& doc) const {
    if (!m_active) return;
    doc.m_moveX = m_moveAtPress.x + (x - m_press.x);
    doc.m_moveY = m_moveAtPress.y + (y - m_press.y);
}

}  // namespace korvane
