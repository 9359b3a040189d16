// The program's core on the Qt platform, polling korvane-headsim over loopback: whole
// pings at both sizes, every fault the simulated head can make, and a head that goes
// away and comes back.

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "document/wire_format.h"
#include "headless_shell.h"
#include "headsim_process.h"
#include "korvane_core.h"
#include "run_until.h"

namespace korvane {
namespace {

using test::HeadSimProcess;
using test::HeadSimReport;
using test::RunUntil;

// Deadlines are generous: these run on a loaded two-core machine.
constexpr int kPingDeadlineMs = 120000;

// The program's core connected to the simulator at `port`, asking for 16-bit data.
class Session {
  public:
    Session(uint16_t port, int dataPoints) {
        CVeldDoc& doc = core.Doc();
        doc.m_ipAddress = "127.0.0.1";
        doc.m_headPort = port;
        doc.m_dataFormat = 7;
        doc.m_dataPoints = dataPoints;
        core.StartRealTime();
    }

    CVeldDoc& Doc() { return core.Doc(); }
    uint64_t Pings() const { return core.Doc().m_link.PingsReceived(); }
    bool WaitForPings(uint64_t count, int timeoutMs = kPingDeadlineMs) {
        return RunUntil([&] { return Pings() >= count; }, timeoutMs);
    }
    uint64_t Connections() const { return core.HeadSocket().ConnectionsMade(); }

