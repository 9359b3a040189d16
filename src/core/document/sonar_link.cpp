#include "document/sonar_link.h"

#include <algorithm>
#include <cstring>

#include "document/command.h"
#include "document/veld_doc.h"

namespace korvane {

using namespace wire;

void CSSocket::OnConnect(int error) { m_link.OnConnect(error); }
void CSSocket::OnReceive() { m_link.OnReceive(); }
void CSSocket::OnClose() { m_link.OnClose(); }

CSonarLink::CSonarLink(CVeldDoc& doc) : m_doc(doc), m_events(*this) {
    m_doc.m_platform.headSocket.SetEvents(&m_events);
    m_chunksThisPing = m_doc.m_chunksPerPing;
}

CSonarLink::State CSonarLink::LinkState() const {
    if (!m_doc.m_platform.headSocket.IsOpen()) return State::Closed;
    if (m_doc.m_connectPending) return State::Connecting;
    if (m_doc.m_linkUp) return State::Linked;
    return State::Dead;
}

void CSonarLink::ArmWatchdog() { m_doc.m_platform.timers.Set(kWatchdogTimer, kWatchdogMs); }

void CSonarLink::OnConnect(int error) {
    CVeldDoc& d = m_doc;
    d.m_connectPending = 0;
    if (error != 0) {
        d.m_linkUp = 0;
        return;
    }
    d.m_linkUp = 1;
    d.m_chunkIndex = 0;
    d.m_bytesInChunk = 0;
    if (d.m_runMode == 0) SendCommand(0);
}

void CSonarLink::OnReceive() {
    if (m_doc.m_runMode == 0 && m_doc.m_linkUp == 1) ReceiveChunkData();
}

void CSonarLink::OnClose() {
    m_doc.m_connectPending = 0;
    m_doc.m_linkUp = 0;
    // A head that closes in the middle of a ping leaves the link dead: the watchdog
    // repairs it within a second.
    if (m_doc.m_runMode == 0) ArmWatchdog();
}

void CSonarLink::Connect() {
    CVeldDoc& d = m_doc;
    IStreamSocket& socket = d.m_platform.headSocket;
    if (d.m_runMode == 0) {
        d.m_sideInputs->ReadSoundVelocity();
        d.m_sideInputs->ReadOrientationUdp();
        d.m_platform.shell.RefreshDiagnosticsIfVisible();
    }
    d.MakeTimeStamps();
    d.m_pingRestart = 1;
    d.m_sideInputs->EnsureCableCounterSocket();
    d.m_platform.shell.UpdateAllViews();

    if (socket.IsOpen() && !d.m_connectPending && d.m_runMode == 0) socket.Close();
    d.m_linkUp = 0;

    if (socket.IsOpen() || d.m_connectPending) {
        if (d.m_runMode == 0) ArmWatchdog();
        return;
    }
    if (d.m_runMode != 0) return;

    d.m_pipeline.WaitBeamformersIdle();

    if (!socket.IsOpen()) {
        socket.Create();
        d.MakeTimeStamps();
    }
    if (socket.IsOpen()) {
        if (socket.Connect(d.m_ipAddress, d.m_headPort) == IStreamSocket::ConnectStart::Pending) {
            d.m_connectPending = 1;
        } else {
            d.m_linkUp = 0;
            d.m_connectPending = 0;
        }
    }
    ArmWatchdog();
    d.m_viewPingCount = 0;
}

void CSonarLink::SendCommand(int chunkIndex) {
    CVeldDoc& d = m_doc;
    while (d.m_dataPoints == 0) {
        d.m_settings->LoadSettings();
        chunkIndex = 0;
        // A settings file that still gives no data points falls back to the start value,
        // so the loop ends and the head is asked for something it can answer.
        if (d.m_dataPoints == 0) d.m_dataPoints = 1000;
    }
    ArmWatchdog();
    const auto message = BuildCommand(d, chunkIndex, m_message);
    if (chunkIndex == 0) m_chunksThisPing = d.m_chunksPerPing;
    if (d.m_linkUp == 1) d.m_platform.headSocket.Send(message.data(), int(message.size()));
}

void CSonarLink::ReceiveChunkData() {
    CVeldDoc& d = m_doc;
    IStreamSocket& socket = d.m_platform.headSocket;
    d.m_platform.timers.Kill(kWatchdogTimer);
    d.m_chunkSize = kChunkSize;
    d.MakeTimeStamps();
    if (d.m_bytesInChunk >= d.m_chunkSize) d.m_bytesInChunk = 0;

    const int got = socket.Receive(d.m_receiveBuffer.data() + d.m_bytesInChunk,
                                   d.m_chunkSize - d.m_bytesInChunk);
    if (got <= 0) {
        ArmWatchdog();
        return;
    }
    d.m_bytesInChunk += got;
    if (d.m_bytesInChunk < d.m_chunkSize) {
        // The rest of the chunk is on its way; should it never come, the watchdog
        // rebuilds the link.
        ArmWatchdog();
        return;
    }
    AcceptChunk();
}

void CSonarLink::AcceptChunk() {
    CVeldDoc& d = m_doc;
    const uint8_t* chunk = d.m_receiveBuffer.data();
    const int chunkSize = d.m_chunkSize;
    d.m_bytesInChunk = 0;

    if (!IsPingChunk({chunk, size_t(chunkSize)})) {
        ++m_foreignChunks;
        d.m_chunkIndex = 0;
        d.m_pingDataBytes = 0;
        // One foreign chunk is answered with a new ping. A second one in a row means the
        // stream has lost its framing (stray bytes shifted every chunk after them), and
        // asking again on it would only keep more answers in flight, all misread: the
        // connection is rebuilt instead, which drops everything stale.
        if (++m_foreignInARow >= 2) {
            m_foreignInARow = 0;
            Connect();
            return;
        }
        SendCommand(0);
        return;
    }
    m_foreignInARow = 0;

    // The ping's sample bytes end here; the tail of the last chunk is dropped.
    const int sampleBytes = std::min(d.m_dataBits * 16 * d.m_dataPoints, kPingDataSize);
    auto appendSamples = [&](const uint8_t* from, int count) {
        const int room = std::max(0, sampleBytes - d.m_pingDataBytes);
        const int n = std::min(count, room);
        if (n > 0) std::memcpy(d.m_pingData.data() + d.m_pingDataBytes, from, size_t(n));
    };

    if (d.m_chunkIndex == 0) {
        std::memcpy(d.m_chunkHeader.data(), chunk, kChunkHeaderSize);
        std::memcpy(d.m_echoBlock.data(), chunk + kChunkHeaderSize, kEchoBlockSize);
        std::memcpy(d.m_statusBlock.data(), chunk + kChunkHeaderSize + kEchoBlockSize,
                    kStatusBlockSize);
        d.m_pingDataBytes = 0;
        appendSamples(chunk + kChunkBlocksSize, chunkSize - kChunkBlocksSize);
        d.m_pingDataBytes = chunkSize - kChunkBlocksSize;
        d.m_pipeline.DecodeHeadStatus();
        // A ping given up half way (the link was rebuilt, a foreign chunk came) left part
        // of a record behind: it goes, and this ping starts a record of its own.
        if (d.m_pingHeaderWritten) d.m_recorder->DiscardPartialRecord();
        if (d.m_recording && !d.m_pingHeaderWritten) {
            d.m_recorder->WriteRecordHeader();
            if (d.m_recorder->IsRecordFileOpen()) {
                d.m_recorder->WriteRecordBytes(d.m_commandHeader);
                d.m_recorder->WriteRecordBytes(d.m_commandBlock);
                d.m_recorder->WriteRecordBytes({chunk, size_t(chunkSize)});
                d.m_pingHeaderWritten = 1;
            }
        }
    } else {
        std::memcpy(d.m_chunkHeader.data(), chunk, kChunkHeaderSize);
        appendSamples(chunk + kChunkHeaderSize, chunkSize - kChunkHeaderSize);
        if (d.m_recording && d.m_pingHeaderWritten && d.m_recorder->IsRecordFileOpen()) {
            d.m_recorder->WriteRecordBytes(d.m_commandHeader);
            d.m_recorder->WriteRecordBytes({chunk, size_t(chunkSize)});
        }
        d.m_pingDataBytes += chunkSize - kChunkHeaderSize;
    }

    ++d.m_chunkIndex;
    if (d.m_chunkIndex >= m_chunksThisPing) {
        d.m_pingHeaderWritten = 0;
        d.m_chunkIndex = 0;
        d.m_chunkSize = d.m_chunkSizeNominal;
        d.m_pingRestart = 0;
        ++m_pingsReceived;
        if (d.m_recording) d.m_recorder->CheckAutoFileSize();
        d.m_pipeline.ProcessCompletePing();
        if (!d.m_holdDisplay) d.m_platform.shell.UpdateAllViews();
        if (d.m_playbackStartRequest == 1) CloseLink();
    }
    // A playback request stops new pings, not the one in progress: its remaining chunks
    // are still asked for, so it can finish and the link can close behind it.
    const bool pingInProgress = d.m_chunkIndex != 0;
    if (!d.m_holdDisplay && (!d.m_playbackStartRequest || pingInProgress)) {
        SendCommand(d.m_chunkIndex);
    }
}

void CSonarLink::CloseLink() {
    IStreamSocket& socket = m_doc.m_platform.headSocket;
    if (socket.IsOpen()) {
        socket.Close();
        m_doc.m_connectPending = 0;
        m_doc.m_linkUp = 0;
    }
}

void CSonarLink::SwitchRunMode(int mode) {
    CVeldDoc& d = m_doc;
    ITimers& timers = d.m_platform.timers;
    for (int id : {kWatchdogTimer, kPlaybackTimer, kGpsPollTimer, kCableCounterTimer}) {
        timers.Kill(id);
    }
    d.m_pipeline.WaitBeamformersIdle();
    d.m_forceAutoSector = 0;
    d.m_recorder->CloseAllFiles();
    d.m_settings->SaveSettings();

    d.m_runMode = mode;
    if (mode == 0) {
        d.m_settings->LoadSettings();
        d.m_playbackStartRequest = 0;
        d.m_platform.shell.HidePlaybackBars();
        d.m_platform.shell.SetMainTitle("Korvane - Real Time");
    }
    // The playback title is set by the caller, who knows the file's name.

    d.m_pingRestart = 1;
    d.ClearPingBuffers();
    d.m_platform.shell.LayoutWindows();
    d.m_platform.shell.RefreshRangeBar();
    d.m_pipeline.ResetBeamformers();
    d.m_paramsChanged = 1;
    d.m_platform.shell.UpdateAllViews();

    if (mode == 0) {
        d.m_sideInputs->OpenOrientationInput();
        d.m_sideInputs->OpenSvInput();
        Connect();
    }
    d.m_pingCounter = 0;
}

void CSonarLink::SetHold(bool hold) {
    CVeldDoc& d = m_doc;
    const bool wasHeld = d.m_holdDisplay != 0;
    d.m_holdDisplay = hold ? 1 : 0;
    if (wasHeld && !hold) {
        if (d.m_runMode == 0) {
            d.m_chunkIndex = 0;
            d.m_bytesInChunk = 0;
            d.m_pingDataBytes = 0;
            SendCommand(0);
        } else {
            d.m_platform.timers.Set(kPlaybackTimer, 50);
        }
    }
    d.m_platform.shell.UpdateAllViews();
}

}  // namespace korvane
