#pragma once

// Runs the Qt event loop of the calling thread until a condition holds or a deadline
// passes. The core, its sockets and its timers all live on that loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace korvane::test {

// True when `done` became true before `timeoutMs` ran out. `done` is checked every few
// milliseconds, between events.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        } else if (clock.elapsed() >= timeoutMs) {
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    return met;
}

// Lets the event loop run for `ms` milliseconds.
inline void RunFor(int ms) {
    RunUntil([] { return false; }, ms);
}

}  // namespace korvane::test
