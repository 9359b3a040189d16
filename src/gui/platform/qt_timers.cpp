#include "qt_timers.h"

#include <QTimer>
#include <algorithm>

namespace korvane {

QtTimers::QtTimers(Expiry onExpiry, QObject* parent)
    : QObject(parent), m_onExpiry(std::move(onExpiry)) {
    m_clock.start();
}

QtTimers::~QtTimers() = default;

void QtTimers::Set(int id, int ms) {
    Slot& slot = m_slots[id];
    if (!slot.timer) {
        slot.timer = std::make_unique<QTimer>();
        slot.timer->setSingleShot(true);
        // A coarse timer may fire up to 5% late; the watchdog's second is a promise to
        // the operator, so keep it to the millisecond.
        slot.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(slot.timer.get(), &QTimer::timeout, this, [this, id] { Fire(id); });
    }
    ms = std::max(0, ms);
    const qint64 deadline = m_clock.elapsed() + ms;
    const bool running = slot.timer->isActive();
    // A running QTimer that fires no later than the new deadline will do; one that
    // would fire later (a shorter period than before) is started again.
    if (!running || slot.timer->remainingTime() > ms) slot.timer->start(ms);
    slot.armed = true;
    slot.deadlineMs = deadline;
}

void QtTimers::Kill(int id) {
    const auto it = m_slots.find(id);
    if (it != m_slots.end()) it->second.armed = false;
}

bool QtTimers::IsActive(int id) const {
    const auto it = m_slots.find(id);
    return it != m_slots.end() && it->second.armed;
}

void QtTimers::Fire(int id) {
    const auto it = m_slots.find(id);
    if (it == m_slots.end()) return;
    Slot& slot = it->second;
    if (!slot.armed) return;  // killed since it was started
    const qint64 left = slot.deadlineMs - m_clock.elapsed();
    if (left > 0) {
        slot.timer->start(int(left));  // re-armed since it was started
        return;
    }
    slot.armed = false;
    if (m_onExpiry) m_onExpiry(id);
}

}  // namespace korvane
