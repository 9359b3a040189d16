#pragma once

#include <QString>
#include <array>
#include <string_view>

namespace korvane {

// The program's texts are single-byte Windows-1252 (the head's own texts among them).
// Most codes are the Latin-1 ones; 0x80 to 0x9F hold the euro sign, curly quotes, dashes
// and a few letters instead of control codes. The five codes the page leaves unused stay
// as the control codes of the same value.
inline QString FromWindows1252(std::string_view text) {
    static constexpr std::array<char16_t, 32> kHigh = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(qsizetype(text.size()));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out.append(byte >= 0x80 && byte < 0xA0 ? QChar(kHigh[byte - 0x80]) : QChar(char16_t(byte)));
    }
    return out;
}

}  // namespace korvane
