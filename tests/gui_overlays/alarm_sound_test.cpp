// The alarm sound the project ships beside the program: a playable PCM file whose tones
// are where they were meant to be.

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "alarm_player.h"
#include "run_until.h"

namespace korvane::test {
namespace {

uint32_t Le32(const QByteArray& b, int at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const QByteArray& b, int at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Power of one frequency in a stretch of samples (Goertzel).
double Power(const std::vector<double>& s, size_t from, size_t count, double hertz, double rate) {
    const double w = 2.0 * std::numbers::pi * hertz / rate;
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = s[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
}

TEST(AlarmSoundTest, ShippedBesideTheProgramAsTwoToneBeeps) {
    QFile file(CWavAlarmPlayer::AlarmPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray b = file.readAll();
    ASSERT_GE(b.size(), 44);
    EXPECT_EQ(b.left(4), "RIFF");
    EXPECT_EQ(Le32(b, 4), uint32_t(b.size() - 8));
    EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le16(b, 20), 1);  // PCM
    EXPECT_EQ(Le16(b, 22), 1);  // mono
    const double rate = Le32(b, 24);
    EXPECT_EQ(Le16(b, 34), 16);
    EXPECT_EQ(b.mid(36, 4), "data");
    const uint32_t bytes = Le32(b, 40);
    ASSERT_EQ(bytes + 44, uint32_t(b.size()));
    std::vector<double> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(Le16(b, 44 + int(2 * i))) / 32768.0;
    const double seconds = double(s.size()) / rate;
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 2.0);  // an alarm every few repaints must not pile up

    // The first 0.1 s carries the high tone, the next 0.15 s the low one.
    const auto n = size_t(0.1 * rate);
    EXPECT_GT(Power(s, 0, n, 880, rate), 100 * Power(s, 0, n, 660, rate));
    EXPECT_GT(Power(s, size_t(0.18 * rate), n, 660, rate),
              100 * Power(s, size_t(0.18 * rate), n, 880, rate));
    // No clipping, and loud enough to be heard.
    double peak = 0;
    for (double v : s) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.3);
    EXPECT_LT(peak, 0.99);
}

// The program's own player reads the shipped file with Qt Multimedia, whether or not the
// machine has a sound device.
TEST(AlarmSoundTest, ThePlayerReadsTheShippedSound) {
    CWavAlarmPlayer player;
    EXPECT_FALSE(player.Loaded());  // nothing is opened before the first alarm
    player.Play();
    EXPECT_TRUE(RunUntil([&] { return player.Loaded(); }, 20000));
    player.Play();  // a second alarm while the first may still sound
    EXPECT_TRUE(player.Loaded());
}

}  // namespace
}  // namespace korvane::test
