#include "refresh_throttle.h"

#include <algorithm>

namespace korvane {

RefreshThrottle::RefreshThrottle(int minIntervalMs, std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_minIntervalMs(minIntervalMs), m_refresh(std::move(refresh)) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little early, and the cap is a promise.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, &RefreshThrottle::Fire);
}

void RefreshThrottle::Request() {
    if (m_timer.isActive()) return;  // the refresh already due will show this state too
    qint64 wait = 0;
    if (m_sinceLast.isValid()) wait = std::max<qint64>(0, m_minIntervalMs - m_sinceLast.elapsed());
    m_timer.start(int(wait));
}

void RefreshThrottle::Fire() {
    m_sinceLast.start();
    ++m_refreshes;
    if (m_refresh) m_refresh();
}

}  // namespace korvane
