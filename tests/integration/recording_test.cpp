// Recording from korvane-headsim over loopback: the raw file must hold, byte for byte,
// what crossed the wire (as the simulator itself wrote it down with --dump), whole pings
// only, each behind a header that describes it.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "document/bytes.h"
#include "document/wire_format.h"
#include "fake_prompts.h"
#include "headless_shell.h"
#include "headsim_process.h"
#include "korvane_core.h"
#include "recording/record_header.h"
#include "run_until.h"

namespace korvane {
namespace {

using test::HeadSimProcess;
using test::RunUntil;
using Bytes = std::vector<uint8_t>;

constexpr int kDeadlineMs = 120000;

Bytes ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return Bytes(all.begin(), all.end());
}

int32_t I32(const uint8_t* p) {
    return int32_t(bytes::LoadU32(p));
}
float F32(const uint8_t* p) {
    return bytes::LoadF32(p);
}

// The chunks of a ping, from the sample bytes alone: 64 channels of I and Q, 16 bits, and
// the 2176 bytes of header and blocks, in chunks of 8548 bytes after their headers.
int ChunksFor(int dataPoints) {
    return (dataPoints * 64 * 2 * 2 + 2176 + 8547) / 8548;
}

// "DDMMYYYYhhmmssmmm" as a local time; invalid when it is not one.
QDateTime StampTime(const uint8_t* stamp) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(stamp), 17);
    return QDateTime::fromString(text, QStringLiteral("ddMMyyyyHHmmsszzz"));
}

// The program's core pointed at the simulator for 16-bit pings of `points` data points,
// its recorder asking the scripted prompts.
struct CoreAtTheHead {
    CoreAtTheHead(uint16_t port, int points) {
        CVeldDoc& doc = core.Doc();
        doc.m_ipAddress = "127.0.0.1";
        doc.m_headPort = port;
        doc.m_dataFormat = 7;
        doc.m_dataPoints = points;
        doc.m_recorder->SetPrompts(&prompts);
    }
    HeadlessShell shell;
    KorvaneCore core{shell};
    test::FakePrompts prompts;
};

class RecordingFromHead : public ::testing::TestWithParam<int> {};

