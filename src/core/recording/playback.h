#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recording/record_header.h"

namespace korvane {

class CVeldDoc;
class IPrompts;
class IFileBar;

// What the conversions of played files (XYZ, B96, P96) and the track plotter need from
// playback. Optional: without it nothing is converted or plotted.
class IPlaybackHooks {
  public:
    virtual ~IPlaybackHooks() = default;
    // The end of the file was reached: finish the XYZ, then the B96, then the P96
    // conversion, whichever run.
    virtual void FinishConversions() = 0;
    // Every file closes: the XYZ output file too.
    virtual void CloseXyzFile() = 0;
    // A played record carried a position (degrees, south and west negative).
    virtual void TrackPosition(double latitude, double longitude) = 0;
};

// Playback of a raw file through the same per-ping pipeline as live pings: one record per
// tick of timer 1020, looping at the end of the file. A reader that lost its place (bad
// record, seek) finds the next record by its identifier. Records whose own fields would
// take the reader outside its buffers are refused as failed, never half-read into them.
class CPlayback {
  public:
    explicit CPlayback(CVeldDoc& doc);
    ~CPlayback();
    CPlayback(const CPlayback&) = delete;
    CPlayback& operator=(const CPlayback&) = delete;

    void SetPrompts(IPrompts* prompts) { m_prompts = prompts; }
    void SetFileBar(IFileBar* fileBar) { m_fileBar = fileBar; }
    void SetHooks(IPlaybackHooks* hooks) { m_hooks = hooks; }

    // The "File Playback..." command: asks for a file, then plays it.
    void OpenPlaybackFile();
    // Plays the named file (given on the command line or dropped on the window).
    void OpenPlaybackFile(const std::string& path);

    // Timer 1020 fired (and was killed): one step unless held, then re-armed.
    void OnPlaybackTimer();
    void PlaybackStep();
    // Reads one record and runs the pipeline on it. False when the record was refused.
    bool ReadPlaybackRecord();
    // Moves to the first record identifier at or after `position`, or to the end.
    void ResyncPlayback(uint64_t position);
    // The position slider was released at `percent` (0-100).
    void SeekPlayback(int percent);
    // The speed spinner was clicked `clicks` times (negative: faster). The period moves in
    // 50 ms steps within 0-1000 ms and the running timer takes it at once. Returns it.
    int StepPlaybackSpeed(int clicks);

    void ClosePlaybackFile();
    // Clears the conversion flags and closes the XYZ file.
    void StopConversions();

    bool IsOpen() const { return m_file != nullptr; }
    // The reading position in the file.
    uint64_t Position() const;
    // Where the file bar's slider belongs: position x 100 / length.
    int ProgressPercent() const;
    uint64_t RecordsPlayed() const { return m_recordsPlayed; }
    uint64_t RecordsRefused() const { return m_recordsRefused; }

  private:
    // The bounds one record must keep, from its header.
    struct Layout {
        int reserved = 0;
        int64_t body = 0;
        int trailerA = 0;
    };

    void Message(const std::string& text);
    void BackToRealTime();
    bool CheckLayout(Layout& layout) const;
    void DecodeHeader(const Layout& layout);
    bool TakeCommand(const uint8_t* command);
    bool ReadExactly(uint8_t* to, size_t count);
    void Keep(const uint8_t* bytes, size_t count);
    void AppendSamples(const uint8_t* from, int count, int sampleBytes);
    bool Refuse();
    bool Seek(uint64_t position);

    CVeldDoc& m_doc;
    IPrompts* m_prompts = nullptr;
    IFileBar* m_fileBar = nullptr;
    IPlaybackHooks* m_hooks = nullptr;
    std::FILE* m_file = nullptr;
    std::array<uint8_t, record::kHeaderLength> m_headerBuffer{};
    // The record being read, kept whole while it is being copied to a raw file, so that
    // the copy holds exactly the records that played.
    std::vector<uint8_t> m_copy;
    bool m_copying = false;
    uint64_t m_recordsPlayed = 0;
    uint64_t m_recordsRefused = 0;
};

}  // namespace korvane
