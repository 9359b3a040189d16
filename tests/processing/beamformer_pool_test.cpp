// The worker pool processes every face of a ping exactly once, in parallel, and hands
// them back idle.

#include "processing/beamformer_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "echo_synth.h"
#include "processing/beamformer.h"

namespace korvane {
namespace {

// Every pool test uses these settings. The 120 beams of 500 cells are the sizes the comparison
// loops walk. Setting m_detectProfilePoints to 1 gives m_outProfileRange values worth comparing.
// The display gain of 10 gives the beam rows non-zero values.
BeamformerSettings Settings() {
    BeamformerSettings s;
    s.m_beamsPerFace = 120;
    s.m_dataPoints = 500;
    s.m_averageShots = 3;  // a face processed twice, or not at all, would show in the average
    s.m_detectProfilePoints = 1;
    s.m_displayGain = 10;
    return s;
}

// Holds four configured faces. Each face is owned by a unique_ptr, and Pointers hands out only raw
// pointers, so the pool works on faces whose lifetime this struct keeps.
struct Faces {
    explicit Faces(const BeamformerSettings& s) {
        for (auto& f : faces) {
            f = std::make_unique<CMQuilloMBP>();
            f->Configure(s);
        }
    }
    void Load(int ping) {
        for (int i = 0; i < 4; ++i) {
            // Each face of each ping gets its own last argument to Diffuse, ping * 4 + i: ping 2
            // gives 8, 9, 10 and 11. Two Faces objects loaded with the same ping therefore hold
            // identical data face for face.
            test::Load(*faces[size_t(i)], test::Diffuse(500, 800.0, uint32_t(ping * 4 + i)), 1.0,
                       16);
        }
    }
    std::array<CMQuilloMBP*, 4> Pointers() {
        return {faces[0].get(), faces[1].get(), faces[2].get(), faces[3].get()};
    }
    std::array<std::unique_ptr<CMQuilloMBP>, 4> faces;
};

class Pool : public ::testing::TestWithParam<int> {};

TEST_P(Pool, ProcessesEachFaceOncePerPingLikeOneThreadWould) {
    const BeamformerSettings s = Settings();
    // The parameter is the worker count, and 0 is among the values. The pool must give the same
    // pictures whatever number of workers it is built with.
    CBeamformerPool pool(GetParam());
    Faces parallel(s), serial(s);
    for (int ping = 0; ping < 25; ++ping) {
        parallel.Load(ping);
        serial.Load(ping);
        // The parallel run is judged against ProcessPing called on each face in turn with the same
        // settings. Every cell must match exactly, and because averaging is on, a face run twice
        // or skipped would make its average differ.
        pool.Run(parallel.Pointers(), s);
        for (auto* f : serial.Pointers()) f->ProcessPing(s);
        for (int i = 0; i < 4; ++i) {
            const CMQuilloMBP& a = *parallel.faces[size_t(i)];
            const CMQuilloMBP& b = *serial.faces[size_t(i)];
            // An m_done of 1 after Run shows each face was processed and handed back idle before
            // Run returned.
            EXPECT_EQ(a.m_done.load(), 1);
            for (int k = 0; k < 120; ++k) {
                for (int j = 0; j < 500; ++j) {
                    ASSERT_EQ(a.BeamRow(k)[j], b.BeamRow(k)[j])
                        << "ping " << ping << " face " << i << " beam " << k << " cell " << j;
                }
            }
            EXPECT_EQ(a.m_outProfileRange, b.m_outProfileRange);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, Pool, ::testing::Values(0, 1, 2, 4));

TEST(Pool, TakesFewerFacesAndEmptySlots) {
    const BeamformerSettings s = Settings();
    CBeamformerPool pool(2);
    Faces f(s);
    f.Load(0);
    // A span shorter than four with a null middle slot. The pool must skip the null and still
    // process faces 0 and 2.
    std::array<CMQuilloMBP*, 3> three{f.faces[0].get(), nullptr, f.faces[2].get()};
    pool.Run(three, s);
    float top = 0.0f;
    for (int j = 0; j < 500; ++j) top = std::max(top, f.faces[2]->BeamRow(60)[j]);
    // Beam 60 of face 2 has some non-zero cell, so that face was processed.
    EXPECT_GT(top, 0.0f);
    // Face 1 was not handed over and still holds its raw samples unscaled.
    EXPECT_EQ(f.faces[1]->BeamRow(60)[10], 0.0f);
    // An empty span must return without touching anything.
    pool.Run(std::span<CMQuilloMBP* const>{}, s);
}

TEST(BeamformerThreadProc, RunsOnePingAndLeavesTheFaceIdle) {
    const BeamformerSettings s = Settings();
    // A null face makes the thread procedure return 0 without processing.
    EXPECT_EQ(BeamformerThreadProc(nullptr, s), 0);
    Faces f(s);
    f.Load(1);
    // The face is marked busy first, so the 1 read afterwards can only have been set by
    // BeamformerThreadProc itself.
    f.faces[0]->m_done = 0;
    EXPECT_EQ(BeamformerThreadProc(f.faces[0].get(), s), 0);
    EXPECT_EQ(f.faces[0]->m_done.load(), 1);
    float top = 0.0f;
    for (int j = 0; j < 500; ++j) top = std::max(top, f.faces[0]->BeamRow(60)[j]);
    EXPECT_GT(top, 0.0f);
}

}  // namespace
}  // namespace korvane
