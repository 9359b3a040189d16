#pragma once

#include <QString>
#include <memory>

class QSoundEffect;

namespace korvane {

// The temperature alarm sound. The view asks for it; tests count the requests.
class IAlarmPlayer {
  public:
    virtual ~IAlarmPlayer() = default;
    // Starts the sound and returns at once.
    virtual void Play() = 0;
};

// Plays "t_alarm.wav" from the program's directory, asynchronously. A missing file or
// sound device leaves the program silent, never stopped.
class CWavAlarmPlayer final : public IAlarmPlayer {
  public:
    CWavAlarmPlayer();
    ~CWavAlarmPlayer() override;
    void Play() override;
    static QString AlarmPath();
    // The sound is read and ready to play (after the first alarm).
    bool Loaded() const;

  private:
    std::unique_ptr<QSoundEffect> m_effect;
};

}  // namespace korvane
