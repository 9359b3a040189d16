#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "platform/prompts.h"

class QLabel;
class QProgressBar;
class QSlider;
class QToolButton;

namespace korvane {

class CVeldDoc;

// A pair of up/down arrows. Like the spin controls of the bars it stands for, it only
// tells which way it was clicked; the owner moves its value and keeps it in range. It
// keeps a position within its range for the owner to show where the value stands.
class CSpinButtons final : public QWidget {
  public:
    CSpinButtons(const QString& name, int minimum, int maximum, QWidget* parent = nullptr);

    void SetPosition(int position);
    int Position() const { return m_position; }
    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    // Up gives +1, down -1.
    void SetOnStep(std::function<void(int step)> onStep) { m_onStep = std::move(onStep); }
    void Click(int step);

  private:
    int m_minimum;
    int m_maximum;
    int m_position = 0;
    std::function<void(int)> m_onStep;
};

// Texts of the range bar.
QString RangeText(float rangeMetres, int units);  // units 0 metres, 1 feet
QString StartGainText(int gain);
QString DisplayGainText(int gain);
QString ZoomText(float zoom);
int ZoomPosition(float zoom);

// The range and gain bar: range, start gain, display gain and zoom, each a text and a
// spinner. The head's range and gain can only be changed in real time; a played file
// keeps what it was recorded with.
class CRangeBar final : public QWidget {
  public:
    struct Actions {
        // The range rule of the pipeline: the index asked for in, the index used out.
        std::function<int(int requested)> setRangeIndex;
        // A zoom change of `units` steps of 0.05 (the view rebuilds its pixel map).
        std::function<void(int units)> changeZoom;
        std::function<void()> updateAllViews;
    };

    CRangeBar(CVeldDoc& doc, Actions actions, QWidget* parent = nullptr);

    // Brings texts and spinner positions in step with the document, then updates the
    // views.
    void Refresh();

    void StepRange(int step);
    void StepStartGain(int step);
    void StepDisplayGain(int step);
    void StepZoom(int step);

    QString Text(const char* name) const;
    CSpinButtons* Spinner(const char* name) const;

  private:
    CVeldDoc& m_doc;
    Actions m_actions;
    QLabel* m_range;
    QLabel* m_startGain;
    QLabel* m_displayGain;
    QLabel* m_zoom;
    CSpinButtons* m_rangeSpin;
    CSpinButtons* m_startGainSpin;
    CSpinButtons* m_displayGainSpin;
    CSpinButtons* m_zoomSpin;
};

// The file bar shown while a file plays: where in the file playback is (the operator can
// drag it elsewhere), and the playback period with its spinner.
class CFileBar final : public QWidget, public IFileBar {
  public:
    explicit CFileBar(CVeldDoc& doc, QWidget* parent = nullptr);

    // Shows the bar (through its holder) with the speed.
    void SetOnShow(std::function<void()> onShow) { m_onShow = std::move(onShow); }
    void ShowFileBar(int playbackSpeedMs) override;
    void SetFilePosition(int percent) override;

    QSlider* Slider() const { return m_slider; }
    QProgressBar* Speed() const { return m_speed; }
    CSpinButtons* SpeedSpinner() const { return m_speedSpin; }

  private:
    CVeldDoc& m_doc;
    QSlider* m_slider;
    QProgressBar* m_speed;
    CSpinButtons* m_speedSpin;
    std::function<void()> m_onShow;
    bool m_showingPosition = false;  // playback, not the operator, moves the slider
};

}  // namespace korvane
