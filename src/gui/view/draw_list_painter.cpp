/*
 * Turns a core draw list into QPainter calls. Paint walks the items in order, so later items cover
 * earlier ones, and hands texts, lines, circles and ring-clipped line groups to their own
 * painting. FontFor builds each face, cell height and weight once and keeps it in a map, so
 * repeated frames reuse the same QFont.
 */
#include "draw_list_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "windows_1252.h"

namespace korvane {

namespace {

QColor ToColor(draw::Rgb c) { return QColor(c.r, c.g, c.b); }

QPen PenOf(draw::Rgb c, int width) {
    QPen pen(ToColor(c));
    pen.setWidth(width);
    // Flat caps end a line exactly at its end points instead of half a pen width past them.
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

void PaintLine(QPainter& painter, const draw::Line& l) {
    painter.setPen(PenOf(l.colour, l.width));
    painter.drawLine(l.x1, l.y1, l.x2, l.y2);
}

}  // namespace

const QFont& CDrawListPainter::FontFor(const draw::Font& font) {
    const auto key = std::make_tuple(font.face, font.height, font.weight);
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) return it->second;
    QFont f(QString::fromStdString(font.face));
    f.setStyleHint(font.face == "Arial" ? QFont::SansSerif : QFont::Serif);
    f.setWeight(QFont::Weight(font.weight));
    // The height is the whole character cell (ascent and descent), not the em size: scale
    // the em so that the cell comes out at the height asked for.
    f.setPixelSize(font.height);
    const int cell = QFontMetrics(f).height();
    if (cell > 0 && cell != font.height) {
        // The em is scaled by asked over measured. Asking 16 pixels when the cell measures 19
        // gives 16*16/19+0.5, so a pixel size of 13.
        f.setPixelSize(std::max(1, int(font.height * double(font.height) / cell + 0.5)));
    }
    // std::map nodes never move, so the returned reference stays valid while more fonts are added.
    return m_fonts.emplace(key, f).first->second;
}

void CDrawListPainter::PaintText(QPainter& painter, const draw::Text& t) {
    if (t.text.empty()) return;
    const QFont& font = FontFor(t.font);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString text = FromWindows1252(t.text);
    if (t.opaque) {
        painter.fillRect(QRect(t.x, t.y, metrics.horizontalAdvance(text), metrics.height()),
                         ToColor(t.background));
    }
    painter.setPen(ToColor(t.colour));
    // drawText takes a baseline, so the ascent moves it down until t.y is the cell's top edge, the
    // same cell the opaque box fills.
    painter.drawText(QPoint(t.x, t.y + metrics.ascent()), text);
}

void CDrawListPainter::Paint(QPainter& painter, const draw::DrawList& list) {
    // The outer save and restore leave the caller's pen, brush, hints and clip as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    for (const draw::Item& item : list.items) {
        if (const auto* t = std::get_if<draw::Text>(&item)) {
            PaintText(painter, *t);
        } else if (const auto* l = std::get_if<draw::Line>(&item)) {
            PaintLine(painter, *l);
        } else if (const auto* c = std::get_if<draw::Circle>(&item)) {
            painter.setPen(PenOf(c->colour, c->width));
            painter.drawEllipse(QPoint(c->cx, c->cy), c->r, c->r);
        } else if (const auto* h = std::get_if<draw::ClippedLines>(&item)) {
            if (h->outer <= h->inner) continue;
            QPainterPath area;
            // With odd-even fill the inner circle becomes a hole, so the clip is a ring. With no
            // inner radius it is the whole disc.
            area.setFillRule(Qt::OddEvenFill);
            area.addEllipse(QPointF(h->cx, h->cy), h->outer, h->outer);
            if (h->inner > 0) area.addEllipse(QPointF(h->cx, h->cy), h->inner, h->inner);
            painter.save();
            // Intersecting with a clip that is already set keeps the lines inside it too. The
            // inner restore drops this clip before the next item.
            painter.setClipPath(area, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            for (const draw::Line& l : h->lines) PaintLine(painter, l);
            painter.restore();
        }
    }
    painter.restore();
}

}  // namespace korvane
