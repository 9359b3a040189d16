#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <map>
#include <memory>

#include "platform/timers.h"

class QTimer;

namespace korvane {

// The main frame's window timers: one single-shot QTimer per id, living on the thread
// that made this object (the UI thread). Expiry hands the id to the callback given at
// construction, which is the document's OnTimer.
//
// The link kills and re-arms the watchdog with every chunk, thousands of times a
// second. Stopping and starting a QTimer each time registers a new timer with the event
// loop, so a re-arm here only moves the deadline: a QTimer that is already running
// keeps running, and when it fires early it waits out the rest of the new deadline.
class QtTimers final : public QObject, public ITimers {
  public:
    using Expiry = std::function<void(int id)>;

    explicit QtTimers(Expiry onExpiry, QObject* parent = nullptr);
    ~QtTimers() override;

    void Set(int id, int ms) override;
    void Kill(int id) override;

    bool IsActive(int id) const;

  private:
    struct Slot {
        std::unique_ptr<QTimer> timer;
        bool armed = false;
        qint64 deadlineMs = 0;  // on m_clock
    };

    void Fire(int id);

    Expiry m_onExpiry;
    QElapsedTimer m_clock;
    std::map<int, Slot> m_slots;
};

}  // namespace korvane
