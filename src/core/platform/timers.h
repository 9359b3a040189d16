#pragma once

namespace korvane {

// Window timers of the main frame, by id. Expiry reaches the core on the UI thread
// through CVeldDoc::OnTimer. A timer that fires is one-shot in effect: the frame kills
// every timer before acting, and the acting code re-arms it.
class ITimers {
public:
    virtual ~ITimers() = default;
    // Arms (or re-arms) timer `id` to fire after `ms` milliseconds.
    virtual void Set(int id, int ms) = 0;
    virtual void Kill(int id) = 0;
};

// Timer ids of the main frame window.
inline constexpr int kWatchdogTimer = 1010;
inline constexpr int kPlaybackTimer = 1020;
inline constexpr int kGpsPollTimer = 1030;
inline constexpr int kCableCounterTimer = 1070;
inline constexpr int kWatchdogMs = 1000;

}  // namespace korvane
