/*
 * Splits rows [0, rows) between the calling thread and one helper thread, which the first large
 * Run starts and which lives until destruction. Run passes the second half to the helper through
 * fields guarded by m_mutex and signals m_wake. It then works the first half itself and waits on
 * m_finished until the helper clears m_pending. The destructor sets m_stop, wakes the helper and
 * joins it.
 */
#include "view/row_splitter.h"

namespace korvane {

namespace {

// Below this the hand-over costs more than the helper saves.
constexpr int kMinRowsToSplit = 256;

}  // namespace

CRowSplitter::~CRowSplitter() {
    if (!m_helper.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_helper.join();
}

void CRowSplitter::Run(int rows, const std::function<void(int, int)>& work) {
    if (rows <= 0) return;
    if (rows < kMinRowsToSplit || std::thread::hardware_concurrency() < 2) {
        work(0, rows);
        return;
    }
    if (!m_helper.joinable()) m_helper = std::thread([this] { HelperLoop(); });
    // For 1000 rows the caller takes [0, 500) and the helper [500, 1000); for 257 rows the caller
    // takes [0, 128) and the helper the other 129.
    const int half = rows / 2;
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_begin = half;
        m_end = rows;
        m_pending = true;
    }
    m_wake.notify_one();
    work(0, half);
    std::unique_lock lock(m_mutex);
    // m_work points at the caller's argument, so Run must not return while the helper may still
    // call through it.
    m_finished.wait(lock, [this] { return !m_pending; });
    m_work = nullptr;
}

void CRowSplitter::HelperLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stop; });
        if (m_stop) return;
        const auto* work = m_work;
        const int begin = m_begin, end = m_end;
        lock.unlock();
        (*work)(begin, end);
        lock.lock();
        m_pending = false;
        m_finished.notify_one();
    }
}

}  // namespace korvane