    HeadlessShell shell;
    KorvaneCore core{shell};
};

int ChunksPerPing(int dataPoints) {
    // 16-bit samples of 64 channels, I and Q, behind 2176 bytes of header and blocks,
    // 8548 bytes to a chunk.
    const int bytes = dataPoints * 64 * 2 * 2 + 2176;
    return (bytes + 8547) / 8548;
}

bool AllZero(const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

class CleanRun : public ::testing::TestWithParam<int> {};

TEST_P(CleanRun, AssemblesWholePingsAndTheHeadSeesNoViolation) {
    const int points = GetParam();
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();
    Session session(sim.Port(), points);
    ASSERT_TRUE(session.WaitForPings(50)) << "pings: " << session.Pings();

    CVeldDoc& doc = session.Doc();
    EXPECT_EQ(session.Doc().m_link.LinkState(), CSonarLink::State::Linked);
    EXPECT_EQ(doc.m_dataBits, 16);
    EXPECT_EQ(doc.m_chunksPerPing, ChunksPerPing(points));
    EXPECT_EQ(session.Doc().m_link.ForeignChunks(), 0u);
    EXPECT_EQ(session.Connections(), 1u) << "a clean head needed a reconnect";

    // The head's report came through where the wire format puts it.
    const wire::HeadStatus status(
        std::span<const uint8_t, wire::kStatusBlockSize>(doc.m_statusBlock));
    EXPECT_FALSE(status.ModelName().empty());
    EXPECT_EQ(status.NominalFrequency(), 2250000.0f);
    EXPECT_LE(status.MinFrequency(), status.NominalFrequency());
    EXPECT_GE(status.MaxFrequency(), status.NominalFrequency());
    const auto counts = status.DataPointCounts();
    EXPECT_NE(std::find(counts.begin(), counts.end(), points), counts.end());
    const auto formats = status.DataFormats();
    EXPECT_NE(std::find(formats.begin(), formats.end(), 7), formats.end());

    // The samples reached the end of the ping (the last chunk landed) and nothing was
    // written past it.
    const int sampleBytes = points * 256;
    const uint8_t* data = doc.m_pingData.data();
    EXPECT_FALSE(AllZero(data, data + 512));
    EXPECT_FALSE(AllZero(data + sampleBytes - 512, data + sampleBytes));
    EXPECT_TRUE(AllZero(data + sampleBytes, data + doc.m_pingData.size()));

    const uint64_t pings = session.Pings();
    session.core.Close();
    EXPECT_EQ(doc.m_link.LinkState(), CSonarLink::State::Closed);
    const auto report = sim.Terminate();
    ASSERT_TRUE(report) << sim.StandardError().toStdString();
    EXPECT_EQ(sim.ExitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.ExitCode(), 0);
    EXPECT_EQ(report->violations, 0) << sim.StandardError().toStdString();
    // The head's own count: every ping we took whole, and at most the one in flight.
    EXPECT_GE(report->pings, long(pings));
    EXPECT_LE(report->pings, long(pings) + 1);
    // One command per chunk.
    const long chunks = ChunksPerPing(points);
    EXPECT_GE(report->commands, long(pings) * chunks);
    EXPECT_LE(report->commands, long(pings + 1) * chunks);
}

INSTANTIATE_TEST_SUITE_P(DataPoints, CleanRun, ::testing::Values(500, 1000),
                         [](const auto& info) { return std::to_string(info.param) + "Points"; });

// One fault of the simulated head, and what shows that the link met it and got over it.
struct FaultCase {
    const char* name;
    QStringList arguments;
    int dataPoints;
    uint64_t pings;  // complete pings to wait for, several faults' worth
    // Checks after the pings came; `ms` is the time from the head's listening line to
    // the last of them, `firstPingMs` to the first.
    std::function<void(Session&, long ms, long firstPingMs)> check;
};

class HeadFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HeadFault, LinkRecoversAndPingsKeepComing) {
    const FaultCase& c = GetParam();
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start(c.arguments)) << sim.StandardError().toStdString();
    Session session(sim.Port(), c.dataPoints);
    const auto since = [&] {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - sim.ListeningSince())
                        .count());
    };
    ASSERT_TRUE(session.WaitForPings(1)) << sim.StandardError().toStdString();
    const long firstPingMs = since();
    ASSERT_TRUE(session.WaitForPings(c.pings)) << "pings: " << session.Pings() << "\n"
                                               << sim.StandardError().toStdString();
    const long ms = since();
    c.check(session, ms, firstPingMs);

    session.core.Close();
    const auto report = sim.Terminate();
    ASSERT_TRUE(report) << sim.StandardError().toStdString();
    EXPECT_EQ(report->violations, 0) << sim.StandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HeadFault,
    ::testing::Values(
        // Closed half way through every sixth ping: the watchdog reconnects each time.
        FaultCase{"CloseMidPing",
                  {"--close-mid-ping", "5"},
                  500,
                  30,
                  [](Session& s, long, long) { EXPECT_GE(s.Connections(), 4u); }},
        // Closed, then refused for 1.5 s after each close: retried until let in.
        FaultCase{"CloseMidPingThenRefuse",
                  {"--close-mid-ping", "5", "--refuse", "1500"},
                  1000,
                  20,
                  [](Session& s, long ms, long) {
                      EXPECT_GE(s.Connections(), 4u);
                      // Three closes, each followed by at least 1.5 s of refusal.
                      EXPECT_GE(ms, 3 * 1500);
                  }},
        // Refused for the first 2.5 s: retried every second, in as soon as allowed.
        FaultCase{"Refuse",
                  {"--refuse", "2500"},
                  500,
                  20,
                  [](Session& s, long, long firstPingMs) {
                      EXPECT_EQ(s.Connections(), 1u);
                      EXPECT_GE(firstPingMs, 2500 - 500);
                      EXPECT_LE(firstPingMs, 2500 + 4000);
                  }},
        // A foreign chunk is answered with a full command on the same connection.
        FaultCase{"ForeignChunk",
                  {"--foreign-chunk", "5"},
                  1000,
                  30,
                  [](Session& s, long, long) {
                      EXPECT_GE(s.Doc().m_link.ForeignChunks(), 4u);
                      EXPECT_EQ(s.Connections(), 1u);
                  }},
        // A pause shorter than the watchdog's second is waited out.
        FaultCase{"ShortStall",
                  {"--stall", "5:400"},
                  500,
                  30,
                  [](Session& s, long ms, long) {
                      EXPECT_EQ(s.Connections(), 1u);
                      EXPECT_GE(ms, 4 * 400);
                  }},
        // A longer one is repaired by the watchdog with a new connection.
        FaultCase{"LongStall",
                  {"--stall", "5:1500"},
                  500,
                  20,
                  [](Session& s, long, long) { EXPECT_GE(s.Connections(), 3u); }},
        // Chunks in small pieces are put together; nothing is mistaken for a new chunk.
        FaultCase{"Split",
                  {"--split", "1000"},
                  1000,
                  10,
                  [](Session& s, long, long) {
                      EXPECT_EQ(s.Connections(), 1u);
                      EXPECT_EQ(s.Doc().m_link.ForeignChunks(), 0u);
                  }},
        FaultCase{"SplitOddSize",
                  {"--split", "333"},
                  500,
                  5,
                  [](Session& s, long, long) {
                      EXPECT_EQ(s.Connections(), 1u);
                      EXPECT_EQ(s.Doc().m_link.ForeignChunks(), 0u);
                  }},
        // A hot head still delivers; its report says how hot.
        FaultCase{"OverTemperature",
                  {"--over-temperature"},
                  500,
                  30,
                  [](Session& s, long, long) {
                      const wire::HeadStatus status(
                          std::span<const uint8_t, wire::kStatusBlockSize>(s.Doc().m_statusBlock));
                      EXPECT_GT(status.ProcessorTemperature(), 55.0f);
                      EXPECT_EQ(s.Connections(), 1u);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadRestart, LinkComesBackWithinTwoSecondsOfTheHeadsReturn) {
    HeadSimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.StandardError().toStdString();
    const uint16_t port = sim.Port();
    Session session(port, 500);
    ASSERT_TRUE(session.WaitForPings(10));

    sim.Kill();
    // Long enough for the link to notice and for a reconnect or two to be refused.
    test::RunFor(2500);
    const uint64_t pingsBefore = session.Pings();
    EXPECT_NE(session.Doc().m_link.LinkState(), CSonarLink::State::Linked);

    // The port was in use a moment ago; the restarted head may need a few tries.
    bool restarted = false;
    for (int attempt = 0; attempt < 20 && !restarted; ++attempt) {
        restarted = sim.Start({}, port);
        if (!restarted) test::RunFor(250);
    }
    ASSERT_TRUE(restarted) << sim.StandardError().toStdString();
    ASSERT_TRUE(session.WaitForPings(pingsBefore + 1));
    const auto back = std::chrono::steady_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(back - sim.ListeningSince()).count();
    RecordProperty("recovery_ms", int(ms));
    EXPECT_LE(ms, 2000) << "first complete ping " << ms << " ms after the head was back";
    ASSERT_TRUE(session.WaitForPings(pingsBefore + 20));
    session.core.Close();
    const auto report = sim.Terminate();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->violations, 0);
}

}  // namespace
}  // namespace korvane
