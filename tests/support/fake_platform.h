/*
 * Implements the platform interfaces with plain public state that tests set and inspect directly:
 * armed timer periods, socket call counters and queued bytes, a fixed clock, and shell call
 * counts. FakePlatform holds one of each and builds platform from them, and that platform is what
 * a CVeldDoc is given. Nothing runs on its own: timers only record their periods, and socket data
 * arrives only when a test calls Deliver.
 */
#pragma once

// Fakes of the platform services: a socket whose bytes the test scripts, timers that
// the test fires by hand, a clock the test sets, and a shell that remembers what it was
// asked. One FakePlatform per test.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvane::test {

class FakeTimers final : public ITimers {
public:
    // Arming an id that is already armed replaces its period.
    void Set(int id, int ms) override { armed[id] = ms; }
    void Kill(int id) override { armed.erase(id); }
    bool IsArmed(int id) const { return armed.count(id) != 0; }
    // Returns -1 for an id that is not armed.
    int Period(int id) const { return armed.count(id) ? armed.at(id) : -1; }
    std::map<int, int> armed;
};

class FakeSocket final : public IStreamSocket {
public:
    void SetEvents(IStreamSocketEvents* e) override { events = e; }
    bool Create() override {
        ++creates;
        // Whether the socket ends up open is decided by createSucceeds, which a test can clear to
        // simulate a failed create.
        open = createSucceeds;
        return open;
    }
    bool IsOpen() const override { return open; }
    // Records the call and returns Pending unless connectFailsAtOnce is set. It never completes
    // the connection itself and leaves open as it was.
    ConnectStart Connect(const std::string& address, uint16_t port) override {
        ++connects;
        lastAddress = address;
        lastPort = port;
        return connectFailsAtOnce ? ConnectStart::Failed : ConnectStart::Pending;
    }
    int Receive(uint8_t* buffer, int max) override {
        ++receives;
        // With no bytes queued, returns 0 when peerClosed is set (the peer has closed) and -1
        // otherwise (nothing to read yet).
        if (incoming.empty()) return peerClosed ? 0 : -1;
        int n = 0;
        // Copies at most max bytes, so a large delivery can take several Receive calls.
        while (n < max && !incoming.empty()) {
            buffer[n++] = incoming.front();
            incoming.pop_front();
        }
        return n;
    }
    // Keeps a copy of each buffer and always reports that every byte was sent.
    int Send(const uint8_t* data, int length) override {
        sent.emplace_back(data, data + length);
        return length;
    }
    void Close() override {
        ++closes;
        open = false;
        // Clears peerClosed and any unread bytes, so a socket created again starts empty.
        peerClosed = false;
        incoming.clear();
    }

    // Queues bytes from the head and delivers notifications until they are all read
    // (or the link stops reading), as a level-triggered socket would.
    void Deliver(const std::vector<uint8_t>& bytes) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        // Stops once a notification reads nothing, or after 100000 rounds, so a reader that stops
        // reading cannot loop forever. SetEvents must have been called before Deliver.
        for (int guard = 0; guard < 100000 && !incoming.empty(); ++guard) {
            const size_t before = incoming.size();
            events->OnReceive();
            if (incoming.size() == before) break;
        }
    }

    IStreamSocketEvents* events = nullptr;
    bool open = false;
    bool createSucceeds = true;
    bool connectFailsAtOnce = false;
    bool peerClosed = false;
    int creates = 0, connects = 0, closes = 0, receives = 0;
    std::string lastAddress;
    uint16_t lastPort = 0;
    std::deque<uint8_t> incoming;
    std::vector<std::vector<uint8_t>> sent;
};

class FakeClock final : public IClock {
public:
    uint32_t TickCount() override { return tick; }
    LocalTime Now() override { return now; }
    // Starts at a nonzero tick, and tests move time by assigning tick.
    uint32_t tick = 1000;
    LocalTime now{2026, 12, 7, 10, 45, 12, 42};
};

class FakeShell final : public IShell {
public:
    void UpdateAllViews() override { ++viewUpdates; }
    void SetMainTitle(const std::string& t) override { title = t; }
    void HidePlaybackBars() override { ++barsHidden; }
    void LayoutWindows() override { ++layouts; }
    void RefreshRangeBar() override { ++rangeBarRefreshes; }
    void RebuildGeometry() override { ++geometryRebuilds; }
    void RefreshDiagnosticsIfVisible() override {}
    int viewUpdates = 0, barsHidden = 0, layouts = 0, rangeBarRefreshes = 0, geometryRebuilds = 0;
    std::string title;
};

struct FakePlatform {
    FakeTimers timers;
    FakeSocket socket;
    FakeClock clock;
    FakeShell shell;
    // Built from the four fakes declared above it, which are therefore constructed first.
    Platform platform{timers, socket, clock, shell};
};

}  // namespace korvane::test
