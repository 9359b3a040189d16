/*
 * Builds the range bar, the file bar and the up/down spinner both use, plus the functions that
 * format the range bar's texts. CSpinButtons only reports +1 or -1 through its callback.
 * CRangeBar's step handlers change the document: range through the setRangeIndex action, gains by
 * clamping here, zoom through changeZoom. Refresh then rewrites every label and spinner position
 * from the document and asks for a view update. CFileBar turns slider releases, clicks and keys
 * into playback seeks, ignores the moves made by SetFilePosition, and steps the playback speed
 * through the playback object.
 */
#include "bars.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "document/veld_doc.h"

namespace korvane {

CSpinButtons::CSpinButtons(const QString& name, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_position(minimum) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setObjectName(name + QStringLiteral("Up"));
    // A held arrow repeats its clicked signal, and each repeat is one step.
    up->setAutoRepeat(true);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName(name + QStringLiteral("Down"));
    down->setAutoRepeat(true);
    for (QToolButton* b : {up, down}) b->setFixedSize(18, 11);
    layout->addWidget(up);
    layout->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { Click(+1); });
    connect(down, &QToolButton::clicked, this, [this] { Click(-1); });
}

void CSpinButtons::SetPosition(int position) {
    // A document value outside the spinner's range shows at the nearest end rather than failing.
    m_position = std::clamp(position, m_minimum, m_maximum);
}

void CSpinButtons::Click(int step) {
    // With no callback set, clicks do nothing.
    if (m_onStep) m_onStep(step);
}

QString RangeText(float rangeMetres, int units) {
    // The choice between one decimal and a whole number rests on the metre value, not the shown
    // one: 0.5 m in feet shows "1.5 ft", while 2.0 m shows "6 ft".
    const bool belowOneMetre = rangeMetres < 1.0f;
    // The range labels in feet use three feet to the metre.
    const float shown = units == 1 ? rangeMetres * 3.0f : rangeMetres;
    const QString unit = units == 1 ? QStringLiteral("ft") : QStringLiteral("m");
    if (belowOneMetre) return QString::asprintf("%.1f ", double(shown)) + unit;
    // int() truncates, so 2.7 m shows "2 m".
    return QString::asprintf("%d ", int(shown)) + unit;
}

QString StartGainText(int gain) {
    return QString::asprintf("%d dB", gain);
}

QString DisplayGainText(int gain) {
    return QString::asprintf("%d %%", gain);
}

QString ZoomText(float zoom) {
    // Rounds to the nearest percent: a zoom of 1.234 gives 123.9, shown as "123 %".
    return QString::asprintf("%d %%", int(double(zoom) * 100.0 + 0.5));
}

int ZoomPosition(float zoom) {
    // Counts 0.05 steps up from 0.5: zoom 0.5 gives 0, 1.0 gives 10 and 1.5 gives 20, matching
    // zoomSpin's 0 to 20. The added 0.5 rounds, so a float error such as 9.9999 still lands on 10.
    return int((double(zoom) - 0.5) / 0.05 + 0.5);
}

namespace {

// Adds the caption, a framed value label, the spinner and a gap. The value label's object name is
// what Text() later looks it up by.
QLabel* AddControl(QHBoxLayout* layout, const QString& caption, const QString& name,
                   CSpinButtons* spinner) {
    layout->addWidget(new QLabel(caption));
    auto* value = new QLabel;
    value->setObjectName(name);
    value->setMinimumWidth(48);
    value->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(value);
    layout->addWidget(spinner);
    layout->addSpacing(10);
    return value;
}

}  // namespace

