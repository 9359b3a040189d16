#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace korvane {

// One file the recorder writes (".kvf", ".B96" or ".P96"). Bytes always go to the end of
// the file. The first failed write of a file is remembered with the system's reason, so
// the operator hears of it once per file, not once per ping.
class COutputFile {
  public:
    COutputFile() = default;
    ~COutputFile() { Close(); }
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Creates the file or empties it. False on failure, with the reason in Error().
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

    // False when the bytes did not all reach the file.
    bool Write(std::span<const uint8_t> bytes);
    // Hands everything written so far to the operating system, so that a crash of the
    // program loses nothing already written.
    bool Flush();
    // Cuts the file back to `length` bytes; later writes go on from there.
    bool TruncateTo(uint64_t length);
    // The file's length as the system sees it (what was written, and whatever else made
    // the file longer); 0 when it has none (a device).
    uint64_t Length();

    // The system's reason for the last failure.
    const std::string& Error() const { return m_error; }
    // True once, after the first failed write of this file.
    bool TakeWriteFailure();

  private:
    void NoteFailure(int error);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_error;
    bool m_writeFailed = false;
    bool m_writeFailureReported = false;
};

}  // namespace korvane
