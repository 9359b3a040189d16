#pragma once

#include <cstdint>
#include <string>

#include "view/draw_list.h"
#include "view/multi_beam.h"

namespace korvane {

class CVeldDoc;

// Pixels per range at zoom 1: the picture's radius.
inline constexpr double kRangeScaleBase = 500.0;

// The texts of the view whose choice is plain logic, exposed for the tests.
std::string RangeText(float range, float offset, int units);
// How far the bottom read-outs are lifted off the window's lower edge.
int BottomLift(int clientWidth, int runMode);
// "Recording...", "Not Recording..", "File Copying", "File Playback....": the run-mode
// status for the ping count, or an empty text while the display is held.
std::string RunModeText(const CVeldDoc& doc);
// Degrees clockwise from straight up of the point (x, y) seen from (cx, cy).
double BearingDegrees(int x, int y, int cx, int cy);

inline constexpr const char* kTemperatureWarningText =
    "   Warning! Internal Sonar Head Temperature is too high!   ";

// What an operator input asks of the window.
enum class ViewAction { None, ClearPicture, StepZoom };
struct InputResult {
    bool repaint = false;
    bool capture = false;  // grab the mouse until the button is released
    bool release = false;  // let the mouse go
    ViewAction action = ViewAction::None;
};

// Everything drawn over the sonar picture (grid, range marks, texts, read-outs, the
// measurement, the temperature warning, the profile search window) and the mouse and keys
// of the picture. Output is a draw list in client pixels; the front end paints it. The
// view state lives here; what other parts read (cursor read-outs, profile limits, hold)
// is written to the document.
class COverlays {
  public:
    explicit COverlays(CVeldDoc& doc);

    void SetClientSize(int width, int height);
    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    // The picture centre in the client area, following the operator's drag.
    int CentreX() const;
    int CentreY() const;
    double Radius() const;

    // Polar or rectangular grid, the centre cross and the range labels.
    void DrawGrid(draw::DrawList& list) const;
    // Beam Test mode: one column per channel of the picture at (left, top).
    void DrawBeamTestGrid(draw::DrawList& list, int left, int top, int width,
                          int height) const;
    // The texts and read-outs, the measurement and the temperature warning. Returns true
    // when the alarm sound is due.
    bool DrawOverlays(draw::DrawList& list);
    // The profile search window: drags the grabbed circle to the cursor, hatches what lies
    // outside the window and highlights a circle under the cursor.
    void DrawProfileWindow(draw::DrawList& list);

    // Mouse and keys.
    InputResult LeftDown(int x, int y);
    InputResult LeftUp();
    InputResult MouseMove(int x, int y);
    InputResult Char(char c);
    // The "Measure" tool: on, the next two clicks give the start and the end of a line.
    void ToggleMeasure();
    bool MeasureMode() const { return m_measureMode; }
    bool Measuring() const { return m_measuring; }
    bool MovingPicture() const { return m_drag.Active(); }
    bool NearMinCircle() const { return m_nearMin; }
    bool NearMaxCircle() const { return m_nearMax; }
    // 0 none, 1 the minimum circle, 2 the maximum circle.
    int DraggedCircle() const { return m_dragCircle; }
    // Milliseconds into the blink period of the warning, and of the remote-control mark.
    uint32_t WarningClock() const { return m_warningClock; }
    uint32_t BlinkTimer() const { return m_blinkTimer; }

  private:
    double MetresPerPixel() const;
    void DrawBottomBlock(draw::DrawList& list, int lift) const;
    void DrawMeasurement(draw::DrawList& list) const;
    void DrawRunMode(draw::DrawList& list) const;
    bool DrawTemperatureWarning(draw::DrawList& list);

    CVeldDoc& m_doc;
    int m_clientWidth = 0;
    int m_clientHeight = 0;

    bool m_measureMode = false;
    bool m_measuring = false;
    int m_startX = 0, m_startY = 0;
    int m_mouseX = 0, m_mouseY = 0;

    CPictureDrag m_drag;

    bool m_nearMin = false;
    bool m_nearMax = false;
    int m_dragCircle = 0;

    uint32_t m_blinkTimer = 0;    // remote-control mark: two seconds from its arrival
    uint32_t m_warningClock = 0;  // free-running 4 s period of the temperature warning
    uint32_t m_lastDrawTick = 0;
    bool m_ticked = false;
};

}  // namespace korvane
