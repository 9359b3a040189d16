/*
 * Sets up, sizes and stamps the document, and routes its timers and its closing. The constructor
 * builds the pipeline and then the link, in declaration order, both bound to this document.
 * ComputePingSize turns data points and format into the chunk counts and sizes that the link and
 * recorder use. MakeTimeStamps caches its texts so that repeated calls in one millisecond cost
 * nothing. OnTimer sends the watchdog to the link's Connect and the playback timer to the playback
 * object.
 */
#include "document/veld_doc.h"

#include "document/command.h"
#include "recording/time_stamps.h"

namespace korvane {

CVeldDoc::CVeldDoc(Platform& platform) : m_platform(platform), m_pipeline(*this), m_link(*this) {
    InitCommand(*this);
    MakeTimeStamps();
    m_lastPingTick = m_platform.clock.TickCount();
}

// The link's constructor registered its handler with the socket; it is unhooked here so that no
// notification reaches a link that is being destroyed.
CVeldDoc::~CVeldDoc() { m_platform.headSocket.SetEvents(nullptr); }

void CVeldDoc::ComputePingSize() {
    m_channels = 64;
    m_dataBits = m_dataFormat == 7 ? 16 : 8;
    // Bits x 16 x points: with 8-bit data and the default 1000 points this is 128000 bytes.
    const int sampleBytes = m_dataBits * 16 * m_dataPoints;
    const int perChunk = m_chunkSizeNominal - wire::kChunkHeaderSize;
    const int remaining = sampleBytes + wire::kChunkBlocksSize;
    // Ceiling division: a payload of exactly 2 x perChunk needs 2 chunks, and one byte more needs
    // 3.
    m_chunksPerPing = (remaining + perChunk - 1) / perChunk;
    // Each chunk carries its own header, so the header is counted once per chunk.
    m_pingTotalBytes = sampleBytes + wire::kChunkBlocksSize + wire::kChunkHeaderSize * m_chunksPerPing;
    // One raw-file record: 2048-byte header, 1024 reserved bytes, the 1024-byte
    // CommandBlock, then every chunk behind its 128-byte CommandHeader.
    m_recordSize = 4096 + int64_t(wire::kCommandHeaderSize + m_chunkSizeNominal) * m_chunksPerPing;
}

void CVeldDoc::ClearPingBuffers() {
    m_pingData.fill(0);
    m_receiveBuffer.fill(0);
    for (auto& row : m_polarImage) row.fill(0);
    for (auto& row : m_exportImage) row.fill(0);
    m_profileCell.fill(0);
    m_exportProfileCell.fill(0);
    m_profileLevel.fill(0);
    m_exportProfileLevel.fill(0);
}

void CVeldDoc::MakeTimeStamps() {
    const LocalTime now = m_platform.clock.Now();
    // The link stamps every chunk it receives, many within one millisecond: the texts are
    // made again only when the time has moved on, or when something else (playback) has
    // written them since.
    const TimeStamps& s = m_lastStamps;
    if (m_lastStampsValid && now == m_lastStampTime && m_dateText == s.dateText &&
        m_timeText == s.timeText && m_msText == s.msText && m_autoBaseName == s.autoBaseName &&
        m_stampText == s.stampText && m_snapshotName == s.snapshotName) {
        return;
    }
    // `s` refers to m_lastStamps, so the copies below read the texts just made.
    m_lastStamps = korvane::MakeTimeStamps(now);
    m_lastStampTime = now;
    m_lastStampsValid = true;
    m_dateText = s.dateText;
    m_timeText = s.timeText;
    m_msText = s.msText;
    m_autoBaseName = s.autoBaseName;
    m_stampText = s.stampText;
    m_snapshotName = s.snapshotName;
}

void CVeldDoc::OnTimer(int id) {
    m_platform.timers.Kill(id);
    switch (id) {
        case kWatchdogTimer:
            m_link.Connect();
            break;
        case kPlaybackTimer:
            m_playback->OnPlaybackTimer();
            break;
        default:
            break;
    }
}

void CVeldDoc::Close() {
    for (int id : {kWatchdogTimer, kPlaybackTimer, kGpsPollTimer, kCableCounterTimer}) {
        m_platform.timers.Kill(id);
    }
    m_settings->SaveSettings();
    m_link.CloseLink();
    m_sideInputs->CloseAll();
    m_recorder->CloseAllFiles();
}

}  // namespace korvane
