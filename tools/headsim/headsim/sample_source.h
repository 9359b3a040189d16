#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <vector>

namespace korvane::headsim {

// What the samples of one ping depend on, taken from the ping's chunk-0 command and
// from the head itself.
struct PingRequest {
    float range = 5.0f;            // metres
    float frequency = 2250000.0f;  // operating frequency, Hz
    float absorption = 0.0f;       // dB per metre
    int dataPoints = 500;
    int dataBits = 8;  // 8, or 16 (little-endian) for data format 7
    uint16_t serialNumber = 0;
    uint16_t receiverSerialNumber = 0;
    float nominalFrequency = 2250000.0f;  // the head's, which decides its element spacing
};

// Where the head's samples come from. A ping's sample data is `dataPoints` data points in
// order of increasing range; each holds the 64 channels in order, each channel an I
// value then a Q value, signed, one byte or two bytes low byte first.
class ISampleSource {
  public:
    virtual ~ISampleSource() = default;
    // The sample bytes of the next ping for `request`, exactly
    // dataPoints x 64 x 2 x dataBits / 8 bytes; valid until the next call.
    virtual std::span<const uint8_t> NextPing(const PingRequest& request) = 0;
};

// Writes one value in the wire encoding: a signed byte, or a signed 16-bit value low byte
// first. Values outside the range saturate, as an ADC does.
void StoreSample(uint8_t* p, int dataBits, float value);

// A few precomputed pings per set of parameters, handed out in turn. Computing samples
// is slow next to sending them; cycling a handful of ready pings lets the head serve
// hundreds of pings a second. Holds a bounded number of parameter sets, dropping the one
// used least recently.
class CPingCache {
  public:
    struct Key {
        int dataPoints = 0;
        int dataBits = 0;
        float range = 0.0f;
        float frequency = 0.0f;
        bool operator==(const Key&) const = default;
    };

    explicit CPingCache(int pingsPerKey = 4, int maxKeys = 8)
        : m_pingsPerKey(pingsPerKey), m_maxKeys(maxKeys) {}

    // The next ping for `key`; on first use `make(index, bytes)` fills each of the
    // precomputed pings (bytes already sized and zeroed).
    template <class Make>
    std::span<const uint8_t> Next(const Key& key, size_t pingBytes, Make&& make) {
        Entry& e = Find(key, pingBytes);
        if (!e.filled) {
            for (int i = 0; i < m_pingsPerKey; ++i) make(i, std::span<uint8_t>(e.pings[i]));
            e.filled = true;
        }
        const auto& ping = e.pings[e.next];
        e.next = (e.next + 1) % m_pingsPerKey;
        return ping;
    }

    // Parameter sets computed so far and still held.
    int Size() const { return int(m_entries.size()); }

  private:
    struct Entry {
        Key key;
        std::vector<std::vector<uint8_t>> pings;
        int next = 0;
        bool filled = false;
    };
    Entry& Find(const Key& key, size_t pingBytes);

    int m_pingsPerKey;
    int m_maxKeys;
    std::list<Entry> m_entries;  // most recently used first
};

// The plainest sample source (--scene noise): receiver noise on every channel and one echo band at
// a fixed fraction of the range on all channels, with a random phase per channel and ping.
class CNoiseEchoSource final : public ISampleSource {
  public:
    // Where the band sits, as a fraction of the range, and its width in the same terms.
    static constexpr float kBandCentre = 0.6f;
    static constexpr float kBandWidth = 0.02f;

    explicit CNoiseEchoSource(uint32_t seed) : m_seed(seed) {}
    std::span<const uint8_t> NextPing(const PingRequest& request) override;

    // Peak echo amplitude and noise standard deviation in counts, for 8- or 16-bit data.
    static float EchoAmplitude(int dataBits) { return dataBits == 16 ? 2400.0f : 60.0f; }
    static float NoiseSigma(int dataBits) { return dataBits == 16 ? 20.0f : 2.0f; }

  private:
    void Fill(const PingRequest& request, int index, std::span<uint8_t> bytes) const;

    uint32_t m_seed;
    CPingCache m_cache;
};

}  // namespace korvane::headsim
