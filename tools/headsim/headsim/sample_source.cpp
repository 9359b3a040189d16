#include "headsim/sample_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace korvane::headsim {

void StoreSample(uint8_t* p, int dataBits, float value) {
    if (dataBits == 16) {
        // Clamping before rounding saturates rather than wraps: 40000.0 becomes 32767 and is
        // stored low byte first as 0xFF 0x7F, while -1.0 is stored as 0xFF 0xFF.
        const long v = std::lround(std::clamp(value, -32768.0f, 32767.0f));
        const auto u = uint16_t(int16_t(v));
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
    } else {
        // Any width other than 16 is written as one signed byte, so 200.6 stores 127.
        const long v = std::lround(std::clamp(value, -128.0f, 127.0f));
        p[0] = uint8_t(int8_t(v));
    }
}

CPingCache::Entry& CPingCache::Find(const Key& key, size_t pingBytes) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // A hit moves the entry to the front and keeps its buffers as they are. pingBytes is not
        // consulted here, which holds because the key carries the data points and bits that set
        // the size.
        if (it->key == key) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return m_entries.front();
        }
    }
    // At capacity the back entry, the one used longest ago, is dropped. Because the entries live
    // in a list, references to the other entries stay valid.
    if (int(m_entries.size()) >= m_maxKeys) m_entries.pop_back();
    Entry e;
    e.key = key;
    // Each new key gets m_pingsPerKey zero-filled buffers of pingBytes bytes.
    e.pings.assign(m_pingsPerKey, std::vector<uint8_t>(pingBytes, 0));
    m_entries.push_front(std::move(e));
    return m_entries.front();
}

std::span<const uint8_t> CNoiseEchoSource::NextPing(const PingRequest& request) {
    const int bytesPerValue = request.dataBits / 8;
    const size_t pingBytes = size_t(request.dataPoints) * 64 * 2 * bytesPerValue;
    // The band sits at a fraction of the range, so only the geometry of the ping matters.
    const CPingCache::Key key{request.dataPoints, request.dataBits, 0.0f, 0.0f};
    return m_cache.Next(key, pingBytes,
                        [&](int index, std::span<uint8_t> bytes) { Fill(request, index, bytes); });
}

void CNoiseEchoSource::Fill(const PingRequest& request, int index, std::span<uint8_t> bytes) const {
    const int points = request.dataPoints;
    const int bits = request.dataBits;
    const int step = bits / 8;
    // The generator depends only on the seed, the ping index, the data points and the bits, so a
    // given index always fills the same bytes.
    std::mt19937 rng(m_seed * 7919u + uint32_t(index) * 104729u + uint32_t(points) + bits);
    std::normal_distribution<float> noise(0.0f, NoiseSigma(bits));
    std::uniform_real_distribution<float> turn(0.0f, 2.0f * std::numbers::pi_v<float>);

    std::array<float, 64> phase;
    for (float& p : phase) p = turn(rng);
    const float centre = kBandCentre * points;
    // The half-width never falls below 1.5 points, so even a short ping has up to three data
    // points inside the band.
    const float half = std::max(1.5f, 0.5f * kBandWidth * points);
    const float peak = EchoAmplitude(bits);

    uint8_t* p = bytes.data();
    for (int j = 0; j < points; ++j) {
        // A raised-cosine envelope across the band.
        const float d = (float(j) - centre) / half;
        // d = 0 gives full amplitude, d = 0.5 gives half, and |d| >= 1 gives nothing.
        const float envelope =
            std::fabs(d) < 1.0f ? 0.5f * (1.0f + std::cos(std::numbers::pi_v<float> * d)) : 0.0f;
        for (int c = 0; c < 64; ++c) {
            // Each channel keeps one random phase for the whole ping, so the echo stays coherent
            // along the band while the noise is drawn fresh for every value.
            const float a = peak * envelope;
            StoreSample(p, bits, a * std::cos(phase[c]) + noise(rng));
            p += step;
            StoreSample(p, bits, a * std::sin(phase[c]) + noise(rng));
            p += step;
        }
    }
}

}  // namespace korvane::headsim
