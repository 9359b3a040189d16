#include "qt_timers.h"

#include <QTimer>
#include <algorithm>

namespace korvane {

QtTimers::QtTimers(Expiry onExpiry, QObject* parent)
    : QObject(parent), m_onExpiry(std::move(onExpiry)) {}

QtTimers::~QtTimers() = default;

void QtTimers::Set(int id, int ms) {
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        // A coarse timer may fire up to 5% late; the watchdog's second is a promise to
        // the operator, so keep it to the millisecond.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, this, [this, id] {
            if (m_onExpiry) m_onExpiry(id);
        });
    }
    timer->start(std::max(0, ms));
}

void QtTimers::Kill(int id) {
    const auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second->stop();
}

bool QtTimers::IsActive(int id) const {
    const auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

}  // namespace korvane
