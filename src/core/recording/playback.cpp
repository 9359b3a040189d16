/*
 * Plays back recorded sonar files one record per timer tick and feeds each ping into the document
 * in place of the live link. OpenPlaybackFile switches the link to run mode 1, opens the file and
 * arms kPlaybackTimer. OnPlaybackTimer calls PlaybackStep, which reports progress, wraps to the
 * start near the end and calls ReadPlaybackRecord. That method resynchronises on the file
 * identifier, checks the header with CheckLayout, decodes it into the document, then reads the
 * command, chunk headers and sample chunks into m_pingData before the pipeline processes the ping.
 * While recording, every byte read is also kept in m_copy and handed to the recorder as one
 * record.
 */
#include "recording/playback.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "document/bytes.h"
#include "document/veld_doc.h"
#include "platform/prompts.h"
#include "recording/recorder.h"

namespace korvane {

namespace {

using bytes::LoadF32;
using bytes::LoadU16;
using bytes::LoadU32;

// Caption of every message box shown during playback.
constexpr const char* kMessageCaption = "Korvane";
// A record's body: the 1152-byte command, the first chunk's header, blocks and first
// sample bytes, then every further chunk behind the command that asked for it.
constexpr int kCommandBytes = wire::kFullCommandSize;                                    // 1152
// The first chunk also carries the echo and status blocks, so only the rest of the chunk is sample
// bytes.
constexpr int kFirstSampleBytes = wire::kChunkSize - wire::kChunkBlocksSize;             // 6500
// Each further chunk is recorded with a command header in front of it.
constexpr int kFurtherChunkBytes = wire::kCommandHeaderSize + wire::kChunkSize;          // 8804
// Samples in a further chunk begin after both the command header and the chunk header.
constexpr int kFurtherSampleOffset = wire::kCommandHeaderSize + wire::kChunkHeaderSize;  // 256
// The body up to the end of the first chunk, without and with a doubled chunk header.
constexpr int64_t kFirstPart = kCommandBytes + wire::kChunkHeaderSize + wire::kEchoBlockSize +
                               wire::kStatusBlockSize + kFirstSampleBytes;
// Records that carry a second chunk header are one header longer up to the end of the first chunk.
constexpr int64_t kFirstPartDoubled = kFirstPart + wire::kChunkHeaderSize;
// A 1000-point ping of 16-bit samples takes 31 chunks; no record may carry more.
constexpr int kMaxChunks = 31;
// CheckLayout accepts 1 to this many data points.
constexpr int kMaxDataPoints = 1000;
constexpr size_t kReadBuffer = 1 << 20;
// ResyncPlayback reads the file in blocks of this size while it searches for an identifier.
constexpr size_t kScanBlock = 4096;

// The unsigned load is reinterpreted as signed, so a corrupt length reads as negative and the
// range checks can catch it.
int32_t LoadI32(const uint8_t* p) {
    return int32_t(LoadU32(p));
}

// The first byte is taken as the least significant; the eight bytes are then reinterpreted as a
// double.
double LoadF64(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

// "KVR" followed by one of the given direction letters.
bool IsKvr(const uint8_t* p, char a, char b) {
    // p must have at least four readable bytes.
    return p[0] == 'K' && p[1] == 'V' && p[2] == 'R' && (p[3] == uint8_t(a) || p[3] == uint8_t(b));
}

std::string FileNameOf(const std::string& path) {
    // Only '/' separates directories; a path without one is taken as all file name.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // The directory keeps its trailing slash, so a file name can be appended to it directly. It is
    // empty when the path has no slash.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithLastThree(const std::string& path, const char* replacement) {
    // Swaps the last three characters: "run.kvf" with "xyz" gives "run.xyz". A path shorter than
    // three characters becomes the replacement alone.
    return path.substr(0, path.size() >= 3 ? path.size() - 3 : 0) + replacement;
}

template <typename... Args>
std::string Format(const char* pattern, Args... args) {
    // snprintf cuts off any text longer than 159 characters.
    char text[160];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

}  // namespace

CPlayback::CPlayback(CVeldDoc& doc) : m_doc(doc) {
    // Reserves room for the largest record CheckLayout admits: a header and reserved block of up
    // to kHeaderLength each, the doubled first part, 30 further chunks, and trailer A. A copied
    // record then fits in the reserved capacity.
    m_copy.reserve(size_t(record::kHeaderLength) * 2 + size_t(kFirstPartDoubled) +
                   size_t(kMaxChunks - 1) * kFurtherChunkBytes + record::kHeaderLength);
}

CPlayback::~CPlayback() {
    ClosePlaybackFile();
}

void CPlayback::Message(const std::string& text) {
    // Without prompts the message is dropped.
    if (m_prompts != nullptr) m_prompts->MessageBox(text, kMessageCaption, MessageButtons::Ok);
}

void CPlayback::BackToRealTime() {
    // Run mode 0 is live operation; OpenPlaybackFile switches to mode 1.
    m_doc.m_link.SwitchRunMode(0);
}

void CPlayback::ClosePlaybackFile() {
    if (m_file == nullptr) return;
    std::fclose(m_file);
    m_file = nullptr;
}

void CPlayback::StopConversions() {
    CVeldDoc& d = m_doc;
    d.m_xyzConverting = 0;
    d.m_b96Converting = 0;
    d.m_p96Converting = 0;
    // The flags are cleared before the XYZ file is closed.
    if (m_hooks != nullptr) m_hooks->CloseXyzFile();
}

uint64_t CPlayback::Position() const {
    if (m_file == nullptr) return 0;
    const long at = std::ftell(m_file);
    // ftell's -1 on error reads as position 0.
    return at > 0 ? uint64_t(at) : 0;
}

bool CPlayback::Seek(uint64_t position) {
    return m_file != nullptr && std::fseek(m_file, long(position), SEEK_SET) == 0;
}

int CPlayback::ProgressPercent() const {
    // Guards the division before any file length is known.
    if (m_doc.m_playbackLength == 0) return 0;
    return int(Position() * 100 / m_doc.m_playbackLength);
}

void CPlayback::OpenPlaybackFile() {
    CVeldDoc& d = m_doc;
    // The live link finishes the ping in progress and then stops asking for more.
    d.m_playbackStartRequest = 1;
    std::string path;
    if (m_prompts != nullptr) {
        FileDialogRequest request;
        request.title = "Open Data File:";
        request.filterText = "Sonar Data Files: (*.kvf) ";
        request.pattern = "*.kvf";
        request.initialDirectory = d.m_readDirectory;
        path = m_prompts->ChooseOpenFile(request);
    }
    // A cancelled dialog releases the display hold and leaves the run mode as it was.
    if (path.empty()) {
        d.m_holdDisplay = 0;
        return;
    }
    OpenPlaybackFile(path);
}

void CPlayback::OpenPlaybackFile(const std::string& path) {
    CVeldDoc& d = m_doc;
    ITimers& timers = d.m_platform.timers;
    d.m_playbackStartRequest = 1;

    const std::string title = FileNameOf(path);
    // The extension is compared case-insensitively from the name's last three characters, so
    // "RUN.KVF" gives "kvf" and file type 1.
    std::string extension = title.substr(title.size() >= 3 ? title.size() - 3 : 0);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "vbt") {
        d.m_playbackFileType = 0;
    } else if (extension == "kvf") {
        d.m_playbackFileType = 1;
    } else {
        // An unknown type leaves the run mode unchanged.
        Message("ERROR: Application can not recognize this file type!");
        return;
    }

    d.m_playbackTitle = title;
    d.m_playbackPath = path;
    d.m_readDirectory = DirectoryOf(path);
    d.m_playbackCaption = "Playback File: " + path;

    // The switch comes before the file is opened, so each failure path below switches back to real
    // time.
    d.m_link.SwitchRunMode(1);
    d.m_platform.shell.SetMainTitle("Korvane - " + d.m_playbackCaption);

    m_file = std::fopen(path.c_str(), "rb");
    if (m_file == nullptr) {
        Message("Error opening file !   ");
        BackToRealTime();
        return;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, kReadBuffer);
    std::fseek(m_file, 0, SEEK_END);
    const long length = std::ftell(m_file);
    // Files of 99 bytes or fewer are refused as empty.
    if (length <= 99) {
        Message("File has no data!!!  ");
        ClosePlaybackFile();
        BackToRealTime();
        return;
    }
    d.m_playbackLength = uint64_t(length);
    // Measuring the length moved the read position to the end, so it must return to the start.
    Seek(0);
    d.m_playbackPos = 0;
    d.m_pingCounter = 0;

    // Conversion outputs are named after the playback file: "a.kvf" gives "a.xyz", "a.B96" and
    // "a.P96".
    d.m_xyzPath = WithLastThree(path, "xyz");
    d.m_b96Path = WithLastThree(path, "B96");
    d.m_p96Path = WithLastThree(path, "P96");

    if (m_fileBar != nullptr) m_fileBar->ShowFileBar(d.m_playbackSpeed);
    // OnPlaybackTimer sets the timer again after each step, so a changed speed applies from the
    // next tick.
    timers.Set(kPlaybackTimer, d.m_playbackSpeed);
    d.m_lastPingTick = d.m_platform.clock.TickCount();
    d.m_holdDisplay = 0;
}

void CPlayback::OnPlaybackTimer() {
    CVeldDoc& d = m_doc;
    // Ticks that arrive after playback has ended are ignored.
    if (d.m_runMode != 1) return;
    // Held, the timer keeps running but nothing is read.
    if (!d.m_holdDisplay) PlaybackStep();
    d.m_platform.timers.Set(kPlaybackTimer, d.m_playbackSpeed);
}

void CPlayback::PlaybackStep() {
    CVeldDoc& d = m_doc;
    if (m_file == nullptr) return;
    // While the slider is dragged, progress and wrapping are left alone, and reading goes on from
    // wherever the last seek put the file.
    if (!d.m_sliderDragging) {
        d.m_playbackPos = Position();
        const int percent =
            d.m_playbackLength ? int(d.m_playbackPos * 100 / d.m_playbackLength) : 0;
        if (m_fileBar != nullptr) m_fileBar->SetFilePosition(percent);
        // Within three bytes of the end no identifier can follow. Any conversions are finished
        // first, then playback wraps to the start and the track restarts.
        if (d.m_playbackPos >= d.m_playbackLength - 3) {
            if (m_hooks != nullptr &&
                (d.m_xyzConverting || d.m_b96Converting || d.m_p96Converting)) {
                m_hooks->FinishConversions();
            }
            Seek(0);
            d.m_playbackPos = 0;
            d.m_trackRestart = 1;
        }
        if (!d.m_recording) {
            d.m_platform.shell.SetMainTitle("Korvane - " + d.m_playbackCaption + "    ___" +
                                            Format("%.1f M ( %d%% of Total %.1f M Bytes)",
                                                   double(d.m_playbackPos) / 1048576.0, percent,
                                                   double(d.m_playbackLength) / 1048576.0));
        }
    }
    ReadPlaybackRecord();
}

void CPlayback::SeekPlayback(int percent) {
    if (m_file == nullptr) return;
    percent = std::clamp(percent, 0, 100);
    // Divides before multiplying: a 1,000,050-byte file at 50% seeks to 500,000. ResyncPlayback
    // then moves forward to the next identifier.
    ResyncPlayback(m_doc.m_playbackLength / 100 * uint64_t(percent));
}

int CPlayback::StepPlaybackSpeed(int clicks) {
    CVeldDoc& d = m_doc;
    // Changes by 50 per click, kept within 0 to 1000; for example, 200 with -3 clicks gives 50.
    d.m_playbackSpeed = std::clamp(d.m_playbackSpeed + 50 * clicks, 0, 1000);
    // Only a running playback re-arms the timer; otherwise the new speed is used when playback
    // next starts.
    if (d.m_runMode == 1 && m_file != nullptr) {
        d.m_platform.timers.Set(kPlaybackTimer, d.m_playbackSpeed);
    }
    return d.m_playbackSpeed;
}

void CPlayback::ResyncPlayback(uint64_t position) {
    CVeldDoc& d = m_doc;
    if (d.m_runMode != 1 || m_file == nullptr) return;
    // The identifier depends on the file type: "KVF" for type 1, "VBT" otherwise.
    const uint8_t id[3] = {uint8_t(d.m_playbackFileType == 1 ? 'K' : 'V'),
                           uint8_t(d.m_playbackFileType == 1 ? 'V' : 'B'),
                           uint8_t(d.m_playbackFileType == 1 ? 'F' : 'T')};
    const uint64_t end = d.m_playbackLength;
    // A position at or past the end, or a failed seek, parks the file at the end, so the next step
    // wraps.
    if (position >= end || !Seek(position)) {
        Seek(end);
        return;
    }
    // The file is scanned block by block; the last two bytes of a block are scanned
    // again at the head of the next, so an identifier is found wherever it begins.
    std::array<uint8_t, kScanBlock + 2> block;
    uint64_t blockStart = position;
    size_t carried = 0;
    while (blockStart + carried < end) {
        // Never reads past the length measured at open, even if the file has grown since.
        const size_t want = size_t(std::min<uint64_t>(kScanBlock, end - blockStart - carried));
        const size_t got = std::fread(block.data() + carried, 1, want, m_file);
        if (got == 0) break;
        const size_t have = carried + got;
        // Only positions with two bytes after them in this block are tested; the last two are
        // tested again at the head of the next block.
        for (size_t k = 0; k + 2 < have;) {
            const void* first = std::memchr(block.data() + k, id[0], have - 2 - k);
            if (first == nullptr) break;
            k = size_t(static_cast<const uint8_t*>(first) - block.data());
            if (block[k + 1] == id[1] && block[k + 2] == id[2]) {
                Seek(blockStart + k);
                return;
            }
            ++k;
        }
        // Keeps the last two bytes, or fewer when fewer were read, and moves blockStart on, so
        // block index k still maps to file offset blockStart + k.
        const size_t keep = std::min<size_t>(have, 2);
        std::memmove(block.data(), block.data() + have - keep, keep);
        blockStart += have - keep;
        carried = keep;
    }
    // No identifier before the end: park at the end.
    Seek(end);
}

bool CPlayback::ReadExactly(uint8_t* to, size_t count) {
    if (count == 0) return true;
    // On a short read nothing is kept, and the caller refuses the record.
    if (std::fread(to, 1, count, m_file) != count) return false;
    Keep(to, count);
    return true;
}

void CPlayback::Keep(const uint8_t* bytes, size_t count) {
    // Bytes reach m_copy only while the record is being copied for the recorder.
    if (m_copying) m_copy.insert(m_copy.end(), bytes, bytes + count);
}

void CPlayback::AppendSamples(const uint8_t* from, int count, int sampleBytes) {
    CVeldDoc& d = m_doc;
    // Only the ping's own sample bytes: the unused tail of the last chunk would run past
    // the ping buffer for a 1000-point ping.
    const int room = std::max(0, sampleBytes - d.m_pingDataBytes);
    const int n = std::min(count, room);
    if (n > 0) std::memcpy(d.m_pingData.data() + d.m_pingDataBytes, from, size_t(n));
    // Every offered byte is counted, even those not copied, so once the ping is full, later chunks
    // copy nothing.
    d.m_pingDataBytes += count;
}

bool CPlayback::Refuse() {
    // The partial copy is dropped, so a refused record never reaches the recorder.
    ++m_recordsRefused;
    m_copy.clear();
    m_copying = false;
    return false;
}

bool CPlayback::CheckLayout(Layout& layout) const {
    const uint8_t* h = m_headerBuffer.data();
    layout.reserved = LoadI32(h + record::kReservedLengthAt);
    layout.body = LoadI32(h + record::kBodyLength);
    layout.trailerA = LoadI32(h + record::kTrailerALength);
    // The header states its layout twice over (lengths and offsets); a record whose
    // statements disagree cannot be read safely.
    const int64_t headerLength = std::clamp(m_doc.m_headerLength, 3, record::kHeaderLength);
    const int64_t size = LoadI32(h + record::kRecordSize);
    // Compared as 32-bit patterns, so sums wrap the way the stored int32 fields would.
    const auto same = [](int64_t a, int64_t b) {
        return uint32_t(uint64_t(a)) == uint32_t(uint64_t(b));
    };
    // Each offset must equal the sum of the lengths before it (reserved block, body, trailer A,
    // trailer B), and the body must be the record size less the header and the reserved block.
    if (!same(LoadI32(h + record::kHeaderLengthAt), headerLength) ||
        !same(LoadI32(h + record::kReservedOffset), headerLength) ||
        !same(LoadI32(h + record::kBodyOffset), headerLength + layout.reserved) ||
        !same(layout.body, size - layout.reserved - headerLength) ||
        !same(LoadI32(h + record::kTrailerAOffset), headerLength + layout.reserved + layout.body) ||
        !same(LoadI32(h + record::kTrailerBOffset),
              headerLength + layout.reserved + layout.body + layout.trailerA)) {
        return false;
    }
    // The reserved block and trailer A are read into the header buffer.
    if (layout.reserved < 0 || layout.reserved > record::kHeaderLength) return false;
    if (layout.trailerA < 0 || layout.trailerA > record::kHeaderLength) return false;
    // At least the first chunk, at most 31 chunks.
    if (layout.body < kFirstPart) return false;
    if (layout.body > kFirstPartDoubled + int64_t(kMaxChunks - 1) * kFurtherChunkBytes)
        return false;
    // The pipeline works on at most 1000 points over a real range.
    const int32_t points = LoadI32(h + record::kDataPoints);
    // Points outside 1 to 1000 are refused.
    if (points < 1 || points > kMaxDataPoints) return false;
    const float range = LoadF32(h + record::kRange);
    const float frequency = LoadF32(h + record::kFrequency);
    const float rotate = LoadF32(h + record::kRotateImage);
    // Refuses NaN, infinities and non-positive values; the rotation must lie within one turn
    // either way.
    if (!std::isfinite(range) || range <= 0.0f) return false;
    if (!std::isfinite(frequency) || frequency <= 0.0f) return false;
    if (!std::isfinite(LoadF32(h + record::kAbsorption))) return false;
    if (!std::isfinite(rotate) || std::fabs(rotate) > 360.0f) return false;
    return true;
}

void CPlayback::DecodeHeader(const Layout& layout) {
    CVeldDoc& d = m_doc;
    const uint8_t* h = m_headerBuffer.data();
    d.m_recordSize = LoadI32(h + record::kRecordSize);
    RecordTimeTexts texts = DecodeRecordTime(m_headerBuffer);
    d.m_dateText = std::move(texts.dateText);
    d.m_timeText = std::move(texts.timeText);
    d.m_msText = std::move(texts.msText);
    d.m_stampText = std::move(texts.stampText);
    const uint8_t* version = h + record::kVersionTextAt;
    const uint8_t* versionEnd = std::find(version, version + record::kVersionTextLength, 0);
    d.m_versionText.assign(version, versionEnd);
    d.m_trailerALength = layout.trailerA;
    d.m_trailerBLength = LoadI32(h + record::kTrailerBLength);
    // Bit 7 set marks the transducer as not forward.
    d.m_xdcrForward = (h[record::kXdcrFlags] & 0x80) ? 0 : 1;

    // The range bar is refreshed only when the gain changes.
    if (h[record::kGain] != d.m_startGain) {
        d.m_startGain = h[record::kGain];
        d.m_platform.shell.RefreshRangeBar();
    }
    d.m_absorption = LoadF32(h + record::kAbsorption);
    // Microseconds to seconds: 200 gives 0.0002.
    d.m_pulseLength = float(double(LoadI32(h + record::kPulseMicroseconds)) * 0.000001);
    float speed = LoadF32(h + record::kSpeedOfSound);
    // A speed outside 1400 to 1600, NaN included, is replaced by 1500.
    if (!(speed >= 1400.0f && speed <= 1600.0f)) speed = 1500.0f;
    d.m_speedOfSound = speed;
    const float frequency = LoadF32(h + record::kFrequency);
    if (frequency != d.m_operatingFrequency) {
        d.m_operatingFrequency = frequency;
        d.m_paramsChanged = 1;
    }
    const float interval = LoadF32(h + record::kPingInterval);
    // A non-finite interval keeps the previous loop time; seconds become milliseconds, so 0.25
    // gives 250.
    if (std::isfinite(interval)) {
        d.m_loopTime = double(interval) * 1000.0;
        d.m_loopTimeMs = int(d.m_loopTime);
    }
    const int32_t points = LoadI32(h + record::kDataPoints);
    if (points != d.m_dataPoints) {
        d.m_dataPoints = points;
        d.m_displayDataPoints = points;
        d.m_paramsChanged = 1;
    }
    const float range = LoadF32(h + record::kRange);
    if (range != d.m_operatingRange) {
        d.m_operatingRange = range;
        d.m_platform.shell.RefreshRangeBar();
    }
    d.m_gpsLatitude = LoadF64(h + record::kLatitude);
    d.m_gpsLongitude = LoadF64(h + record::kLongitude);
    d.m_gpsSpeedKnots = LoadF32(h + record::kGpsSpeed);
    d.m_gpsCourse = LoadF32(h + record::kGpsCourse);
    d.m_gpsHeading = LoadF32(h + record::kGpsHeading);
    // A latitude and longitude of zero together count as no fix and are not tracked.
    if ((d.m_gpsLatitude != 0.0 || d.m_gpsLongitude != 0.0) && m_hooks != nullptr) {
        m_hooks->TrackPosition(d.m_gpsLatitude, d.m_gpsLongitude);
    }
    d.m_cableDistance = LoadF32(h + record::kCableDistance);
    d.m_rotateImage = LoadF32(h + record::kRotateImage);
}

// The recorded command that asked for the ping's first chunk: "KVR" 'D', the data format,
// and the CommandBlock, which stands in for the echo block.
bool CPlayback::TakeCommand(const uint8_t* command) {
    CVeldDoc& d = m_doc;
    if (!IsKvr(command, 'D', 'D')) return false;
    // The bit count is read from the block that follows the command header.
    const int bits = command[wire::kCommandHeaderSize + wire::block::kDataBits];
    if (bits != 8 && bits != 16) return false;
    std::memcpy(d.m_fileCommandHeader.data(), command, wire::kCommandHeaderSize);
    const int format = LoadU16(command + wire::header::kDataFormat);
    if (format != d.m_dataFormat) {
        d.m_dataFormat = format;
        d.m_paramsChanged = 1;
    }
    // The command's block is copied over the document's echo block.
    std::memcpy(d.m_echoBlock.data(), command + wire::kCommandHeaderSize, wire::kEchoBlockSize);
    const uint8_t* block = d.m_echoBlock.data();
    d.m_dataBits = bits;
    const int filter = int(LoadU32(block + wire::block::kFilter));
    if (filter != d.m_filter) d.m_filter = filter;
    const float resolution = LoadF32(block + wire::block::kSampleResolution);
    if (resolution != d.m_sampleResolution) d.m_sampleResolution = resolution;
    return true;
}

bool CPlayback::ReadPlaybackRecord() {
    CVeldDoc& d = m_doc;
    if (m_file == nullptr) return false;
    // Every read confirms the identifier first, which also recovers from a bad record.
    // At the start of the file too: a file that begins with a few stray bytes would
    // otherwise have its first record swallowed by a header-sized read of them, on every
    // pass.
    const uint64_t here = Position();
    // Starting three bytes back still finds an identifier that begins within that span; at the
    // start of the file the scan begins at 0.
    ResyncPlayback(here > 3 ? here - 3 : 0);
    d.m_playbackPos = Position();

    m_copy.clear();
    m_copying = false;
    m_headerBuffer.fill(0);
    const size_t headerLength = size_t(std::clamp(d.m_headerLength, 3, record::kHeaderLength));
    const size_t got = std::fread(m_headerBuffer.data(), 1, headerLength, m_file);
    // Input that does not begin with "KVF" is passed over without counting as refused; after a
    // failed scan the file sits at its end, and the next step wraps.
    if (got < 3 || std::memcmp(m_headerBuffer.data(), "KVF", 3) != 0) return true;
    if (got < headerLength) return Refuse();
    Layout layout;
    if (!CheckLayout(layout)) return Refuse();
    DecodeHeader(layout);

    // Copies only while recording to an open file. The header is kept here, and everything read
    // through ReadExactly from now on is kept too.
    m_copying = d.m_recording && d.m_recorder->IsRecordFileOpen();
    Keep(m_headerBuffer.data(), headerLength);
    // The reserved block overwrites the header buffer, which is why the header is decoded and kept
    // first.
    if (!ReadExactly(m_headerBuffer.data(), size_t(layout.reserved))) return Refuse();

    uint8_t* rx = d.m_receiveBuffer.data();
    if (!ReadExactly(rx, kCommandBytes) || !TakeCommand(rx)) return Refuse();

    if (!ReadExactly(rx, wire::kChunkHeaderSize)) return Refuse();
    std::memcpy(d.m_chunkHeader.data(), rx, wire::kChunkHeaderSize);
    // Counts the body bytes consumed so far, so the number of further chunks can be checked
    // against the body length.
    int64_t count = kCommandBytes + wire::kChunkHeaderSize;
    // The echo and status blocks are read only when the chunk header carries the identifier.
    if (IsKvr(rx, 'D', 'U')) {
        // Some records carry a second chunk header here; anything else is the echo block.
        uint8_t* second = rx + wire::kChunkHeaderSize;
        if (std::fread(second, 1, wire::kChunkHeaderSize, m_file) !=
            size_t(wire::kChunkHeaderSize)) {
            return Refuse();
        }
        if (IsKvr(second, 'D', 'U')) {
            Keep(second, wire::kChunkHeaderSize);
            count += wire::kChunkHeaderSize;
        } else {
            // Not a second header: the file steps back so those bytes are read again as the echo
            // block. They were not kept, so the copy stays in file order.
            Seek(Position() - wire::kChunkHeaderSize);
        }
        if (!ReadExactly(rx, wire::kEchoBlockSize + wire::kStatusBlockSize)) return Refuse();
        std::memcpy(d.m_statusBlock.data(), rx + wire::kEchoBlockSize, wire::kStatusBlockSize);
        count += wire::kEchoBlockSize + wire::kStatusBlockSize;
    }
    const float nominal = LoadF32(d.m_statusBlock.data() + wire::status::kNominalFrequency);
    if (nominal != d.m_normalFrequency) d.m_normalFrequency = nominal;
    d.m_pipeline.DecodeHeadStatus();

    // Example: 8 bits and 500 points give 64000 bytes, capped at kPingDataSize.
    const int sampleBytes = std::min(d.m_dataBits * 16 * d.m_dataPoints, kPingDataSize);
    if (!ReadExactly(rx, kFirstSampleBytes)) return Refuse();
    d.m_pingDataBytes = 0;
    AppendSamples(rx, kFirstSampleBytes, sampleBytes);
    count += kFirstSampleBytes;

    const int64_t remaining = layout.body - count;
    // The rest of the body must be whole further chunks, at most 30 of them.
    if (remaining < 0 || remaining % kFurtherChunkBytes != 0 ||
        remaining / kFurtherChunkBytes > kMaxChunks - 1) {
        return Refuse();
    }
    for (int64_t left = remaining; left > 0; left -= kFurtherChunkBytes) {
        if (!ReadExactly(rx, kFurtherChunkBytes)) return Refuse();
        if (!IsKvr(rx, 'D', 'D')) {
            // A chunk without the identifier clears the whole ping buffer, so no half-filled ping
            // is left behind.
            std::memset(d.m_pingData.data(), 0, kPingDataSize);
            return Refuse();
        }
        AppendSamples(rx + kFurtherSampleOffset, kFurtherChunkBytes - kFurtherSampleOffset,
                      sampleBytes);
    }
    // Trailer A is read into the header buffer only to keep it in the copy and move past it.
    // Trailer B is not read; the next step's resync skips it.
    if (!ReadExactly(m_headerBuffer.data(), size_t(layout.trailerA))) return Refuse();

    if (m_copying) d.m_recorder->WriteCopiedRecord(m_copy);
    m_copy.clear();
    m_copying = false;
    ++m_recordsPlayed;
    // The ping is processed only after the whole record has been read and copied.
    d.m_pipeline.ProcessCompletePing();
    d.m_platform.shell.UpdateAllViews();
    return true;
}

}  // namespace korvane
