/*
 * Drives CHeadEngine directly with command bytes and checks the reply chunks it queues. The Engine
 * fixture feeds bytes, drains every reply, and collects each violation report through the callback
 * given at construction. PatternSource supplies the samples and records each request, so a test
 * can compare reassembled replies byte for byte with what was produced and see the geometry each
 * ping asked for. The tests check the chunk count of a ping against the program's own CVeldDoc
 * arithmetic, the echo of the command block, and the handling of split, joined, faulty and junk
 * input. They also check the faults the engine produces on purpose through EngineConfig.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "command_bytes.h"
#include "document/command.h"
#include "document/veld_doc.h"
#include "fake_platform.h"
#include "headsim/head_engine.h"

namespace korvane::headsim::test {
namespace {

// Length of every reply chunk, foreign ones included. IsHeadChunk and the reassembly offsets below
// depend on it.
constexpr int kChunk = 8676;

// Samples whose every byte tells where it sits and which ping it belongs to, so a byte
// that lands in the wrong place of a chunk shows up.
class PatternSource final : public ISampleSource {
  public:
    // Each call records the request and rebuilds bytes for it, so after a test the member holds
    // only the last ping's samples. The returned span points into that member until the next call.
    // The size is dataPoints * 128 * bytes per sample, so 500 points of 16-bit samples give 128000
    // bytes.
    std::span<const uint8_t> NextPing(const PingRequest& r) override {
        requests.push_back(r);
        bytes.assign(size_t(r.dataPoints) * 128 * size_t(r.dataBits / 8), 0);
        // The request count enters every byte, so the second ping's samples differ from the
        // first's and a chunk served from the wrong ping fails the comparison.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t((i * 131 + i / 256 + requests.size() * 17) & 0xFF);
        return bytes;
    }
    std::vector<PingRequest> requests;
    std::vector<uint8_t> bytes;
};

struct Answer {
    std::vector<uint8_t> chunk;
    int delayMs = 0;
    // Stays -1 unless the engine cuts the connection after that many bytes of the chunk.
    // CloseMidPing expects it to lie strictly between 0 and a whole chunk.
    int closeAfterBytes = -1;
};

class Engine : public ::testing::Test {
  protected:
    // driftSensors is forced to false whatever the caller passes. The engine owns the source, so
    // m_source borrows a pointer that lives as long as m_engine. Calling Make again replaces both
    // and drops the old engine's input, but violations is not cleared.
    void Make(EngineConfig config = {}) {
        config.driftSensors = false;
        auto source = std::make_unique<PatternSource>();
        m_source = source.get();
        m_engine = std::make_unique<CHeadEngine>(
            config, std::move(source), [this](const std::string& v) { violations.push_back(v); });
    }
    void SetUp() override { Make(); }

    // Feeds the bytes and collects every answer they draw.
    std::vector<Answer> Send(const std::vector<uint8_t>& bytes) {
        // Returns only the replies that are ready once the bytes are fed. A command that is still
        // incomplete yields an empty vector until later bytes or InputIdle complete it.
        m_engine->Feed(bytes);
        return Drain();
    }
    std::vector<Answer> Drain() {
        std::vector<Answer> out;
        Reply r;
        // Pulls replies until NextReply reports none, copying each chunk out of r because the same
        // r is refilled on every call.
        while (m_engine->NextReply(r))
            out.push_back({{r.chunk.begin(), r.chunk.end()}, r.delayMs, r.closeAfterBytes});
        return out;
    }
    // One whole ping as the program asks for it: chunk 0, then each later chunk in turn.
    std::vector<Answer> Ping(const Command& c, int chunks) {
        std::vector<Answer> all = Send(ChunkZero(c));
        for (int k = 1; k < chunks; ++k) {
            auto a = Send(FollowOn(k, c.format));
            all.insert(all.end(), a.begin(), a.end());
        }
        return all;
    }
    // A chunk counts as the head's own only at full length and with this identifier. The foreign
    // chunks in the fault tests differ from it in one letter.
    static bool IsHeadChunk(const Answer& a) {
        return a.chunk.size() == size_t(kChunk) && a.chunk[0] == 'K' && a.chunk[1] == 'V' &&
               a.chunk[2] == 'R' && a.chunk[3] == 'U';
    }

    std::unique_ptr<CHeadEngine> m_engine;
    PatternSource* m_source = nullptr;
    std::vector<std::string> violations;
};

// The chunk count as the program works it out, from its own document.
int ProgramChunksPerPing(int format, int points) {
    korvane::test::FakePlatform fake;
    auto doc = std::make_unique<CVeldDoc>(fake.platform);
    doc->m_dataFormat = format;
    doc->m_dataPoints = points;
    doc->ComputePingSize();
    return doc->m_chunksPerPing;
}

struct GeometryCase {
    int format;
    int points;
};

void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << "format " << c.format << ", " << c.points << " points";
}

class PingGeometry : public Engine, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(PingGeometry, ChunksAgreeWithTheProgramAndCarryTheStreamInOrder) {
    const auto [format, points] = GetParam();
    const Command c = Command::Geometry(format, points);
    const int chunks = ProgramChunksPerPing(format, points);

    const auto answers = Ping(c, chunks);
    ASSERT_EQ(answers.size(), size_t(chunks)) << "one chunk for every command";
    for (const auto& a : answers) EXPECT_TRUE(IsHeadChunk(a));
    EXPECT_EQ(m_engine->Layout().chunksPerPing, chunks);
    EXPECT_EQ(m_engine->PingsServed(), 1u) << "the ping ends with the program's last chunk";
    EXPECT_TRUE(violations.empty()) << violations.front();

    // Put the ping together the way the program does: chunk 0 from byte 2176, the others
    // from byte 128; the sample bytes must come out whole and in order.
    std::vector<uint8_t> stream;
    // Chunk 0 carries 8676 - 2176 = 6500 sample bytes and each later chunk 8676 - 128 = 8548. So
    // format 7 with 500 points, which is 16 * 16 * 500 = 128000 bytes, fits in 6500 + 15 * 8548 =
    // 134720 bytes, that is 16 chunks, with the last one padded.
    for (int k = 0; k < chunks; ++k)
        stream.insert(stream.end(), answers[k].chunk.begin() + (k == 0 ? 2176 : 128),
                      answers[k].chunk.end());
    const auto& samples = m_source->bytes;
    // 128 values per point at bits / 8 bytes each is bits * 16 bytes per point.
    ASSERT_EQ(samples.size(), size_t(c.bits) * 16 * size_t(points));
    ASSERT_GE(stream.size(), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), stream.begin()));
    // Behind the samples the last chunk is padding.
    EXPECT_TRUE(std::all_of(stream.begin() + long(samples.size()), stream.end(),
                            [](uint8_t b) { return b == 0; }));
    // The samples were asked for with the command's geometry.
    ASSERT_EQ(m_source->requests.size(), 1u);
    EXPECT_EQ(m_source->requests[0].dataPoints, points);
    EXPECT_EQ(m_source->requests[0].dataBits, c.bits);
}

INSTANTIATE_TEST_SUITE_P(BitsAndPoints, PingGeometry,
                         ::testing::Values(GeometryCase{1, 500}, GeometryCase{1, 1000},
                                           GeometryCase{7, 500}, GeometryCase{7, 1000}));

TEST_F(Engine, EchoesTheCommandBlockAndPassesItsParametersOn) {
    Command c;
    c.range = 8.0f;
    c.frequency = 2100000.0f;
    c.absorption = 0.5f;
    c.flags = 12;
    c.filter = 6;
    const auto command = ChunkZero(c);
    const auto answers = Send(command);
    ASSERT_EQ(answers.size(), 1u);
    // Bytes 128 onward of the answer are compared with the whole block just sent, so every block
    // field, flags and filter included, comes back unchanged. The answer's header is not compared.
    EXPECT_TRUE(std::equal(command.begin() + 128, command.end(), answers[0].chunk.begin() + 128));
    ASSERT_EQ(m_source->requests.size(), 1u);
    EXPECT_FLOAT_EQ(m_source->requests[0].range, 8.0f);
    EXPECT_FLOAT_EQ(m_source->requests[0].frequency, 2100000.0f);
    EXPECT_FLOAT_EQ(m_source->requests[0].absorption, 0.5f);
    // Serial numbers and nominal frequency are not in the command; the request carries the values
    // of a default HeadStatusValues.
    EXPECT_EQ(m_source->requests[0].serialNumber, HeadStatusValues{}.serialNumber);
    EXPECT_EQ(m_source->requests[0].receiverSerialNumber, HeadStatusValues{}.receiverSerialNumber);
    EXPECT_EQ(m_source->requests[0].nominalFrequency, HeadStatusValues{}.nominalFrequency);
    EXPECT_TRUE(violations.empty());
}

TEST_F(Engine, ChunkZeroAlwaysStartsANewPing) {
    const Command c = Command::Geometry(7, 1000);
    Send(ChunkZero(c));
    Send(FollowOn(1));
    Send(FollowOn(2));
    // The program gave up on the ping (a foreign chunk, say) and starts again.
    const auto again = Send(ChunkZero(c));
    ASSERT_EQ(again.size(), 1u);
    const auto next = Send(FollowOn(1));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(violations.empty());
    EXPECT_EQ(m_source->requests.size(), 2u);
    // Chunk 1 of the new ping carries the new ping's samples.
    const size_t firstInChunk1 = kChunk - 2176;
    EXPECT_TRUE(std::equal(next[0].chunk.begin() + 128, next[0].chunk.end(),
                           m_source->bytes.begin() + long(firstInChunk1)));
}

TEST_F(Engine, ACommandArrivingByteByByteIsAnsweredOnceWhole) {
    const auto command = ChunkZero(Command{});
    // Every prefix up to one byte short of the 1152-byte command must stay unanswered. Only the
    // last byte completes the command, and Commands counts it once.
    for (size_t i = 0; i + 1 < command.size(); ++i) {
        EXPECT_TRUE(Send({command[i]}).empty()) << "answered after " << i + 1 << " bytes";
    }
    EXPECT_EQ(Send({command.back()}).size(), 1u);
    EXPECT_EQ(m_engine->Commands(), 1u);
    EXPECT_TRUE(violations.empty());
}

TEST_F(Engine, CommandsSentTogetherAreAnsweredInTurn) {
    const auto answers = Send(Concat(Concat(ChunkZero(Command{}), FollowOn(1)), FollowOn(2)));
    ASSERT_EQ(answers.size(), 3u);
    // Byte 8 of each answer holds the chunk number, so the values 0, 1 and 2 show one reply per
    // command in arrival order.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bytes::LoadU16(&answers[k].chunk[8]), k);
    EXPECT_TRUE(violations.empty());
}

// The program's own commands, made by its BuildCommand from its document, draw no
// complaint: from its construction values (675 kHz, format 1, before any status report)
// to the values it runs with.
TEST_F(Engine, TheProgramsCommandsAreAccepted) {
    korvane::test::FakePlatform fake;
    auto doc = std::make_unique<CVeldDoc>(fake.platform);
    std::array<uint8_t, wire::kFullCommandSize> message{};
    // Each ping returns how many chunks it took and how many the program expected.
    auto ping = [&] {
        // The chunk count is recomputed before each ping because format and points change between
        // pings.
        doc->ComputePingSize();
        const auto first = BuildCommand(*doc, 0, message);
        auto answers = Send({first.begin(), first.end()});
        for (int k = 1; k < doc->m_chunksPerPing; ++k) {
            const auto m = BuildCommand(*doc, k, message);
            const auto a = Send({m.begin(), m.end()});
            answers.insert(answers.end(), a.begin(), a.end());
        }
        return std::pair(answers.size(), size_t(doc->m_chunksPerPing));
    };
    const auto [got, expected] = ping();
    EXPECT_EQ(got, expected);
    // Format 7 with 500 points is 128000 sample bytes and takes 16 chunks. Later, 1000 points are
    // 256000 bytes: 6500 + 29 * 8548 falls short, so 31 chunks are needed.
    doc->m_dataFormat = 7;
    doc->m_dataPoints = 500;
    doc->m_operatingFrequency = 2250000.0f;
    doc->m_filter = 7;
    doc->m_sampleResolution = 0.005f;
    doc->m_transmitEnabled = 0;
    doc->m_tvgEnabled = 0;
    const auto [got16, expected16] = ping();
    EXPECT_EQ(got16, expected16);
    EXPECT_EQ(expected16, 16u);
    doc->m_dataPoints = 1000;
    doc->m_sampleResolution = 0.01f;
    const auto [got31, expected31] = ping();
    EXPECT_EQ(got31, expected31);
    EXPECT_EQ(expected31, 31u);
    // All three pings ran to their last chunk, so all three count as served.
    EXPECT_EQ(m_engine->PingsServed(), 3u);
    EXPECT_TRUE(violations.empty()) << violations.front();
}

// Each kind of fault in a command: reported once, on its own line, and still answered.
struct ViolationCase {
    // Also becomes the test name through the instantiation's name generator, so it must consist of
    // letters, digits and underscores only.
    const char* name;
    std::function<void(std::vector<uint8_t>&)> bend;  // applied to a chunk-0 command
    const char* expected;                             // part of the report
};

void PrintTo(const ViolationCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandViolation : public Engine, public ::testing::WithParamInterface<ViolationCase> {};

TEST_P(CommandViolation, IsReportedAndStillAnswered) {
    // A default command draws no report, so the single violation expected below comes from the
    // bend alone.
    auto command = ChunkZero(Command{});
    GetParam().bend(command);
    const auto answers = Send(command);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(IsHeadChunk(answers[0]));
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find(GetParam().expected), std::string::npos) << violations[0];
    // The follow-on then reuses the format read back from offset 16 of the bent header, so it
    // matches the ping the engine started.
    EXPECT_EQ(m_engine->Violations(), 1u);
    // The head keeps serving: the ping goes on.
    EXPECT_EQ(Send(FollowOn(1, bytes::LoadU16(&command[16]))).size(), 1u);
}

// blockOffset counts from the start of the command block, which follows the 128-byte header.
void SetF32(std::vector<uint8_t>& m, int blockOffset, float v) {
    bytes::StoreF32(&m[128 + blockOffset], v);
}

// Each case breaks one field of an otherwise default command, and its expected text must appear
// within the single report.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CommandViolation,
    ::testing::Values(
        ViolationCase{"HeaderOne", [](auto& m) { bytes::StoreU16(&m[4], 2); }, "offset 4"},
        ViolationCase{"HeaderZero", [](auto& m) { bytes::StoreU16(&m[6], 1); }, "offset 6"},
        ViolationCase{"HeaderByte10", [](auto& m) { m[10] = 1; }, "bytes 10-11"},
        ViolationCase{"ChunkSize", [](auto& m) { bytes::StoreU32(&m[12], 4096); },
                      "chunk size 4096"},
        ViolationCase{"DataFormat",
                      [](auto& m) {
                          bytes::StoreU16(&m[16], 3);
                          m[128 + 34] = 8;  // the bits agree with format 3
                      },
                      "data format 3"},
        ViolationCase{"HeaderTail", [](auto& m) { m[100] = 7; }, "bytes 18-127"},
        ViolationCase{"Flags", [](auto& m) { bytes::StoreU32(&m[128], 0x10); }, "flags 0x10"},
        ViolationCase{"BlockReserved", [](auto& m) { m[128 + 600] = 1; }, "reserved"},
        ViolationCase{"BlockByte35", [](auto& m) { m[128 + 35] = 1; }, "reserved"},
        ViolationCase{"RangeZero", [](auto& m) { SetF32(m, 8, 0.0f); }, "range 0"},
        ViolationCase{"RangeNegative", [](auto& m) { SetF32(m, 8, -5.0f); }, "range -5"},
        ViolationCase{"RangeNaN", [](auto& m) { SetF32(m, 8, std::nanf("")); }, "range nan"},
        ViolationCase{"RangeOffset", [](auto& m) { SetF32(m, 12, -1.0f); }, "range offset"},
        ViolationCase{"FrequencyZero", [](auto& m) { SetF32(m, 16, 0.0f); }, "frequency 0"},
        ViolationCase{"FrequencyInfinite", [](auto& m) { SetF32(m, 16, INFINITY); },
                      "frequency inf"},
        ViolationCase{"Absorption", [](auto& m) { SetF32(m, 20, -0.1f); }, "absorption"},
        ViolationCase{"PulseLength", [](auto& m) { SetF32(m, 24, 0.0f); }, "pulse length"},
        ViolationCase{"TransmitDelay", [](auto& m) { SetF32(m, 28, -2.0f); }, "transmit delay"},
        ViolationCase{"DataPoints", [](auto& m) { bytes::StoreU16(&m[128 + 32], 750); },
                      "750 data points"},
        ViolationCase{"DataBits", [](auto& m) { m[128 + 34] = 8; }, "8 data bits"},
        ViolationCase{"Filter", [](auto& m) { bytes::StoreU32(&m[128 + 36], 2); }, "filter 2"},
        ViolationCase{"SampleResolution", [](auto& m) { SetF32(m, 40, 0.002f); },
                      "sample resolution"},
        ViolationCase{"Gain", [](auto& m) { bytes::StoreU16(&m[128 + 44], 300); }, "gain 300"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, FollowOnFaultsAreReportedAndAnswered) {
    struct Step {
        std::vector<uint8_t> command;
        const char* expected;  // nullptr: no report
    };
    // Format 1 with 500 points makes chunks 0 to 7. So chunk 9 at any time, and chunk 8 after the
    // ping is served, fall outside a ping.
    const Command c = Command::Geometry(1, 500);  // 8 chunks
    const std::vector<Step> steps = {
        {FollowOn(1, 1), "no ping in progress"},
        {ChunkZero(c), nullptr},
        {FollowOn(2, 1), "out of order, chunk 1 was due"},
        {FollowOn(3, 1), nullptr},  // in order again after the jump
        {FollowOn(4, 7), "format 7 in the middle of a ping of format 1"},
        {FollowOn(9, 1), "beyond the ping's 8 chunks"},
        {FollowOn(5, 1), nullptr},
        {FollowOn(6, 1), nullptr},
        {FollowOn(7, 1), nullptr},  // the last chunk: the ping is served
        {FollowOn(8, 1), "no ping in progress"},
    };
    // Reports are cleared at every step so each step is judged on its own. Every step, faulty or
    // not, must still get exactly one full head chunk.
    for (const Step& s : steps) {
        violations.clear();
        const auto answers = Send(s.command);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(IsHeadChunk(answers[0]));
        if (s.expected == nullptr) {
            EXPECT_TRUE(violations.empty()) << violations.front();
        } else {
            ASSERT_EQ(violations.size(), 1u) << s.expected;
            EXPECT_NE(violations[0].find(s.expected), std::string::npos) << violations[0];
        }
    }
    // Only the one ping is served despite the faults inside it. Commands counts all ten steps, the
    // reported ones included.
    EXPECT_EQ(m_engine->PingsServed(), 1u);
    EXPECT_EQ(m_engine->Commands(), steps.size());
}

TEST_F(Engine, BytesThatAreNoCommandAreSkippedWithOneReport) {
    std::vector<uint8_t> junk(3000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    // In two pieces: one run of junk is one report, however it arrives.
    EXPECT_TRUE(Send({junk.begin(), junk.begin() + 1700}).empty());
    const auto answers = Send(Concat({junk.begin() + 1700, junk.end()}, ChunkZero(Command{})));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(IsHeadChunk(answers[0]));
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("identifier"), std::string::npos);
    // Skipped junk is not counted as a command; only the real command behind it is.
    EXPECT_EQ(m_engine->Commands(), 1u);
}

TEST_F(Engine, AChunkZeroHeaderWithoutItsBlockIsAnsweredFromTheLastBlock) {
    Command c = Command::Geometry(1, 500);
    c.range = 12.0f;
    const auto full = ChunkZero(c);
    const auto first = Send(full);
    // Serves a full 8-chunk ping, so the block with range 12 is the last one kept and no ping is
    // left in progress.
    for (int k = 1; k < 8; ++k) Send(FollowOn(k, 1));
    violations.clear();

    // A header alone, then at once the next command.
    const auto answers = Send(Concat(Header(0, 1), FollowOn(1, 1)));
    // The bare header is answered from the kept block, and the follow-on right behind it is
    // answered too. The missing block draws a single report.
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("without its CommandBlock"), std::string::npos);
    EXPECT_TRUE(std::equal(full.begin() + 128, full.end(), answers[0].chunk.begin() + 128))
        << "the echo is the last block received";
    EXPECT_FLOAT_EQ(m_source->requests.back().range, 12.0f);

    // A header and part of a block, then silence.
    violations.clear();
    // 600 bytes are the 128-byte header plus 472 of the 1024 block bytes, so they cannot complete
    // a command.
    EXPECT_TRUE(Send({full.begin(), full.begin() + 600}).empty());
    // After InputIdle, a partial chunk 0 holding at least a whole header is answered as a header
    // without its block, and the input buffer is emptied.
    m_engine->InputIdle();
    const auto late = Drain();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(IsHeadChunk(late[0]));
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("600 bytes without its CommandBlock"), std::string::npos);
    EXPECT_EQ(m_engine->Pending(), 0u);
}

TEST_F(Engine, AScrapShorterThanAHeaderIsDroppedWhenTheProgramFallsSilent) {
    const auto command = ChunkZero(Command{});
    EXPECT_TRUE(Send({command.begin(), command.begin() + 40}).empty());
    // Under 128 bytes there is no whole header, so idling drops the scrap with a report and sends
    // no reply.
    m_engine->InputIdle();
    EXPECT_TRUE(Drain().empty());
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("incomplete command of 40 bytes"), std::string::npos);
    // The next whole command is served as usual.
    EXPECT_EQ(Send(command).size(), 1u);
    EXPECT_EQ(violations.size(), 1u);
}

TEST_F(Engine, ANewConnectionForgetsPartialInputAndThePingInProgress) {
    const auto command = ChunkZero(Command{});
    Send(command);
    Send({command.begin(), command.begin() + 500});
    // Drops the 500 buffered bytes and the ping the first command started. Chunk 1 is then
    // answered but reported, and the single violation shows the dropped partial input drew no
    // report of its own.
    m_engine->NewConnection();
    EXPECT_EQ(m_engine->Pending(), 0u);
    EXPECT_EQ(Send(FollowOn(1)).size(), 1u);
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("no ping in progress"), std::string::npos);
}

// Faults on purpose, for the program's tests.

TEST_F(Engine, ForeignChunkEveryNthPingInTheMiddleWithBothIdentifiersInTurn) {
    EngineConfig config;
    // One ping in every three gets a foreign chunk. Over 9 pings that means pings 3, 6 and 9, each
    // at answer index 4, the middle of 8 chunks.
    config.foreignChunkEvery = 3;
    Make(config);
    const Command c = Command::Geometry(1, 500);  // 8 chunks
    std::vector<std::string> foreign;
    for (int ping = 1; ping <= 9; ++ping) {
        const auto answers = Ping(c, 8);
        ASSERT_EQ(answers.size(), 8u);
        for (size_t k = 0; k < answers.size(); ++k) {
            EXPECT_EQ(answers[k].chunk.size(), size_t(kChunk)) << "a foreign chunk is full length";
            if (IsHeadChunk(answers[k])) continue;
            EXPECT_EQ(ping % 3, 0) << "ping " << ping;
            EXPECT_EQ(k, 4u) << "in the middle of the ping";
            foreign.emplace_back(answers[k].chunk.begin(), answers[k].chunk.begin() + 4);
        }
    }
    ASSERT_EQ(foreign.size(), 3u);
    EXPECT_NE(foreign[0], foreign[1]) << "the two foreign identifiers take turns";
    EXPECT_EQ(foreign[0], foreign[2]);
    // One differs from "KVRU" in the first letter, the other in the last.
    for (const auto& id : foreign) {
        const int differing = (id[0] != 'K') + (id[1] != 'V') + (id[2] != 'R') + (id[3] != 'U');
        EXPECT_EQ(differing, 1) << id;
    }
    // The foreign chunks are the engine's own doing and draw no violation report.
    EXPECT_TRUE(violations.empty());
}

TEST_F(Engine, CloseMidPingCutsThePingAfterEveryNCompletePings) {
    EngineConfig config;
    config.closeMidPingEvery = 2;
    Make(config);
    const Command c = Command::Geometry(7, 500);  // 16 chunks
    std::vector<int> cutPings;
    for (int ping = 1; ping <= 6; ++ping) {
        auto answers = Send(ChunkZero(c));
        // Follow-ons stop as soon as an answer carries a cut, just as a closed connection ends the
        // ping for the program.
        for (int k = 1; k < 16 && answers.back().closeAfterBytes < 0; ++k) {
            const auto a = Send(FollowOn(k));
            answers.insert(answers.end(), a.begin(), a.end());
        }
        // A cut ping does not count as complete. Pings 1 and 2 complete, ping 3 is cut, pings 4
        // and 5 complete and ping 6 is cut, which leaves 4 served.
        if (answers.back().closeAfterBytes >= 0) {
            cutPings.push_back(ping);
            EXPECT_EQ(answers.size(), 9u) << "cut in the middle chunk";
            EXPECT_GT(answers.back().closeAfterBytes, 0);
            EXPECT_LT(answers.back().closeAfterBytes, kChunk) << "part of a chunk goes out";
            m_engine->NewConnection();  // the server hangs up; the program reconnects
        } else {
            EXPECT_EQ(answers.size(), 16u);
        }
    }
    EXPECT_EQ(cutPings, (std::vector<int>{3, 6}));
    EXPECT_EQ(m_engine->PingsServed(), 4u);
    EXPECT_TRUE(violations.empty());
}

TEST_F(Engine, StallHoldsBackTheFirstAnswerAfterEveryNCompletePings) {
    EngineConfig config;
    config.stallEvery = 2;
    config.stallMs = 700;
    Make(config);
    const Command c = Command::Geometry(1, 500);
    std::vector<std::pair<int, int>> held;  // ping, chunk
    for (int ping = 1; ping <= 5; ++ping) {
        const auto answers = Ping(c, 8);
        for (size_t k = 0; k < answers.size(); ++k)
            if (answers[k].delayMs != 0) {
                EXPECT_EQ(answers[k].delayMs, 700);
                held.emplace_back(ping, int(k));
            }
    }
    // A stalled ping still completes and counts. Pings 1 and 2 complete, ping 3 stalls its chunk
    // 0, then pings 3 and 4 count and ping 5 stalls. Only the first answer of a ping is held, for
    // stallMs.
    EXPECT_EQ(held, (std::vector<std::pair<int, int>>{{3, 0}, {5, 0}}));
}

}  // namespace
}  // namespace korvane::headsim::test
