#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace korvane {

// Folds bursts of view-update requests into repaints at most every `minIntervalMs`:
// the core asks for an update after every ping, and the head can deliver pings faster
// than a screen is worth repainting. The latest state is always shown: a request
// never goes without a refresh after it.
class RefreshThrottle final : public QObject {
  public:
    RefreshThrottle(int minIntervalMs, std::function<void()> refresh, QObject* parent = nullptr);

    void Request();
    long Refreshes() const { return m_refreshes; }

  private:
    void Fire();

    int m_minIntervalMs;
    std::function<void()> m_refresh;
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    long m_refreshes = 0;
};

}  // namespace korvane
