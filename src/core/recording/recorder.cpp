/*
 * Writes sonar data into three output files, a raw record file and two more kinds numbered 0, 1
 * and 2, and turns the operator's record commands into opened and closed files. Every lookup by
 * kind (OutputFile, RecordingFlag and the text tables) uses the numbering of OutputKind. So one
 * kind selects a file, its recording flag in the document and its extension and dialog texts.
 * During raw recording, WriteRecordHeader starts a record and notes where it began, and
 * WriteRecordBytes appends to it. If the ping does not finish, DiscardPartialRecord cuts the file
 * back to that start. CheckAutoFileSize flushes the files, reports failures and splits files that
 * grow past the size limit.
 */
#include "recording/recorder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "document/veld_doc.h"
#include "platform/prompts.h"
#include "recording/playback.h"

namespace korvane {

namespace {

constexpr const char* kMessageCaption = "Korvane";
// Each table is indexed by kind (raw 0, beam 1, point 2), so all three must keep this order for
// CheckAutoFileSize and ChooseOutputFile.
constexpr const char* kExtensions[3] = {".kvf", ".B96", ".P96"};
constexpr const char* kFilterTexts[3] = {"Sonar Raw Data File: (*.kvf)",
                                         "Sonar Beam Data File: (*.B96)",
                                         "Sonar Profile Points Data File: (*.P96)"};
constexpr const char* kPatterns[3] = {"*.kvf", "*.B96", "*.P96"};

// The directory part of a path, up to and including its last separator.
std::string DirectoryOf(const std::string& path) {
    // Only '/' counts as a separator. For example, "a/b.kvf" gives "a/", and "b.kvf" gives an
    // empty directory.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Equal texts match at once; otherwise the filesystem decides whether two spellings name one file.
bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    // A path that does not exist sets the error code, and the error check makes that case count as
    // a different file.
    return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

CRecorder::CRecorder(CVeldDoc& doc) : m_doc(doc) {}

// Any kind other than 1 or 2, including an out-of-range value, falls through to the raw record
// file.
COutputFile& CRecorder::OutputFile(int kind) {
    if (kind == kBeamFile) return m_b96File;
    if (kind == kPointFile) return m_p96File;
    return m_recordFile;
}

// Uses the same kind mapping as OutputFile and returns a reference, so callers set the document's
// flag in place.
int& CRecorder::RecordingFlag(int kind) {
    if (kind == kBeamFile) return m_doc.m_b96Recording;
    if (kind == kPointFile) return m_doc.m_p96Recording;
    return m_doc.m_recording;
}

void CRecorder::Message(const std::string& text) {
    if (m_prompts != nullptr) m_prompts->MessageBox(text, kMessageCaption, MessageButtons::Ok);
}

void CRecorder::ReportWriteFailure(COutputFile& file) {
    // Reports only when the file says a write failed; the message names the path and gives the
    // file's error text.
    if (!file.TakeWriteFailure()) return;
    Message("Error writing file " + file.Path() + "\n" + file.Error());
}

std::string CRecorder::RecordingTitle() {
    char size[48];
    // Converts bytes to mebibytes with one decimal; for example, 5242880 bytes shows as "5.0 M
    // Bytes".
    std::snprintf(size, sizeof size, "%.1f M Bytes", double(m_recordFile.Length()) / 1048576.0);
    return "Korvane - " + m_doc.m_outputCaption + "    ___" + size;
}

void CRecorder::WriteRecordHeader() {
    CVeldDoc& d = m_doc;
    if (!m_recordFile.IsOpen()) return;
    // Live records carry no trailing blocks, whatever a played file had.
    d.m_trailerALength = 0;
    d.m_trailerBLength = 0;
    // The record describes the ping being received, whose chunk count was fixed when its
    // first chunk was asked for, even if the data points changed since.
    const int64_t size = record::RawRecordSize(d, d.m_link.ChunksThisPing());
    // Keeps the written header length between the end of the known fields and the full header
    // size, so the write stays inside m_header.
    const int headerLength =
        std::clamp(d.m_headerLength, record::kFieldsEnd, record::kHeaderLength);
    // Taken before any byte of this record is written, so DiscardPartialRecord can truncate back
    // to exactly this record's start.
    m_recordStart = m_recordFile.Length();
    // Cleared first so that bytes BuildRecordHeader does not set are zero, not left over from the
    // previous record.
    m_header.fill(0);
    m_header[0] = 'K';
    m_header[1] = 'V';
    m_header[2] = 'F';
    m_header[3] = record::kFormatVersion;
    BuildRecordHeader(d, m_header, size, headerLength);
    m_recordFile.Write({m_header.data(), size_t(headerLength)});
    // The reserved bytes come from m_reserved, which this class only reads, so they stay zero. The
    // length is clamped to 0..kHeaderLength to stay inside the array.
    const size_t reserved = size_t(std::clamp(d.m_reservedLength, 0, record::kHeaderLength));
    m_recordFile.Write({m_reserved.data(), reserved});
}

void CRecorder::WriteRecordBytes(std::span<const uint8_t> bytes) {
    // A failure is reported when the ping is complete, not in the middle of receiving it.
    m_recordFile.Write(bytes);
}

// Does nothing unless a header was written for the current ping. Otherwise it clears that mark
// and, if the file is open, cuts the file back to m_recordStart, so it ends at the last complete
// record.
void CRecorder::DiscardPartialRecord() {
    if (!m_doc.m_pingHeaderWritten) return;
    m_doc.m_pingHeaderWritten = 0;
    if (m_recordFile.IsOpen()) m_recordFile.TruncateTo(m_recordStart);
}

// A copied record is written, flushed and checked at once, so a write failure is reported at the
// record that failed.
void CRecorder::WriteCopiedRecord(std::span<const uint8_t> record) {
    if (!m_recordFile.IsOpen()) return;
    m_recordFile.Write(record);
    m_recordFile.Flush();
    ReportWriteFailure(m_recordFile);
}

void CRecorder::CheckAutoFileSize() {
    CVeldDoc& d = m_doc;
    // This first pass flushes each open file and reports its write failure, even when splitting is
    // off.
    for (int kind : {kRawFile, kBeamFile, kPointFile}) {
        COutputFile& file = OutputFile(kind);
        if (!file.IsOpen()) continue;
        file.Flush();
        ReportWriteFailure(file);
    }
    // A value of 0 turns splitting off. With the value 1, the limit is 1073741824 bytes.
    if (d.m_autoFileSizeGB == 0) return;
    const uint64_t limit = uint64_t(d.m_autoFileSizeGB) * kAutoFileUnit;
    for (int kind : {kRawFile, kBeamFile, kPointFile}) {
        COutputFile& file = OutputFile(kind);
        // Only a file strictly longer than the limit is split; a file exactly at the limit keeps
        // going.
        if (!file.IsOpen() || file.Length() <= limit) continue;
        // The old file is closed, and its failure reported, before the new path is built.
        file.Close();
        ReportWriteFailure(file);
        d.MakeTimeStamps();
        // The new path is the write directory, then the document's auto base name after
        // MakeTimeStamps, then the kind's extension.
        std::string path = d.m_writeDirectory + d.m_autoBaseName + kExtensions[kind];
        // The kind's path in the document is updated before the recording flag is checked.
        if (kind == kRawFile) d.m_recordPath = path;
        if (kind == kBeamFile) d.m_b96Path = path;
        if (kind == kPointFile) d.m_p96Path = path;
        // A file that is open while its flag is clear is closed here and not reopened.
        if (!RecordingFlag(kind)) continue;
        if (OpenOutputFile(file, path)) {
            // The caption is rewritten only when a command has set a prefix, so that it names the
            // new file.
            if (!m_captionPrefix.empty()) d.m_outputCaption = m_captionPrefix + path;
        } else {
            // Nothing could be written from here on: say so (OpenOutputFile did) and stop,
            // rather than look as if recording went on.
            StopRecording(kind);
            // In real time (run mode 0) the plain real-time title comes back.
            if (d.m_runMode == 0) d.m_platform.shell.SetMainTitle("Korvane - Real Time");
        }
    }
}

void CRecorder::StopRecording(int kind) {
    COutputFile& file = OutputFile(kind);
    // A file never ends in the middle of a record.
    if (kind == kRawFile) DiscardPartialRecord();
    file.Close();
    ReportWriteFailure(file);
    RecordingFlag(kind) = 0;
    // Cleared again even when DiscardPartialRecord returned early, so the next first chunk starts
    // a fresh record.
    if (kind == kRawFile) m_doc.m_pingHeaderWritten = 0;
}

// Closes the playback input first, then stops every output kind, then stops conversions.
// StopRecording clears each flag whether or not its file was open.
void CRecorder::CloseAllFiles() {
    CVeldDoc& d = m_doc;
    d.m_playback->ClosePlaybackFile();
    for (int kind : {kRawFile, kBeamFile, kPointFile}) StopRecording(kind);
    d.m_playback->StopConversions();
}

std::string CRecorder::ChooseOutputFile(int kind) {
    CVeldDoc& d = m_doc;
    // Out-of-range kinds are clamped so they stay within the three-entry tables.
    kind = std::clamp(kind, 0, 2);
    // In playback (run mode 1) the proposed name is "Copy of " plus the playback title; otherwise
    // it is the auto base name with ".kvf", for every kind.
    const bool playback = d.m_runMode == 1;
    d.m_recordPath = playback ? d.m_writeDirectory + "Copy of " + d.m_playbackTitle
                              : d.m_writeDirectory + d.m_autoBaseName + ".kvf";
    // Without prompts the proposed path is still stored, but nothing is chosen.
    if (m_prompts == nullptr) return {};
    FileDialogRequest request;
    request.title = "Save Sonar Data File:";
    request.filterText = kFilterTexts[kind];
    request.pattern = kPatterns[kind];
    request.initialDirectory = d.m_writeDirectory;
    request.proposedPath = d.m_recordPath;
    const std::string path = m_prompts->ChooseSaveFile(request);
    // An empty path from the dialog returns here, with no checks and no title change.
    if (path.empty()) return {};

    // Only one output of any kind may be active; any set flag refuses the new file.
    if (d.m_recording || d.m_b96Recording || d.m_p96Recording) {
        Message("Data is already being saved to file.   ");
        return {};
    }
    // In playback the chosen file may not be the file being played. SameFile catches different
    // spellings of that one path.
    if (playback && SameFile(path, d.m_playbackPath)) {
        Message("Can't write in this file ...\nThis file is used as playback!   ");
        return {};
    }
    // CheckAutoFileSize reuses the prefix chosen here when it renames the caption after a split.
    if (!playback) {
        m_captionPrefix = "Real Time -- Recording to File: ";
    } else if (kind == kRawFile) {
        m_captionPrefix = "Playback -- Copying to File: ";
    } else {
        m_captionPrefix = "Playback -- Converting to File: ";
    }
    d.m_outputCaption = m_captionPrefix + path;
    d.m_platform.shell.SetMainTitle("Korvane - " + d.m_outputCaption);
    // The write directory follows the chosen file, so the next dialog and any auto split use its
    // folder.
    d.m_writeDirectory = DirectoryOf(path);
    return path;
}

// A failure shows two messages: the path with the file's error text, then a general notice.
bool CRecorder::OpenOutputFile(COutputFile& file, const std::string& path) {
    if (file.Open(path)) return true;
    Message("Cannot create file " + path + "\n" + file.Error());
    Message("Error opening file !   ");
    return false;
}

void CRecorder::RecordCommand() {
    CVeldDoc& d = m_doc;
    if (d.m_recording) {
        StopRecording(kRawFile);
        return;
    }
    const std::string path = ChooseOutputFile(kRawFile);
    if (!path.empty()) {
        // A raw file that is already open is reused; the flag then follows whether the file is
        // open.
        if (!m_recordFile.IsOpen()) OpenOutputFile(m_recordFile, path);
        d.m_recording = m_recordFile.IsOpen() ? 1 : 0;
        if (d.m_recording) d.m_recordPath = path;
    }
    // The ping in progress is not recorded: the record starts with the next first chunk.
    d.m_pingHeaderWritten = 0;
}

// Unlike RecordCommand, this command never starts recording. In real time the title is reset even
// when nothing was recording.
void CRecorder::StopRecordingCommand() {
    CVeldDoc& d = m_doc;
    if (d.m_recording) StopRecording(kRawFile);
    if (d.m_runMode == 0) d.m_platform.shell.SetMainTitle("Korvane - Real Time");
}

void CRecorder::OutputRecordCommand(int kind) {
    CVeldDoc& d = m_doc;
    // Only the two non-raw kinds are accepted here; the raw file has RecordCommand.
    if (kind != kBeamFile && kind != kPointFile) return;
    if (RecordingFlag(kind)) {
        StopRecording(kind);
        if (d.m_runMode == 0) d.m_platform.shell.SetMainTitle("Korvane - Real Time");
        return;
    }
    const std::string path = ChooseOutputFile(kind);
    if (path.empty()) return;
    COutputFile& file = OutputFile(kind);
    if (!file.IsOpen()) OpenOutputFile(file, path);
    // The flag follows the file's state, so a failed open leaves this kind off.
    RecordingFlag(kind) = file.IsOpen() ? 1 : 0;
}

}  // namespace korvane
