#pragma once

#include <QFont>
#include <map>
#include <string>
#include <tuple>

#include "view/draw_list.h"

class QPainter;

namespace korvane {

// Paints the core's overlay list with a QPainter, the way the view's own drawing surface
// expects it: hard-edged one-pixel lines, texts from their top-left corner, opaque texts
// on their background box.
class CDrawListPainter {
  public:
    void Paint(QPainter& painter, const draw::DrawList& list);
    // The Qt font for a face, a character cell height in pixels and a weight.
    const QFont& FontFor(const draw::Font& font);

  private:
    void PaintText(QPainter& painter, const draw::Text& text);

    std::map<std::tuple<std::string, int, int>, QFont> m_fonts;
};

}  // namespace korvane
