#pragma once

#include <cstdint>

namespace korvane {

class CVeldDoc;

// What happens to every complete ping, live or played back: the head's report is taken
// into account, the faces are beamformed and stitched into the ring, the outputs are fed
// and the ping rate is measured.
class CPingPipeline {
public:
    explicit CPingPipeline(CVeldDoc& doc) : m_doc(doc) {}

    // Takes the head's status report of the last ping into account.
    void DecodeHeadStatus();
    // Runs once per complete ping on the UI thread.
    void ProcessCompletePing();
    // Blocks until no face is being beamformed (the link and the mode switch touch the
    // buffers only then).
    void WaitBeamformersIdle();
    void ResetBeamformers();

private:
    void MeasurePingTiming();
    void UpdateTitle();

    CVeldDoc& m_doc;
    uint32_t m_loopAccumulator = 0;
    int m_loopCount = 0;
};

}  // namespace korvane
