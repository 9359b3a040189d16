/*
 * Draws the sonar view into an off-screen QImage and copies it to the widget with one draw per
 * paint. Render builds every frame in a fixed order: it sizes the surface, updates the picture,
 * refreshes the cached colour table, blacks out what the picture leaves uncovered, copies the
 * picture through the table, and then paints the overlays around the colour bar. Mouse and key
 * events go first to an optional input handler. They reach the view's own drag and clear handling
 * only when that handler declines them.
 */
#include "veld_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "document/veld_doc.h"

namespace korvane {

CVeldView::CVeldView(CVeldDoc& doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_multiBeam(doc) {
    // Every pixel is painted by the view itself from its surface: no erasing first,
    // which is what makes a repaint flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(false);  // the main frame takes dropped files
}

void CVeldView::RebuildGeometry() {
    m_multiBeam.RebuildGeometry();
    update();
}

void CVeldView::EnsureSurface() {
    // A bitmap row of the surface is a multiple of 4 pixels wide, as the picture's are.
    const int width = std::max(4, (std::max(1, this->width()) + 3) / 4 * 4);
    const int height = std::max(1, this->height());
    if (m_surface.width() != width || m_surface.height() != height) {
        m_surface = QImage(width, height, QImage::Format_RGB32);
    }
}

void CVeldView::TakeColours() {
    // The table is rebuilt only when the palette index changes. The starting value of -1 forces
    // the first build.
    if (m_coloursFor == m_multiBeam.PaletteIndex()) return;
    const Palette& palette = m_multiBeam.Colours();
    for (size_t i = 0; i < palette.size(); ++i) {
        m_colours[i] = qRgb(palette[i].r, palette[i].g, palette[i].b);
    }
    m_coloursFor = m_multiBeam.PaletteIndex();
}

// Black wherever the picture does not cover the surface: filling all of it first would
// write most pixels twice.
void CVeldView::FillAroundPicture() {
    const int side = m_multiBeam.Width();
    const Point at = PictureTopLeft(width(), height(), side, m_doc.m_moveX, m_doc.m_moveY);
    const QRect picture =
        QRect(at.x, at.y, side, m_multiBeam.Height()).intersected(m_surface.rect());
    if (side <= 0 || m_multiBeam.Picture().empty() || picture.isEmpty()) {
        m_surface.fill(Qt::black);
        return;
    }
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < m_surface.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_surface.scanLine(y));
        // QRect right() and bottom() are the last column and row inside the rectangle, hence the
        // +1 below. A picture at x 10 that is 50 wide keeps columns 10 to 59.
        if (y < picture.top() || y > picture.bottom()) {
            std::fill(row, row + m_surface.width(), black);
        } else {
            std::fill(row, row + picture.left(), black);
            std::fill(row + picture.right() + 1, row + m_surface.width(), black);
        }
    }
}

// The picture goes on unscaled: one colour lookup per pixel, clipped to the surface.
void CVeldView::CopyPicture() {
    const int side = m_multiBeam.Width();
    if (side <= 0 || m_multiBeam.Picture().empty()) return;
    const Point at =
        PictureTopLeft(width(), height(), side, m_doc.m_moveX, m_doc.m_moveY);
    const int x0 = std::max(0, at.x);
    const int x1 = std::min(m_surface.width(), at.x + side);
    const int y0 = std::max(0, at.y);
    const int y1 = std::min(m_surface.height(), at.y + m_multiBeam.Height());
    if (x0 >= x1 || y0 >= y1) return;
    const uint8_t* picture = m_multiBeam.Picture().data();
    const int stride = m_multiBeam.Stride();
    // Each picture byte indexes the 256-entry table, so any value has a colour.
    const QRgb* colours = m_colours.data();
    for (int y = y0; y < y1; ++y) {
        // The source column starts at x0-at.x. With the picture 5 pixels past the left edge, the
        // copy starts at its column 5. Rows step by the stride, not the width.
        const uint8_t* from = picture + size_t(y - at.y) * size_t(stride) + (x0 - at.x);
        auto* to = reinterpret_cast<QRgb*>(m_surface.scanLine(y)) + x0;
        const int count = x1 - x0;
        int i = 0;
        // Four at a time: the loads of the table do not wait on each other.
        for (; i + 4 <= count; i += 4) {
            const QRgb a = colours[from[i]], b = colours[from[i + 1]];
            const QRgb c = colours[from[i + 2]], d = colours[from[i + 3]];
            to[i] = a;
            to[i + 1] = b;
            to[i + 2] = c;
            to[i + 3] = d;
        }
        for (; i < count; ++i) to[i] = colours[from[i]];
    }
}