TEST_P(RecordingFromHead, RecordsHoldTheExchangeOfWholePings) {
    const int points = GetParam();
    const int chunks = ChunksFor(points);
    const size_t recordSize = 4096 + 8804 * size_t(chunks);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dumpPath = dir.filePath(QStringLiteral("exchange.bin"));
    const QString path = dir.filePath(QStringLiteral("run.kvf"));

    HeadSimProcess sim;
    // Paced like a real head, so the recording stops after a few pings, not hundreds.
    ASSERT_TRUE(sim.Start(
        {QStringLiteral("--dump"), dumpPath, QStringLiteral("--stall"), QStringLiteral("1:15")}))
        << sim.StandardError().toStdString();

    CoreAtTheHead program(sim.Port(), points);
    HeadlessShell& shell = program.shell;
    KorvaneCore& core = program.core;
    test::FakePrompts& prompts = program.prompts;
    CVeldDoc& doc = core.Doc();
    doc.m_writeDirectory = dir.path().toStdString() + "/";
    const QDateTime started = QDateTime::currentDateTime();
    core.StartRealTime();
    // Recording begins while pings are flowing, so it starts in the middle of one.
    ASSERT_TRUE(RunUntil([&] { return doc.m_link.PingsReceived() >= 3; }, kDeadlineMs));
    ASSERT_TRUE(RunUntil([&] { return doc.m_chunkIndex > 0; }, kDeadlineMs));
    prompts.savePaths.push_back(path.toStdString());
    doc.m_recorder->RecordCommand();
    ASSERT_EQ(doc.m_recording, 1);
    const uint64_t from = doc.m_link.PingsReceived();
    // Stopped as the sixth ping from here completes, before the next one's first chunk.
    shell.SetOnViewUpdate([&] {
        if (doc.m_recording && doc.m_link.PingsReceived() >= from + 6)
            doc.m_recorder->StopRecordingCommand();
    });
    ASSERT_TRUE(RunUntil([&] { return doc.m_recording == 0; }, kDeadlineMs));
    shell.SetOnViewUpdate(nullptr);
    EXPECT_EQ(shell.Title(), "Korvane - Real Time");
    core.Close();
    const QDateTime finished = QDateTime::currentDateTime();
    const auto report = sim.Terminate();
    ASSERT_TRUE(report) << sim.StandardError().toStdString();
    EXPECT_EQ(report->violations, 0);
    EXPECT_TRUE(prompts.messages.empty());

    const Bytes file = ReadAll(path);
    const Bytes exchange = ReadAll(dumpPath);
    ASSERT_EQ(file.size() % recordSize, 0u) << "file of " << file.size() << " bytes";
    const size_t records = file.size() / recordSize;
    // The ping in progress when Record came is left out; the five after it are in.
    ASSERT_EQ(records, 5u);

    const size_t bodySize = recordSize - 3072;
    size_t wireAt = 0;
    for (size_t r = 0; r < records; ++r) {
        SCOPED_TRACE(testing::Message() << "record " << r);
        const uint8_t* h = file.data() + r * recordSize;
        const uint8_t* body = h + 3072;

        // The body is what crossed the wire: the first record's at a ping's first
        // command, every later one right behind the one before.
        if (r == 0) {
            const auto found = std::search(exchange.begin(), exchange.end(), body,
                                           body + wire::kFullCommandSize + wire::kChunkSize);
            ASSERT_NE(found, exchange.end()) << "the first ping is not in the exchange";
            wireAt = size_t(found - exchange.begin());
        }
        ASSERT_LE(wireAt + bodySize, exchange.size());
        ASSERT_TRUE(std::equal(body, body + bodySize, exchange.begin() + long(wireAt)))
            << "the record differs from the exchange";
        wireAt += bodySize;
        EXPECT_EQ(std::string(body, body + 4), "KVRD");
        EXPECT_EQ(bytes::LoadU16(body + wire::header::kChunkIndex), 0) << "starts mid-ping";
        EXPECT_EQ(bytes::LoadU16(body + wire::header::kDataFormat), 7);
        EXPECT_EQ(bytes::LoadU16(body + wire::kCommandHeaderSize + wire::block::kDataPoints),
                  points);
        const uint8_t* chunk0 = body + wire::kFullCommandSize;
        EXPECT_EQ(std::string(chunk0, chunk0 + 4), "KVRU");
        for (int c = 1; c < chunks; ++c) {
            const uint8_t* command = chunk0 + wire::kChunkSize +
                                     size_t(c - 1) * (wire::kCommandHeaderSize + wire::kChunkSize);
            ASSERT_EQ(std::string(command, command + 4), "KVRD");
            EXPECT_EQ(bytes::LoadU16(command + wire::header::kChunkIndex), c);
            ASSERT_EQ(std::string(command + 128, command + 132), "KVRU");
        }
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(h[2048 + i], 0) << "reserved byte " << i;

        // The header.
        EXPECT_EQ(std::string(h, h + 3), "KVF");
        EXPECT_EQ(h[3], 6);
        EXPECT_EQ(size_t(I32(h + 4)), recordSize);
        EXPECT_EQ(bytes::LoadU16(h + 8), 2);
        const QDateTime stamp = StampTime(h + 10);
        ASSERT_TRUE(stamp.isValid()) << std::string(h + 10, h + 27);
        EXPECT_GE(started.msecsTo(stamp), 0) << "stamped before the test began";
        EXPECT_GE(stamp.msecsTo(finished), 0) << "stamped after the test ended";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 29)),
                  "Korvane z1021 (Jul. 22, 2026)");
        EXPECT_EQ(I32(h + 59), r == 0 ? 0 : int32_t(recordSize)) << "previous record's size";
        EXPECT_EQ(h[63], 0);
        EXPECT_EQ(h[64] & 1, 1);
        const int32_t size = int32_t(recordSize);
        const int32_t layout[] = {2048, 2048, 1024, 3072, size - 3072, size, 0, size, 0};
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(I32(h + 75 + 4 * k), layout[k]) << "at " << 75 + 4 * k;
        EXPECT_EQ(h[319] & 0x80, 0x80) << "the transducer is aft by default";
        EXPECT_EQ(h[320], doc.m_startGain);
        EXPECT_EQ(F32(h + 338), float(doc.m_speedOfSound));
        EXPECT_EQ(F32(h + 342), doc.m_operatingFrequency);
        EXPECT_EQ(bytes::LoadU16(h + 351), 360);
        EXPECT_EQ(I32(h + 353), points);
        EXPECT_EQ(F32(h + 357), 360.0f);
        EXPECT_EQ(F32(h + 369), doc.m_operatingRange);
        EXPECT_FLOAT_EQ(F32(h + 373) * float(points), doc.m_operatingRange);
        EXPECT_EQ(I32(h + 377), I32(file.data() + 377) + int32_t(r)) << "one ping after another";
        EXPECT_EQ(h[385], 8);
        EXPECT_TRUE(std::all_of(h + 394, h + 422, [](uint8_t b) { return b == 0; }))
            << "no GPS input, no position";
        // The head's serial number and processor temperature from this ping's report.
        const uint8_t* status = chunk0 + wire::kChunkHeaderSize + wire::kEchoBlockSize;
        EXPECT_EQ(h[468], status[64]);
        EXPECT_EQ(h[469], status[65]);
        EXPECT_EQ(std::memcmp(h + 470, status + 452, 4), 0);
        const float temperature = F32(h + 470);
        EXPECT_GT(temperature, 0.0f);
        EXPECT_LT(temperature, 100.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(DataPoints, RecordingFromHead, ::testing::Values(500, 1000),
                         [](const auto& info) { return std::to_string(info.param) + "Points"; });

// What the pipeline left in the document after one ping.
struct PipelineOutput {
    Bytes image;
    std::vector<float> profile;
    Bytes levels;
};

PipelineOutput Output(const CVeldDoc& d) {
    PipelineOutput out;
    for (const auto& row : d.m_polarImage)
        out.image.insert(out.image.end(), row.begin(), row.end());
    out.profile.assign(d.m_profileCell.begin(), d.m_profileCell.end());
    out.levels.assign(d.m_profileLevel.begin(), d.m_profileLevel.end());
    return out;
}

size_t Differing(const Bytes& a, const Bytes& b) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i] ? 1 : 0;
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

