#include "recording/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvane {

namespace {
// Room for a whole 31-chunk record, so a ping's bytes leave in a few large writes.
constexpr size_t kWriteBuffer = 1 << 19;
}  // namespace

bool COutputFile::Open(const std::string& path) {
    Close();
    m_path = path;
    m_error.clear();
    m_writeFailed = false;
    m_writeFailureReported = false;
    // Created or emptied first, then written by appending: the recorder only ever adds
    // whole records behind what is there.
    errno = 0;
    std::FILE* create = std::fopen(path.c_str(), "wb");
    if (create == nullptr) {
        NoteFailure(errno);
        return false;
    }
    std::fclose(create);
    errno = 0;
    m_file = std::fopen(path.c_str(), "ab");
    if (m_file == nullptr) {
        NoteFailure(errno);
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, kWriteBuffer);
    return true;
}

void COutputFile::Close() {
    if (m_file == nullptr) return;
    errno = 0;
    if (std::fclose(m_file) != 0 && !m_writeFailed) {
        // The last buffered bytes could not be written.
        m_writeFailed = true;
        NoteFailure(errno);
    }
    m_file = nullptr;
}

bool COutputFile::Write(std::span<const uint8_t> bytes) {
    if (m_file == nullptr) return false;
    if (bytes.empty()) return true;
    errno = 0;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    if (written == bytes.size()) return true;
    if (!m_writeFailed) {
        m_writeFailed = true;
        NoteFailure(errno);
    }
    return false;
}

bool COutputFile::Flush() {
    if (m_file == nullptr) return false;
    errno = 0;
    if (std::fflush(m_file) == 0) return true;
    if (!m_writeFailed) {
        m_writeFailed = true;
        NoteFailure(errno);
    }
    return false;
}

bool COutputFile::TruncateTo(uint64_t length) {
    if (m_file == nullptr || !Flush()) return false;
    // Writes append, so they carry on at the new end.
    std::error_code error;
    std::filesystem::resize_file(m_path, length, error);
    if (!error) return true;
    if (!m_writeFailed) {
        m_writeFailed = true;
        m_error = error.message();
    }
    return false;
}

uint64_t COutputFile::Length() {
    if (m_file == nullptr) return 0;
    Flush();
    // Appending writes ignore the position, so moving it to the end changes nothing.
    if (std::fseek(m_file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(m_file);
    return end > 0 ? uint64_t(end) : 0;
}

bool COutputFile::TakeWriteFailure() {
    if (!m_writeFailed || m_writeFailureReported) return false;
    m_writeFailureReported = true;
    return true;
}

void COutputFile::NoteFailure(int error) {
    m_error = error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace korvane
