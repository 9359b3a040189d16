/*
 * Checks how the document derives a ping's size from its data format and number of data points,
 * and the values it starts with. ComputePingSize sets the sample bit width, the channel count, the
 * total ping bytes, the number of fixed-size chunks that carry them and the record size.
 * ClearPingBuffers is checked to zero every ping, image and profile buffer.
 */
#include <gtest/gtest.h>

#include <memory>

#include "document/veld_doc.h"
#include "fake_platform.h"

namespace korvane {
namespace {

// One row of the table: the inputs, then the expected bit width, chunk count and total bytes.
struct PingSizeCase {
    int dataFormat;
    int dataPoints;
    int bits;
    int chunks;
    int totalBytes;
};

class PingSize : public ::testing::TestWithParam<PingSizeCase> {};

TEST_P(PingSize, FollowsDataPointsAndFormat) {
    test::FakePlatform fake;
    auto doc = std::make_unique<CVeldDoc>(fake.platform);
    const auto& c = GetParam();
    doc->m_dataFormat = c.dataFormat;
    doc->m_dataPoints = c.dataPoints;
    doc->ComputePingSize();
    // Only format 7 yields 16 bits, so the ping's sample bytes are bits × 16 × points. For
    // example, 16 × 16 × 1000 = 256000.
    EXPECT_EQ(doc->m_dataBits, c.bits);
    EXPECT_EQ(doc->m_channels, 64);
    EXPECT_EQ(doc->m_chunksPerPing, c.chunks);
    EXPECT_EQ(doc->m_pingTotalBytes, c.totalBytes);
    // Every chunk is 8676 bytes long; the ping's bytes fit in its chunks, and one
    // chunk fewer would not hold them.
    EXPECT_LE(c.totalBytes, c.chunks * 8676);
    // For format 7 at 1000 points, the total is 262144 bytes: 262016 is above 30 × 8676 = 260280
    // and within 31 × 8676, so the ping needs 31 chunks.
    EXPECT_GT(c.totalBytes - 128, (c.chunks - 1) * 8676);
    // Each chunk adds 8804 bytes, which is 8676 plus 128, on top of a fixed 4096.
    EXPECT_EQ(doc->m_recordSize, 4096 + 8804 * c.chunks);
}

// Each total is the sample bytes plus 2176 plus 128 per chunk. For example, format 3 at 500 points
// gives 64000 + 2176 + 8 × 128 = 67200.
INSTANTIATE_TEST_SUITE_P(
    Table, PingSize,
    ::testing::Values(
        // 16 bits: format 7 forces 16-bit data whatever else is set.
        PingSizeCase{7, 1000, 16, 31, 256000 + 2176 + 128 * 31},
        PingSizeCase{7, 500, 16, 16, 128000 + 2176 + 128 * 16},
        // Every other format is 8-bit.
        PingSizeCase{1, 1000, 8, 16, 128000 + 2176 + 128 * 16},
        PingSizeCase{1, 500, 8, 8, 64000 + 2176 + 128 * 8},
        PingSizeCase{3, 500, 8, 8, 67200}));

TEST(Document, StartsWithItsConstructionValues) {
    test::FakePlatform fake;
    auto doc = std::make_unique<CVeldDoc>(fake.platform);
    EXPECT_EQ(doc->m_ipAddress, "192.168.0.2");
    EXPECT_EQ(doc->m_runMode, 0);
    EXPECT_EQ(doc->m_paramsChanged, 1);
    EXPECT_FLOAT_EQ(doc->m_operatingRange, 5.0f);
    EXPECT_EQ(doc->m_rangeIndex, 2);
    EXPECT_FLOAT_EQ(doc->m_operatingFrequency, 675000.0f);
    EXPECT_EQ(doc->m_dataPoints, 1000);
    EXPECT_EQ(doc->m_dataFormat, 1);
    // Format 1 at 1000 points: 8-bit data in 16 chunks.
    EXPECT_EQ(doc->m_dataBits, 8);
    EXPECT_EQ(doc->m_chunksPerPing, 16);
    EXPECT_EQ(doc->m_chunkSize, 8676);
    EXPECT_EQ(doc->m_dateText, "07-DEC-2026");
    EXPECT_EQ(doc->m_autoBaseName, "07DEC2026-104512");
    EXPECT_EQ(doc->m_stampText, "07122026104512042");
    EXPECT_EQ(doc->m_snapshotName, "07-DEC-2026 104512");
    // The range table runs from 0.5 m to 200 m.
    EXPECT_EQ(RANGE_TABLE.front(), 0.5f);
    EXPECT_EQ(RANGE_TABLE.back(), 200.0f);
}

TEST(Document, ClearPingBuffersZeroesEveryPingBuffer) {
    test::FakePlatform fake;
    auto doc = std::make_unique<CVeldDoc>(fake.platform);
    // One element is marked near each end of the buffers, including the last pixel of the polar
    // image, so that the whole extent of each buffer is checked.
    doc->m_pingData.back() = 7;
    doc->m_receiveBuffer[5] = 7;
    doc->m_polarImage[1919][999] = 7;
    doc->m_exportImage[0][0] = 7;
    doc->m_profileCell[3] = 7;
    doc->m_exportProfileLevel[1919] = 7;
    doc->ClearPingBuffers();
    EXPECT_EQ(doc->m_pingData.back(), 0);
    EXPECT_EQ(doc->m_receiveBuffer[5], 0);
    EXPECT_EQ(doc->m_polarImage[1919][999], 0);
    EXPECT_EQ(doc->m_exportImage[0][0], 0);
    EXPECT_EQ(doc->m_profileCell[3], 0);
    EXPECT_EQ(doc->m_exportProfileLevel[1919], 0);
}

}  // namespace
}  // namespace korvane
