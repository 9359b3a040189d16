#include "view/colour_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

TEST(NearestEvenTest, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(NearestEven(0.5), 0);
    EXPECT_EQ(NearestEven(1.5), 2);
    EXPECT_EQ(NearestEven(2.5), 2);
    EXPECT_EQ(NearestEven(82.5), 82);
    EXPECT_EQ(NearestEven(97.5), 98);
    EXPECT_EQ(NearestEven(2.4999), 2);
    EXPECT_EQ(NearestEven(2.5001), 3);
    EXPECT_EQ(NearestEven(0.0), 0);
}

TEST(ColourTableNames, AreTheMenuTextsInOrder) {
    EXPECT_EQ(std::string(COLOR_TABLE_NAMES[0]), "Normal  &High");
    EXPECT_EQ(std::string(COLOR_TABLE_NAMES[1]), "Normal  &Low");
    EXPECT_EQ(std::string(COLOR_TABLE_NAMES[4]), "&Reverse Grey");
    EXPECT_EQ(std::string(COLOR_TABLE_NAMES[6]), "Gree&n / Blue");
    EXPECT_EQ(std::string(COLOR_TABLE_NAMES[8]), "Bl&ue");
}

struct Spot {
    int table;
    int value;
    Rgb colour;
};

class ColourTableSpot : public ::testing::TestWithParam<Spot> {};

TEST_P(ColourTableSpot, HasItsColour) {
    const Spot s = GetParam();
    const Rgb c = MakeColourTable(s.table)[s.value];
    EXPECT_EQ(int(c.r), int(s.colour.r));
    EXPECT_EQ(int(c.g), int(s.colour.g));
    EXPECT_EQ(int(c.b), int(s.colour.b));
}

// Expected colours worked out by hand from the tables' definitions (sine and cosine values
// from an independent calculator), not from this code.
INSTANTIATE_TEST_SUITE_P(
    Tables, ColourTableSpot,
    ::testing::Values(
        // "Normal  &Low": the table itself.
        Spot{1, 0, {0, 0, 0}}, Spot{1, 40, {0x00, 0x00, 0x50}}, Spot{1, 41, {0x00, 0x14, 0x50}},
        Spot{1, 119, {0x37, 0xB0, 0x00}}, Spot{1, 200, {0xCD, 0xCD, 0x3C}},
        Spot{1, 216, {0xF5, 0xF5, 0x8C}}, Spot{1, 217, {0xB4, 0xB4, 0xB4}},
        Spot{1, 235, {0xD8, 0xD8, 0xD8}}, Spot{1, 236, {0xA0, 0x00, 0x00}},
        Spot{1, 255, {0xA0, 0x00, 0x00}},
        // "Normal  &High": half as bright again, halves to even, saturating.
        Spot{0, 1, {0, 0, 3}}, Spot{0, 3, {0, 0, 9}}, Spot{0, 41, {0, 30, 120}},
        Spot{0, 42, {0, 33, 117}}, Spot{0, 119, {82, 255, 0}},  // 55 x 1.5 = 82.5 -> 82
        Spot{0, 143, {244, 150, 0}},                            // 163 x 1.5 = 244.5 -> 244
        Spot{0, 123, {112, 255, 0}},                            // 75 x 1.5 = 112.5 -> 112
        Spot{0, 200, {255, 255, 90}}, Spot{0, 236, {240, 0, 0}},
        // Ramps.
        Spot{2, 0, {0, 0, 0}}, Spot{2, 77, {0, 77, 0}}, Spot{2, 255, {0, 255, 0}},
        Spot{3, 128, {128, 128, 128}}, Spot{4, 0, {255, 255, 255}}, Spot{4, 255, {0, 0, 0}},
        Spot{4, 100, {155, 155, 155}},
        // Quarter-wave tables: S = 255 sin a, C = 255 (1 - cos a), a = i x 90 / 255 degrees.
        // i = 1: S = 1.571 -> 2, C = 0.005 -> 0; i = 64: S = 97.95 -> 98, C = 19.56 -> 20;
        // i = 128: S = 180.87 -> 181, C = 75.24 -> 75; i = 200: S = 240.50 -> 241,
        // C = 170.25 -> 170.
        Spot{5, 0, {0, 0, 0}}, Spot{5, 1, {2, 0, 0}}, Spot{5, 128, {181, 75, 0}},
        Spot{5, 255, {255, 255, 0}}, Spot{6, 64, {0, 98, 20}}, Spot{6, 200, {0, 241, 170}},
        Spot{7, 128, {75, 181, 0}}, Spot{7, 255, {255, 255, 0}}, Spot{8, 64, {0, 20, 98}},
        Spot{8, 255, {0, 255, 255}}));

TEST(ColourTables, NormalHighSaturatesInTheUpperPart) {
    const Palette high = MakeColourTable(0);
    for (int i = 192; i <= 235; ++i) {
        EXPECT_EQ(high[i].r, 255) << i;
        EXPECT_EQ(high[i].g, 255) << i;
    }
    for (int i = 0; i < 120; ++i) EXPECT_LT(high[i].r, 255) << i;
}

TEST(ColourTables, AnIndexOutOfRangeFallsBackToTheFirstTable) {
    EXPECT_EQ(MakeColourTable(9), MakeColourTable(0));
    EXPECT_EQ(MakeColourTable(-1), MakeColourTable(0));
}

TEST(ColourTables, EveryTableButReverseGreyStartsBlack) {
    for (int t = 0; t < kColourTableCount; ++t) {
        const Rgb zero = MakeColourTable(t)[0];
        EXPECT_EQ(zero == (Rgb{0, 0, 0}), t != 4) << COLOR_TABLE_NAMES[t];
    }
}

TEST(ColourBar, RunsFromZeroAtTheBottomToFullScaleAtTheTop) {
    EXPECT_EQ(ColourBarValue(0), 0);
    EXPECT_EQ(ColourBarValue(50), 128);  // 255 x 50 / 99 = 128.8
    EXPECT_EQ(ColourBarValue(98), 252);
    EXPECT_EQ(ColourBarValue(99), 255);
    // Stretched over the window's height, top row first.
    EXPECT_EQ(ColourBarValueAt(0, 700), 255);
    EXPECT_EQ(ColourBarValueAt(699, 700), 0);
    for (int y = 1; y < 700; ++y) EXPECT_LE(ColourBarValueAt(y, 700), ColourBarValueAt(y - 1, 700));
    // 700 rows show each of the 100 steps seven times.
    for (int y = 0; y < 7; ++y) EXPECT_EQ(ColourBarValueAt(y, 700), 255);
    EXPECT_EQ(ColourBarValueAt(7, 700), 252);
    // As tall as the bitmap: row for row.
    for (int y = 0; y < kColourBarRows; ++y) {
        EXPECT_EQ(ColourBarValueAt(y, kColourBarRows), ColourBarValue(kColourBarRows - 1 - y));
    }
}

}  // namespace
}  // namespace korvane