// The 100 values of the bar stretched down the whole height, 8 pixels wide.
void CVeldView::DrawColourBar() {
    const int height = m_surface.height();
    const int x1 = std::min(m_surface.width(), kColourBarX + kColourBarWidth);
    for (int y = 0; y < height; ++y) {
        const QRgb colour = m_colours[ColourBarValueAt(y, height)];
        auto* row = reinterpret_cast<QRgb*>(m_surface.scanLine(y));
        for (int x = kColourBarX; x < x1; ++x) row[x] = colour;
    }
}

void CVeldView::Render() {
    EnsureSurface();
    m_multiBeam.UpdatePicture();
    TakeColours();
    FillAroundPicture();
    CopyPicture();
    // Each painter lives in its own block, so it has finished before DrawColourBar writes pixels
    // straight into the surface. The grid ends up under the bar and the other overlays over it.
    if (m_overlays) {
        QPainter painter(&m_surface);
        m_overlays->PaintUnderColourBar(painter, size());
    }
    DrawColourBar();
    if (m_overlays) {
        QPainter painter(&m_surface);
        m_overlays->PaintOverColourBar(painter, size());
    }
    ++m_frames;
}

void CVeldView::paintEvent(QPaintEvent*) {
    // The whole frame is rebuilt on every paint event, whatever part of the window was exposed.
    Render();
    QPainter painter(this);
    painter.drawImage(0, 0, m_surface);
}

void CVeldView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // An empty size keeps the old surface. Any other size gets its surface now, before the next
    // paint.
    if (!size().isEmpty()) EnsureSurface();
}

void CVeldView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Geometry is built at show only if nothing has built it yet. The palette is built on every
    // show.
    if (m_multiBeam.Width() == 0) m_multiBeam.RebuildGeometry();
    m_multiBeam.BuildPalette();
}

void CVeldView::OnMouseDown(Qt::MouseButton button, QPoint at) {
    // A handler that returns true takes the event, and the drag is left alone.
    if (m_input && m_input->MouseDown(button, at)) return;
    if (button == Qt::LeftButton) m_drag.Press(at.x(), at.y(), m_doc);
}

void CVeldView::OnMouseMove(Qt::MouseButtons buttons, QPoint at) {
    if (m_input && m_input->MouseMove(buttons, at)) return;
    // The picture moves only after a left press started the drag, and only while the left button
    // is still held.
    if (m_drag.Active() && (buttons & Qt::LeftButton)) {
        m_drag.Move(at.x(), at.y(), m_doc);
        update();
    }
}

void CVeldView::OnMouseUp(Qt::MouseButton button, QPoint at) {
    if (m_input && m_input->MouseUp(button, at)) return;
    if (button == Qt::LeftButton) m_drag.Release();
}

void CVeldView::OnKey(int key, const QString& text) {
    if (m_input && m_input->Key(key, text)) return;
    if (key == Qt::Key_C) {
        m_multiBeam.ClearDisplay();
        update();
    }
}

void CVeldView::mousePressEvent(QMouseEvent* event) {
    // position() is in floating-point pixels, and toPoint rounds it to the nearest pixel.
    OnMouseDown(event->button(), event->position().toPoint());
}

void CVeldView::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event->buttons(), event->position().toPoint());
}

void CVeldView::mouseReleaseEvent(QMouseEvent* event) {
    OnMouseUp(event->button(), event->position().toPoint());
}

void CVeldView::keyPressEvent(QKeyEvent* event) {
    OnKey(event->key(), event->text());
}

}  // namespace korvane
