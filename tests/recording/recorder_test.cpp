/*
 * Tests the recorder that saves each ping as one record of a raw file: a 2048-byte header, a
 * 1024-byte zeroed block, then every command sent and chunk received for that ping, in order. Each
 * test uses the RecordingTest fixture. ConnectAndLink brings the link up, and StartRecording
 * queues a path that the fake save dialog returns to the Record command. ServePing or AnswerLast
 * then feeds scripted head answers, and the written file is read back and compared byte by byte.
 * Covered here are header field offsets, output exclusivity, open and write errors, flushing,
 * splitting at a size limit, the caption, pings cut off part way, and run mode switches.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "recording/record_header.h"
#include "recording_fixture.h"

namespace korvane {
namespace {

using test::Bytes;
using test::F32At;
using test::I32At;
using test::ReadWholeFile;

// The body of a record starts at kHeader + kReserved = 3072, the value the header test expects at
// offset 87.
constexpr size_t kHeader = 2048;
constexpr size_t kReserved = 1024;

// For 16 chunks: 4096 + 8804 * 16 = 144960 bytes. Since the body is the size minus 3072, it is
// 1024 + 8804 bytes per chunk.
size_t RecordSize(int chunks) {
    return 4096 + 8804 * size_t(chunks);
}

class RecorderTest : public test::RecordingTest {};

// One ping's record, cut from the file at `at`: the header, the reserved block and the
// body, which must be the commands and chunks exchanged for that ping.
void ExpectRecord(const Bytes& file, size_t at, const Bytes& exchange, int chunks) {
    // ASSERT_* inside this void helper ends only the helper, so the calling test goes on to its
    // later checks.
    const size_t size = RecordSize(chunks);
    ASSERT_LE(at + size, file.size());
    EXPECT_EQ(std::string(file.begin() + long(at), file.begin() + long(at) + 3), "KVF");
    // Offset 4 holds the whole record's length, header and reserved block included.
    EXPECT_EQ(I32At(file, at + 4), int32_t(size));
    for (size_t i = 0; i < kReserved; ++i) {
        ASSERT_EQ(file[at + kHeader + i], 0) << "reserved byte " << i;
    }
    // The lengths are compared first so that the byte loop below cannot index past the end of
    // `exchange`.
    ASSERT_EQ(exchange.size(), size - kHeader - kReserved);
    for (size_t i = 0; i < exchange.size(); ++i) {
        ASSERT_EQ(file[at + kHeader + kReserved + i], exchange[i]) << "body byte " << i;
    }
}

TEST_F(RecorderTest, RecordsHoldTheExchangedBytesFromTheNextPingOn) {
    struct Case {
        int format, points, chunks;
    };
    for (const Case c : {Case{7, 500, 16}, Case{7, 1000, 31}, Case{1, 500, 8}, Case{1, 450, 7}}) {
        SCOPED_TRACE(testing::Message() << c.points << " points, format " << c.format);
        // The run mode is switched first so that the previous case's link and recording are closed
        // before the format and point count change for this case.
        doc->m_link.SwitchRunMode(0);
        doc->m_dataFormat = c.format;
        doc->m_dataPoints = c.points;
        ConnectAndLink();
        // Recording starts in the middle of ping 0: that ping is not recorded.
        AnswerLast(0);
        // These are two chunks of ping 0, answered before recording starts.
        AnswerLast(0);
        const std::string path = dir + "live" + std::to_string(c.points) + ".kvf";
        StartRecording(path);
        ASSERT_EQ(doc->m_recording, 1);
        // Finishing ping 0 here must add nothing to the file. The size check below, exactly three
        // records, proves it.
        ServePing(0);
        Bytes exchanges[3];
        // Each exchange collects that ping's commands and chunks in the order the record keeps
        // them.
        for (int ping = 1; ping <= 3; ++ping) ServePing(ping, &exchanges[ping - 1]);
        ASSERT_EQ(head.ChunksPerPing(), c.chunks);

        const Bytes file = ReadWholeFile(path);
        ASSERT_EQ(file.size(), 3 * RecordSize(c.chunks));
        for (int r = 0; r < 3; ++r)
            ExpectRecord(file, size_t(r) * RecordSize(c.chunks), exchanges[r], c.chunks);
        // A 7-chunk record is 65724 bytes, and its body 62652.
        if (c.chunks == 7) {
            EXPECT_EQ(file.size(), 3u * 65724u);
            // Offset 91 is the header's body-length field, as the header test shows: 65724 - 3072
            // = 62652.
            EXPECT_EQ(I32At(file, 91), 62652);
        }
        // Stopping lets the next case start with a new file and a new first record.
        doc->m_recorder->StopRecordingCommand();
    }
}

// gpsEnabled decides whether header bytes 394-421 carry the GPS fix or stay zero. xdcrForward
// decides the value of byte 319.
struct HeaderCase {
    const char* name;
    int gpsEnabled;
    int xdcrForward;
};

// gtest uses this overload to print the parameter by its name.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordHeaderTest : public test::RecordingTest,
                         public ::testing::WithParamInterface<HeaderCase> {};

// Every document field that the header draws on is set to a distinct value. Two pings are
// recorded, the first header's fields are checked at their offsets, and every byte not named must
// be zero.
TEST_P(RecordHeaderTest, EveryFieldIsWhereItBelongsAndTheRestIsZero) {
    const HeaderCase c = GetParam();
    // Status bytes 64-65 (10427) and 452-455 (47.5) come back at header offsets 468 and 470.
    head.statusBlock = test::StatusBlock();
    doc->m_dataFormat = 7;
    doc->m_dataPoints = 500;
    doc->m_filter = 1;
    doc->m_sampleResolution = 0.01f;
    doc->m_startGain = 13;
    doc->m_averageShots = 5;
    // This is written as 30 at offset 334: 0.00003 * 1000000 = 30.
    doc->m_pulseLength = 0.00003f;
    doc->m_speedOfSound = 1487.5;
    doc->m_operatingFrequency = 2250000.0f;
    doc->m_operatingRange = 10.0f;
    doc->m_displayGain = 77;
    // Offset 365 then holds 90 / 240 = 0.375.
    doc->m_beamsPerFace = doc->m_beamsPerFaceRequested = 240;
    doc->m_sectorSize = 2;
    doc->m_xdcrForward = c.xdcrForward;
    doc->m_gpsEnabled = c.gpsEnabled;
    doc->m_gpsLatitude = -33.5;
    doc->m_gpsLongitude = 151.25;
    doc->m_gpsSpeedKnots = 4.5;
    doc->m_gpsCourse = 90.0;
    doc->m_gpsHeading = 92.0;
    doc->m_pitch = 1.5f;
    doc->m_roll = -2.25f;
    doc->m_remoteValues = {1.0, 2.5, -3.0};
    doc->m_cableDistance = 12.5;
    doc->m_rotateImage = 45.0;
    doc->m_loopTime = 40.0;

    ConnectAndLink();
    // This ping is served before recording starts, so it leaves no record.
    ServePing(0);  // not recorded: the ping counter stands at 1 for the first record
    const std::string path = dir + "header.kvf";
    StartRecording(path);
    ServePing(1);
    ServePing(2);
    const Bytes file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), 2 * RecordSize(16));
    Bytes h(file.begin(), file.begin() + kHeader);
    const int32_t size = int32_t(RecordSize(16));

    EXPECT_EQ(std::string(h.begin(), h.begin() + 3), "KVF");
    EXPECT_EQ(h[3], 6);
    EXPECT_EQ(I32At(h, 4), size);
    EXPECT_EQ(bytes::LoadU16(&h[8]), 2);
    EXPECT_EQ(std::string(h.begin() + 10, h.begin() + 27), "07122026104512042");
    EXPECT_EQ(std::string(h.begin() + 29, h.begin() + 58), "Korvane z1021 (Jul. 22, 2026)");
    EXPECT_EQ(h[58], 0);
    // Offset 59 chains each record to the length of the one before it: 0 for the first after a
    // start, then that first record's size.
    EXPECT_EQ(I32At(h, 59), 0) << "the first record after start has no predecessor";
    EXPECT_EQ(I32At(file, RecordSize(16) + 59), size) << "the second names the first's size";
    EXPECT_EQ(h[63], 0);
    EXPECT_EQ(h[64], 1);
    // Offsets 75 and 83 give the 2048-byte header and the 1024-byte reserved block. Offset 87
    // gives their sum, 3072, where the body begins, and offset 91 gives the rest of the size.
    EXPECT_EQ(I32At(h, 75), 2048);
    EXPECT_EQ(I32At(h, 79), 2048);
    EXPECT_EQ(I32At(h, 83), 1024);
    EXPECT_EQ(I32At(h, 87), 3072);
    EXPECT_EQ(I32At(h, 91), size - 3072);
    EXPECT_EQ(I32At(h, 95), size);
    EXPECT_EQ(I32At(h, 99), 0);
    EXPECT_EQ(I32At(h, 103), size);
    EXPECT_EQ(I32At(h, 107), 0);
    // A forward transducer gives 0x00 and an aft one gives 0x80.
    EXPECT_EQ(h[319], c.xdcrForward ? 0x00 : 0x80);
    EXPECT_EQ(h[320], 13);
    EXPECT_EQ(F32At(h, 325), 0.0f);
    // The head's report may have set the absorption: the record keeps the value in use.
    EXPECT_EQ(F32At(h, 329), doc->m_absorption);
    EXPECT_EQ(h[333], 5);
    EXPECT_EQ(bytes::LoadU32(&h[334]), 30u);
    EXPECT_EQ(F32At(h, 338), 1487.5f);
    EXPECT_EQ(F32At(h, 342), 2250000.0f);
    EXPECT_FLOAT_EQ(F32At(h, 346), 0.04f);
    EXPECT_EQ(h[350], 77);
    EXPECT_EQ(bytes::LoadU16(&h[351]), 720);
    EXPECT_EQ(I32At(h, 353), 500);
    EXPECT_EQ(F32At(h, 357), 360.0f);
    EXPECT_EQ(F32At(h, 361), 0.0f);
    EXPECT_FLOAT_EQ(F32At(h, 365), 90.0f / 240.0f);
    EXPECT_EQ(F32At(h, 369), 10.0f);
    EXPECT_FLOAT_EQ(F32At(h, 373), 0.02f);
    // Offset 377 is the ping counter: 1 for the first record, because ping 0 was counted before
    // recording, and 2 for the next.
    EXPECT_EQ(I32At(h, 377), 1);
    EXPECT_EQ(I32At(file, RecordSize(16) + 377), 2);
    EXPECT_EQ(h[385], 8);
    if (c.gpsEnabled) {
        double latitude = 0, longitude = 0;
        std::memcpy(&latitude, &h[394], 8);
        std::memcpy(&longitude, &h[402], 8);
        EXPECT_EQ(latitude, -33.5);
        EXPECT_EQ(longitude, 151.25);
        EXPECT_EQ(F32At(h, 410), 4.5f);
        EXPECT_EQ(F32At(h, 414), 90.0f);
        EXPECT_EQ(F32At(h, 418), 92.0f);
    } else {
        // With GPS off, all 28 bytes of the GPS block, 394 up to 422, stay zero.
        for (size_t i = 394; i < 422; ++i) EXPECT_EQ(h[i], 0) << "GPS byte " << i;
    }
    EXPECT_EQ(F32At(h, 422), 1.5f);
    EXPECT_EQ(F32At(h, 426), -2.25f);
    EXPECT_EQ(F32At(h, 430), 0.0f);
    EXPECT_EQ(F32At(h, 434), 1.0f);
    EXPECT_EQ(F32At(h, 438), 2.5f);
    EXPECT_EQ(F32At(h, 442), -3.0f);
    EXPECT_EQ(F32At(h, 458), 12.5f);
    EXPECT_EQ(F32At(h, 462), 45.0f);
    EXPECT_EQ(bytes::LoadU16(&h[468]), 10427) << "status block bytes 64 and 65";
    EXPECT_EQ(F32At(h, 470), 47.5f) << "status block bytes 452-455";

    // Every byte not named above is zero.
    const std::pair<size_t, size_t> named[] = {{0, 27},    {29, 58},   {59, 65},   {75, 111},
                                               {319, 321}, {325, 381}, {385, 386}, {394, 446},
                                               {458, 466}, {468, 474}};
    // Only the copy `h` is cleared; `file` stays as written.
    for (const auto& [from, to] : named) std::fill(h.begin() + long(from), h.begin() + long(to), 0);
    for (size_t i = 0; i < h.size(); ++i) ASSERT_EQ(h[i], 0) << "unexpected byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordHeaderTest,
                         ::testing::Values(HeaderCase{"GpsOnTransducerForward", 1, 1},
                                           HeaderCase{"GpsOffTransducerAft", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// BuildRecordHeader keeps the last record size it wrote, whatever the record kind, so a raw record
// and a B96 header chain their sizes through offset 59.
TEST_F(RecorderTest, HeaderBuildsChainTheirSizesAcrossRecordKinds) {
    // A B96 header built between two pings: the next raw record names its size.
    ConnectAndLink();
    const std::string path = dir + "chain.kvf";
    StartRecording(path);
    ServePing(0);
    std::array<uint8_t, 1024> b96{};
    std::memcpy(b96.data(), "B96", 3);
    b96[3] = 6;
    // The arguments are the record size (5000) and the header size (1024). The body at offset 91
    // is 5000 - 1024 - 1024 = 2952, because the reserved block is taken to match the header's
    // size.
    BuildRecordHeader(*doc, b96, 5000, 1024);
    EXPECT_EQ(I32At(Bytes(b96.begin(), b96.end()), 59), int32_t(RecordSize(16)));
    EXPECT_EQ(I32At(Bytes(b96.begin(), b96.end()), 75), 1024);
    EXPECT_EQ(I32At(Bytes(b96.begin(), b96.end()), 91), 5000 - 1024 - 1024);
    ServePing(1);
    // The raw record after the B96 header names 5000, not the previous raw record's size.
    EXPECT_EQ(I32At(ReadWholeFile(path), RecordSize(16) + 59), 5000);
}

// A stamp must have at least 16 characters. A shorter one leaves bytes 10-26 untouched; at 16
// characters, bytes 10-25 are filled and byte 26 stays zero.
TEST_F(RecorderTest, StampShorterThanSixteenCharactersIsLeftOut) {
    std::array<uint8_t, 2048> header{};
    doc->m_stampText = "071220261045120";  // 15 characters
    BuildRecordHeader(*doc, header, 65724, 2048);
    for (size_t i = 10; i < 27; ++i) EXPECT_EQ(header[i], 0) << i;
    doc->m_stampText = "0712202610451204";  // 16: written as far as it goes
    BuildRecordHeader(*doc, header, 65724, 2048);
    EXPECT_EQ(std::string(header.begin() + 10, header.begin() + 26), "0712202610451204");
    EXPECT_EQ(header[26], 0);
}

TEST_F(RecorderTest, RecordCommandAsksForAFileAndTogglesRecording) {
    ConnectAndLink();
    const std::string path = dir + "sub/run.kvf";
    std::filesystem::create_directories(dir + "sub");
    StartRecording(path);
    // The fake returns the queued path as the user's choice and keeps the request so its fields
    // can be checked.
    ASSERT_EQ(prompts.saveRequests.size(), 1u);
    const FileDialogRequest& request = prompts.saveRequests[0];
    EXPECT_EQ(request.title, "Save Sonar Data File:");
    EXPECT_EQ(request.filterText, "Sonar Raw Data File: (*.kvf)");
    EXPECT_EQ(request.pattern, "*.kvf");
    EXPECT_EQ(request.initialDirectory, dir);
    // The proposed name comes from the fake clock. The starting folder is m_writeDirectory, which
    // the fixture set to `dir`.
    EXPECT_EQ(request.proposedPath, dir + "07DEC2026-104512.kvf");
    EXPECT_EQ(doc->m_recording, 1);
    EXPECT_EQ(doc->m_outputCaption, "Real Time -- Recording to File: " + path);
    EXPECT_EQ(fake.shell.title, "Korvane - Real Time -- Recording to File: " + path);
    // The write directory follows the chosen file's folder, with a trailing slash, so the next
    // dialog and any split file start there.
    EXPECT_EQ(doc->m_writeDirectory, dir + "sub/");

    ServePing(0);
    EXPECT_EQ(doc->m_recorder->RecordFileSize(), RecordSize(16));
    // A second Record stops recording; the file keeps what was written.
    doc->m_recorder->RecordCommand();
    EXPECT_EQ(doc->m_recording, 0);
    EXPECT_FALSE(doc->m_recorder->IsRecordFileOpen());
    ServePing(1);
    // The ping served after stopping does not make the file any longer.
    EXPECT_EQ(std::filesystem::file_size(path), RecordSize(16));

    // Cancelled dialog: nothing starts.
    doc->m_recorder->RecordCommand();
    EXPECT_EQ(doc->m_recording, 0);

    StartRecording(dir + "again.kvf");
    doc->m_recorder->StopRecordingCommand();
    EXPECT_EQ(doc->m_recording, 0);
    // Stopping also clears m_pingHeaderWritten, so no part-written record is carried forward.
    EXPECT_EQ(doc->m_pingHeaderWritten, 0);
    EXPECT_EQ(fake.shell.title, "Korvane - Real Time");
}

TEST_F(RecorderTest, OnlyOneOutputMayBeStartedAtATime) {
    prompts.savePaths.push_back(dir + "beams.B96");
    // The B96 output is started with OutputRecordCommand(kBeamFile). While it runs, both the raw
    // file and the P96 output refuse to start, each with the same message.
    doc->m_recorder->OutputRecordCommand(kBeamFile);
    ASSERT_EQ(doc->m_b96Recording, 1);
    EXPECT_EQ(prompts.saveRequests.back().filterText, "Sonar Beam Data File: (*.B96)");
    EXPECT_EQ(prompts.saveRequests.back().pattern, "*.B96");

    StartRecording(dir + "raw.kvf");
    EXPECT_EQ(prompts.Count("Data is already being saved to file.   "), 1);
    EXPECT_EQ(doc->m_recording, 0);
    // The refused raw start must not even create its file.
    EXPECT_FALSE(std::filesystem::exists(dir + "raw.kvf"));

    prompts.savePaths.push_back(dir + "points.P96");
    doc->m_recorder->OutputRecordCommand(kPointFile);
    EXPECT_EQ(doc->m_p96Recording, 0);
    EXPECT_EQ(prompts.Count("Data is already being saved to file.   "), 2);

    doc->m_recorder->OutputRecordCommand(kBeamFile);  // stops the B96 output
    EXPECT_EQ(doc->m_b96Recording, 0);
    EXPECT_EQ(fake.shell.title, "Korvane - Real Time");
    StartRecording(dir + "raw.kvf");
    EXPECT_EQ(doc->m_recording, 1);
}

TEST_F(RecorderTest, FileThatCannotBeCreatedIsReportedAndNothingStarts) {
    // The open fails because the folder does not exist. Two messages follow: the system's reason,
    // which holds strerror(ENOENT), and then the fixed error text.
    StartRecording(dir + "no-such-dir/run.kvf");
    EXPECT_EQ(doc->m_recording, 0);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_NE(prompts.messages[0].text.find(std::strerror(ENOENT)), std::string::npos)
        << prompts.messages[0].text;
    EXPECT_EQ(prompts.messages[1].text, "Error opening file !   ");
    ConnectAndLink();
    ServePing(0);
    // A ping after the failure opens nothing.
    EXPECT_FALSE(doc->m_recorder->IsRecordFileOpen());
}

// Each record must be readable by a separate ifstream as soon as its ping ends, whether automatic
// sizing is off or on.
TEST_F(RecorderTest, EveryCompletedRecordReachesTheSystemBeforeTheNextPing) {
    ConnectAndLink();
    for (const int autoSize : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "automatic size " << autoSize);
        doc->m_autoFileSizeGB = autoSize;
        const std::string path = dir + "flush" + std::to_string(autoSize) + ".kvf";
        StartRecording(path);
        for (int ping = 0; ping < 3; ++ping) {
            ServePing(ping);
            // Read by another reader while the recorder still holds the file open.
            ASSERT_EQ(ReadWholeFile(path).size(), size_t(ping + 1) * RecordSize(16))
                << "ping " << ping;
        }
        doc->m_recorder->StopRecordingCommand();
    }
}

TEST_F(RecorderTest, FailedWriteIsReportedOncePerFileWithTheSystemsReason) {
    ConnectAndLink();
    const std::string reason = std::strerror(ENOSPC);
    // /dev/full lets the file open but fails every write with ENOSPC.
    StartRecording("/dev/full");
    ASSERT_EQ(doc->m_recording, 1);
    for (int ping = 0; ping < 3; ++ping) ServePing(ping);
    // Three failing pings give a single message, which carries both the system's reason and the
    // path.
    EXPECT_EQ(prompts.CountContaining(reason), 1);
    EXPECT_EQ(prompts.CountContaining("/dev/full"), 1);
    EXPECT_EQ(doc->m_recording, 1) << "the recorder keeps going";
    // A new file is a new chance to fail, and to be told.
    doc->m_recorder->StopRecordingCommand();
    // Reopening resets the once-per-file report, so the next failure is shown again.
    StartRecording("/dev/full");
    ServePing(3);
    ServePing(4);
    EXPECT_EQ(prompts.CountContaining(reason), 2);
}

TEST_F(RecorderTest, FileIsSplitOnlyOnceItIsLongerThanTheLimit) {
    // The limit is given in GiB: 1 means 1073741824 bytes.
    doc->m_autoFileSizeGB = 1;
    ConnectAndLink();
    const std::string first = dir + "big.kvf";
    StartRecording(first);
    // A sparse start: the file already holds one record short of 1 GiB.
    std::filesystem::resize_file(first, 1073741824 - RecordSize(16));
    ServePing(0);
    ASSERT_EQ(std::filesystem::file_size(first), 1073741824u);
    EXPECT_TRUE(doc->m_recorder->IsRecordFileOpen()) << "exactly at the limit: still open";

    fake.clock.now.second = 13;  // the ping past the limit comes a second later
    ServePing(1);
    // The ping that crosses the limit is still written to the old file. Only afterwards is a new,
    // empty file opened.
    EXPECT_EQ(std::filesystem::file_size(first), 1073741824u + RecordSize(16));
    const std::string second = dir + "07DEC2026-104513.kvf";
    ASSERT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(std::filesystem::file_size(second), 0u);
    EXPECT_EQ(doc->m_recordPath, second);
    EXPECT_EQ(doc->m_recording, 1);
    EXPECT_EQ(doc->m_outputCaption, "Real Time -- Recording to File: " + second);

    Bytes exchange;
    ServePing(2, &exchange);
    const Bytes next = ReadWholeFile(second);
    ASSERT_EQ(next.size(), RecordSize(16));
    // The second file's first record has its body at offset 3072, which holds ping 2's exchange.
    EXPECT_TRUE(std::equal(exchange.begin(), exchange.end(), next.begin() + 3072));
    EXPECT_EQ(std::filesystem::file_size(first), 1073741824u + RecordSize(16))
        << "the old file is never written again";
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(RecorderTest, NoSplitWhenTheSizeLimitIsOff) {
    doc->m_autoFileSizeGB = 0;
    ConnectAndLink();
    const std::string path = dir + "big.kvf";
    StartRecording(path);
    // The file starts one byte past 1 GiB, yet with sizing off it just grows by two records.
    std::filesystem::resize_file(path, 1073741824 + 1);
    ServePing(0);
    ServePing(1);
    EXPECT_EQ(std::filesystem::file_size(path), 1073741825u + 2 * RecordSize(16));
}

TEST_F(RecorderTest, FailedReopenAtASplitStopsRecordingAndSaysSo) {
    doc->m_autoFileSizeGB = 1;
    ConnectAndLink();
    const std::string path = dir + "big.kvf";
    StartRecording(path);
    // Ping 0 takes the file past 1 GiB, so the split tries to open in the missing `gone/` folder.
    std::filesystem::resize_file(path, 1073741824);
    // The directory new files go to has gone away.
    doc->m_writeDirectory = dir + "gone/";
    ServePing(0);
    EXPECT_EQ(prompts.Count("Error opening file !   "), 1);
    EXPECT_EQ(doc->m_recording, 0);
    EXPECT_FALSE(doc->m_recorder->IsRecordFileOpen());
    EXPECT_EQ(fake.shell.title, "Korvane - Real Time");
    ServePing(1);
    // Ping 1 is not written anywhere, so the old file holds only ping 0's record beyond 1 GiB.
    EXPECT_EQ(std::filesystem::file_size(path), 1073741824u + RecordSize(16));
}

// After every ping the caption shows the file's size in MiB, one decimal: the sizes are
// reached with a sparse start so that one 144960-byte record lands on them.
TEST_F(RecorderTest, CaptionAfterEachPingShowsTheFileSize) {
    struct Case {
        uint64_t before;  // file length before the ping
        const char* size;
    };
    ConnectAndLink();
    int ping = 0;
    // The size after the ping is `before` + 144960, divided by 1048576. For example: 144960 gives
    // 0.138, shown as 0.1. 1572863 gives 1.4999990, shown as 1.5. 943718 gives 0.8999996, shown as
    // 0.9. The size is rounded, not cut off.
    for (const Case c :
         {Case{0, "0.1 M Bytes"}, Case{10 * 1048576 - RecordSize(16), "10.0 M Bytes"},
          Case{2621440 - RecordSize(16), "2.5 M Bytes"},
          Case{1048576 * 3 / 2 - RecordSize(16) - 1, "1.5 M Bytes"},
          Case{943718 - RecordSize(16), "0.9 M Bytes"}}) {
        SCOPED_TRACE(c.size);
        const std::string path = dir + "size" + std::to_string(ping) + ".kvf";
        StartRecording(path);
        ASSERT_EQ(doc->m_recording, 1);
        std::filesystem::resize_file(path, c.before);
        ServePing(ping++);
        EXPECT_EQ(fake.shell.title,
                  "Korvane - Real Time -- Recording to File: " + path + "    ___" + c.size);
        doc->m_recorder->StopRecordingCommand();
        // Once stopped, the title loses both the file name and the size.
        EXPECT_EQ(fake.shell.title, "Korvane - Real Time");
    }
}

// However a ping ends half way through its record (recording stopped, the mode switched,
// a foreign chunk, a head that went away), the file keeps whole records only, each the
// exchange of one complete ping.
TEST_F(RecorderTest, PingGivenUpHalfWayLeavesNoPartOfItsRecord) {
    struct Case {
        const char* name;
        // Each interrupt runs after five chunks of a ping have been answered. recordingGoesOn says
        // whether recording must survive it.
        std::function<void(CVeldDoc&, test::FakeSocket&)> interrupt;
        bool recordingGoesOn;
    };
    const Case cases[] = {
        {"StopRecording",
         [](CVeldDoc& d, test::FakeSocket&) { d.m_recorder->StopRecordingCommand(); }, false},
        {"RecordAgain", [](CVeldDoc& d, test::FakeSocket&) { d.m_recorder->RecordCommand(); },
         false},
        {"ModeSwitch", [](CVeldDoc& d, test::FakeSocket&) { d.m_link.SwitchRunMode(0); }, false},
        {"ForeignChunk",
         [](CVeldDoc&, test::FakeSocket& socket) { socket.Deliver(Bytes(8676, 0x55)); }, true},
        {"HeadGoneAndBack",
         [](CVeldDoc& d, test::FakeSocket& socket) {
             // The head closes the connection, the link sees the close, the watchdog timer fires,
             // and the connection comes back.
             socket.peerClosed = true;
             socket.events->OnClose();
             d.OnTimer(kWatchdogTimer);
             socket.events->OnConnect(0);
         },
         true},
    };
    int ping = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins by leaving any earlier run mode and then reconnecting, because the
        // interrupts leave the link in different states.
        doc->m_link.SwitchRunMode(0);
        ConnectAndLink();
        const std::string path = dir + c.name + ".kvf";
        // These are two chunks of the ping before recording, as in the first test.
        AnswerLast(ping);
        AnswerLast(ping);
        StartRecording(path);
        ServePing(ping++);  // begun before recording: not recorded
        Bytes first;
        ServePing(ping++, &first);
        // The five chunks answered here belong to the ping that is cut off, so none of them may
        // reach the file.
        for (int k = 0; k < 5; ++k) AnswerLast(ping);
        ++ping;
        c.interrupt(*doc, socket());
        EXPECT_EQ(doc->m_recording, c.recordingGoesOn ? 1 : 0);
        if (!c.recordingGoesOn) {
            // A stop must also clear the flag saying that this ping's header went out.
            EXPECT_EQ(doc->m_pingHeaderWritten, 0);
        }
        Bytes next;
        if (c.recordingGoesOn) {
            ServePing(ping++, &next);
            doc->m_recorder->StopRecordingCommand();
        }
        const Bytes file = ReadWholeFile(path);
        // Only whole pings appear: the one before the interrupt and, when recording goes on, the
        // one after it.
        ASSERT_EQ(file.size(), (c.recordingGoesOn ? 2 : 1) * RecordSize(16));
        ExpectRecord(file, 0, first, 16);
        if (c.recordingGoesOn) ExpectRecord(file, RecordSize(16), next, 16);
    }
}

TEST_F(RecorderTest, ModeSwitchClosesEveryOutput) {
    ConnectAndLink();
    StartRecording(dir + "a.kvf");
    ServePing(0);
    // Both conversion flags are set by hand to check that the mode switch clears them as well.
    doc->m_b96Converting = doc->m_xyzConverting = 1;
    doc->m_link.SwitchRunMode(0);
    EXPECT_EQ(doc->m_recording, 0);
    EXPECT_EQ(doc->m_b96Converting, 0);
    EXPECT_EQ(doc->m_xyzConverting, 0);
    EXPECT_FALSE(doc->m_recorder->IsRecordFileOpen());
    // Closing on the mode switch keeps the record already written.
    EXPECT_EQ(std::filesystem::file_size(dir + "a.kvf"), RecordSize(16));
}

}  // namespace
}  // namespace korvane
