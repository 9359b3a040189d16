#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// What is drawn over the picture, as plain data: the core decides what goes where (texts,
// lines, circles, hatching, in pixels of the view's client area), the front end paints
// the list with its own painter. The same list can be painted on screen, into a saved
// image, or checked by a test without pixels.
namespace korvane::draw {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Font {
    std::string face;  // "Arial", "Times New Roman"
    int height = 16;   // character cell height in pixels
    int weight = 400;  // 400 normal, 700 bold
    bool operator==(const Font&) const = default;
};

// A text whose top-left corner is (x, y). `opaque`: drawn on `background`, else
// transparent. Texts are single-byte Windows-1252.
struct Text {
    int x = 0, y = 0;
    std::string text;
    Font font;
    Rgb colour;
    bool opaque = true;
    Rgb background{0, 0, 0};
};

struct Line {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Rgb colour;
    int width = 1;
};

// A circle outline of radius r around (cx, cy).
struct Circle {
    int cx = 0, cy = 0, r = 0;
    Rgb colour;
    int width = 1;
};

// Lines clipped to the area inside `outer` and outside `inner` (radii around (cx, cy);
// inner 0 means a full disc).
struct ClippedLines {
    int cx = 0, cy = 0, inner = 0, outer = 0;
    std::vector<Line> lines;
};

using Item = std::variant<Text, Line, Circle, ClippedLines>;

struct DrawList {
    std::vector<Item> items;
    void Clear() { items.clear(); }
    template <typename T>
    void Add(T item) { items.emplace_back(std::move(item)); }
};

}  // namespace korvane::draw
