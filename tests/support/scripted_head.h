#pragma once

// The head's side of the exchange for tests that drive the real link through the fake
// socket.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "document/bytes.h"

namespace korvane::test {

// The head's side of the exchange, worked out here from the command bytes alone: how
// many chunks a ping has and what each chunk holds. Sample byte k of ping p is
// SampleByte(p, k), so the test can check the assembled ping byte for byte.
class ScriptedHead {
  public:
    static uint8_t SampleByte(int ping, int k) {
        return uint8_t((k * 7 + ping * 13 + (k >> 8)) & 0xFF);
    }

    // The chunk that answers `command`, for ping number `ping`.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& command, int ping) {
        const int index = bytes::LoadU16(&command[8]);
        if (index == 0) {
            EXPECT_EQ(command.size(), 1152u);
            points = bytes::LoadU16(&command[128 + 32]);
            bits = command[128 + 34];
        } else {
            EXPECT_EQ(command.size(), 128u);
        }
        std::vector<uint8_t> chunk(8676, 0);
        chunk[0] = 'K';
        chunk[1] = 'V';
        chunk[2] = 'R';
        chunk[3] = 'U';
        chunk[8] = uint8_t(index);
        int offset = 128;
        int sampleStart = (8676 - 128) * index - (2176 - 128);
        if (index == 0) {
            std::copy(command.begin() + 128, command.end(), chunk.begin() + 128);  // echo
            chunk[1152] = 'S';  // status block marker
            if (!statusBlock.empty())
                std::copy(statusBlock.begin(), statusBlock.end(), chunk.begin() + 1152);
            offset = 2176;
            sampleStart = 0;
        }
        const int sampleBytes = bits * 16 * points;
        for (int i = offset; i < 8676; ++i) {
            const int k = sampleStart + (i - offset);
            chunk[size_t(i)] = k < sampleBytes ? SampleByte(ping, k) : 0xEE;  // 0xEE: padding
        }
        return chunk;
    }

    // Chunks a ping has, from the ping's bytes and the 8548 bytes each chunk carries.
    int ChunksPerPing() const { return (bits * 16 * points + 2176 + 8547) / 8548; }

    int points = 0;
    int bits = 0;
    // When set (1024 bytes), the status block every chunk 0 carries.
    std::vector<uint8_t> statusBlock;
};

}  // namespace korvane::test