CRangeBar::CRangeBar(CVeldDoc& doc, Actions actions, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("rangeBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    m_rangeSpin = new CSpinButtons(QStringLiteral("rangeSpin"), 0, 20, this);
    // The start gain range of 0 to 20 and the display gain range of 1 to 100 match the clamps in
    // StepStartGain and StepDisplayGain.
    m_startGainSpin = new CSpinButtons(QStringLiteral("startGainSpin"), 0, 20, this);
    m_displayGainSpin = new CSpinButtons(QStringLiteral("displayGainSpin"), 1, 100, this);
    m_zoomSpin = new CSpinButtons(QStringLiteral("zoomSpin"), 0, 20, this);
    m_range = AddControl(layout, QStringLiteral("Range"), QStringLiteral("range"), m_rangeSpin);
    m_startGain = AddControl(layout, QStringLiteral("S Gain"), QStringLiteral("startGain"),
                             m_startGainSpin);
    m_displayGain = AddControl(layout, QStringLiteral("D Gain"), QStringLiteral("displayGain"),
                               m_displayGainSpin);
    m_zoom = AddControl(layout, QStringLiteral("Zoom"), QStringLiteral("zoom"), m_zoomSpin);
    layout->addStretch(1);
    m_rangeSpin->SetOnStep([this](int step) { StepRange(step); });
    m_startGainSpin->SetOnStep([this](int step) { StepStartGain(step); });
    m_displayGainSpin->SetOnStep([this](int step) { StepDisplayGain(step); });
    m_zoomSpin->SetOnStep([this](int step) { StepZoom(step); });
}

void CRangeBar::Refresh() {
    m_range->setText(RangeText(m_doc.m_operatingRange, m_doc.m_units));
    m_rangeSpin->SetPosition(m_doc.m_rangeIndex);
    m_startGain->setText(StartGainText(m_doc.m_startGain));
    m_startGainSpin->SetPosition(m_doc.m_startGain);
    m_displayGain->setText(DisplayGainText(m_doc.m_displayGain));
    m_displayGainSpin->SetPosition(m_doc.m_displayGain);
    m_zoom->setText(ZoomText(m_doc.m_zoom));
    m_zoomSpin->SetPosition(ZoomPosition(m_doc.m_zoom));
    // Every step handler ends here, so each click also redraws the views.
    if (m_actions.updateAllViews) m_actions.updateAllViews();
}

void CRangeBar::StepRange(int step) {
    // Range and start gain change only in run mode 0; in any other mode the click is dropped with
    // no refresh.
    if (m_doc.m_runMode != 0) return;
    // The pipeline may return another index than the one asked for, and the document keeps the
    // returned one. Without the action the index does not change.
    if (m_actions.setRangeIndex) m_doc.m_rangeIndex = m_actions.setRangeIndex(m_doc.m_rangeIndex + step);
    Refresh();
}

void CRangeBar::StepStartGain(int step) {
    if (m_doc.m_runMode != 0) return;
    // Clamping in int before the cast keeps the uint8_t from wrapping: 0 minus 1 stays 0 rather
    // than becoming 255.
    m_doc.m_startGain = uint8_t(std::clamp(int(m_doc.m_startGain) + step, 0, 20));
    Refresh();
}

void CRangeBar::StepDisplayGain(int step) {
    // Unlike range and start gain, display gain has no run-mode check, so it changes in every
    // mode.
    m_doc.m_displayGain = uint8_t(std::clamp(int(m_doc.m_displayGain) + step, 1, 100));
    Refresh();
}

void CRangeBar::StepZoom(int step) {
    // The zoom is changed through the action, and Refresh then reads it back from the document.
    if (m_actions.changeZoom) m_actions.changeZoom(step);
    Refresh();
}

QString CRangeBar::Text(const char* name) const {
    // Searches the bar's descendants by object name; an unknown name gives an empty string.
    const auto* label = findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

CSpinButtons* CRangeBar::Spinner(const char* name) const {
    // Returns null for an unknown name.
    return findChild<CSpinButtons*>(QString::fromLatin1(name));
}

CFileBar::CFileBar(CVeldDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setObjectName(QStringLiteral("fileBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(new QLabel(QStringLiteral("File Pos:")));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("filePosition"));
    // The slider runs in percent of the file, the unit SetFilePosition and SeekPlayback use here.
    m_slider->setRange(0, 100);
    m_slider->setTickInterval(10);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setMinimumWidth(200);
    layout->addWidget(m_slider, 1);
    m_speed = new QProgressBar(this);
    m_speed->setObjectName(QStringLiteral("playbackSpeed"));
    // The bar shows the playback period in milliseconds. Since the spinner position is the period
    // divided by 50, 1000 ms maps to 20, the top of speedSpin's range.
    m_speed->setRange(0, 1000);
    m_speed->setTextVisible(false);
    m_speed->setMaximumWidth(100);
    layout->addWidget(m_speed);
    layout->addWidget(new QLabel(QStringLiteral("Speed")));
    m_speedSpin = new CSpinButtons(QStringLiteral("speedSpin"), 0, 20, this);
    layout->addWidget(m_speedSpin);

    // While the operator holds the slider, playback leaves it alone; the release seeks.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_doc.m_sliderDragging = 1; });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_doc.m_sliderDragging = 0;
        m_doc.m_playback->SeekPlayback(m_slider->value());
    });
    // A click beside the handle or a key moves the slider without a drag: that is a seek
    // too. Moves made by playback itself and those of a drag in progress are not.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // valueChanged fires inside setValue, so m_showingPosition marks moves made by
        // SetFilePosition. isSliderDown covers the moves of a drag, which the release seeks
        // instead.
        if (m_showingPosition || m_slider->isSliderDown()) return;
        m_doc.m_playback->SeekPlayback(value);
    });
    m_speedSpin->SetOnStep([this](int step) {
        // The playback object picks the new period, and the bar only shows what it returns.
        const int speed = m_doc.m_playback->StepPlaybackSpeed(step);
        m_speed->setValue(speed);
        m_speedSpin->SetPosition(speed / 50);
    });
}

void CFileBar::ShowFileBar(int playbackSpeedMs) {
    // The bar's value is clamped here, while the spinner gets the raw period divided by 50, which
    // SetPosition clamps to 0 to 20.
    m_speed->setValue(std::clamp(playbackSpeedMs, 0, 1000));
    m_speedSpin->SetPosition(playbackSpeedMs / 50);
    if (m_onShow) m_onShow();
}

void CFileBar::SetFilePosition(int percent) {
    // A slider the operator is holding is not moved under the hand.
    if (m_slider->isSliderDown()) return;
    m_showingPosition = true;
    // Without the flag around this call, every position update from playback would seek back into
    // the file.
    m_slider->setValue(std::clamp(percent, 0, 100));
    m_showingPosition = false;
}

}  // namespace korvane
