/*
 * Turns one reading of the local time into the date and time texts used in file names and record
 * stamps. Each text is formatted through a 64-byte buffer.
 */
#include "recording/time_stamps.h"

#include <cstdio>

namespace korvane {

namespace {

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

template <typename... Args>
std::string Format(const char* pattern, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

}  // namespace

TimeStamps MakeTimeStamps(const LocalTime& t) {
    // A month outside 1..12 reads as "JAN", so the month table is never indexed out of range.
    const char* month = kMonths[(t.month >= 1 && t.month <= 12) ? t.month - 1 : 0];
    TimeStamps s;
    s.dateText = Format("%02d-%s-%04d", t.day, month, t.year);
    s.timeText = Format("%02d:%02d:%02d", t.hour, t.minute, t.second);
    s.msText = Format("%03d", t.millisecond);
    s.autoBaseName = Format("%02d%s%04d-%02d%02d%02d", t.day, month, t.year, t.hour, t.minute,
                            t.second);
    // Unlike the base name, the stamp uses the month number: 7 December at 10:45:12.042 gives
    // "07122026104512042".
    s.stampText = Format("%02d%02d%04d%02d%02d%02d%03d", t.day, t.month, t.year, t.hour, t.minute,
                         t.second, t.millisecond);
    // The date, one space, then the time without separators: "07-DEC-2026 104512".
    s.snapshotName = s.dateText + " " + Format("%02d%02d%02d", t.hour, t.minute, t.second);
    return s;
}

}  // namespace korvane
