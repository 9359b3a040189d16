/*
 * Tests of playing a recorded file back through the document: pings are recorded live with the
 * recording fixture, the file is opened through the playback reader, and the playback timer is
 * driven tick by tick while the document's buffers are compared with what the live link left
 * there. PlaybackTest adds RecordLive, Open and Tick on top of the fixture; Tick tells what a tick
 * did by comparing the reader's played and refused counters before and after one timer call.
 * Robustness tests damage a recorded file in fixed and random ways and check which records play,
 * are refused or are skipped. The rest cover wrapping, seeking, speed, hold, slider dragging,
 * copying during playback and the playback hooks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "recording_fixture.h"

namespace korvane {
namespace {

using test::Bytes;
using test::ReadWholeFile;
using test::WriteWholeFile;

// Fixture for the playback tests; doc, head, socket(), prompts, fake, fileBar and dir all come
// from RecordingTest.
class PlaybackTest : public test::RecordingTest {
  protected:
    // Records `pings` live pings into `path`; keeps each record's bytes.
    std::vector<Bytes> RecordLive(const std::string& path, int pings) {
        ConnectAndLink();
        StartRecording(path);
        EXPECT_EQ(doc->m_recording, 1);
        for (int ping = 0; ping < pings; ++ping) ServePing(ping);
        doc->m_recorder->StopRecordingCommand();
        const Bytes file = ReadWholeFile(path);
        // Splits the file into equal slices, so every record must have the same size; pings must
        // be positive or this divides by zero.
        const size_t size = file.size() / size_t(pings);
        std::vector<Bytes> records;
        for (int r = 0; r < pings; ++r) {
            records.emplace_back(file.begin() + long(size * r),
                                 file.begin() + long(size * (r + 1)));
        }
        return records;
    }

    void Open(const std::string& path) {
        // The queued path is the answer the fake open dialog gives; with nothing queued the dialog
        // counts as cancelled, as the open-dialog test relies on.
        prompts.openPaths.push_back(path);
        doc->m_playback->OpenPlaybackFile();
    }

    // One tick of the playback timer; the ping played, -1 when none was, -2 when the
    // record was refused.
    int Tick() {
        // Both counters are read before the timer call so a change shows what this tick did; a
        // refusal is checked first, so a tick that both refuses and plays reports -2.
        const uint64_t played = doc->m_playback->RecordsPlayed();
        const uint64_t refused = doc->m_playback->RecordsRefused();
        doc->OnTimer(kPlaybackTimer);
        if (doc->m_playback->RecordsRefused() != refused) return -2;
        if (doc->m_playback->RecordsPlayed() != played) return PingInBuffer();
        return -1;
    }

    std::vector<int> Ticks(int n) {
        // Results are in tick order, so tests can compare a whole expected sequence at once.
        std::vector<int> seen;
        for (int i = 0; i < n; ++i) seen.push_back(Tick());
        return seen;
    }
};

// What the live link left in the document after a ping.
struct Snapshot {
    // Byte copies of the document's ping, status and echo blocks plus the command header that
    // asked for the ping.
    Bytes pingData, status, echo, commandHeader;
    std::vector<uint8_t> image;
    std::vector<float> profile;
};

// Only the first sampleBytes of the ping buffer are copied, and the polar image rows are joined
// into one vector so two images compare with a single ==.
Snapshot Take(const CVeldDoc& d, int sampleBytes, const Bytes& commandHeader) {
    Snapshot s;
    s.pingData.assign(d.m_pingData.begin(), d.m_pingData.begin() + sampleBytes);
    s.status.assign(d.m_statusBlock.begin(), d.m_statusBlock.end());
    s.echo.assign(d.m_echoBlock.begin(), d.m_echoBlock.end());
    s.commandHeader = commandHeader;
    for (const auto& row : d.m_polarImage) s.image.insert(s.image.end(), row.begin(), row.end());
    s.profile.assign(d.m_profileCell.begin(), d.m_profileCell.end());
    return s;
}

class PlaybackEqualsLiveTest : public PlaybackTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlaybackEqualsLiveTest, PlayedPingsMatchTheLivePings) {
    const int points = GetParam();
    // Bytes of samples per ping: 128000 for 500 points, 256000 for 1000.
    const int sampleBytes = 16 * 16 * points;
    doc->m_dataPoints = points;
    head.statusBlock = test::StatusBlock();
    const std::string path = dir + "live.kvf";
    ConnectAndLink();
    StartRecording(path);
    std::vector<Snapshot> live;
    for (int ping = 0; ping < 3; ++ping) {
        ServePing(ping);
        // The command that asked for this ping's first chunk: the link has asked for every
        // chunk of it since, and for the next ping's first chunk.
        const Bytes& first = socket().sent[socket().sent.size() - 1 - size_t(head.ChunksPerPing())];
        ASSERT_EQ(first.size(), 1152u);
        // Only the first 128 bytes of the 1152-byte command serve as the header, matched later
        // against m_fileCommandHeader.
        live.push_back(Take(*doc, sampleBytes, Bytes(first.begin(), first.begin() + 128)));
    }
    doc->m_recorder->StopRecordingCommand();
    // Whatever the document holds now, playback takes the file's parameters.
    doc->m_dataFormat = 1;
    doc->m_dataBits = 8;
    doc->m_dataPoints = 700;

    Open(path);
    EXPECT_EQ(doc->m_runMode, 1);
    EXPECT_EQ(fake.shell.title, "Korvane - Playback File: " + path);
    EXPECT_EQ(fileBar.shown, 1);
    EXPECT_EQ(fileBar.speed, 100);
    EXPECT_EQ(fake.timers.Period(kPlaybackTimer), 100);

    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(testing::Message() << "record " << r);
        // ASSERT stops the loop at the first record that does not play as ping r, so later
        // comparisons never run against the wrong record.
        ASSERT_EQ(Tick(), r);
        const Snapshot played =
            Take(*doc, sampleBytes,
                 Bytes(doc->m_fileCommandHeader.begin(), doc->m_fileCommandHeader.end()));
        EXPECT_EQ(played.pingData, live[size_t(r)].pingData);
        EXPECT_EQ(played.status, live[size_t(r)].status);
        EXPECT_EQ(played.echo, live[size_t(r)].echo);
        EXPECT_EQ(played.commandHeader, live[size_t(r)].commandHeader);
        EXPECT_TRUE(played.image == live[size_t(r)].image) << "ring image differs";
        EXPECT_EQ(played.profile, live[size_t(r)].profile);
        EXPECT_EQ(doc->m_dataPoints, points);
        EXPECT_EQ(doc->m_dataFormat, 7);
        EXPECT_EQ(doc->m_dataBits, 16);
        EXPECT_EQ(std::string(doc->m_chunkHeader.begin(), doc->m_chunkHeader.begin() + 4), "KVRU");
        EXPECT_EQ(doc->m_stampText, "07122026104512042");
        EXPECT_EQ(doc->m_dateText, "07-DEC-2026");
        EXPECT_EQ(doc->m_timeText, "10:45:12");
        EXPECT_EQ(doc->m_msText, "042");
        EXPECT_EQ(doc->m_versionText, "Korvane z1021 (Jul. 22, 2026)");
        EXPECT_EQ(fake.timers.Period(kPlaybackTimer), 100) << "re-armed after every step";
    }
    EXPECT_EQ(doc->m_playback->RecordsRefused(), 0u);
}

// Two point counts, so differing ping sizes pass through the same recording and playback path.
INSTANTIATE_TEST_SUITE_P(Points, PlaybackEqualsLiveTest, ::testing::Values(500, 1000));

// Writes a consistent layout into the header of the record at `at`.
void SetLayout(Bytes& file, size_t at, int64_t reserved, int64_t body, int64_t trailerA) {
    // Header length; the body starts after header and reserved block. With reserved 1024 and
    // kBody8 the record is 2048 + 1024 + 71456 = 74528 bytes, the size of a recorded record, and
    // the body starts at offset 3072.
    const int64_t h = 2048;
    const int64_t size = h + reserved + body;
    // Each field is a 32-bit store at a fixed header offset; values beyond 32 bits would be cut.
    auto put = [&](size_t offset, int64_t v) { bytes::StoreU32(&file[at + offset], uint32_t(v)); };
    put(4, size);
    put(83, reserved);
    put(87, h + reserved);
    put(91, body);
    put(95, size);
    put(99, trailerA);
    put(103, size + trailerA);
    // Byte 63 is set only when a trailer is declared, matching the trailer length at 99 and the
    // end at 103.
    file[at + 63] = trailerA > 0 ? 1 : 0;
}

// A named way to damage a whole recorded file, given the size of one record, and the tick results
// expected afterwards.
struct RobustnessCase {
    const char* name;
    std::function<void(Bytes& file, size_t recordSize)> damage;
    std::vector<int> ticks;  // ping played per tick; -2 refused
};

// Lets gtest print the case by its name instead of dumping the lambda's bytes.
void PrintTo(const RobustnessCase& c, std::ostream* os) {
    *os << c.name;
}

// That is 71456 bytes; the first term 1152 + 8676 makes the first chunk 9828 bytes, so later
// chunks begin 9828 + k x 8804 into the body.
const int64_t kBody8 = 8 * 8804 + 1152 - 128;  // 8 chunks: 1152 + 8676 + 7 x 8804

Bytes Garbage(size_t n, const std::string& tail) {
    // The tail overwrites the last bytes, so it must be no longer than n.
    Bytes g(n, 'A');
    std::copy(tail.begin(), tail.end(), g.end() - long(tail.size()));
    return g;
}

void InsertBeforeRecord(Bytes& file, size_t recordSize, int record, const Bytes& what) {
    // The position is computed from the undamaged layout, so earlier insertions or truncations
    // shift it; callers insert once.
    file.insert(file.begin() + long(recordSize * size_t(record)), what.begin(), what.end());
}

// Each case plays three records for five ticks: an intact file gives 0, 1, 2 and then wraps to 0,
// 1. A refused record costs a tick (-2) on every pass, while a record whose identifier is broken
// is passed over without a tick of its own. Garbage of any length, and tails that begin an
// identifier, must not lose the record after it.
const RobustnessCase kRobustnessCases[] = {
    {"Intact", [](Bytes&, size_t) {}, {0, 1, 2, 0, 1}},
    {"GarbageBetweenRecords",
     [](Bytes& f, size_t s) { InsertBeforeRecord(f, s, 2, Garbage(1000, "")); },
     {0, 1, 2, 0, 1}},
    {"GarbageEndingInK",
     [](Bytes& f, size_t s) { InsertBeforeRecord(f, s, 2, Garbage(1000, "K")); },
     {0, 1, 2, 0, 1}},
    {"GarbageEndingInKV",
     [](Bytes& f, size_t s) { InsertBeforeRecord(f, s, 2, Garbage(1000, "KV")); },
     {0, 1, 2, 0, 1}},
    {"GarbageBeforeTheFirstRecord",
     [](Bytes& f, size_t s) { InsertBeforeRecord(f, s, 0, Garbage(700, "K")); },
     {0, 1, 2, 0, 1}},
    {"GarbageEndingInKK",
     [](Bytes& f, size_t s) { InsertBeforeRecord(f, s, 1, Garbage(7, "KK")); },
     {0, 1, 2, 0, 1}},
    {"GarbageHoldingAFalseIdentifier",
     [](Bytes& f, size_t s) {
         // Three thousand bytes starting with the identifier and then zeros: the reader refuses
         // this false record once, then finds record 2.
         Bytes g(3000, 0);
         std::memcpy(g.data(), "KVF", 3);
         InsertBeforeRecord(f, s, 2, g);
     },
     {0, 1, -2, 2, 0}},
    {"TruncatedLastRecord", [](Bytes& f, size_t s) { f.resize(2 * s + 5000); }, {0, 1, -2, 0, 1}},
    {"OversizedReservedBlock",
     [](Bytes& f, size_t s) {
         // A consistent record whose reserved block is larger than the reader's buffer.
         SetLayout(f, s, 4096, kBody8, 0);
         // Record 1 now declares 4096 reserved bytes; inserting 3072 zeros after its original
         // 1024-byte reserved block makes the file agree with that, so only the reserved block's
         // size is wrong.
         f.insert(f.begin() + long(s + 3072), 3072, 0);
     },
     {0, -2, 2, 0, -2}},
    {"ThirtyTwoChunks",
     [](Bytes& f, size_t s) { SetLayout(f, s, 1024, kBody8 + 24 * 8804, 0); },
     {0, -2, 2, 0, -2}},
    {"TrailerIsReadAndSkipped",
     [](Bytes& f, size_t s) {
         // A 16-byte trailer is declared for record 1 and 16 'K' bytes are inserted at its end, so
         // the record keeps a consistent layout and the 'K's must not be taken as an identifier.
         SetLayout(f, s, 1024, kBody8, 16);
         f.insert(f.begin() + long(2 * s), 16, 'K');
     },
     {0, 1, 2, 0, 1}},
    {"FlippedIdentifier", [](Bytes& f, size_t s) { f[s + 1] ^= 0x01; }, {0, 2, 0, 2, 0}},
    {"FlippedRecordSize", [](Bytes& f, size_t s) { f[s + 6] ^= 0x10; }, {0, -2, 2, 0, -2}},
    {"FlippedReservedLength", [](Bytes& f, size_t s) { f[s + 84] ^= 0x08; }, {0, -2, 2, 0, -2}},
    {"FlippedBodyLength", [](Bytes& f, size_t s) { f[s + 92] ^= 0x01; }, {0, -2, 2, 0, -2}},
    {"FlippedTrailerLength", [](Bytes& f, size_t s) { f[s + 99] ^= 0x10; }, {0, -2, 2, 0, -2}},
    {"FlippedDataPoints", [](Bytes& f, size_t s) { f[s + 355] ^= 0x10; }, {0, -2, 2, 0, -2}},
    {"FlippedRangeSign", [](Bytes& f, size_t s) { f[s + 372] ^= 0x80; }, {0, -2, 2, 0, -2}},
    {"FlippedCommandIdentifier",
     [](Bytes& f, size_t s) { f[s + 3072 + 3] ^= 0x01; },
     {0, -2, 2, 0, -2}},
    {"FlippedLaterChunkCommand",
     [](Bytes& f, size_t s) { f[s + 3072 + 1152 + 8676 + 8804 * 3 + 2] ^= 0x01; },
     {0, -2, 2, 0, -2}},
};

// Each case records three fresh pings, damages the file and plays it under a new name.
class PlaybackRobustnessTest : public PlaybackTest,
                               public ::testing::WithParamInterface<RobustnessCase> {};

TEST_P(PlaybackRobustnessTest, EveryIntactRecordPlays) {
    const RobustnessCase& c = GetParam();
    doc->m_dataFormat = 1;
    const std::string source = dir + "source.kvf";
    const std::vector<Bytes> records = RecordLive(source, 3);
    const size_t size = records[0].size();
    // 4096 bytes of header and reserved block plus eight 8804-byte chunk lengths, the 74528 of
    // SetLayout.
    ASSERT_EQ(size, 4096u + 8 * 8804u);
    Bytes file = ReadWholeFile(source);
    c.damage(file, size);
    const std::string path = dir + "damaged.kvf";
    WriteWholeFile(path, file);

    Open(path);
    // Damage never stops the file from opening; only records are lost.
    ASSERT_TRUE(doc->m_playback->IsOpen());
    EXPECT_EQ(Ticks(int(c.ticks.size())), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlaybackRobustnessTest, ::testing::ValuesIn(kRobustnessCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random damage (flipped bytes anywhere, a cut end, a run of garbage) may cost the records
// it touches, never one it left alone: over two passes through the file every untouched
// record plays. Run under the sanitizers this also shows that no damage reads or writes
// outside a buffer.
TEST_F(PlaybackTest, RandomDamageNeverCostsAnUntouchedRecord) {
    doc->m_dataFormat = 1;
    const std::string source = dir + "source.kvf";
    const std::vector<Bytes> records = RecordLive(source, 4);
    const size_t size = records[0].size();
    const Bytes original = ReadWholeFile(source);
    // A fixed seed makes every round repeat exactly, so a failing round can be replayed.
    std::mt19937 random(20260722);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bytes file = original;
        std::vector<bool> touched(records.size(), false);
        // Damage is placed by the record it falls in, before garbage shifts anything.
        const int flips = 1 + int(random() % 6);
        for (int f = 0; f < flips; ++f) {
            // Headers and commands are where the reader decides; aim there half the time.
            const size_t record = random() % records.size();
            // Half the flips land in a record's first 4300 bytes, which hold the 3072 bytes of
            // header and reserved block and the first 1152-byte command.
            const size_t within = random() % 2 ? random() % 4300 : random() % size;
            // One bit of one byte is flipped, and only the record it lies in is marked touched.
            file[record * size + within] ^= uint8_t(1u << (random() % 8));
            touched[record] = true;
        }
        if (random() % 3 == 0) {
            // Removes between 1 and size - 1 bytes, so the cut always falls inside the last record
            // and no other.
            const size_t cut = file.size() - 1 - random() % (size - 1);
            file.resize(cut);
            touched.back() = true;
        }
        if (random() % 3 == 0) {
            const size_t record = random() % records.size();
            Bytes garbage(1 + random() % 3000);
            for (auto& b : garbage) b = uint8_t(random());
            // Ends like the start of an identifier now and then.
            if (random() % 2) garbage.back() = 'K';
            // Garbage is inserted only where a record still starts inside the file, and it marks
            // nothing touched: an insertion between records must cost no record at all.
            if (record < file.size() / size) InsertBeforeRecord(file, size, int(record), garbage);
        }
        const std::string path = dir + "damaged.kvf";
        WriteWholeFile(path, file);
        Open(path);
        ASSERT_TRUE(doc->m_playback->IsOpen());
        std::set<int> played;
        // Enough ticks for two passes through the four records with room left for ticks spent on
        // refusals.
        for (int tick = 0; tick < 2 * int(records.size()) + 2 * flips + 6; ++tick) {
            const int ping = Tick();
            if (ping >= 0) played.insert(ping);
        }
        for (size_t r = 0; r < records.size(); ++r) {
            if (touched[r]) continue;
            EXPECT_EQ(played.count(int(r)), 1u) << "untouched record " << r;
        }
        // Returns to real time so the next round opens its file from a fresh start.
        doc->m_link.SwitchRunMode(0);
    }
}

TEST_F(PlaybackTest, RefusedLaterChunkLeavesNoStaleSamples) {
    doc->m_dataFormat = 1;
    const std::string source = dir + "source.kvf";
    const size_t size = RecordLive(source, 2)[0].size();
    Bytes file = ReadWholeFile(source);
    // Byte 2 of the command at the start of chunk 1, 3072 + 9828 bytes into the second record.
    file[size + 3072 + 1152 + 8676 + 2] ^= 0x01;  // the second record's chunk 1
    WriteWholeFile(source, file);
    Open(source);
    ASSERT_EQ(Tick(), 0);
    ASSERT_EQ(Tick(), -2);
    // The refused record must clear the ping buffer rather than leave record 0's samples in it.
    EXPECT_TRUE(std::all_of(doc->m_pingData.begin(), doc->m_pingData.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(PlaybackTest, EndOfFileWrapsToTheStartAndRestartsTheTrack) {
    doc->m_dataFormat = 1;
    const std::string path = dir + "wrap.kvf";
    const size_t size = RecordLive(path, 3)[0].size();
    Open(path);
    // Cleared so the check after the wrap shows that reaching the end set it.
    doc->m_trackRestart = 0;
    EXPECT_EQ(Ticks(3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(doc->m_trackRestart, 0);
    EXPECT_EQ(fake.shell.title,
              "Korvane - Playback File: " + path + "    ___0.1 M ( 66% of Total 0.2 M Bytes)");
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(doc->m_trackRestart, 1);
    EXPECT_EQ(doc->m_playbackPos, 0u);
    // The bar moves after each of the three records and returns to 0 on the wrap.
    EXPECT_EQ(fileBar.positions, (std::vector<int>{0, 33, 66, 100}));
    // After the wrap the reader stands just past record 0, one record size into the file.
    EXPECT_EQ(doc->m_playback->Position(), size);
}

TEST_F(PlaybackTest, ShortFilesAndUnknownExtensions) {
    Bytes some(200, 'x');
    struct Case {
        const char* name;
        size_t length;
        const char* message;  // nullptr: plays
    };
    // A 99-byte file is too short while 100 bytes plays; the extension check ignores case, and
    // .vbt plays as file type 0.
    for (const Case c :
         {Case{"x99.kvf", 99, "File has no data!!!  "}, Case{"x100.kvf", 100, nullptr},
          Case{"x.KVF", 200, nullptr}, Case{"y.Kvf", 200, nullptr},
          Case{"z.dat", 200, "ERROR: Application can not recognize this file type!"},
          Case{"notes.txt", 200, "ERROR: Application can not recognize this file type!"},
          Case{"old.vbt", 200, nullptr}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from real time, with no messages and Hold set, so every case checks the
        // same starting state.
        doc->m_link.SwitchRunMode(0);
        prompts.messages.clear();
        doc->m_holdDisplay = 1;
        WriteWholeFile(dir + c.name, Bytes(some.begin(), some.begin() + long(c.length)));
        Open(dir + c.name);
        if (c.message == nullptr) {
            EXPECT_TRUE(prompts.messages.empty());
            EXPECT_EQ(doc->m_runMode, 1);
            EXPECT_TRUE(doc->m_playback->IsOpen());
            EXPECT_EQ(doc->m_playbackLength, c.length);
            EXPECT_EQ(doc->m_holdDisplay, 0);
            EXPECT_EQ(doc->m_playbackFileType, std::string(c.name).ends_with("vbt") ? 0 : 1);
            Ticks(3);  // nothing to play, nothing to break
            EXPECT_EQ(doc->m_playback->RecordsPlayed(), 0u);
        } else {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text, c.message);
            EXPECT_EQ(doc->m_runMode, 0);
            EXPECT_FALSE(doc->m_playback->IsOpen());
            EXPECT_EQ(doc->m_holdDisplay, 1) << "a refused file leaves Hold as it was";
        }
        // Back in real time, the link may ask for pings again; a refused extension
        // changes nothing, so the link still finishes its ping and stops.
        EXPECT_EQ(doc->m_playbackStartRequest, c.length == 99 ? 0 : 1);
    }
}

TEST_F(PlaybackTest, MissingFileIsReportedAndRealTimeResumes) {
    Open(dir + "missing.kvf");
    EXPECT_EQ(prompts.Count("Error opening file !   "), 1);
    EXPECT_EQ(doc->m_runMode, 0);
    EXPECT_EQ(fake.shell.title, "Korvane - Real Time");
}

TEST_F(PlaybackTest, OpenDialogAndTheNamesDerivedFromTheFile) {
    doc->m_holdDisplay = 1;
    // Nothing is queued for the dialog, so this open is cancelled; it still sets the start request
    // and clears Hold.
    doc->m_playback->OpenPlaybackFile();  // cancelled
    ASSERT_EQ(prompts.openRequests.size(), 1u);
    EXPECT_EQ(prompts.openRequests[0].title, "Open Data File:");
    EXPECT_EQ(prompts.openRequests[0].filterText, "Sonar Data Files: (*.kvf) ");
    EXPECT_EQ(prompts.openRequests[0].pattern, "*.kvf");
    EXPECT_EQ(prompts.openRequests[0].initialDirectory, dir);
    EXPECT_EQ(doc->m_playbackStartRequest, 1);
    EXPECT_EQ(doc->m_holdDisplay, 0);
    EXPECT_EQ(doc->m_runMode, 0);

    std::filesystem::create_directories(dir + "survey");
    const std::string path = dir + "survey/line7.kvf";
    WriteWholeFile(path, Bytes(500, 0));
    Open(path);
    EXPECT_EQ(doc->m_playbackTitle, "line7.kvf");
    EXPECT_EQ(doc->m_readDirectory, dir + "survey/");
    EXPECT_EQ(doc->m_playbackCaption, "Playback File: " + path);
    // The output names replace the extension of the played file in its own directory.
    EXPECT_EQ(doc->m_xyzPath, dir + "survey/line7.xyz");
    EXPECT_EQ(doc->m_b96Path, dir + "survey/line7.B96");
    EXPECT_EQ(doc->m_p96Path, dir + "survey/line7.P96");
    EXPECT_EQ(doc->m_playbackFileType, 1);
}

TEST_F(PlaybackTest, SeekLandsOnTheNextIdentifierAtOrAfterThePosition) {
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, std::string>> marks;
        uint64_t expected;
    };
    for (const Case& c :
         {Case{"at", {{500, "KVF"}}, 500}, Case{"after", {{640, "KVF"}}, 640},
          Case{"before", {{498, "KVF"}, {800, "KVF"}}, 800}, Case{"afterK", {{500, "KKVF"}}, 501},
          Case{"afterKV", {{500, "KVKVF"}}, 502}, Case{"none", {{100, "KVF"}}, 1000},
          Case{"lastBytes", {{997, "KVF"}}, 997}}) {
        SCOPED_TRACE(c.name);
        Bytes file(1000, 'x');
        for (const auto& [at, text] : c.marks)
            std::copy(text.begin(), text.end(), file.begin() + long(at));
        const std::string path = dir + "seek.kvf";
        WriteWholeFile(path, file);
        Open(path);
        // With a 1000-byte file, 50 starts the search at byte 500, as the "at" case shows; a lone
        // 'K' or "KV" before the identifier is stepped over, and with none left the position is
        // the end of the file.
        doc->m_playback->SeekPlayback(50);
        EXPECT_EQ(doc->m_playback->Position(), c.expected);
    }
}

TEST_F(PlaybackTest, SpeedMovesInFiftyMillisecondStepsAndTheTimerFollowsAtOnce) {
    WriteWholeFile(dir + "s.kvf", Bytes(500, 0));
    Open(dir + "s.kvf");
    struct Step {
        int clicks, speed;
    };
    // Each click moves 50 from the starting 100, held between 0 and 1000: 100 + 50 = 150, back to
    // 100, two down to 0, stays at 0, thirty up capped at 1000, stays, three down to 850.
    for (const Step s : {Step{1, 150}, Step{-1, 100}, Step{-2, 0}, Step{-1, 0}, Step{30, 1000},
                         Step{1, 1000}, Step{-3, 850}}) {
        EXPECT_EQ(doc->m_playback->StepPlaybackSpeed(s.clicks), s.speed);
        EXPECT_EQ(doc->m_playbackSpeed, s.speed);
        EXPECT_EQ(fake.timers.Period(kPlaybackTimer), s.speed);
    }
}

TEST_F(PlaybackTest, HoldKeepsTheTimerRunningWithoutReading) {
    doc->m_dataFormat = 1;
    const std::string path = dir + "hold.kvf";
    RecordLive(path, 2);
    Open(path);
    ASSERT_EQ(Tick(), 0);
    doc->m_link.SetHold(true);
    const uint64_t at = doc->m_playback->Position();
    // While held, ticks read nothing and the position stays put, yet the timer stays armed.
    EXPECT_EQ(Ticks(3), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(doc->m_playback->Position(), at);
    EXPECT_EQ(fake.timers.Period(kPlaybackTimer), 100);
    doc->m_link.SetHold(false);
    // Releasing Hold arms the timer at 50 rather than at the playback speed of 100.
    EXPECT_EQ(fake.timers.Period(kPlaybackTimer), 50);
    EXPECT_EQ(Tick(), 1);
}

TEST_F(PlaybackTest, DraggedSliderStillPlaysButLeavesTheBarAlone) {
    doc->m_dataFormat = 1;
    const std::string path = dir + "drag.kvf";
    RecordLive(path, 2);
    Open(path);
    doc->m_sliderDragging = 1;
    EXPECT_EQ(Ticks(2), (std::vector<int>{0, 1}));
    EXPECT_TRUE(fileBar.positions.empty());
    // At the end of the file nothing plays while the slider is dragged; the wrap happens on the
    // first tick after release.
    EXPECT_EQ(Tick(), -1) << "no wrap while dragging";
    doc->m_sliderDragging = 0;
    EXPECT_EQ(Tick(), 0);
}

TEST_F(PlaybackTest, CopyHoldsExactlyTheRecordsPlayedSinceItBegan) {
    doc->m_dataFormat = 1;
    const std::string source = dir + "source.kvf";
    const std::vector<Bytes> records = RecordLive(source, 3);
    Bytes file = ReadWholeFile(source);
    // Flips a bit inside record 1's body length, at offset 91, so that record is refused on every
    // pass.
    file[records[0].size() + 92] ^= 0x01;  // record 1 is refused
    WriteWholeFile(source, file);

    Open(source);
    ASSERT_EQ(Tick(), 0);
    // Copying onto the file being played is refused.
    prompts.savePaths.push_back(source);
    doc->m_recorder->RecordCommand();
    EXPECT_EQ(prompts.Count("Can't write in this file ...\nThis file is used as playback!   "), 1);
    EXPECT_EQ(doc->m_recording, 0);
    EXPECT_EQ(prompts.saveRequests.back().proposedPath, dir + "Copy of source.kvf");

    const std::string copy = dir + "Copy of source.kvf";
    StartRecording(copy);
    ASSERT_EQ(doc->m_recording, 1);
    EXPECT_EQ(doc->m_outputCaption, "Playback -- Copying to File: " + copy);
    // Record 0 played before copying began; of the ticks since, the refused record 1 is not
    // copied, leaving 2, 0 and 2.
    EXPECT_EQ(Ticks(5), (std::vector<int>{-2, 2, 0, -2, 2}));
    // While copying the caption is the recorder's: three 74528-byte records copied.
    EXPECT_EQ(fake.shell.title,
              "Korvane - Playback -- Copying to File: " + copy + "    ___0.2 M Bytes");
    doc->m_recorder->StopRecordingCommand();

    Bytes expected;
    for (int r : {2, 0, 2})
        expected.insert(expected.end(), records[size_t(r)].begin(), records[size_t(r)].end());
    EXPECT_TRUE(ReadWholeFile(copy) == expected) << "the copy is not the records played";

    // Converting outputs are named as such in playback.
    prompts.savePaths.push_back(dir + "beams.B96");
    doc->m_recorder->OutputRecordCommand(kBeamFile);
    EXPECT_EQ(doc->m_outputCaption, "Playback -- Converting to File: " + dir + "beams.B96");
}

// Counts each hook call and keeps each reported position so the test can check when playback calls
// them.
class RecordingHooks final : public IPlaybackHooks {
  public:
    void FinishConversions() override { ++finished; }
    void CloseXyzFile() override { ++xyzClosed; }
    void TrackPosition(double latitude, double longitude) override {
        positions.push_back({latitude, longitude});
    }
    int finished = 0, xyzClosed = 0;
    std::vector<std::pair<double, double>> positions;
};

TEST_F(PlaybackTest, ConversionsFinishAtTheEndAndPositionsReachTheTrack) {
    doc->m_dataFormat = 1;
    doc->m_gpsEnabled = 1;
    doc->m_gpsLatitude = 59.25;
    doc->m_gpsLongitude = -10.5;
    const std::string path = dir + "gps.kvf";
    RecordLive(path, 2);
    RecordingHooks hooks;
    doc->m_playback->SetHooks(&hooks);
    // Zeroed after recording, so positions reported in playback can only come from the file.
    doc->m_gpsLatitude = doc->m_gpsLongitude = 0.0;
    Open(path);
    EXPECT_EQ(hooks.xyzClosed, 1) << "every file closes when playback starts";
    doc->m_b96Converting = 1;
    Ticks(2);
    EXPECT_EQ(hooks.finished, 0);
    ASSERT_EQ(hooks.positions.size(), 2u);
    EXPECT_EQ(hooks.positions[0], std::make_pair(59.25, -10.5));
    EXPECT_EQ(doc->m_gpsLatitude, 59.25);
    Tick();
    // The third tick wraps the file, and only then are the running conversions finished.
    EXPECT_EQ(hooks.finished, 1);
}

}  // namespace
}  // namespace korvane
