/*
 * Checks how BuildCommand lays out the command sent to the head, and the wire helpers that name
 * codes and read the head's status block. A chunk-0 command is a 128-byte header followed by the
 * 1024-byte parameter block built from the document's fields. Later chunk requests send the header
 * alone, with the chunk index at offset 8. BuildCommand also compares data points and format with
 * those of the previous command; on a change it recomputes the ping geometry, sets m_paramsChanged
 * and asks the shell to rebuild its geometry.
 */
#include <gtest/gtest.h>

#include <memory>

#include "document/bytes.h"
#include "document/command.h"
#include "document/veld_doc.h"
#include "fake_platform.h"

namespace korvane {
namespace {

using bytes::LoadF32;
using bytes::LoadU16;
using bytes::LoadU32;

// Each test gets a fresh fake platform and document. BuildCommand writes into message and returns
// the part of it to send, so later tests can read the buffer directly.
class CommandTest : public ::testing::Test {
protected:
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);
    std::array<uint8_t, wire::kFullCommandSize> message{};
};

TEST_F(CommandTest, ChunkZeroIsHeaderThenBlockWithEveryParameter) {
    doc->m_operatingRange = 10.0f;
    doc->m_rangeOffset = 0.25f;
    doc->m_operatingFrequency = 2250000.0f;
    doc->m_absorption = 1.7f;
    doc->m_pulseLength = 0.00003f;
    doc->m_transmitDelay = 1.5f;
    doc->m_dataPoints = 500;
    doc->m_dataFormat = 7;
    doc->m_filter = 6;
    doc->m_sampleResolution = 0.005f;
    doc->m_startGain = 17;

    const auto m = BuildCommand(*doc, 0, message);
    // 1152 is the 128-byte header plus the 1024-byte block checked below.
    ASSERT_EQ(m.size(), 1152u);
    const uint8_t* h = m.data();
    const uint8_t* b = m.data() + 128;
    EXPECT_EQ(std::string(h, h + 4), "KVRD");
    EXPECT_EQ(LoadU16(h + 4), 1);
    EXPECT_EQ(LoadU16(h + 6), 0);
    // The chunk index sits at header offset 8 and is 0 for the first request of a ping.
    EXPECT_EQ(LoadU16(h + 8), 0);
    EXPECT_EQ(h[10], 0);
    EXPECT_EQ(h[11], 0);
    // The chunk length the head should send, the same 8676 the document holds in m_chunkSize.
    EXPECT_EQ(LoadU32(h + 12), 8676u);
    // The header repeats the data format, here 7.
    EXPECT_EQ(LoadU16(h + 16), 7);
    // Every header byte after the format field must stay zero.
    for (int i = 18; i < 128; ++i) ASSERT_EQ(h[i], 0) << "header byte " << i;

    // A zero flags word means transmit and TVG are both enabled, per the flag cases tested below.
    EXPECT_EQ(LoadU32(b + 0), 0u);
    EXPECT_EQ(LoadU32(b + 4), 0u);
    EXPECT_FLOAT_EQ(LoadF32(b + 8), 10.0f);
    EXPECT_FLOAT_EQ(LoadF32(b + 12), 0.25f);
    EXPECT_FLOAT_EQ(LoadF32(b + 16), 2250000.0f);
    EXPECT_FLOAT_EQ(LoadF32(b + 20), 1.7f);
    EXPECT_FLOAT_EQ(LoadF32(b + 24), 0.00003f);
    EXPECT_FLOAT_EQ(LoadF32(b + 28), 1.5f);
    EXPECT_EQ(LoadU16(b + 32), 500);
    EXPECT_EQ(b[34], 16);  // format 7 means 16-bit data
    EXPECT_EQ(b[35], 0);
    // The filter is stored as a 32-bit word, unlike the 16-bit fields around it.
    EXPECT_EQ(LoadU32(b + 36), 6u);
    EXPECT_FLOAT_EQ(LoadF32(b + 40), 0.005f);
    EXPECT_EQ(LoadU16(b + 44), 17);
    // Every block byte after the start gain, from 46 to 1023, is zero.
    for (int i = 46; i < 1024; ++i) ASSERT_EQ(b[i], 0) << "block byte " << i;
}

TEST_F(CommandTest, FollowOnCommandIsTheHeaderAloneWithIndexAndSize) {
    BuildCommand(*doc, 0, message);
    // Chunk 0 is built first, so this call is a follow-on request for chunk 5.
    const auto m = BuildCommand(*doc, 5, message);
    ASSERT_EQ(m.size(), 128u);
    EXPECT_EQ(std::string(m.data(), m.data() + 4), "KVRD");
    EXPECT_EQ(LoadU16(m.data() + 8), 5);
    EXPECT_EQ(LoadU32(m.data() + 12), 8676u);
}

TEST_F(CommandTest, FlagsWordFollowsTransmitAndTvg) {
    struct Case {
        int transmit, tvg;
        uint32_t flags;
    };
    // Transmit off sets bit value 4 and TVG off sets 8; both off give 12.
    for (const Case c : {Case{1, 1, 0}, Case{0, 1, 4}, Case{1, 0, 8}, Case{0, 0, 12}}) {
        doc->m_transmitEnabled = c.transmit;
        doc->m_tvgEnabled = c.tvg;
        const auto m = BuildCommand(*doc, 0, message);
        EXPECT_EQ(LoadU32(m.data() + 128), c.flags) << "transmit " << c.transmit << " tvg " << c.tvg;
    }
}

TEST_F(CommandTest, InitialBlockLeavesOffsetAndResolutionZeroUntilTheFirstUpdate) {
    // The constructor's command carries filter 1 and no offset or resolution yet.
    EXPECT_FLOAT_EQ(LoadF32(&doc->m_commandBlock[12]), 0.0f);
    EXPECT_FLOAT_EQ(LoadF32(&doc->m_commandBlock[40]), 0.0f);
    // The constructor's filter 1, stored as a 32-bit word.
    EXPECT_EQ(LoadU32(&doc->m_commandBlock[36]), 1u);
    EXPECT_EQ(LoadU16(&doc->m_commandBlock[32]), 1000);
    // The constructor's format 1 gives 8-bit data.
    EXPECT_EQ(doc->m_commandBlock[34], 8);
    // The header carries the constructor's data format 1.
    EXPECT_EQ(LoadU16(&doc->m_commandHeader[16]), 1);
}

TEST_F(CommandTest, ChangedDataPointsOrFormatRecomputeThePingGeometry) {
    doc->m_paramsChanged = 0;
    BuildCommand(*doc, 0, message);
    EXPECT_EQ(doc->m_paramsChanged, 0) << "nothing changed yet";
    // Format 1 at 1000 points gives 8-bit data in 16 chunks.
    EXPECT_EQ(doc->m_chunksPerPing, 16);

    doc->m_dataFormat = 7;  // 16-bit data at 1000 points: 31 chunks
    BuildCommand(*doc, 0, message);
    EXPECT_EQ(doc->m_chunksPerPing, 31);
    EXPECT_EQ(doc->m_paramsChanged, 1);
    // The change of format triggered exactly one geometry rebuild in the shell.
    EXPECT_EQ(fake.shell.geometryRebuilds, 1);
    EXPECT_EQ(message[128 + 34], 16);

    doc->m_paramsChanged = 0;
    doc->m_dataPoints = 500;  // no ComputePingSize call from anyone but the command
    BuildCommand(*doc, 0, message);
    // 16-bit data at 500 points fits in 16 chunks.
    EXPECT_EQ(doc->m_chunksPerPing, 16);
    EXPECT_EQ(doc->m_paramsChanged, 1);
    EXPECT_EQ(LoadU16(&message[128 + 32]), 500);
}

TEST(WireFormat, IsPingChunkWantsKvrU) {
    const uint8_t ok[] = {'K', 'V', 'R', 'U', 0};
    const uint8_t down[] = {'K', 'V', 'R', 'D', 0};
    const uint8_t lower[] = {'k', 'V', 'R', 'U', 0};
    EXPECT_TRUE(wire::IsPingChunk(ok));
    EXPECT_FALSE(wire::IsPingChunk(down));
    EXPECT_FALSE(wire::IsPingChunk(lower));
    // A span shorter than the four marker bytes is rejected even though those bytes match.
    EXPECT_FALSE(wire::IsPingChunk(std::span<const uint8_t>(ok, 3)));
}

TEST(WireFormat, CodeTextsIncludingUnknownCodes) {
    // The exact texts are compared, including their trailing spaces.
    EXPECT_EQ(wire::DataFormatText(7), ":   7 = 64ch RAW I/Q Data ");
    EXPECT_EQ(wire::DataFormatText(3), ":   3 = 16ch RAW I/Q Data + Index");
    // Codes outside the table, such as 0, 12 and 99, get the same fallback text with the code
    // number in it.
    EXPECT_EQ(wire::DataFormatText(0), ":   0 = Unkown ");
    EXPECT_EQ(wire::DataFormatText(12), ":   12 = Unkown ");
    EXPECT_EQ(wire::FilterText(5), ":   5 = Chirp: 5-45 kHz");
    EXPECT_EQ(wire::FilterText(11), ":   11 = 10.0 kHz BW ");
    EXPECT_EQ(wire::FilterText(99), ":   99 = Unkown");
}

TEST(WireFormat, HeadStatusReadsFieldsAndStopsTextsAtTheirField) {
    std::array<uint8_t, 1024> block{};
    // A model name that fills its whole 64 bytes without a NUL must not run into the
    // serial number behind it.
    std::fill(block.begin(), block.begin() + 64, uint8_t('M'));
    // The serial number follows the 64-byte model name at offset 64.
    bytes::StoreU16(&block[64], 0x1234);
    bytes::StoreU16(&block[66], 77);
    block[72] = 127;
    // Bytes 72 to 75 form the IP address, read in order as 127.0.0.1.
    block[75] = 1;
    bytes::StoreF32(&block[324], 2250000.0f);
    bytes::StoreU16(&block[368], 6);
    // Offsets 368 and 370 are the first two 16-bit entries of the filter array.
    bytes::StoreU16(&block[370], 0xFFFF);
    bytes::StoreF32(&block[404], 0.005f);
    bytes::StoreU16(&block[420], 1000);
    block[433] = 16;
    bytes::StoreU16(&block[446], 7);
    bytes::StoreF32(&block[452], 61.5f);
    bytes::StoreF32(&block[476], 1.35f);
    // The status is read from a whole 1024-byte block.
    const wire::HeadStatus s(block);
    EXPECT_EQ(s.ModelName(), std::string(64, 'M'));
    EXPECT_EQ(s.SerialNumber(), 0x1234);
    EXPECT_EQ(s.ReceiverSerialNumber(), 77);
    EXPECT_EQ(s.IpAddress(), (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_FLOAT_EQ(s.NominalFrequency(), 2250000.0f);
    EXPECT_EQ(s.Filters()[0], 6);
    EXPECT_EQ(s.Filters()[1], 0xFFFF);
    // Offset 404 is entry 1 of a float array that starts at 400.
    EXPECT_FLOAT_EQ(s.SampleResolutions()[1], 0.005f);
    EXPECT_EQ(s.DataPointCounts()[0], 1000);
    // Offset 433 is entry 1 of a byte array that starts at 432.
    EXPECT_EQ(s.DataBitWidths()[1], 16);
    // Offset 446 is entry 5 of a 16-bit array that starts at 436.
    EXPECT_EQ(s.DataFormats()[5], 7);
    EXPECT_FLOAT_EQ(s.ProcessorTemperature(), 61.5f);
    // Offset 476 is entry 5 of a float array that starts at 456.
    EXPECT_FLOAT_EQ(s.Voltages()[5], 1.35f);
    EXPECT_EQ(s.SoftwareVersion(), "");
}

}  // namespace
}  // namespace korvane
