#pragma once

#include <string>

#include "platform/clock.h"

namespace korvane {

// The time texts that name files and stamp records, all made from one reading of the
// local time.
struct TimeStamps {
    std::string dateText;      // "07-DEC-2026"
    std::string timeText;      // "10:45:12"
    std::string msText;        // "042"
    std::string autoBaseName;  // "07DEC2026-104512"
    std::string stampText;     // "07122026104512042"
    std::string snapshotName;  // "07-DEC-2026 104512"
};

TimeStamps MakeTimeStamps(const LocalTime& t);

}  // namespace korvane
