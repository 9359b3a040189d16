#pragma once

#include <functional>

#include "alarm_player.h"
#include "draw_list_painter.h"
#include "veld_view.h"
#include "view/overlays.h"

namespace korvane {

// The sonar view's overlays and picture input: the core works out what to draw and what
// a click or key means (COverlays), the painter puts the list on the view's surface, and
// the alarm player sounds when the temperature warning asks for it.
class CViewOverlays final : public IViewOverlays, public IViewInput {
  public:
    CViewOverlays(CVeldDoc& doc, CVeldView& view, IAlarmPlayer& alarm);

    void PaintUnderColourBar(QPainter& painter, const QSize& client) override;
    void PaintOverColourBar(QPainter& painter, const QSize& client) override;

    bool MouseDown(Qt::MouseButton button, QPoint at) override;
    bool MouseMove(Qt::MouseButtons buttons, QPoint at) override;
    bool MouseUp(Qt::MouseButton button, QPoint at) override;
    bool Key(int key, const QString& text) override;

    // The "Measure" tool command and its pressed state. The second click of a
    // measurement leaves the tool by itself: `f` runs whenever the state changes, so the
    // tool button can follow.
    void ToggleMeasure();
    bool MeasureMode() const { return m_overlays.MeasureMode(); }
    void SetOnMeasureModeChanged(std::function<void()> f) { m_onMeasureMode = std::move(f); }
    COverlays& Core() { return m_overlays; }
    int AlarmRequests() const { return m_alarmRequests; }

  private:
    void Apply(const InputResult& result);
    void TakeClientSize();

    CVeldDoc& m_doc;
    CVeldView& m_view;
    IAlarmPlayer& m_alarm;
    COverlays m_overlays;
    CDrawListPainter m_painter;
    draw::DrawList m_list;
    int m_alarmRequests = 0;
    std::function<void()> m_onMeasureMode;
};

}  // namespace korvane
