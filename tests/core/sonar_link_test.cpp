/*
 * Drives the sonar link through a fake socket and timers against a scripted head that answers each
 * command with a chunk of known bytes. Connect opens the socket. Only the connect notification
 * sends the first full chunk-0 command. Each complete chunk triggers the header-only request for
 * the next, and the last chunk completes a ping and asks for chunk 0 again. The watchdog timer,
 * armed at 1000 ms, closes and reconnects a silent, closed or refused link. Foreign chunks, hold,
 * playback requests and run-mode switches reset or stop the request cycle.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/bytes.h"
#include "document/veld_doc.h"
#include "fake_platform.h"
#include "scripted_head.h"

namespace korvane {
namespace {

using bytes::LoadU16;
using bytes::LoadU32;
using test::ScriptedHead;

// SetUp chooses format 7 at 500 points, which is 16 chunks per ping, on the loopback address. Each
// test may change these before it connects.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc->m_ipAddress = "127.0.0.1";
        doc->m_dataFormat = 7;
        doc->m_dataPoints = 500;
        doc->ComputePingSize();
    }

    CSonarLink& link() { return doc->m_link; }
    test::FakeSocket& socket() { return fake.socket; }

    // The link counts as up only after the fake socket reports a successful connect with error 0.
    void ConnectAndLink() {
        link().Connect();
        ASSERT_TRUE(socket().open);
        ASSERT_EQ(doc->m_connectPending, 1);
        socket().events->OnConnect(0);
        ASSERT_EQ(doc->m_linkUp, 1);
    }

    const std::vector<uint8_t>& LastSent() const { return fake.socket.sent.back(); }

    // Answers the last command with one whole chunk, in one piece.
    void AnswerLast(int ping) { socket().Deliver(head.Answer(LastSent(), ping)); }

    // Serves one whole ping, answering each command as it comes.
    void ServePing(int ping) {
        // ServePing is only valid at a ping boundary, when the last command asked for chunk 0.
        ASSERT_EQ(LoadU16(&LastSent()[8]), 0) << "a ping starts with chunk 0";
        // The returned chunk is not delivered. The loop below answers chunk 0 again.
        head.Answer(LastSent(), ping);  // learn the geometry from the command
        const int n = head.ChunksPerPing();
        for (int c = 0; c < n; ++c) {
            ASSERT_EQ(LoadU16(&LastSent()[8]), c);
            // Each delivered chunk must trigger a request for the next one, as the index check at
            // the top of the loop asserts.
            AnswerLast(ping);
        }
    }

    void ExpectPingData(int ping) {
        // For example, 16 bits × 16 × 500 points = 128000 sample bytes per ping.
        const int sampleBytes = head.bits * 16 * head.points;
        for (int k = 0; k < sampleBytes; ++k) {
            ASSERT_EQ(doc->m_pingData[size_t(k)], ScriptedHead::SampleByte(ping, k)) << "byte " << k;
        }
        // The checks cover up to one chunk's length past the samples, bounded by kPingDataSize.
        for (int k = sampleBytes; k < sampleBytes + 8676 && k < kPingDataSize; ++k) {
            ASSERT_NE(doc->m_pingData[size_t(k)], 0xEE) << "padding copied at " << k;
        }
    }

    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc = std::make_unique<CVeldDoc>(fake.platform);
    ScriptedHead head;
};

// The first command of a connection is the full 1152-byte one for chunk 0.
TEST_F(LinkTest, ConnectAsksForChunkZeroOfANewPing) {
    link().Connect();
    EXPECT_EQ(socket().creates, 1);
    EXPECT_EQ(socket().lastAddress, "127.0.0.1");
    EXPECT_EQ(socket().lastPort, 4040);
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Connecting);
    EXPECT_EQ(fake.timers.Period(kWatchdogTimer), 1000);
    EXPECT_TRUE(socket().sent.empty()) << "nothing is sent before the connect completes";

    socket().events->OnConnect(0);
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Linked);
    ASSERT_EQ(socket().sent.size(), 1u);
    EXPECT_EQ(LastSent().size(), 1152u);
    EXPECT_EQ(LoadU16(&LastSent()[8]), 0);
}

TEST_F(LinkTest, WholePingsAreAssembledAndEachStartsWithAFullCommand) {
    // Both point counts run over the same fixture. The second connect follows CloseLink, so a link
    // can be reopened.
    for (const int points : {500, 1000}) {
        doc->m_dataPoints = points;
        socket().sent.clear();
        ConnectAndLink();
        for (int ping = 0; ping < 3; ++ping) {
            const uint64_t before = link().PingsReceived();
            ServePing(ping);
            EXPECT_EQ(link().PingsReceived(), before + 1);
            ExpectPingData(ping);
            // Every ping ends by requesting chunk 0 of the next ping with the full command, so
            // parameter changes reach the head at ping boundaries.
            EXPECT_EQ(LastSent().size(), 1152u) << "after the last chunk comes a chunk-0 command";
            EXPECT_EQ(doc->m_chunkIndex, 0);
            EXPECT_EQ(doc->m_pingRestart, 0);
        }
        // At 16 bits, 500 points need 16 chunks and 1000 points need 31.
        EXPECT_EQ(head.ChunksPerPing(), points == 500 ? 16 : 31);
        EXPECT_EQ(doc->m_viewPingCount, 3);
        link().CloseLink();
        EXPECT_EQ(link().LinkState(), CSonarLink::State::Closed);
    }
}

// Format 1 at SetUp's 500 points is 8-bit, which fits in 8 chunks.
TEST_F(LinkTest, EightBitPingIsAssembledToo) {
    doc->m_dataFormat = 1;
    ConnectAndLink();
    ServePing(0);
    EXPECT_EQ(head.bits, 8);
    EXPECT_EQ(head.ChunksPerPing(), 8);
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(0);
}

TEST_F(LinkTest, ChunkArrivingInSmallPiecesIsAssembledBeforeTheNextCommand) {
    ConnectAndLink();
    const auto chunk = head.Answer(LastSent(), 0);
    // A chunk of 8676 bytes arrives as 89 pieces of 97 bytes and a last piece of 43.
    for (size_t at = 0; at < chunk.size(); at += 97) {
        const size_t end = std::min(chunk.size(), at + 97);
        socket().Deliver({chunk.begin() + long(at), chunk.begin() + long(end)});
        if (end < chunk.size()) {
            ASSERT_EQ(socket().sent.size(), 1u) << "command sent before the chunk was whole, at " << end;
            ASSERT_TRUE(fake.timers.IsArmed(kWatchdogTimer)) << "a partial chunk must be watched";
        }
    }
    // Only the completed chunk triggers the next request: a 128-byte header for chunk 1, with the
    // chunk size at offset 12.
    ASSERT_EQ(socket().sent.size(), 2u);
    EXPECT_EQ(LastSent().size(), 128u);
    EXPECT_EQ(LoadU16(&LastSent()[8]), 1);
    EXPECT_EQ(LoadU32(&LastSent()[12]), 8676u);
}

TEST_F(LinkTest, ForeignChunkDiscardsThePingAndAsksForChunkZero) {
    ConnectAndLink();
    AnswerLast(0);
    AnswerLast(0);
    ASSERT_EQ(LoadU16(&LastSent()[8]), 2);
    auto foreign = head.Answer(LastSent(), 0);
    // Changing byte 3 of the marker makes the chunk foreign.
    foreign[3] = 'X';
    socket().Deliver(foreign);
    // A foreign chunk drops the partial ping and restarts it with a full chunk-0 request, without
    // reconnecting.
    EXPECT_EQ(link().ForeignChunks(), 1u);
    EXPECT_EQ(doc->m_chunkIndex, 0);
    EXPECT_EQ(LastSent().size(), 1152u);
    EXPECT_EQ(LoadU16(&LastSent()[8]), 0);
    // The next ping arrives whole.
    ServePing(1);
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(1);
}

TEST_F(LinkTest, SilentHeadIsReconnectedByTheWatchdog) {
    ConnectAndLink();
    AnswerLast(0);
    ASSERT_EQ(fake.timers.Period(kWatchdogTimer), 1000) << "armed by the command just sent";
    // One second of silence: the timer fires.
    doc->OnTimer(kWatchdogTimer);
    EXPECT_EQ(socket().closes, 1) << "the silent connection is closed";
    EXPECT_EQ(socket().connects, 2) << "and a new one started";
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Connecting);
    EXPECT_TRUE(fake.timers.IsArmed(kWatchdogTimer));
    socket().events->OnConnect(0);
    EXPECT_EQ(LastSent().size(), 1152u);
    ServePing(2);
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(2);
}

TEST_F(LinkTest, RefusedConnectionIsRetriedEverySecond) {
    link().Connect();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Error 111 marks a refused connect. The link goes Dead and each watchdog firing starts
        // one new connect.
        socket().events->OnConnect(111);  // refused
        EXPECT_EQ(link().LinkState(), CSonarLink::State::Dead);
        ASSERT_EQ(fake.timers.Period(kWatchdogTimer), 1000) << "attempt " << attempt;
        doc->OnTimer(kWatchdogTimer);
        EXPECT_EQ(socket().connects, attempt + 1);
    }
    // A connect that fails at once is retried the same way.
    socket().connectFailsAtOnce = true;
    socket().events->OnConnect(111);
    doc->OnTimer(kWatchdogTimer);
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Dead);
    EXPECT_EQ(fake.timers.Period(kWatchdogTimer), 1000);
    socket().connectFailsAtOnce = false;
    doc->OnTimer(kWatchdogTimer);
    socket().events->OnConnect(0);
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Linked);
}

TEST_F(LinkTest, HeadClosingInTheMiddleOfAChunkIsReconnected) {
    ConnectAndLink();
    AnswerLast(0);
    const auto chunk = head.Answer(LastSent(), 0);
    // Only the first 3000 bytes of chunk 1 arrive before the peer closes.
    socket().Deliver({chunk.begin(), chunk.begin() + 3000});
    socket().peerClosed = true;
    socket().events->OnClose();
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Dead);
    ASSERT_TRUE(fake.timers.IsArmed(kWatchdogTimer)) << "a closed link must be repaired";
    doc->OnTimer(kWatchdogTimer);
    socket().events->OnConnect(0);
    ASSERT_EQ(LastSent().size(), 1152u);
    ServePing(3);
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(3);
}

TEST_F(LinkTest, HeadStoppingInTheMiddleOfAChunkIsReconnected) {
    ConnectAndLink();
    const auto chunk = head.Answer(LastSent(), 0);
    socket().Deliver({chunk.begin(), chunk.begin() + 100});
    // The receive notification killed the watchdog; the partial chunk re-armed it.
    ASSERT_TRUE(fake.timers.IsArmed(kWatchdogTimer));
    doc->OnTimer(kWatchdogTimer);
    EXPECT_EQ(socket().closes, 1);
    socket().events->OnConnect(0);
    // The 100 stale bytes are forgotten: the new ping assembles from its first byte.
    ServePing(4);
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(4);
}

TEST_F(LinkTest, HoldStopsRequestsAndReleasingItAsksForChunkZero) {
    ConnectAndLink();
    head.Answer(LastSent(), 0);
    for (int c = 0; c < head.ChunksPerPing() - 1; ++c) AnswerLast(0);
    // Hold goes on while the last chunk is on its way.
    link().SetHold(true);
    const int viewsBefore = fake.shell.viewUpdates;
    const size_t sent = socket().sent.size();
    AnswerLast(0);
    EXPECT_EQ(link().PingsReceived(), 1u) << "a held ping is still processed";
    EXPECT_EQ(doc->m_viewPingCount, 1);
    EXPECT_EQ(socket().sent.size(), sent) << "nothing asked after the ping";
    EXPECT_EQ(fake.shell.viewUpdates, viewsBefore) << "no view update while held";
    // A held link arms no watchdog, so it stays open without traffic.
    EXPECT_FALSE(fake.timers.IsArmed(kWatchdogTimer)) << "a held link is not rebuilt";

    // Releasing hold sends exactly one full chunk-0 command.
    link().SetHold(false);
    ASSERT_EQ(socket().sent.size(), sent + 1);
    EXPECT_EQ(LastSent().size(), 1152u);
    ServePing(1);
    EXPECT_EQ(link().PingsReceived(), 2u);
    ExpectPingData(1);
}

TEST_F(LinkTest, HoldInTheMiddleOfAPingAbandonsItAndReleaseStartsAfresh) {
    ConnectAndLink();
    AnswerLast(0);
    link().SetHold(true);
    const size_t sent = socket().sent.size();
    // The chunk that arrives during hold brings no further request, and the partial ping is
    // abandoned.
    AnswerLast(0);
    EXPECT_EQ(socket().sent.size(), sent);
    link().SetHold(false);
    // After release the ping restarts from chunk 0 rather than from where it stopped.
    EXPECT_EQ(LoadU16(&LastSent()[8]), 0);
    ServePing(2);
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(2);
}

TEST_F(LinkTest, PlaybackRequestLetsThePingFinishThenClosesTheLink) {
    ConnectAndLink();
    AnswerLast(0);
    AnswerLast(0);
    // The request is set after chunk 1, while chunks 2 and onward are still due.
    doc->m_playbackStartRequest = 1;
    for (int c = 2; c < head.ChunksPerPing(); ++c) {
        ASSERT_EQ(link().LinkState(), CSonarLink::State::Linked) << "closed before chunk " << c;
        AnswerLast(0);
    }
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(0);
    // The link closes only after the ping is complete, and no chunk-0 command follows it.
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Closed);
    EXPECT_EQ(LoadU16(&LastSent()[8]), head.ChunksPerPing() - 1) << "nothing asked after the ping";
}

TEST_F(LinkTest, FirstPingAfterAChangeOfDataPointsHasItsOwnChunkCount) {
    ConnectAndLink();
    ServePing(0);
    EXPECT_EQ(head.ChunksPerPing(), 16);
    // The range logic (or the menu) changes the data points between pings...
    doc->m_dataPoints = 1000;
    // ...and the command already in flight is for 500 points; the next one asks for
    // 1000, and that ping must be assembled from 31 chunks.
    AnswerLast(1);  // chunk 0 of the 500-point ping requested before the change
    for (int c = 1; c < 16; ++c) AnswerLast(1);
    EXPECT_EQ(link().PingsReceived(), 2u);
    ServePing(2);
    EXPECT_EQ(head.ChunksPerPing(), 31);
    EXPECT_EQ(link().PingsReceived(), 3u);
    ExpectPingData(2);
    EXPECT_EQ(doc->m_chunksPerPing, 31);
}

TEST_F(LinkTest, StrayBytesThatBreakTheFramingRebuildTheLink) {
    ConnectAndLink();
    // A confused head sends its chunk and then 20000 stray bytes: every frame after them
    // would be misaligned. The first foreign frame asks for a new ping; the second one in
    // a row rebuilds the connection, which drops the stale bytes.
    std::vector<uint8_t> bytes = head.Answer(LastSent(), 0);
    // 20000 stray bytes hold two whole 8676-byte frames (17352 bytes) with 2648 bytes left over.
    bytes.insert(bytes.end(), 20000, 0x41);
    socket().Deliver(bytes);
    EXPECT_EQ(link().ForeignChunks(), 2u);
    EXPECT_EQ(socket().closes, 1);
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Connecting);
    // After the rebuild, at most one chunk's worth of bytes may be held.
    EXPECT_LE(doc->m_bytesInChunk, 8676);
    socket().events->OnConnect(0);
    ServePing(5);
    EXPECT_EQ(link().PingsReceived(), 1u);
    ExpectPingData(5);
}

TEST_F(LinkTest, NothingIsReadOrSentWhileNotLinked) {
    link().Connect();
    // Bytes delivered before the connect completes are never read.
    socket().Deliver(std::vector<uint8_t>(100, 1));
    EXPECT_EQ(socket().receives, 0) << "no reading before the connect completes";
    EXPECT_TRUE(socket().sent.empty());
    link().SendCommand(0);
    EXPECT_TRUE(socket().sent.empty()) << "nothing is sent while the link is down";
    // The refused send still leaves the watchdog armed to repair the link.
    EXPECT_TRUE(fake.timers.IsArmed(kWatchdogTimer));
}

TEST_F(LinkTest, SwitchRunModeStopsTimersAndReconnectsInRealTime) {
    ConnectAndLink();
    fake.timers.Set(kPlaybackTimer, 100);
    fake.timers.Set(kGpsPollTimer, 1000);
    fake.timers.Set(kCableCounterTimer, 500);
    // Mode 1 stops all four timers and sets both m_paramsChanged and m_pingRestart, so the next
    // run starts with a full command.
    link().SwitchRunMode(1);
    EXPECT_EQ(doc->m_runMode, 1);
    EXPECT_FALSE(fake.timers.IsArmed(kPlaybackTimer));
    EXPECT_FALSE(fake.timers.IsArmed(kGpsPollTimer));
    EXPECT_FALSE(fake.timers.IsArmed(kCableCounterTimer));
    EXPECT_FALSE(fake.timers.IsArmed(kWatchdogTimer));
    EXPECT_EQ(doc->m_paramsChanged, 1);
    EXPECT_EQ(doc->m_pingRestart, 1);

    doc->m_holdDisplay = 0;
    // Returning to mode 0 with hold off shows the real-time title, hides bars, closes the old
    // socket, reconnects and resets the ping counter.
    link().SwitchRunMode(0);
    EXPECT_EQ(doc->m_runMode, 0);
    EXPECT_EQ(fake.shell.title, "Korvane - Real Time");
    EXPECT_GE(fake.shell.barsHidden, 1);
    EXPECT_EQ(socket().closes, 1) << "the old connection is closed";
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Connecting);
    EXPECT_EQ(doc->m_pingCounter, 0);
}

TEST_F(LinkTest, CloseStopsEveryTimerAndTheLink) {
    ConnectAndLink();
    fake.timers.Set(kCableCounterTimer, 500);
    doc->Close();
    // Close disarms every timer, including ones the link did not set.
    EXPECT_TRUE(fake.timers.armed.empty());
    EXPECT_EQ(link().LinkState(), CSonarLink::State::Closed);
}

TEST_F(LinkTest, PingRateIsTheMeanOfTenPings) {
    ConnectAndLink();
    for (int ping = 0; ping < 10; ++ping) {
        // The fake clock advances 40 ms before each ping, so the mean over ten pings is exactly
        // 40.
        fake.clock.tick += 40;
        ServePing(ping);
    }
    EXPECT_EQ(doc->m_loopTimeMs, 40);
    EXPECT_DOUBLE_EQ(doc->m_loopTime, 40.0);
    EXPECT_DOUBLE_EQ(doc->m_realTimeLoopTime, 40.0);
    EXPECT_EQ(doc->m_pingCounter, 10);
}

}  // namespace
}  // namespace korvane
