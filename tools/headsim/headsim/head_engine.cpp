/*
 * Acts as the head: it turns the bytes a program sends into one chunk reply per command. Feed
 * appends bytes, and NextReply finds the next "KVR" 'D' and checks the header, plus the block for
 * chunk 0. It then either starts a new ping or serves the next chunk of the current one. StartPing
 * fixes the ping's layout, echo, status and samples, and BuildChunk cuts each chunk as a window
 * over that stream. FinishReply applies the scheduled faults and ends the ping after its last
 * chunk, while InputIdle lets NextReply answer a chunk-0 header whose block never arrived.
 */
#include "headsim/head_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "document/bytes.h"
#include "document/wire_format.h"

namespace korvane::headsim {

using bytes::LoadF32;
using bytes::LoadU16;
using bytes::LoadU32;
using bytes::StoreF32;
using bytes::StoreU16;
using bytes::StoreU32;
namespace hdr = wire::header;
namespace blk = wire::block;

namespace {

constexpr int kHeaderSize = wire::kCommandHeaderSize;
constexpr int kBlockSize = wire::kCommandBlockSize;
constexpr int kFullSize = wire::kFullCommandSize;
constexpr uint8_t kCommandId[4] = {'K', 'V', 'R', 'D'};

// Two foreign identifiers, used in turn: one differs from "KVR" 'U' only in the
// direction letter, the other only in the first letter, so a reader that checks part of
// the identifier is caught either way.
constexpr uint8_t kForeignIds[2][4] = {{'K', 'V', 'R', 'E'}, {'X', 'V', 'R', 'U'}};

// Output longer than 159 characters is cut short by snprintf.
std::string Printf(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

bool AllZero(const uint8_t* p, int n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Format 7 means 16-bit samples, and every other format is treated as 8-bit.
int DataBitsOf(int dataFormat) {
    return dataFormat == 7 ? 16 : 8;
}

// The block the head falls back on when asked for a ping before it ever saw one.
std::array<uint8_t, 1024> DefaultBlock() {
    // Fields not stored here stay zero.
    std::array<uint8_t, 1024> b{};
    StoreF32(&b[blk::kRange], 5.0f);
    StoreF32(&b[blk::kFrequency], 2250000.0f);
    StoreF32(&b[blk::kAbsorption], 1.7f);
    StoreF32(&b[blk::kPulseLength], 0.00001f);
    StoreU16(&b[blk::kDataPoints], 500);
    b[blk::kDataBits] = 8;
    StoreU32(&b[blk::kFilter], 1);
    StoreF32(&b[blk::kSampleResolution], 0.001f);
    StoreU16(&b[blk::kGain], 10);
    return b;
}

}  // namespace

// The status starts as the configured values and is changed only by drift in StartPing. The last
// block starts as DefaultBlock, so a chunk-0 header without a block can be answered before any
// block has been received.
CHeadEngine::CHeadEngine(EngineConfig config, std::unique_ptr<ISampleSource> source,
                         ViolationSink sink)
    : m_config(std::move(config)),
      m_source(std::move(source)),
      m_sink(std::move(sink)),
      m_status(m_config.status),
      m_drift(m_config.status, m_config.seed),
      m_lastBlock(DefaultBlock()) {}

void CHeadEngine::NewConnection() {
    m_input.clear();
    m_inputPos = 0;
    m_skipping = false;
    m_flushHeader = false;
    m_ping.active = false;
}

void CHeadEngine::Feed(std::span<const uint8_t> bytes) {
    // Drop what was used before the buffer grows, so it stays about one command long.
    if (m_inputPos > 0 && m_inputPos == m_input.size()) {
        m_input.clear();
        m_inputPos = 0;
    } else if (m_inputPos > 65536) {
        m_input.erase(m_input.begin(), m_input.begin() + long(m_inputPos));
        m_inputPos = 0;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
}

void CHeadEngine::Consume(size_t n) {
    m_inputPos += n;
}

void CHeadEngine::Report(const std::string& what) {
    ++m_violations;
    if (m_sink) m_sink(what);
}

// Moves the input to the next "KVR" 'D'. A run of other bytes is reported once, when it
// starts. Returns false when more input is needed.
bool CHeadEngine::SkipToIdentifier() {
    const uint8_t* begin = m_input.data() + m_inputPos;
    const uint8_t* end = m_input.data() + m_input.size();
    // A few bytes that may still grow into an identifier: wait for the rest.
    if (end - begin < 4 && std::equal(begin, end, kCommandId)) return false;
    const uint8_t* found = std::search(begin, end, kCommandId, kCommandId + 4);
    // The skipping flag is left set here; NextReply clears it only once a whole header is present.
    if (found == begin) return true;
    if (!m_skipping) {
        m_skipping = true;
        Report("bytes without the \"KVR\" 'D' identifier; skipping to the next command");
    }
    if (found != end) {
        Consume(size_t(found - begin));
        return true;
    }
    // Keep a tail that may be the start of an identifier still on its way.
    const size_t keep = std::min<size_t>(3, size_t(end - begin));
    Consume(size_t(end - begin) - keep);
    return false;
}

bool CHeadEngine::NextReply(Reply& reply) {
    reply = Reply{};
    while (Pending() > 0) {
        if (!SkipToIdentifier()) break;
        if (Pending() < size_t(kHeaderSize)) break;
        m_skipping = false;
        const uint8_t* h = m_input.data() + m_inputPos;
        // Any nonzero chunk index is a follow-on request and carries no block.
        const int index = LoadU16(h + hdr::kChunkIndex);
        if (index != 0) {
            ++m_commands;
            CheckHeader(h, false);
            AnswerFollowOn(h, reply);
            Consume(kHeaderSize);
            return true;
        }
        // Chunk 0: the block must follow. A header directly followed by another command,
        // or left alone when the program fell silent, is answered from the last block.
        const bool nextIsCommand = Pending() >= size_t(kHeaderSize + 4) &&
                                   std::equal(kCommandId, kCommandId + 4, h + kHeaderSize);
        // m_flushHeader is set by InputIdle. The header is then answered with whatever partial
        // block came after it, and those bytes are consumed with it.
        if (nextIsCommand || (m_flushHeader && Pending() < size_t(kFullSize))) {
            ++m_commands;
            Report(
                Printf("chunk-0 command of %zu bytes without its CommandBlock; answered "
                       "with the last block",
                       nextIsCommand ? size_t(kHeaderSize) : Pending()));
            CheckHeader(h, true);
            // StartPing copies its block into m_lastBlock, so passing m_lastBlock itself would
            // make memcpy copy a region onto itself; the copy avoids that.
            std::array<uint8_t, 1024> block = m_lastBlock;
            const size_t used = nextIsCommand ? size_t(kHeaderSize) : Pending();
            StartPing(h, block.data());
            Consume(used);
            m_flushHeader = false;
            FinishReply(0, reply);
            return true;
        }
        // A chunk-0 header waits here until its whole 1024-byte block has arrived.
        if (Pending() < size_t(kFullSize)) break;
        ++m_commands;
        CheckHeader(h, true);
        CheckBlock(h + kHeaderSize, LoadU16(h + hdr::kDataFormat));
        StartPing(h, h + kHeaderSize);
        Consume(kFullSize);
        FinishReply(0, reply);
        return true;
    }
    // A pending flush applies only to the input present at the idle moment.
    m_flushHeader = false;
    return false;
}

void CHeadEngine::InputIdle() {
    if (Pending() == 0) return;
    const uint8_t* p = m_input.data() + m_inputPos;
    // An idle header is left for NextReply to answer, which is why nothing is cleared here.
    if (Pending() >= size_t(kHeaderSize) && std::equal(kCommandId, kCommandId + 4, p)) {
        // A chunk-0 header waiting for its block: NextReply answers it.
        m_flushHeader = true;
        return;
    }
    // A run already reported by SkipToIdentifier is not reported a second time.
    if (!m_skipping) Report(Printf("incomplete command of %zu bytes dropped", Pending()));
    m_input.clear();
    m_inputPos = 0;
    m_skipping = false;
}

void CHeadEngine::CheckHeader(const uint8_t* h, bool chunkZero) {
    if (const unsigned one = LoadU16(h + hdr::kOne); one != 1)
        Report(Printf("CommandHeader offset 4 holds %u, not 1", one));
    if (const unsigned zero = LoadU16(h + hdr::kZero); zero != 0)
        Report(Printf("CommandHeader offset 6 holds %u, not 0", zero));
    if (h[10] != 0 || h[11] != 0) Report("CommandHeader bytes 10-11 are not zero");
    if (const uint32_t size = LoadU32(h + hdr::kChunkSize); size != uint32_t(kChunkSize))
        Report(Printf("chunk size %u asked for, the head sends %d", size, kChunkSize));
    const int format = LoadU16(h + hdr::kDataFormat);
    if (!m_status.SupportsDataFormat(format))
        Report(Printf("data format %d is not supported", format));
    if (!AllZero(h + 18, kHeaderSize - 18)) Report("CommandHeader bytes 18-127 are not zero");
    // The format is compared with the running ping only on follow-on requests, since chunk 0
    // starts a new ping with its own format.
    if (!chunkZero && m_ping.active && format != m_ping.dataFormat)
        Report(Printf("data format %d in the middle of a ping of format %d", format,
                      m_ping.dataFormat));
}

void CHeadEngine::CheckBlock(const uint8_t* b, int dataFormat) {
    const uint32_t flags = LoadU32(b + blk::kFlags);
    // Any bit other than the two known flags is reported.
    if (flags & ~(blk::kFlagTransmitDisabled | blk::kFlagTvgDisabled))
        Report(Printf("CommandBlock flags 0x%X carry unknown bits", flags));
    // The reserved areas are bytes 4-7, byte 35 and everything from byte 46 to the end of the
    // block.
    if (!AllZero(b + 4, 4) || b[35] != 0 || !AllZero(b + 46, kBlockSize - 46))
        Report("CommandBlock reserved bytes are not zero");

    struct Bound {
        const char* name;
        int offset;
        float low;
        bool lowOpen;  // the value must be above `low`, not merely at it
        float high;
    };
    static constexpr Bound kBounds[] = {
        {"range", blk::kRange, 0.0f, true, 200.0f},
        {"range offset", blk::kRangeOffset, 0.0f, false, 200.0f},
        {"operating frequency", blk::kFrequency, 0.0f, true, 1.0e7f},
        {"absorption", blk::kAbsorption, 0.0f, false, 100.0f},
        {"pulse length", blk::kPulseLength, 0.0f, true, 0.01f},
        {"transmit delay", blk::kTransmitDelay, 0.0f, false, 10000.0f},
    };
    for (const Bound& bound : kBounds) {
        const float v = LoadF32(b + bound.offset);
        // NaN and infinities fail isfinite, so they are always reported. A lowOpen bound rejects
        // the low value itself, so a range of 0 is out of bounds.
        const bool ok =
            std::isfinite(v) && (bound.lowOpen ? v > bound.low : v >= bound.low) && v <= bound.high;
        if (!ok) Report(Printf("%s %g is out of bounds", bound.name, double(v)));
    }

    const int points = LoadU16(b + blk::kDataPoints);
    if (!m_status.SupportsDataPoints(points))
        Report(Printf("%d data points are not supported", points));
    const int bits = b[blk::kDataBits];
    // The bit count must agree with the header's format: 16 for format 7, otherwise 8.
    if (bits != DataBitsOf(dataFormat))
        Report(Printf("%d data bits do not match data format %d", bits, dataFormat));
    const uint32_t filter = LoadU32(b + blk::kFilter);
    if (!m_status.SupportsFilter(filter)) Report(Printf("filter %u is not supported", filter));
    const float resolution = LoadF32(b + blk::kSampleResolution);
    if (!std::isfinite(resolution) || !m_status.SupportsSampleResolution(resolution))
        Report(Printf("sample resolution %g m is not supported", double(resolution)));
    // The field is 16 bits, so values 256 to 65535 are the ones reported.
    if (const unsigned gain = LoadU16(b + blk::kGain); gain > 255)
        Report(Printf("gain %u dB is out of bounds", gain));
}

void CHeadEngine::StartPing(const uint8_t* header, const uint8_t* block) {
    // m_lastBlock feeds later header-only commands, and m_echo is sent back at the start of the
    // ping's stream.
    std::memcpy(m_lastBlock.data(), block, kBlockSize);
    std::memcpy(m_echo.data(), block, kBlockSize);

    const int format = LoadU16(header + hdr::kDataFormat);
    const int bits = DataBitsOf(format);
    // A broken point count is clamped before it sizes the layout or the sample request.
    const int points = std::min<int>(LoadU16(block + blk::kDataPoints), kMaxServedDataPoints);

    // Drift is applied before the status block is written, so chunk 0 carries the status that
    // Status() then returns.
    if (m_config.driftSensors) m_drift.Step(m_status);
    WriteHeadStatus(m_status, m_statusBlock);

    m_ping = Ping{};
    m_ping.active = true;
    m_ping.layout = PingLayout::For(kChunkSize, points, bits);
    m_ping.dataFormat = format;
    // Ping numbers start at 1 and count every started ping, including ones later cut short.
    m_ping.number = uint32_t(++m_pingsStarted);

    PingRequest request;
    request.range = LoadF32(block + blk::kRange);
    request.frequency = LoadF32(block + blk::kFrequency);
    request.absorption = LoadF32(block + blk::kAbsorption);
    request.dataPoints = points;
    request.dataBits = bits;
    request.serialNumber = m_status.serialNumber;
    request.receiverSerialNumber = m_status.receiverSerialNumber;
    request.nominalFrequency = m_status.nominalFrequency;
    // A zero point count asks the source for nothing and leaves the samples empty.
    m_ping.samples = points > 0 ? m_source->NextPing(request) : std::span<const uint8_t>{};

    // The faults fall in the middle of the ping, so the program has taken some of it.
    const int middle = m_ping.layout.chunksPerPing / 2;
    if (m_cutPending) m_ping.cutChunk = middle;
    // For example, with N = 3 the 3rd, 6th and 9th started pings each carry one foreign chunk.
    if (m_config.foreignChunkEvery > 0 && m_pingsStarted % m_config.foreignChunkEvery == 0)
        m_ping.foreignChunk = middle;
}

void CHeadEngine::AnswerFollowOn(const uint8_t* header, Reply& reply) {
    const int index = LoadU16(header + hdr::kChunkIndex);
    if (!m_ping.active) {
        Report(Printf("chunk %d asked for with no ping in progress", index));
        // An index of -1 builds a header and zeros only; the requested index is then written in by
        // the line below.
        BuildChunk(-1);
    } else if (index >= m_ping.layout.chunksPerPing) {
        Report(Printf("chunk %d asked for beyond the ping's %d chunks", index,
                      m_ping.layout.chunksPerPing));
        BuildChunk(-1);
    } else {
        // An out-of-order request is still answered with the chunk it asked for, and nextChunk
        // then continues from it.
        if (index != m_ping.nextChunk)
            Report(Printf("chunk %d asked for out of order, chunk %d was due", index,
                          m_ping.nextChunk));
        FinishReply(index, reply);
        return;
    }
    // A chunk that belongs to no ping: a header and zeros, still a full chunk.
    StoreU16(&m_chunk[hdr::kChunkIndex], uint16_t(index));
    reply.chunk = m_chunk;
    // A pending stall also delays these filler chunks.
    if (m_stallPending) {
        reply.delayMs = m_config.stallMs;
        m_stallPending = false;
    }
}

// Chunk `index` of the ping in progress, or a header and zeros for index -1.
void CHeadEngine::BuildChunk(int index) {
    uint8_t* c = m_chunk.data();
    std::memset(c, 0, kChunkSize);
    c[0] = 'K';
    c[1] = 'V';
    c[2] = 'R';
    c[3] = 'U';
    StoreU16(c + 4, 1);
    StoreU32(c + hdr::kChunkSize, uint32_t(kChunkSize));
    // A filler chunk stops here, with only the identifier, the 1 at offset 4 and the chunk size
    // set.
    if (index < 0 || !m_ping.active) return;
    // The rest of the header is the head's own bookkeeping; the program reads none of it.
    StoreU16(c + hdr::kChunkIndex, uint16_t(index));
    StoreU16(c + hdr::kDataFormat, uint16_t(m_ping.dataFormat));
    StoreU16(c + 18, uint16_t(m_ping.layout.chunksPerPing));
    StoreU32(c + 20, m_ping.number);

    // The payload is a window onto the ping's stream: echo, status, samples, then zeros.
    const int64_t payload = m_ping.layout.PayloadPerChunk();
    // For example, if the payload were 1500 bytes, chunk 1 would cover stream bytes 1500-2999.
    // That is status bytes 476-1023 at payload offset 0, then sample bytes 0-951 at offset 548.
    const int64_t from = int64_t(index) * payload;
    struct Part {
        int64_t start;
        std::span<const uint8_t> bytes;
    };
    const Part parts[] = {{0, m_echo}, {1024, m_statusBlock}, {2048, m_ping.samples}};
    for (const Part& part : parts) {
        const int64_t lo = std::max(from, part.start);
        // Parts that do not meet the window give hi <= lo and are skipped. Stream bytes past the
        // samples stay as the zeros written by the memset.
        const int64_t hi = std::min(from + payload, part.start + int64_t(part.bytes.size()));
        if (hi > lo)
            std::memcpy(c + kHeaderSize + (lo - from), part.bytes.data() + (lo - part.start),
                        size_t(hi - lo));
    }
}

void CHeadEngine::FinishReply(int index, Reply& reply) {
    BuildChunk(index);
    reply.chunk = m_chunk;
    if (m_stallPending) {
        reply.delayMs = m_config.stallMs;
        m_stallPending = false;
    }
    // The identifier is overwritten after the chunk is built, alternating between the two foreign
    // ids. FinishReply is only called with index 0 or above, so the default of -1 never matches.
    if (index == m_ping.foreignChunk) {
        std::memcpy(m_chunk.data(), kForeignIds[m_foreignSent % 2], 4);
        ++m_foreignSent;
    }
    // Only half the chunk is sent before the close. The ping ends without being counted as served,
    // and nextChunk is not advanced.
    if (index == m_ping.cutChunk) {
        reply.closeAfterBytes = kChunkSize / 2;
        m_cutPending = false;
        m_ping.active = false;
        return;
    }
    m_ping.nextChunk = index + 1;
    if (m_ping.nextChunk == m_ping.layout.chunksPerPing) {
        m_ping.active = false;
        ++m_pingsServed;
        // The cut and the stall are armed here but take effect on later pings or replies:
        // StartPing reads m_cutPending, and the next FinishReply or filler answer reads
        // m_stallPending.
        if (m_config.closeMidPingEvery > 0 && m_pingsServed % m_config.closeMidPingEvery == 0)
            m_cutPending = true;
        if (m_config.stallEvery > 0 && m_pingsServed % m_config.stallEvery == 0)
            m_stallPending = true;
    }
}

}  // namespace korvane::headsim
