/*
 * Connects the core overlays to the sonar view. The two paint calls fill one draw list and hand it
 * to the painter. The input calls pass the view's mouse and keys to the core, then apply the
 * action and repaint it returns. Most of these calls first give the core the current client size.
 */
#include "view_overlays.h"

#include <QPainter>

#include "document/veld_doc.h"

namespace korvane {

CViewOverlays::CViewOverlays(CVeldDoc& doc, CVeldView& view, IAlarmPlayer& alarm)
    : m_doc(doc), m_view(view), m_alarm(alarm), m_overlays(doc) {}

void CViewOverlays::PaintUnderColourBar(QPainter& painter, const QSize& client) {
    m_overlays.SetClientSize(client.width(), client.height());
    // With the grid off, nothing is cleared or painted here, but the size above is still recorded.
    if (m_doc.m_showGrid == 0) return;
    m_list.Clear();
    if (m_doc.m_beamTestMode) {
        const CMultiBeam& picture = m_view.MultiBeam();
        // This is the placement the view uses for the picture, so the beam test grid lines up with
        // it.
        const Point at = PictureTopLeft(client.width(), client.height(), picture.Width(),
                                        m_doc.m_moveX, m_doc.m_moveY);
        m_overlays.DrawBeamTestGrid(m_list, at.x, at.y, picture.Width(), picture.Height());
    } else {
        m_overlays.DrawGrid(m_list);
    }
    m_painter.Paint(painter, m_list);
}

void CViewOverlays::PaintOverColourBar(QPainter& painter, const QSize& client) {
    m_overlays.SetClientSize(client.width(), client.height());
    m_list.Clear();
    const bool alarm = m_overlays.DrawOverlays(m_list);
    if (!m_doc.m_beamTestMode && m_doc.m_dispPPMinMaxRange) m_overlays.DrawProfileWindow(m_list);
    m_painter.Paint(painter, m_list);
    // The sound is requested on every frame whose overlays report the alarm, after the list is
    // painted.
    if (alarm) {
        ++m_alarmRequests;
        m_alarm.Play();
    }
}

void CViewOverlays::TakeClientSize() {
    m_overlays.SetClientSize(m_view.width(), m_view.height());
}

void CViewOverlays::Apply(const InputResult& result) {
    if (result.action == ViewAction::ClearPicture) m_view.MultiBeam().ClearDisplay();
    if (result.action == ViewAction::StepZoom) m_view.MultiBeam().StepZoom();
    if (result.repaint) m_view.update();
}

bool CViewOverlays::MouseDown(Qt::MouseButton button, QPoint at) {
    if (button != Qt::LeftButton) return false;
    TakeClientSize();
    // The widget keeps the mouse while a button is down, so capture needs nothing more.
    const bool measureMode = m_overlays.MeasureMode();
    Apply(m_overlays.LeftDown(at.x(), at.y()));
    // A click can change the tool's state by itself, so the state is compared before and after to
    // tell the tool button.
    if (m_overlays.MeasureMode() != measureMode && m_onMeasureMode) m_onMeasureMode();
    // Every left press and every move return true, so the view's own drag never starts while this
    // handler is installed.
    return true;
}

bool CViewOverlays::MouseMove(Qt::MouseButtons, QPoint at) {
    TakeClientSize();
    Apply(m_overlays.MouseMove(at.x(), at.y()));
    return true;
}

bool CViewOverlays::MouseUp(Qt::MouseButton button, QPoint) {
    if (button != Qt::LeftButton) return false;
    Apply(m_overlays.LeftUp());
    return true;
}

bool CViewOverlays::Key(int key, const QString& text) {
    char c = 0;
    if (key == Qt::Key_Escape) {
        c = 27;
    } else if (text.size() == 1 && text[0].unicode() < 128) {
        c = char(text[0].unicode());
    }
    const InputResult result = m_overlays.Char(c);
    Apply(result);
    // A key that asks for no repaint counts as unused and goes on to the view's own handling.
    return result.repaint;
}

void CViewOverlays::ToggleMeasure() {
    m_overlays.ToggleMeasure();
    m_view.update();
    if (m_onMeasureMode) m_onMeasureMode();
}

}  // namespace korvane
