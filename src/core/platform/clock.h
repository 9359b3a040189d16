#pragma once

#include <cstdint>

namespace korvane {

struct LocalTime {
    int year = 2000;
    int month = 1;  // 1-12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool operator==(const LocalTime&) const = default;
};

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds from an arbitrary start; wraps like a 32-bit tick count.
    virtual uint32_t TickCount() = 0;
    virtual LocalTime Now() = 0;
};

}  // namespace korvane