class PlaybackOfHeadRecording : public ::testing::TestWithParam<int> {};

// The pings recorded from the head, played back, give the ring and the profile that the
// live pings gave.
TEST_P(PlaybackOfHeadRecording, GivesThePipelineOutputOfTheLivePings) {
    const int points = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("live.kvf")).toStdString();
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start({QStringLiteral("--stall"), QStringLiteral("1:15")}))
        << sim.StandardError().toStdString();

    CoreAtTheHead program(sim.Port(), points);
    HeadlessShell& shell = program.shell;
    KorvaneCore& core = program.core;
    test::FakePrompts& prompts = program.prompts;
    CVeldDoc& doc = core.Doc();
    doc.m_detectProfilePoints = 1;
    core.StartRealTime();
    ASSERT_TRUE(RunUntil([&] { return doc.m_link.PingsReceived() >= 2; }, kDeadlineMs));
    prompts.savePaths.push_back(path);
    doc.m_recorder->RecordCommand();
    ASSERT_EQ(doc.m_recording, 1);
    // The output of every live ping, by the ping counter its record carries.
    std::map<int32_t, PipelineOutput> live;
    const uint64_t from = doc.m_link.PingsReceived();
    shell.SetOnViewUpdate([&] {
        if (!doc.m_recording) return;
        live[doc.m_pingCounter - 1] = Output(doc);
        if (doc.m_link.PingsReceived() >= from + 5) doc.m_recorder->StopRecordingCommand();
    });
    ASSERT_TRUE(RunUntil([&] { return doc.m_recording == 0; }, kDeadlineMs));
    shell.SetOnViewUpdate(nullptr);
    core.Close();
    ASSERT_TRUE(sim.Terminate());

    const Bytes file = ReadAll(QString::fromStdString(path));
    const size_t recordSize = 4096 + 8804 * size_t(ChunksFor(points));
    ASSERT_EQ(file.size() % recordSize, 0u);
    const size_t records = file.size() / recordSize;
    ASSERT_GE(records, 4u);
    ASSERT_LE(records, 5u);

    doc.m_playback->OpenPlaybackFile(path);
    ASSERT_TRUE(doc.m_playback->IsOpen());
    // Twice through the file. The very first record played follows the switch to
    // playback, which configures the beamformers afresh and so clears the samples
    // unpacked for that ping; from the second on, and for all of them on the second
    // pass, the played ping is the live one.
    for (size_t step = 0; step < 2 * records; ++step) {
        const size_t r = step % records;
        SCOPED_TRACE(testing::Message() << "record " << r << ", pass " << step / records);
        doc.m_playback->PlaybackStep();
        ASSERT_EQ(doc.m_playback->RecordsPlayed(), step + 1);
        ASSERT_EQ(doc.m_playback->RecordsRefused(), 0u);
        if (step == 0) continue;
        const int32_t counter = I32(file.data() + r * recordSize + 377);
        ASSERT_EQ(live.count(counter), 1u) << "ping " << counter;
        const PipelineOutput& expected = live[counter];
        const PipelineOutput played = Output(doc);
        EXPECT_GT(Differing(expected.image, Bytes(expected.image.size(), 0)), 1000u)
            << "the live ring is empty";
        EXPECT_EQ(Differing(played.image, expected.image), 0u) << "ring pixels differ";
        EXPECT_EQ(played.profile, expected.profile);
        EXPECT_EQ(played.levels, expected.levels);
        EXPECT_GT(std::count_if(played.profile.begin(), played.profile.end(),
                                [](float cell) { return cell > 0.0f; }),
                  100)
            << "few profile points detected";
    }
}

INSTANTIATE_TEST_SUITE_P(DataPoints, PlaybackOfHeadRecording, ::testing::Values(500, 1000),
                         [](const auto& info) { return std::to_string(info.param) + "Points"; });

}  // namespace
}  // namespace korvane
