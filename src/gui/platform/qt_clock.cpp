#include "qt_clock.h"

#include <QDateTime>

namespace korvane {

QtClock::QtClock() {
    m_elapsed.start();
}

// Truncated to 32 bits on purpose: the core works with a tick count that wraps.
uint32_t QtClock::TickCount() {
    return uint32_t(m_elapsed.elapsed());
}

LocalTime QtClock::Now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return LocalTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

}  // namespace korvane
