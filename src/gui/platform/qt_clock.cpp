#include "qt_clock.h"

#include <chrono>
#include <ctime>

namespace korvane {

QtClock::QtClock() {
    m_elapsed.start();
}

// Truncated to 32 bits on purpose: the core works with a tick count that wraps.
uint32_t QtClock::TickCount() {
    return uint32_t(m_elapsed.elapsed());
}

// The link stamps the time on every chunk it receives, thousands of times a second.
// localtime_r reads the zone once per process, where QDateTime::currentDateTime() asks
// the file system about /etc/localtime on every call.
LocalTime QtClock::Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        now - std::chrono::system_clock::from_time_t(seconds))
                        .count();
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     int(ms)};
}

}  // namespace korvane
