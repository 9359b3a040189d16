#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace korvane {

// A fixed block of floats, owned for the life of its holder and never reallocated. It is
// taken zeroed from the allocator, so pages a face never touches (the averaging history
// at 120 beams, say) cost nothing, and four faces of maximum size do not have to be
// written once at start-up. The start is aligned to 64 bytes for the vector kernels.
class ZeroedBlock {
  public:
    explicit ZeroedBlock(size_t count) : m_count(count) {
        m_raw = std::calloc(count * sizeof(float) + kAlign, 1);
        if (m_raw == nullptr) {
            // Out of memory at start-up: nothing sensible can follow.
            std::abort();
        }
        const auto address = reinterpret_cast<uintptr_t>(m_raw);
        m_data = reinterpret_cast<float*>((address + kAlign - 1) & ~uintptr_t(kAlign - 1));
    }
    ~ZeroedBlock() { std::free(m_raw); }
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    float* data() { return m_data; }
    const float* data() const { return m_data; }
    size_t size() const { return m_count; }

  private:
    static constexpr size_t kAlign = 64;
    void* m_raw = nullptr;
    float* m_data = nullptr;
    size_t m_count = 0;
};

}  // namespace korvane
