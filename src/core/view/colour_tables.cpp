/*
 * Builds the 256-entry palettes behind the nine colour tables and the values of the colour bar.
 * MakeColourTable takes each entry either from NORMAL_COLOURS, scaled or as it stands, or from
 * ramps computed from the entry index, rounding through NearestEven and saturating through Cap.
 * ColourBarValueAt maps a window row onto one of the bar's rows, and ColourBarValue turns that row
 * into a palette index. The bar therefore shows whatever table is current without a palette of its
 * own.
 */
#include "view/colour_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

const std::array<uint32_t, 256> NORMAL_COLOURS = {
    0x000000, 0x000002, 0x000004, 0x000006, 0x000008, 0x00000A, 0x00000C, 0x00000E, 0x000010,
    0x000012, 0x000014, 0x000016, 0x000018, 0x00001A, 0x00001C, 0x00001E, 0x000020, 0x000022,
    0x000024, 0x000026, 0x000028, 0x00002A, 0x00002C, 0x00002E, 0x000030, 0x000032, 0x000034,
    0x000036, 0x000038, 0x00003A, 0x00003C, 0x00003E, 0x000040, 0x000042, 0x000044, 0x000046,
    0x000048, 0x00004A, 0x00004C, 0x00004E, 0x000050, 0x001450, 0x00164E, 0x00184C, 0x001A4A,
    0x001C48, 0x001E46, 0x002044, 0x002242, 0x002440, 0x00263E, 0x00283C, 0x002A3A, 0x002C38,
    0x002E36, 0x003034, 0x003232, 0x003430, 0x00362E, 0x00382C, 0x003A2A, 0x003C28, 0x003E26,
    0x004024, 0x004222, 0x004420, 0x00461E, 0x00481C, 0x004A1A, 0x004C18, 0x004E16, 0x005014,
    0x005212, 0x005410, 0x00560E, 0x00580C, 0x005A0A, 0x005C08, 0x005E06, 0x006004, 0x006202,
    0x006400, 0x006600, 0x006800, 0x006A00, 0x006C00, 0x006E00, 0x007000, 0x007200, 0x007400,
    0x007600, 0x007800, 0x027A00, 0x047C00, 0x067E00, 0x088000, 0x0A8200, 0x0C8400, 0x0E8600,
    0x108800, 0x128A00, 0x148C00, 0x148E00, 0x149000, 0x149200, 0x149400, 0x149600, 0x149800,
    0x149A00, 0x149C00, 0x149E00, 0x14A000, 0x14A200, 0x19A400, 0x1EA600, 0x23A800, 0x28AA00,
    0x2DAC00, 0x32AE00, 0x37B000, 0x3CB200, 0x41B400, 0x46B600, 0x4BB800, 0x50B900, 0x55B400,
    0x5AAF00, 0x5FAA00, 0x64A500, 0x69A000, 0x6E9B00, 0x739600, 0x789100, 0x7D8C00, 0x828700,
    0x878200, 0x8C7D00, 0x917600, 0x966E00, 0x996C00, 0x9B6900, 0x9E6700, 0xA06400, 0xA36400,
    0xA56400, 0xA86400, 0xAA6400, 0xAD6400, 0xAF6400, 0xB26400, 0xB46400, 0xB76400, 0xB96400,
    0xBC6400, 0xBE6400, 0xC16400, 0xC36400, 0xC66400, 0xC86400, 0xCB6700, 0xCD6900, 0xD06C00,
    0xD26E00, 0xD57100, 0xD77300, 0xD57600, 0xD27800, 0xCD7B00, 0xC87D00, 0xC38000, 0xBE8200,
    0xB98500, 0xB48700, 0xAF8A00, 0xAA8C00, 0xA58F00, 0xA09100, 0x9B9400, 0x969600, 0x999900,
    0x9B9B00, 0x9E9E00, 0xA0A000, 0xA3A300, 0xA5A500, 0xA8A800, 0xAAAA00, 0xADAD00, 0xAFAF00,
    0xB2B200, 0xB4B400, 0xB7B700, 0xB9B900, 0xBCBC00, 0xBEBE00, 0xC1C100, 0xC3C300, 0xC6C600,
    0xC8C832, 0xCBCB37, 0xCDCD3C, 0xD0D041, 0xD2D246, 0xD5D54B, 0xD7D750, 0xDADA55, 0xDCDC5A,
    0xDFDF5F, 0xE1E164, 0xE4E469, 0xE6E66E, 0xE9E973, 0xEBEB78, 0xEEEE7D, 0xF0F082, 0xF3F387,
    0xF5F58C, 0xB4B4B4, 0xB6B6B6, 0xB8B8B8, 0xBABABA, 0xBCBCBC, 0xBEBEBE, 0xC0C0C0, 0xC2C2C2,
    0xC4C4C4, 0xC6C6C6, 0xC8C8C8, 0xCACACA, 0xCCCCCC, 0xCECECE, 0xD0D0D0, 0xD2D2D2, 0xD4D4D4,
    0xD6D6D6, 0xD8D8D8, 0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000,
    0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000, 0xA00000,
    0xA00000, 0xA00000, 0xA00000, 0xA00000,
};

