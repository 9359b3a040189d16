#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "document/subsystems.h"
#include "recording/output_file.h"
#include "recording/record_header.h"

namespace korvane {

class CVeldDoc;
class IPrompts;

// Output file kinds, as ChooseOutputFile and StopRecording number them.
enum OutputKind { kRawFile = 0, kBeamFile = 1, kPointFile = 2 };

// Splits are counted in units of 1 GiB.
inline constexpr uint64_t kAutoFileUnit = 1073741824;

// The recorder: keeps every ping, exactly as the head delivered it, in a ".kvf" raw file,
// and owns the ".B96" and ".P96" files that the beam and point output writes. In real time
// the link hands it each chunk; in playback it copies each record read. A recording begins
// with the first chunk of a ping, never in the middle of one, and each completed record is
// handed to the operating system before the next ping, so a crash of the program loses at
// most the ping in progress.
class CRecorder final : public IRecorder {
  public:
    explicit CRecorder(CVeldDoc& doc);

    // Message boxes and the save dialog. Without prompts no file can be chosen and
    // messages go nowhere.
    void SetPrompts(IPrompts* prompts) { m_prompts = prompts; }

    // IRecorder: the link's side.
    void WriteRecordHeader() override;
    bool IsRecordFileOpen() const override { return m_recordFile.IsOpen(); }
    void WriteRecordBytes(std::span<const uint8_t> bytes) override;
    void DiscardPartialRecord() override;
    // After every complete ping while recording: hands the record to the system, reports
    // a failed write once per file, and splits files that grew past the size limit.
    void CheckAutoFileSize() override;
    void CloseAllFiles() override;

    // The save dialog and its checks; an empty text when nothing may be written.
    std::string ChooseOutputFile(int kind);
    // Creates or empties the file; reports a failure to the operator.
    bool OpenOutputFile(COutputFile& file, const std::string& path);
    // The Record command (".kvf"): starts, or stops when recording.
    void RecordCommand();
    // The Stop Recording command.
    void StopRecordingCommand();
    // The B96 / P96 record commands (kind 1 or 2): start, or stop when on.
    void OutputRecordCommand(int kind);
    void StopRecording(int kind);

    // A record read in playback, copied whole into the raw file.
    void WriteCopiedRecord(std::span<const uint8_t> record);

    // Length of the raw file being written, for the caption while recording; 0 when none
    // is open.
    uint64_t RecordFileSize() { return m_recordFile.Length(); }
    // The main window's caption after a ping while the raw file is open: the output
    // caption and how big the file has grown.
    std::string RecordingTitle();
    COutputFile& OutputFile(int kind);

  private:
    int& RecordingFlag(int kind);
    void ReportWriteFailure(COutputFile& file);
    void Message(const std::string& text);

    CVeldDoc& m_doc;
    IPrompts* m_prompts = nullptr;
    COutputFile m_recordFile;
    COutputFile m_b96File;
    COutputFile m_p96File;
    std::string m_captionPrefix;
    // Where the record being written began in the raw file.
    uint64_t m_recordStart = 0;
    std::array<uint8_t, record::kHeaderLength> m_header{};
    std::array<uint8_t, record::kHeaderLength> m_reserved{};
};

}  // namespace korvane
