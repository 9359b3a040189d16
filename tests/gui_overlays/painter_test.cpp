// The overlay list on a QImage: where the painter puts circles, hatching and texts, and
// that the fonts come out at the cell heights asked for.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "draw_list_painter.h"

namespace korvane::test {
namespace {

// The black background makes any pixel the painter touches stand out from the untouched ones.
QImage Paint(const draw::DrawList& list) {
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    CDrawListPainter p;
    p.Paint(painter, list);
    return image;
}

// The circle is centred at (200, 200) with radius 100 and a 1-pixel pen. atan2 plus 180 gives 0 to
// 360 degrees, which fall into 24 slots of 15 degrees each; the modulo folds exactly 360 into slot
// 0.
TEST(DrawListPainterTest, CircleOutlineAtItsRadius) {
    draw::DrawList list;
    list.Add(draw::Circle{200, 200, 100, {110, 20, 0}, 1});
    const QImage image = Paint(list);
    // Every coloured pixel lies on the radius, and the outline runs all the way round.
    std::vector<bool> octant(24, false);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (image.pixel(x, y) != qRgb(110, 20, 0)) continue;
            EXPECT_NEAR(std::hypot(x - 200, y - 200), 100.0, 1.5) << x << "," << y;
            const double deg = std::atan2(y - 200, x - 200) * 180.0 / 3.14159265 + 180.0;
            octant[size_t(deg / 15.0) % 24] = true;
        }
    }
    for (size_t i = 0; i < octant.size(); ++i) EXPECT_TRUE(octant[i]) << i * 15;
    // The centre and a point 50 pixels inside stay black, so the circle is outlined, not filled.
    EXPECT_EQ(image.pixel(200, 200), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(200, 150), qRgb(0, 0, 0));
}

TEST(DrawListPainterTest, HatchingStaysInsideItsRing) {
    draw::ClippedLines ring{200, 200, 80, 150, {}};
    // Each line runs from (c, 0) to (c + 400, 400), a 45-degree stroke across the whole image
    // every 10 pixels, so without clipping the hatching would cover the image corner to corner.
    for (int c = -400; c <= 400; c += 10) ring.lines.push_back({200 + c - 200, 0, 200 + c + 200, 400, {80, 80, 0}, 1});
    draw::DrawList list;
    list.Add(ring);
    const QImage image = Paint(list);
    int inside = 0, outside = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (image.pixel(x, y) != qRgb(80, 80, 0)) continue;
            // The distance is measured to the pixel centre, and the 2-pixel margin on each side of
            // the 80 to 150 ring allows for antialiased edges.
            const double r = std::hypot(x - 200 + 0.5, y - 200 + 0.5);
            (r >= 78 && r <= 152 ? inside : outside)++;
        }
    }
    // Over 2000 inside pixels shows the clip kept the hatching and did not just erase it.
    EXPECT_GT(inside, 2000);
    EXPECT_EQ(outside, 0);
}

TEST(DrawListPainterTest, OpaqueTextOnItsBackgroundFromTheTopLeft) {
    draw::Text t;
    t.x = 50;
    t.y = 60;
    t.text = "Warning";
    t.font = {"Times New Roman", 42, 400};
    t.colour = {220, 220, 220};
    t.background = {220, 0, 0};
    draw::DrawList list;
    list.Add(t);
    const QImage image = Paint(list);
    // The box starts at the corner; nothing is drawn above or left of it.
    EXPECT_EQ(image.pixel(51, 61), qRgb(220, 0, 0));
    EXPECT_EQ(image.pixel(49, 61), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(51, 59), qRgb(0, 0, 0));
    int bottom = 0;
    for (int y = 60; y < 140; ++y) {
        if (image.pixel(52, y) == qRgb(220, 0, 0)) bottom = y;
    }
    // The last red row in column 52 marks the box's bottom, so the box height comes out near the
    // 42-pixel cell height asked for.
    EXPECT_NEAR(bottom - 60 + 1, 42, 1);
}

TEST(DrawListPainterTest, FontsByFaceCellHeightAndWeight) {
    CDrawListPainter p;
    struct Case {
        const char* face;
        int height, weight;
        const char* family;
    };
    const Case cases[] = {{"Arial", 22, 700, "Liberation Sans"},
                          {"Arial", 16, 400, "Liberation Sans"},
                          {"Times New Roman", 50, 700, "Liberation Serif"},
                          {"Times New Roman", 42, 400, "Liberation Serif"}};
    for (const Case& c : cases) {
        // FontFor takes a face, a cell height and a weight; the cell height is compared with
        // QFontMetrics::height, and the family is compared with what QFontInfo reports, not with
        // the face requested.
        const QFont& f = p.FontFor({c.face, c.height, c.weight});
        EXPECT_NEAR(QFontMetrics(f).height(), c.height, 1) << c.face << " " << c.height;
        EXPECT_EQ(QFontInfo(f).family().toStdString(), c.family);
        // A weight of 700 or more must come out bold.
        EXPECT_EQ(QFontInfo(f).bold(), c.weight >= 700);
    }
}

}  // namespace
}  // namespace korvane::test
