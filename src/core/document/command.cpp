/*
 * Builds the command messages sent to the head. They are kept in two byte buffers on the document,
 * a header and a parameter block, written little-endian at fixed wire offsets. InitCommand fills
 * both buffers once. BuildCommand then produces each chunk request: for chunk 0 it first refreshes
 * the block through UpdateCommandBlock, and for later chunks it sends the header alone.
 * UpdateCommandBlock compares the format, data points and bits it last wrote with the document's
 * current values, and that comparison is how it detects a change.
 */
#include "document/command.h"

#include <algorithm>

#include "document/bytes.h"
#include "document/veld_doc.h"

namespace korvane {

using namespace wire;
using bytes::LoadU16;
using bytes::StoreF32;
using bytes::StoreU16;
using bytes::StoreU32;

namespace {

// Each flag marks a feature switched off, so with both transmit and TVG enabled the flags word is
// 0.
uint32_t CommandFlags(const CVeldDoc& doc) {
    uint32_t flags = 0;
    if (!doc.m_transmitEnabled) flags |= block::kFlagTransmitDisabled;
    if (!doc.m_tvgEnabled) flags |= block::kFlagTvgDisabled;
    return flags;
}

}  // namespace

void InitCommand(CVeldDoc& doc) {
    doc.ComputePingSize();
    auto& h = doc.m_commandHeader;
    auto& b = doc.m_commandBlock;
    // Both buffers are zeroed first. Any field not written below, such as the sample resolution in
    // the block, stays 0 until UpdateCommandBlock writes it.
    h.fill(0);
    b.fill(0);
    h[0] = 'K';
    h[1] = 'V';
    h[2] = 'R';
    h[header::kDirection] = 'D';
    StoreU16(&h[header::kOne], 1);
    StoreU16(&h[header::kZero], 0);
    StoreU16(&h[header::kChunkIndex], 0);
    StoreU32(&h[header::kChunkSize], uint32_t(doc.m_chunkSize));
    StoreU16(&h[header::kDataFormat], uint16_t(doc.m_dataFormat));

    StoreU32(&b[block::kFlags], CommandFlags(doc));
    StoreF32(&b[block::kRange], doc.m_operatingRange);
    StoreF32(&b[block::kRangeOffset], 0.0f);
    StoreF32(&b[block::kFrequency], doc.m_operatingFrequency);
    StoreF32(&b[block::kAbsorption], doc.m_absorption);
    StoreF32(&b[block::kPulseLength], doc.m_pulseLength);
    StoreF32(&b[block::kTransmitDelay], doc.m_transmitDelay);
    StoreU16(&b[block::kDataPoints], uint16_t(doc.m_dataPoints));
    b[block::kDataBits] = uint8_t(doc.m_dataBits);
    StoreU32(&b[block::kFilter], 1);
    StoreU16(&b[block::kGain], doc.m_startGain);
}

void UpdateCommandBlock(CVeldDoc& doc) {
    auto& b = doc.m_commandBlock;
    auto& h = doc.m_commandHeader;
    StoreF32(&b[block::kRange], doc.m_operatingRange);
    StoreF32(&b[block::kRangeOffset], doc.m_rangeOffset);
    StoreF32(&b[block::kFrequency], doc.m_operatingFrequency);
    StoreF32(&b[block::kAbsorption], doc.m_absorption);
    StoreF32(&b[block::kPulseLength], doc.m_pulseLength);
    StoreF32(&b[block::kTransmitDelay], doc.m_transmitDelay);
    StoreU32(&b[block::kFilter], uint32_t(doc.m_filter));
    StoreF32(&b[block::kSampleResolution], doc.m_sampleResolution);
    StoreU16(&b[block::kGain], doc.m_startGain);
    StoreU32(&b[block::kFlags], CommandFlags(doc));

    // The ping about to be requested is assembled with the geometry of this command,
    // whoever changed the data points or the format since the last one.
    doc.ComputePingSize();
    // The header still holds the format sent last time, so a mismatch means the format changed.
    // The shell rebuilds its geometry only then, not on every command.
    if (LoadU16(&h[header::kDataFormat]) != uint16_t(doc.m_dataFormat)) {
        StoreU16(&h[header::kDataFormat], uint16_t(doc.m_dataFormat));
        doc.m_platform.shell.RebuildGeometry();
    }
    // Data points and bits are compared the same way. A change is stored and flagged through
    // m_paramsChanged, to be acted on elsewhere.
    if (LoadU16(&b[block::kDataPoints]) != uint16_t(doc.m_dataPoints) ||
        b[block::kDataBits] != uint8_t(doc.m_dataBits)) {
        StoreU16(&b[block::kDataPoints], uint16_t(doc.m_dataPoints));
        b[block::kDataBits] = uint8_t(doc.m_dataBits);
        doc.m_paramsChanged = 1;
    }
}

std::span<const uint8_t> BuildCommand(CVeldDoc& doc, int chunkIndex,
                                      std::array<uint8_t, kFullCommandSize>& message) {
    auto& h = doc.m_commandHeader;
    StoreU16(&h[header::kChunkIndex], uint16_t(chunkIndex));
    if (chunkIndex == 0) {
        UpdateCommandBlock(doc);
        // The message is zeroed, then the header is copied in, then the refreshed block right
        // after it at kCommandHeaderSize. No bytes from an earlier message survive in the chunk-0
        // request.
        message.fill(0);
        std::copy(h.begin(), h.end(), message.begin());
        std::copy(doc.m_commandBlock.begin(), doc.m_commandBlock.end(),
                  message.begin() + kCommandHeaderSize);
        return {message.data(), size_t(kFullCommandSize)};
    }
    // Later chunks rewrite the chunk size from m_chunkSize, which the ComputePingSize run for
    // chunk 0 may have changed. Only the header bytes of `message` are returned.
    StoreU32(&h[header::kChunkSize], uint32_t(doc.m_chunkSize));
    std::copy(h.begin(), h.end(), message.begin());
    return {message.data(), size_t(kCommandHeaderSize)};
}

}  // namespace korvane
