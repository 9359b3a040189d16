#include "document/ping_pipeline.h"

#include <cstdio>

#include "document/veld_doc.h"

namespace korvane {

void CPingPipeline::DecodeHeadStatus() {}

void CPingPipeline::WaitBeamformersIdle() {}

void CPingPipeline::ResetBeamformers() {}

void CPingPipeline::ProcessCompletePing() {
    CVeldDoc& d = m_doc;
    if (d.m_runMode == 0) {
        DecodeHeadStatus();
        d.m_sideInputs->ReadOrientationUdp();
        d.m_sideInputs->ReadSoundVelocity();
    }
    d.m_pingRestart = 0;
    ++d.m_viewPingCount;
    ++d.m_pingCounter;
    MeasurePingTiming();
    UpdateTitle();
}

void CPingPipeline::MeasurePingTiming() {
    CVeldDoc& d = m_doc;
    const uint32_t now = d.m_platform.clock.TickCount();
    // The tick count may wrap or (for a played file) the pings come irregularly: only the
    // size of the step matters.
    const uint32_t step = now >= d.m_lastPingTick ? now - d.m_lastPingTick : d.m_lastPingTick - now;
    m_loopAccumulator += step;
    if (++m_loopCount >= 10) {
        d.m_loopTimeMs = int(m_loopAccumulator / 10);
        d.m_loopTime = m_loopAccumulator / 10.0;
        if (d.m_runMode == 0) d.m_realTimeLoopTime = d.m_loopTime;
        m_loopAccumulator = 0;
        m_loopCount = 0;
    }
    d.m_lastPingTick = now;
}

void CPingPipeline::UpdateTitle() {
    CVeldDoc& d = m_doc;
    if (d.m_recording && d.m_recorder->IsRecordFileOpen()) {
        d.m_platform.shell.SetMainTitle(d.m_recorder->RecordingTitle());
    } else if (d.m_runMode == 0) {
        d.m_platform.shell.SetMainTitle("Korvane - Real Time");
    }
}

}  // namespace korvane
