/*
 * Runs one ping's faces through BeamformerThreadProc on a fixed set of worker threads, or on the
 * calling thread when none could be started. Run publishes the faces, settings and callbacks under
 * m_mutex, bumps m_generation, wakes the workers through m_wake and waits on m_finished. Each
 * worker in WorkerLoop claims face indices through m_next and counts m_pending down. When
 * m_pending reaches zero, Run returns. The destructor sets m_stop, so every worker leaves its loop
 * before it is joined.
 */
#include "processing/beamformer_pool.h"

#include <algorithm>
#include <system_error>

namespace korvane {

CBeamformerPool::CBeamformerPool(int workers) {
    if (workers <= 0) {
        const int processors = int(std::thread::hardware_concurrency());
        // The clamp keeps at least one worker when hardware_concurrency reports 0 (unknown), and
        // caps the count at one per face: 16 processors give 4 workers.
        workers = std::clamp(processors, 1, kMaxFaces);
    }
    workers = std::min(workers, kMaxFaces);
    m_threads.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i) {
        // A thread the system refuses leaves fewer workers; with none at all the faces
        // are processed on the caller's thread.
        try {
            m_threads.emplace_back([this] { WorkerLoop(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

CBeamformerPool::~CBeamformerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

void CBeamformerPool::Run(std::span<CMQuilloMBP* const> faces, const BeamformerSettings& s,
                          FaceDone done) {
    // Faces past kMaxFaces are ignored, because m_faces holds only four.
    const int count = int(std::min(faces.size(), size_t(kMaxFaces)));
    if (m_threads.empty()) {
        for (int i = 0; i < count; ++i) {
            if (done.before != nullptr) done.before(done.context, i);
            BeamformerThreadProc(faces[size_t(i)], s);
            if (done.after != nullptr) done.after(done.context, i);
        }
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i) {
            m_faces[size_t(i)] = faces[size_t(i)];
            if (faces[size_t(i)] != nullptr) faces[size_t(i)]->m_done.store(0);
        }
        m_count = count;
        m_next = 0;
        m_pending = count;
        m_settings = &s;
        m_done = done;
        // The new generation tells sleeping workers that this is a fresh ping, even when m_count
        // matches the last one.
        ++m_generation;
    }
    m_wake.notify_all();
    std::unique_lock lock(m_mutex);
    // m_pending drops only after a face's after callback has returned, so Run cannot return while
    // any callback is still running.
    m_finished.wait(lock, [this] { return m_pending == 0; });
    m_settings = nullptr;
}

void CBeamformerPool::WorkerLoop() {
    uint64_t seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // seen starts at 0, the initial generation, so a new worker sleeps until the first Run.
        m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
        if (m_stop) return;
        seen = m_generation;
        // Faces are claimed one at a time, so two workers share four faces evenly.
        while (m_next < m_count) {
            const int index = m_next++;
            CMQuilloMBP* face = m_faces[size_t(index)];
            const BeamformerSettings& s = *m_settings;
            const FaceDone done = m_done;
            // The lock is released while a face is processed, so other workers can claim faces at
            // the same time. The settings and callbacks were copied first.
            lock.unlock();
            if (done.before != nullptr) done.before(done.context, index);
            BeamformerThreadProc(face, s);
            if (done.after != nullptr) done.after(done.context, index);
            lock.lock();
            if (--m_pending == 0) m_finished.notify_all();
        }
    }
}

}  // namespace korvane
