#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace korvane {

// Shares a frame's rows between the calling thread and one helper thread that lives as
// long as this object: the caller takes the top half, the helper the bottom half, and
// Run returns when both are done. Nothing is started or allocated per frame. On a
// machine with one processor, or for a few rows, the caller does all the rows itself.
class CRowSplitter {
  public:
    CRowSplitter() = default;
    ~CRowSplitter();
    CRowSplitter(const CRowSplitter&) = delete;
    CRowSplitter& operator=(const CRowSplitter&) = delete;

    // Calls work(begin, end) for row ranges that together cover [0, rows) once.
    void Run(int rows, const std::function<void(int begin, int end)>& work);

  private:
    void HelperLoop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::thread m_helper;
    const std::function<void(int, int)>* m_work = nullptr;
    int m_begin = 0, m_end = 0;
    bool m_pending = false;
    bool m_stop = false;
};

}  // namespace korvane
