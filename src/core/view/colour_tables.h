#pragma once

#include <array>
#include <cstdint>

// The nine colour tables of the sonar picture and the colour bar beside it. The picture is
// 8-bit, so switching tables only swaps these 256 entries; nothing is recomputed per pixel.
namespace korvane {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 256>;

inline constexpr int kColourTableCount = 9;

// Menu texts of the ColorTable menu, in the order of m_colorTable.
inline constexpr std::array<const char*, kColourTableCount> COLOR_TABLE_NAMES = {
    "Normal  &High",   "Normal  &Low",  "Gr&een",          "&Grey", "&Reverse Grey",
    "&Brown / Yellow", "Gree&n / Blue", "Green / &Yellow", "Bl&ue"};

// The two "Normal" tables as 0xRRGGBB: black to blue, blue to green, through olive and
// orange to yellow, a grey ramp up to 235 (the colour of the profile points), dark red above.
extern const std::array<uint32_t, 256> NORMAL_COLOURS;

// The colour of the profile points in the picture.
inline constexpr uint8_t kProfilePointValue = 235;

// Nearest integer with halves going to the even neighbour (2.5 -> 2, 3.5 -> 4), whatever
// the floating-point rounding mode is.
int NearestEven(double x);

// Table `index` (m_colorTable); an index outside 0..8 falls back to table 0.
Palette MakeColourTable(int index);

// The colour bar is an 8 x 100 strip, drawn stretched down the left edge of the window:
// value 0 at the bottom, 255 at the top.
inline constexpr int kColourBarWidth = 8;
inline constexpr int kColourBarRows = 100;
inline constexpr int kColourBarX = 2;

// Value of bar row `rowFromBottom` (0..99).
uint8_t ColourBarValue(int rowFromBottom);
// Value shown at window row y (top-down) when the bar is stretched over `height` rows.
uint8_t ColourBarValueAt(int y, int height);

}  // namespace korvane
