/*
 * Builds the draw lists that the window paints over the sonar picture and handles the picture's
 * mouse and keys. Each draw call turns document state into text, line and circle items in client
 * pixels. Input handlers keep the view's own state (measurement, picture drag, grabbed profile
 * circle) and write the cursor read-outs, the measured length and the profile limits back into the
 * document. The tick-driven warning and remote-control timers only advance inside DrawOverlays, so
 * they move only as fast as the view is redrawn. The input handlers rely on DrawProfileWindow
 * having set the near-circle flags and on SetClientSize having been called for the centre.
 */
#include "view/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "document/veld_doc.h"

namespace korvane {

namespace {

using draw::Circle;
using draw::ClippedLines;
using draw::Font;
using draw::Line;
using Rgb = draw::Rgb;
using draw::Text;

// Used for the read-outs and for the grid step in feet; the labels use kRangeFeetFactor instead.
constexpr double kMetresPerFoot = 0.3048;
// The range labels and the range text count three feet to the metre; the read-outs use
// the exact foot.
constexpr double kRangeFeetFactor = 3.0;

const Font kRangeFont{"Times New Roman", 50, 700};
const Font kModeFont{"Arial", 22, 700};
const Font kLabelFont{"Arial", 16, 400};
const Font kFaceFont{"Times New Roman", 20, 700};
const Font kChannelFont{"Times New Roman", 15, 700};
const Font kWarningFont{"Times New Roman", 42, 400};

constexpr Rgb kGridColour{110, 20, 0};
constexpr Rgb kCrossColour{110, 110, 0};
constexpr Rgb kMarkColour{180, 180, 150};
constexpr Rgb kTextColour{200, 200, 200};
constexpr Rgb kMeasureColour{0, 150, 150};
constexpr Rgb kHatchColour{80, 80, 0};
constexpr Rgb kHighlightColour{180, 180, 180};

// Texts are drawn opaque on the view's black text background unless said otherwise.
template <typename... Args>
std::string Format(const char* pattern, Args... args) {
    // Texts longer than 159 characters are cut off by snprintf, which always terminates the
    // buffer.
    char text[160];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

void AddText(draw::DrawList& list, int x, int y, std::string text, const Font& font, Rgb colour) {
    Text t;
    t.x = x;
    t.y = y;
    t.text = std::move(text);
    t.font = font;
    t.colour = colour;
    list.Add(std::move(t));
}

void AddLine(draw::DrawList& list, int x1, int y1, int x2, int y2, Rgb colour) {
    list.Add(Line{x1, y1, x2, y2, colour, 1});
}

// Centred on x by the text's length, the way the view places its wide messages.
int CentredX(int clientWidth, const std::string& text, int perChar, int shift) {
    // Each character counts as perChar pixels from the middle, so a 34-character text with perChar
    // 4 and shift 10 starts 126 pixels left of the centre.
    return clientWidth / 2 - perChar * int(text.size()) + shift;
}

// Absolute difference of two tick counts, so the step is never negative whichever count is larger.
uint32_t TickStep(uint32_t now, uint32_t last) { return now >= last ? now - last : last - now; }

}  // namespace

// Units 1 is feet, anything else metres; below 1 the range is shown to one decimal. Examples:
// range 25, no offset, metres gives "25 M"; range 0.5 in feet gives "1.5 ft".
std::string RangeText(float range, float offset, int units) {
    const bool feet = units == 1;
    const bool small = range < 1.0f;
    // With an offset the text gives the near and far ends of the shown band, e.g. offset 10 and
    // range 20 in metres give "10 to 30 M".
    if (offset > 0.0f) {
        if (feet) {
            if (small) {
                return Format("%.1f to %.1f ft", double(offset) * kRangeFeetFactor,
                              double(offset + range) * kRangeFeetFactor);
            }
            return Format("%d to %d Ft", int(double(offset) * kRangeFeetFactor),
                          int(offset + range) * 3);
        }
        if (small) return Format("%.1f to %.1f m", double(offset), double(offset + range));
        return Format("%d to %d M", int(offset), int(offset + range));
    }
    if (feet) {
        if (small) return Format("%.1f ft", double(range) * kRangeFeetFactor);
        return Format("%d Ft", int(double(range) * kRangeFeetFactor));
    }
    if (small) return Format("%.1f m", double(range));
    return Format("%d M", int(range));
}

int BottomLift(int clientWidth, int runMode) {
    // Wide windows need less lift; for example width 1024 in run mode 1 gives 60, width 1300 gives
    // 30, and width 700 gives 90 in run mode 1 and 60 otherwise.
    if (clientWidth > 749) return runMode == 1 && clientWidth < 1270 ? 60 : 30;
    return runMode == 1 ? 90 : 60;
}

std::string RunModeText(const CVeldDoc& doc) {
    if (doc.m_holdDisplay) return {};
    // Zero to six dots, cycling with the ping count: ping 9 gives two dots.
    const std::string dots(size_t(doc.m_viewPingCount % 7), '.');
    if (doc.m_runMode == 0) {
        return doc.m_recording ? "Recording" + dots : "Not Recording" + dots;
    }
    return doc.m_recording ? "File Copying" + dots : "File Playback" + dots;
}

double BearingDegrees(int x, int y, int cx, int cy) {
    // The centre itself has no direction and reads as 0.
    if (x == cx && y == cy) return 0.0;
    // Screen rows run downwards, so the slope's angle is already clockwise; the quadrant
    // comes from the side of the centre the point lies on.
    const double slope = double(y - cy) / double(x - cx);  // +-inf straight up or down
    // Right of the centre the angle is 90 plus the slope angle, left of it 270 plus. Example: 10
    // right and 10 up gives slope -1, atan -45, bearing 45; straight down gives +inf, 90 + 90 =
    // 180; straight up gives 0.
    double bearing = std::atan(slope) * 180.0 / std::numbers::pi + (x < cx ? 270.0 : 90.0);
    // A result of exactly 360 is shown as 0.
    if (bearing >= 360.0) bearing = 0.0;
    return bearing;
}

COverlays::COverlays(CVeldDoc& doc) : m_doc(doc) {}

void COverlays::SetClientSize(int width, int height) {
    m_clientWidth = width;
    m_clientHeight = height;
}

// The screen centre shifted by the drag offset held in the document.
int COverlays::CentreX() const { return int(m_clientWidth / 2.0 + m_doc.m_moveX); }
int COverlays::CentreY() const { return int(m_clientHeight / 2.0 + m_doc.m_moveY); }
double COverlays::Radius() const { return kRangeScaleBase * m_doc.m_zoom; }

// Metres of range (offset included) per pixel of the picture, before the sound-speed
// correction of the shown values.
double COverlays::MetresPerPixel() const {
    // Example: range 50 m, no offset, zoom 1 gives 50 / 1 / 500 = 0.1 m per pixel.
    return (double(m_doc.m_operatingRange) + double(m_doc.m_rangeOffset)) / m_doc.m_zoom /
           kRangeScaleBase;
}

void COverlays::DrawGrid(draw::DrawList& list) const {
    const CVeldDoc& d = m_doc;
    const int cx = CentreX(), cy = CentreY();
    const double r = Radius();
    // The rings mark true distances: a faster sound than the nominal 1500 m/s puts a given
    // distance nearer the centre.
    const double soundFactor = 1500.0 / d.m_speedOfSound;
    // At zoom 1 (r 500) and 1500 m/s the metric step is 100 pixels; in feet it is scaled by 3 ×
    // 0.3048, giving 91.44 pixels.
    const double step = d.m_units == 1 ? (r * 3.0 * kMetresPerFoot / 5.0) * soundFactor
                                       : (r / 5.0) * soundFactor;
    const int extent = int(r * soundFactor);
    // Grid mode 1 draws five rings, 2 a square lattice of eleven lines each way; any other value
    // draws no grid.
    if (d.m_showGrid == 1) {
        for (int n = 1; n <= 5; ++n) list.Add(Circle{cx, cy, int(n * step), kGridColour, 1});
    } else if (d.m_showGrid == 2) {
        for (int n = -5; n <= 5; ++n) {
            // n runs from -5 to 5, so the lattice is symmetric about the centre and its lines span
            // the sound-corrected extent.
            const int o = int(n * step);
            AddLine(list, cx - extent, cy + o, cx + extent, cy + o, kGridColour);
            AddLine(list, cx + o, cy - extent, cx + o, cy + extent, kGridColour);
        }
    }
    const int ri = int(r);
    // The cross always spans the full radius, uncorrected for the speed of sound.
    AddLine(list, cx, cy - ri, cx, cy + ri, kCrossColour);
    AddLine(list, cx - ri, cy, cx + ri, cy, kCrossColour);
    if (!d.m_rangeMark) return;
    for (int n = 1; n <= 5; ++n) {
        const std::string label =
            d.m_units == 1 ? Format("%.1f ft", double(d.m_operatingRange) * n * 3.0 / 5.0)
                           : Format("%.1f m", double(d.m_operatingRange) * n / 5.0);
        const int w = int(n * step);
        // Each label is written four times, left, right, above and below the centre, shifted so it
        // sits on its ring.
        AddText(list, cx - w - 10, cy - 8, label, kLabelFont, kMarkColour);
        AddText(list, cx + w - 10, cy - 8, label, kLabelFont, kMarkColour);
        AddText(list, cx - 10, cy - w - 8, label, kLabelFont, kMarkColour);
        AddText(list, cx - 10, cy + w - 8, label, kLabelFont, kMarkColour);
    }
}

void COverlays::DrawBeamTestGrid(draw::DrawList& list, int left, int top, int width,
                                 int height) const {
    static constexpr const char* kFaces[] = {"Stbd", "Down", "Port", "Up"};
    const int bottom = top + height;
    int lastX = left;
    for (int i = 0; i <= 64; ++i) {
        // Each boundary is rounded to the nearest pixel, so with width 640 the 65 lines fall every
        // 10 pixels; the 65th closes the last channel.
        const int x = int(i * width / 64.0 + 0.5) + left;
        AddLine(list, x, top, x, bottom, kGridColour);
        if (i < 64) {
            // Every 16 channels a face name is put 50 pixels above, moved six channel widths into
            // its group.
            if (i % 16 == 0) {
                AddText(list, x + int(6.0 * width / 64.0), top - 50, kFaces[i / 16], kFaceFont,
                        kTextColour);
            }
            AddText(list, x + 2, top - 15, Format("%d", i % 16), kChannelFont, kTextColour);
        }
        // Tracks the last boundary so the top and bottom lines end exactly on it.
        lastX = x;
    }
    AddLine(list, left, top, lastX, top, kGridColour);
    AddLine(list, left, bottom, lastX, bottom, kGridColour);
}

bool COverlays::DrawOverlays(draw::DrawList& list) {
    CVeldDoc& d = m_doc;
    const int w = m_clientWidth, h = m_clientHeight;

    AddText(list, 30, 0, RangeText(d.m_operatingRange, d.m_rangeOffset, d.m_units), kRangeFont,
            kTextColour);
    if (d.m_holdDisplay) {
        AddText(list, 30, 52, "HELD", kModeFont, draw::Rgb{200, 50, 0});
    } else {
        // A sample resolution of 0.005 or finer counts as high resolution.
        AddText(list, 30, 52, d.m_sampleResolution <= 0.005f ? "High Res" : "Standard",
                kModeFont, draw::Rgb{220, 150, 0});
    }
    AddText(list, w - 235, 10, Format("%s  %s", d.m_dateText.c_str(), d.m_timeText.c_str()),
            kLabelFont, kTextColour);

    if (d.m_runMode == 1 && (d.m_xyzConverting || d.m_b96Converting || d.m_p96Converting)) {
        // A conversion plays the file as fast as it can: holding would stall it.
        d.m_holdDisplay = 0;
        std::string what = "XYZ";
        // When several conversions are flagged the later test wins: P96 over B96 over XYZ.
        if (d.m_b96Converting) what = "B96";
        if (d.m_p96Converting) what = "P96";
        const std::string text = what + " File converting.....  Please wait !";
        AddText(list, CentredX(w, text, 4, 10), 2, text, kLabelFont, draw::Rgb{200, 200, 0});
    }

    // The lift is computed once here so the read-outs and the waiting message share it.
    const int lift = BottomLift(w, d.m_runMode);
    DrawBottomBlock(list, lift);
    if (m_measuring) DrawMeasurement(list);

    if (d.m_pingRestart) {
        const std::string text = "Waiting for data from Sonar ......";
        AddText(list, CentredX(w, text, 4, 10), h - lift - 30, text, kModeFont,
                draw::Rgb{255, 100, 0});
    } else {
        static constexpr char kSpinner[] = {'\\', '|', '/', '-'};
        // The spinner advances one of four characters per ping while data is arriving.
        AddText(list, w - 22, 10, std::string(1, kSpinner[d.m_viewPingCount % 4]), kModeFont,
                draw::Rgb{0, 200, 0});
    }
    DrawRunMode(list);

    const uint32_t now = d.m_platform.clock.TickCount();
    // The first draw has no previous tick and so advances the timers by zero.
    const uint32_t step = m_ticked ? TickStep(now, m_lastDrawTick) : 0;
    m_ticked = true;
    m_lastDrawTick = now;
    // Wraps every 4000 ms; DrawTemperatureWarning reads it as the blink phase.
    m_warningClock = (m_warningClock + step) % 4000;
    // The remote-control mark shows for two seconds from the first draw after the
    // datagram, then the mark and its control byte are cleared.
    m_blinkTimer += step;
    // In live mode with no remote-control mark the timer is held at zero, so a new mark gets its
    // full time; in playback the timer keeps running.
    if (d.m_runMode == 0 && !d.m_remoteControlOn) m_blinkTimer = 0;
    // After 4000 ms the mark and its control byte are cleared; the mark itself only shows in the
    // first 2000.
    if (m_blinkTimer > 3999) {
        m_blinkTimer = 0;
        d.m_remoteControlOn = 0;
        d.m_remoteControlByte = 0;
    }
    if (d.m_runMode == 0 && d.m_remoteControlOn && m_blinkTimer <= 2000) {
        AddText(list, w - 65, h - 55, " * EC", kLabelFont, draw::Rgb{0, 250, 0});
    }
    return DrawTemperatureWarning(list);
}

void COverlays::DrawBottomBlock(draw::DrawList& list, int lift) const {
    const CVeldDoc& d = m_doc;
    const int h = m_clientHeight;
    const bool feet = d.m_units == 1;
    // The cursor range is rescaled from the nominal 1500 m/s to the set sound speed: 10 m at 1530
    // m/s reads 10.20 m.
    const double range = d.m_cursorRange * d.m_speedOfSound / 1500.0;
    AddText(list, 10, h - lift - 70,
            feet ? Format("R: %.2f ft", range / kMetresPerFoot) : Format("R: %.2f m", range),
            kLabelFont, kTextColour);
    AddText(list, 10, h - lift - 45, Format("B: %.1f", d.m_cursorBearing), kLabelFont,
            kTextColour);
    // The cable counter's third sentence type reports millimetres: one more decimal.
    const char* pattern = d.m_sentenceType == 2 ? (feet ? "D: %.3f ft" : "D: %.3f m")
                                                : (feet ? "D: %.2f ft" : "D: %.2f m");
    const double cable = feet ? d.m_cableDistance / kMetresPerFoot : d.m_cableDistance;
    AddText(list, 10, h - lift - 20, Format(pattern, cable), kLabelFont, kTextColour);
    // The GPS position is placed at the right edge, level with the other read-outs.
    if (d.m_gpsEnabled) {
        const int x = m_clientWidth - 200;
        AddText(list, x, h - lift - 55, "Lat : " + d.m_gpsLatText, kLabelFont, kTextColour);
        AddText(list, x, h - lift - 30, "Long: " + d.m_gpsLonText, kLabelFont, kTextColour);
    }
}

void COverlays::DrawMeasurement(draw::DrawList& list) const {
    const CVeldDoc& d = m_doc;
    // A 16-pixel cross marks the start point, then a line runs to the current mouse position.
    AddLine(list, m_startX - 8, m_startY, m_startX + 8, m_startY, kMeasureColour);
    AddLine(list, m_startX, m_startY - 8, m_startX, m_startY + 8, kMeasureColour);
    AddLine(list, m_startX, m_startY, m_mouseX, m_mouseY, kMeasureColour);
    // The same sound-speed correction as the range read-out.
    const double length = d.m_measuredDistance * d.m_speedOfSound / 1500.0;
    AddText(list, m_mouseX, m_mouseY - 30,
            d.m_units == 1 ? Format("%.2f ft", length / kMetresPerFoot)
                           : Format("%.2f m", length),
            kLabelFont, draw::Rgb{250, 250, 0});
}

void COverlays::DrawRunMode(draw::DrawList& list) const {
    const CVeldDoc& d = m_doc;
    const std::string text = RunModeText(d);
    if (text.empty()) return;
    const int w = m_clientWidth;
    // The x positions differ to suit each text's length: green while recording, red when live and
    // not recording, yellow for playback.
    if (d.m_runMode == 0) {
        if (d.m_recording) {
            AddText(list, w - 155, 35, text, kLabelFont, draw::Rgb{0, 250, 0});
        } else {
            AddText(list, w - 180, 35, text, kLabelFont, draw::Rgb{250, 0, 0});
        }
    } else if (d.m_recording) {
        AddText(list, w - 155, 35, text, kLabelFont, draw::Rgb{0, 250, 0});
    } else {
        AddText(list, w - 165, 35, text, kLabelFont, draw::Rgb{200, 200, 0});
    }
}

bool COverlays::DrawTemperatureWarning(draw::DrawList& list) {
    CVeldDoc& d = m_doc;
    // No warning while waiting for pings or when the flag is off; no alarm either.
    if (d.m_pingRestart || !d.m_tempWarningOn) return false;
    // Two seconds on, two off; the off phase draws an empty text so the place stays clear.
    const bool on = m_warningClock <= 2000;
    // Example: at warning clock 2500 the off phase draws the empty text.
    const std::string text = on ? kTemperatureWarningText : "";
    Text t;
    // Eight pixels per character and a 35-pixel shift roughly centre the wide bold warning.
    t.x = CentredX(m_clientWidth, text, 8, 35);
    t.y = m_clientHeight / 2;
    t.text = text;
    t.font = kWarningFont;
    t.colour = draw::Rgb{220, 220, 220};
    t.background = draw::Rgb{220, 0, 0};
    list.Add(std::move(t));
    if (!on) return false;
    // Counts on-phase draws: the fourth returns true and restarts the count, so the alarm is due
    // on every fourth on-phase draw.
    if (++d.m_tempWarningRepaints > 3) {
        d.m_tempWarningRepaints = 0;
        return true;
    }
    return false;
}

void COverlays::DrawProfileWindow(draw::DrawList& list) {
    CVeldDoc& d = m_doc;
    const double range = d.m_operatingRange;
    const double zoom = d.m_zoom;
    // A grabbed circle follows the cursor before the window is drawn, so the drawing shows the new
    // limit.
    if (m_dragCircle != 0) {
        // Circles closer than this would trap each other: then a circle only follows the
        // cursor out of the window, which pulls the two apart again.
        const double apart = std::fabs(double(d.m_ppMaxRange) - d.m_ppMinRange) / range *
                             kRangeScaleBase / zoom;
        const double cursor = d.m_cursorRange;
        const bool follow = apart <= 50.0 ? (cursor < d.m_ppMinRange || cursor > d.m_ppMaxRange)
                                          : cursor <= range;
        if (follow) {
            if (m_dragCircle == 1) {
                d.m_ppMinRange = float(cursor);
            } else {
                d.m_ppMaxRange = float(cursor);
            }
        }
    }

    const int cx = CentreX(), cy = CentreY();
    const double r = Radius();
    // Limits beyond the range are held at the rim; example r 500, range 50, minimum 10 gives 100
    // pixels.
    const int rMin = int(r * std::min(double(d.m_ppMinRange), range) / range + 0.5);
    const int rMax = int(r * std::min(double(d.m_ppMaxRange), range) / range + 0.5);

    // Diagonal hatching over the picture's square, clipped to the two areas outside the
    // window.
    std::vector<Line> hatch;
    hatch.reserve(81);
    // 81 parallel 45-degree lines, offsets from -2r to +2r in steps of r/20, so shifted diagonals
    // of the square cover all of it.
    for (int k = -20; k <= 60; ++k) {
        const int c = int((k - 20) * r / 20.0);
        const int ri = int(r);
        hatch.push_back(Line{cx + c - ri, cy - ri, cx + c + ri, cy + ri, kHatchColour, 1});
    }
    // The first clip copies the lines; the second may take them only after that, since it moves
    // them.
    list.Add(ClippedLines{cx, cy, 0, rMin, hatch});
    list.Add(ClippedLines{cx, cy, rMax, int(r), std::move(hatch)});

    const auto nearLimit = [&](double limit) {
        // The cursor counts as on a circle when the scaled difference is 2 or less.
        return std::fabs(d.m_cursorRange - limit) / range * kRangeScaleBase / zoom <= 2.0;
    };
    m_nearMin = nearLimit(d.m_ppMinRange);
    // A maximum at or beyond the range sits on the rim and cannot be grabbed.
    m_nearMax = range > d.m_ppMaxRange && nearLimit(d.m_ppMaxRange);
    list.Add(Circle{cx, cy, rMin, m_nearMin ? kHighlightColour : kHatchColour, 1});
    list.Add(Circle{cx, cy, rMax, m_nearMax ? kHighlightColour : kHatchColour, 1});
}

InputResult COverlays::LeftDown(int x, int y) {
    InputResult result;
    result.capture = true;
    result.repaint = true;
    // The measure tool takes every click while it is on; neither the circles nor the picture drag
    // see them.
    if (m_measureMode) {
        if (!m_measuring) {
            m_measuring = true;
            m_startX = m_mouseX = x;
            m_startY = m_mouseY = y;
        } else {
            // The second click ends the measurement and the tool: a new one starts from
            // the Measure command again.
            m_measuring = false;
            m_measureMode = false;
        }
        return result;
    }
    // When both circles are near, the minimum one is grabbed.
    if (m_nearMin) {
        m_dragCircle = 1;
    } else if (m_nearMax) {
        m_dragCircle = 2;
    } else {
        m_drag.Press(x, y, m_doc);
    }
    return result;
}

InputResult COverlays::LeftUp() {
    InputResult result;
    result.release = true;
    // Checked before the release below clears both drags.
    result.repaint = m_drag.Active() || m_dragCircle != 0;
    m_drag.Release();
    m_dragCircle = 0;
    return result;
}

InputResult COverlays::MouseMove(int x, int y) {
    CVeldDoc& d = m_doc;
    InputResult result;
    m_mouseX = x;
    m_mouseY = y;
    if (m_drag.Active()) {
        m_drag.Move(x, y, d);
        result.repaint = true;
    }
    if (m_measuring) {
        // The line's pixel length times the range scale; it goes back to zero when no measurement
        // runs.
        d.m_measuredDistance = std::hypot(double(x - m_startX), double(y - m_startY)) *
                               MetresPerPixel();
        if (d.m_holdDisplay) result.repaint = true;
    } else {
        d.m_measuredDistance = 0.0;
    }
    const int cx = CentreX(), cy = CentreY();
    // Across is positive left of the centre and along positive above it; example with 0.1 m per
    // pixel, 30 right and 40 up gives range 5 m, across -3 m, along 4 m.
    d.m_cursorRange = std::hypot(double(x - cx), double(y - cy)) * MetresPerPixel();
    d.m_cursorAcross = (cx - x) * MetresPerPixel();
    d.m_cursorAlong = (cy - y) * MetresPerPixel();
    d.m_cursorBearing = BearingDegrees(x, y, cx, cy);
    // Without pings nothing else repaints: the read-outs must still follow the mouse.
    if (d.m_holdDisplay || d.m_pingRestart || m_dragCircle != 0) result.repaint = true;
    return result;
}

InputResult COverlays::Char(char c) {
    InputResult result;
    switch (c) {
        // Escape ends the current measurement but leaves the tool on.
        case 27:
            m_measuring = false;
            m_doc.m_measuredDistance = 0.0;
            result.repaint = true;
            break;
        case 'c':
        case 'C':
            // Clearing and zooming belong to the picture, so they are handed back to the window as
            // actions.
            result.action = ViewAction::ClearPicture;
            result.repaint = true;
            break;
        case 'h':
        case 'H':
            // Hold is toggled through the link, not set here.
            m_doc.m_link.SetHold(!m_doc.m_holdDisplay);
            result.repaint = true;
            break;
        case 'z':
        case 'Z':
            result.action = ViewAction::StepZoom;
            result.repaint = true;
            break;
        default:
            break;
    }
    return result;
}

void COverlays::ToggleMeasure() {
    m_measureMode = !m_measureMode;
    // Turning the tool off also ends a measurement in progress.
    if (!m_measureMode) m_measuring = false;
}

}  // namespace korvane
