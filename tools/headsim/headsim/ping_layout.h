#pragma once

#include <cstdint>

namespace korvane::headsim {

// How the head lays one ping out over its chunks. Every chunk is `chunkSize` bytes and
// starts with a 128-byte ChunkHeader; behind the headers the ping is one stream: the
// EchoBlock, the HeadStatusBlock, then the sample bytes, and the last chunk is padded
// with zeros. The head works this out from what the command asks for, on its own: the
// program does the same sum from its side, and a disagreement would leave one of the
// two waiting for a chunk the other never asks for or sends.
struct PingLayout {
    static constexpr int kHeaderBytes = 128;
    static constexpr int kBlockBytes = 2048;  // EchoBlock + HeadStatusBlock

    int chunkSize = 0;
    int dataPoints = 0;
    int dataBits = 0;
    int64_t sampleBytes = 0;  // 64 channels x (I, Q) x dataBits / 8 per data point
    int64_t streamBytes = 0;  // blocks + samples, the payload of all chunks together
    int chunksPerPing = 0;

    static PingLayout For(int chunkSize, int dataPoints, int dataBits) {
        PingLayout p;
        p.chunkSize = chunkSize;
        p.dataPoints = dataPoints;
        p.dataBits = dataBits;
        p.sampleBytes = int64_t(dataPoints) * 64 * 2 * (dataBits / 8);
        p.streamBytes = kBlockBytes + p.sampleBytes;
        const int64_t payload = chunkSize - kHeaderBytes;
        p.chunksPerPing = payload > 0 ? int((p.streamBytes + payload - 1) / payload) : 0;
        return p;
    }

    int PayloadPerChunk() const { return chunkSize - kHeaderBytes; }
    // Bytes of one data point: 64 channels, each an I and a Q value.
    int BytesPerDataPoint() const { return 64 * 2 * (dataBits / 8); }
};

}  // namespace korvane::headsim
