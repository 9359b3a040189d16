/*
 * Builds commands as raw byte vectors: a 128-byte header, and for chunk 0 that header followed by
 * a 1024-byte command block filled from a Command's fields. A test starts from Command's defaults
 * or from Geometry, turns it into bytes with ChunkZero or FollowOn, and may overwrite single bytes
 * afterwards. Concat joins several commands so they go out in one feed. SampleAt reads one sample
 * back out of an interleaved sample buffer.
 */
#pragma once

// Commands as the program sends them, written byte by byte from the wire layout, so the
// tests can also bend any field the way a faulty program might.

#include <cstdint>
#include <vector>

#include "document/bytes.h"
#include "document/wire_format.h"

namespace korvane::headsim::test {

struct Command {
    int format = 7;
    int points = 1000;
    int bits = 16;
    uint32_t flags = 0;
    float range = 5.0f;
    float rangeOffset = 0.0f;
    float frequency = 2250000.0f;
    float absorption = 1.7f;
    float pulseLength = 0.00001f;
    float transmitDelay = 0.0f;
    uint32_t filter = 1;
    float resolution = 0.001f;
    uint16_t gain = 10;

    // Only format 7 gets 16-bit samples; every other format gets 8.
    static Command Geometry(int format, int points) {
        Command c;
        c.format = format;
        c.points = points;
        c.bits = format == 7 ? 16 : 8;
        return c;
    }
};

// Every byte that is not written stays zero. The default chunk size equals the length of a reply
// chunk.
inline std::vector<uint8_t> Header(int chunk, int format, uint32_t chunkSize = 8676) {
    std::vector<uint8_t> h(128, 0);
    h[0] = 'K';
    h[1] = 'V';
    h[2] = 'R';
    h[3] = 'D';
    bytes::StoreU16(&h[4], 1);
    bytes::StoreU16(&h[8], uint16_t(chunk));
    bytes::StoreU32(&h[12], chunkSize);
    bytes::StoreU16(&h[16], uint16_t(format));
    return h;
}

// Offsets count from the block's start, which is byte 128 of a chunk-0 command. Bytes 4-7, byte 35
// and everything from byte 46 on stay zero.
inline std::vector<uint8_t> Block(const Command& c) {
    std::vector<uint8_t> b(1024, 0);
    bytes::StoreU32(&b[0], c.flags);
    bytes::StoreF32(&b[8], c.range);
    bytes::StoreF32(&b[12], c.rangeOffset);
    bytes::StoreF32(&b[16], c.frequency);
    bytes::StoreF32(&b[20], c.absorption);
    bytes::StoreF32(&b[24], c.pulseLength);
    bytes::StoreF32(&b[28], c.transmitDelay);
    bytes::StoreU16(&b[32], uint16_t(c.points));
    b[34] = uint8_t(c.bits);
    bytes::StoreU32(&b[36], c.filter);
    bytes::StoreF32(&b[40], c.resolution);
    bytes::StoreU16(&b[44], c.gain);
    return b;
}

inline std::vector<uint8_t> ChunkZero(const Command& c) {
    auto m = Header(0, c.format);
    const auto b = Block(c);
    m.insert(m.end(), b.begin(), b.end());
    return m;
}

inline std::vector<uint8_t> FollowOn(int chunk, int format = 7) {
    return Header(chunk, format);
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Signed sample value v of data point j, channel c, I (q = 0) or Q (q = 1).
inline int SampleAt(const std::vector<uint8_t>& s, int bits, int j, int c, int q) {
    const size_t i = (size_t(j) * 128 + size_t(c) * 2 + size_t(q)) * size_t(bits / 8);
    if (bits == 16) return int16_t(uint16_t(s[i] | (s[i + 1] << 8)));
    return int8_t(s[i]);
}

}  // namespace korvane::headsim::test