// Ties are settled on the parity of the floor: 2.5 (floor 2, even) stays 2, while -0.5 (floor -1,
// odd, since -1 % 2 is -1) is raised to 0, so negative halves also go to the even neighbour.
int NearestEven(double x) {
    const double down = std::floor(x);
    const double frac = x - down;
    int n = static_cast<int>(down);
    if (frac > 0.5 || (frac == 0.5 && (n % 2) != 0)) ++n;
    return n;
}

namespace {

// Clamping before the narrowing cast makes overflow saturate: 1.5 x 200 = 300 gives 255, where a
// bare cast would wrap to 44.
uint8_t Cap(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

Rgb FromHex(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb)};
}

}  // namespace

Palette MakeColourTable(int index) {
    if (index < 0 || index >= kColourTableCount) index = 0;
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        // A quarter wave over the 256 values: S rises fast and flattens, C starts flat and
        // rises steeply, which gives the two-tone tables their contrast.
        const double a = i * 0.5 * std::numbers::pi / 255.0;
        // Worked values: i = 0 gives s = c = 0, i = 128 gives s = 181 and c = 75, and i = 255
        // gives s = c = 255.
        const uint8_t s = Cap(NearestEven(255.0 * std::sin(a)));
        const uint8_t c = Cap(NearestEven(255.0 - 255.0 * std::cos(a)));
        const Rgb normal = FromHex(NORMAL_COLOURS[i]);
        switch (index) {
            case 0:  // the normal table brightened by half, saturating in the upper part
                p[i] = {Cap(NearestEven(1.5 * normal.r)), Cap(NearestEven(1.5 * normal.g)),
                        Cap(NearestEven(1.5 * normal.b))};
                break;
            case 1:
                p[i] = normal;
                break;
            case 2:
                p[i] = {0, v, 0};
                break;
            case 3:
                p[i] = {v, v, v};
                break;
            case 4:
                // Entry 0 is white and entry 255 black, the grey table upside down.
                p[i] = {static_cast<uint8_t>(255 - i), static_cast<uint8_t>(255 - i),
                        static_cast<uint8_t>(255 - i)};
                break;
            case 5:
                // Tables 5 to 8 place the same two curves on different channels; the default
                // branch serves table 8 only, because the index was bounded on entry.
                p[i] = {s, c, 0};
                break;
            case 6:
                p[i] = {0, s, c};
                break;
            case 7:
                p[i] = {c, s, 0};
                break;
            default:
                p[i] = {0, c, s};
                break;
        }
    }
    return p;
}

uint8_t ColourBarValue(int rowFromBottom) {
    const int r = std::clamp(rowFromBottom, 0, kColourBarRows - 1);
    // Integer division truncates, so only row 99 reaches 255; row 50 gives 12750 / 99 = 128.
    return static_cast<uint8_t>(255 * r / (kColourBarRows - 1));
}

uint8_t ColourBarValueAt(int y, int height) {
    // A zero or negative height would divide by zero below, hence the early 0.
    if (height <= 0) return 0;
    // Stretching 100 rows over `height` picks the source row under each window row.
    const int topDown = std::clamp(y, 0, height - 1) * kColourBarRows / height;
    // Window rows count top-down, so the flip puts 255 at the top: with height 200, y = 0 maps to
    // row 99 (value 255), and y = 199 gives 199 x 100 / 200 = 99, which becomes row 0 (value 0).
    return ColourBarValue(kColourBarRows - 1 - topDown);
}

}  // namespace korvane
