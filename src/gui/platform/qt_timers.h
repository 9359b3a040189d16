#pragma once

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
class QtTimers final : public QObject, public ITimers {
  public:
    using Expiry = std::function<void(int id)>;

    explicit QtTimers(Expiry onExpiry, QObject* parent = nullptr);
    ~QtTimers() override;

    void Set(int id, int ms) override;
    void Kill(int id) override;

    bool IsActive(int id) const;

  private:
    Expiry m_onExpiry;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace korvane
