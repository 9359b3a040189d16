// Writes the temperature alarm sound: two short two-tone beeps (880 Hz then 660 Hz),
// 16-bit mono PCM at 22050 Hz, with 5 ms ramps so the tones start and stop without clicks.
//
//   make_alarm_wav OUTPUT.wav

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 22050;

void Tone(std::vector<int16_t>& out, double hertz, double seconds, double amplitude) {
    // Truncates toward zero: 0.15 s gives int(3307.5) = 3307 samples.
    const int n = int(seconds * kRate);
    // 22050 / 200 = 110 samples, about 5 ms of fade at each end.
    const int ramp = kRate / 200;
    for (int i = 0; i < n; ++i) {
        double gain = amplitude;
        if (i < ramp) gain *= double(i) / ramp;
        // Counts down from the last sample, so the final sample (i = n - 1) has gain 0.
        if (n - 1 - i < ramp) gain *= double(n - 1 - i) / ramp;
        const double v = gain * std::sin(2.0 * std::numbers::pi * hertz * i / kRate);
        // An amplitude of 0.6 peaks near 19660, well inside the int16 range.
        out.push_back(int16_t(std::lround(v * 32767.0)));
    }
}

void Silence(std::vector<int16_t>& out, double seconds) {
    // 0.1 s gives 2205 zero samples.
    out.insert(out.end(), size_t(seconds * kRate), int16_t{0});
}

// Writes low byte first, the little-endian order RIFF fields use.
void Put32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void Put16(std::FILE* f, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_alarm_wav OUTPUT.wav\n");
        return 2;
    }
    std::vector<int16_t> samples;
    for (int beep = 0; beep < 2; ++beep) {
        Tone(samples, 880.0, 0.15, 0.6);
        Tone(samples, 660.0, 0.15, 0.6);
        Silence(samples, 0.1);
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    // Each beep is 3307 + 3307 + 2205 = 8819 samples, so two beeps are 17638 samples, or 35276
    // bytes.
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
    // data chunk header (8), which make 36, plus the samples.
    Put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, 1);  // mono
    Put32(f, kRate);
    // Byte rate and block align follow from one channel of two-byte samples.
    Put32(f, kRate * 2);
    Put16(f, 2);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, dataBytes);
    for (int16_t s : samples) Put16(f, uint16_t(s));
    // A failed close, where buffered bytes may be lost, turns into exit status 1.
    const bool ok = std::fclose(f) == 0;
    return ok ? 0 : 1;
}
