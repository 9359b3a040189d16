#pragma once

#include <QImage>
#include <QWidget>
#include <array>

#include "view/multi_beam.h"

class QPainter;

namespace korvane {

class CVeldDoc;

// What is painted over the picture. The view calls the grid and range marks before the
// colour bar and the status texts and measurement after it, all into the same off-screen
// surface, so the window never shows a half-drawn frame.
class IViewOverlays {
  public:
    virtual ~IViewOverlays() = default;
    virtual void PaintUnderColourBar(QPainter& painter, const QSize& client) = 0;
    virtual void PaintOverColourBar(QPainter& painter, const QSize& client) = 0;
};

// Mouse and key input of the sonar view, handed on before the view's own handling (drag
// the picture, key "c"). A handler that returns true has used the event.
class IViewInput {
  public:
    virtual ~IViewInput() = default;
    virtual bool MouseDown(Qt::MouseButton button, QPoint at) = 0;
    virtual bool MouseMove(Qt::MouseButtons buttons, QPoint at) = 0;
    virtual bool MouseUp(Qt::MouseButton button, QPoint at) = 0;
    virtual bool Key(int key, const QString& text) = 0;
};

// The sonar view: the 360-degree picture of the latest ping, drawn unscaled and centred
// (moved by the operator's drag), the colour bar at the left edge and the overlays on top.
// A frame is drawn into a memory surface of the client size and copied to the window in
// one step; the background is never erased separately.
class CVeldView final : public QWidget {
  public:
    explicit CVeldView(CVeldDoc& doc, QWidget* parent = nullptr);

    // New pixel map for the zoom, beam count and data points in the document.
    void RebuildGeometry();
    // Draws one whole frame into the memory surface: picture, overlays, colour bar.
    void Render();
    // The last frame drawn.
    const QImage& Surface() const { return m_surface; }

    void SetOverlays(IViewOverlays* overlays) { m_overlays = overlays; }
    void SetInput(IViewInput* input) { m_input = input; }

    // The view's input handlers; the Qt events land here.
    void OnMouseDown(Qt::MouseButton button, QPoint at);
    void OnMouseMove(Qt::MouseButtons buttons, QPoint at);
    void OnMouseUp(Qt::MouseButton button, QPoint at);
    void OnKey(int key, const QString& text);

    CMultiBeam& MultiBeam() { return m_multiBeam; }
    const CMultiBeam& MultiBeam() const { return m_multiBeam; }
    long Frames() const { return m_frames; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void EnsureSurface();
    void TakeColours();
    void FillAroundPicture();
    void CopyPicture();
    void DrawColourBar();

    CVeldDoc& m_doc;
    CMultiBeam m_multiBeam;
    CPictureDrag m_drag;
    QImage m_surface;
    // The colour table as the surface's pixels: the picture is looked up through it.
    std::array<QRgb, 256> m_colours{};
    int m_coloursFor = -1;
    IViewOverlays* m_overlays = nullptr;
    IViewInput* m_input = nullptr;
    long m_frames = 0;
};

}  // namespace korvane
