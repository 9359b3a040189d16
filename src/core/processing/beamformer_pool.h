#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "processing/beamformer.h"

namespace korvane {

// The worker threads that beamform the faces of a ping in parallel. The threads are
// started once and wait between pings; each ping hands them the faces, and every face is
// processed by exactly one worker (BeamformerThreadProc). The caller waits until all are
// done: the faces' m_done flags go to 0 when the ping is handed over and back to 1 as
// each finishes.
class CBeamformerPool {
  public:
    static constexpr int kMaxFaces = 4;

    // `workers` threads; 0 takes one per processor, at most one per face.
    explicit CBeamformerPool(int workers = 0);
    ~CBeamformerPool();
    CBeamformerPool(const CBeamformerPool&) = delete;
    CBeamformerPool& operator=(const CBeamformerPool&) = delete;

    // Called by the worker that takes face `index` of the span, just before it processes
    // it (`before`) and right after (`after`), while the face's data is in that core's
    // cache. Each must touch only what belongs to that face. Either may be null.
    struct FaceDone {
        void (*after)(void* context, int index) = nullptr;
        void* context = nullptr;
        void (*before)(void* context, int index) = nullptr;
    };

    // Processes one ping on every face (at most four) and returns when all are idle and
    // every `done` has returned. Without worker threads the faces are processed on the
    // calling thread.
    void Run(std::span<CMQuilloMBP* const> faces, const BeamformerSettings& s, FaceDone done);
    void Run(std::span<CMQuilloMBP* const> faces, const BeamformerSettings& s) {
        Run(faces, s, FaceDone{nullptr, nullptr, nullptr});
    }

    int Workers() const { return int(m_threads.size()); }

  private:
    void WorkerLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::vector<std::thread> m_threads;
    uint64_t m_generation = 0;
    bool m_stop = false;
    std::array<CMQuilloMBP*, kMaxFaces> m_faces{};
    int m_count = 0;
    int m_next = 0;
    int m_pending = 0;
    const BeamformerSettings* m_settings = nullptr;
    FaceDone m_done;
};

}  // namespace korvane
