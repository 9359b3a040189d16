// The Qt platform against real loopback sockets and the real event loop: the stream
// socket's contract (what the link relies on), the timers and the clock.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "qt_clock.h"
#include "qt_stream_socket.h"
#include "qt_timers.h"
#include "run_until.h"

namespace korvane {
namespace {

using test::RunFor;
using test::RunUntil;

// Checks the Qt socket, timers and clock against real loopback connections and the real event
// loop. EventLog records every notification the socket raises, and a test can hook a read into
// OnReceive. StreamSocketTest sets up a listening QTcpServer, and ConnectBoth runs the loop until
// the socket reports its connect and the server holds the accepted end. Tests then write to, close
// or reset that end, or close the socket, and count the notifications. TimersTest timestamps each
// expiry from SetUp, and the clock test compares ticks and local time with the standard library.
class EventLog final : public IStreamSocketEvents {
  public:
    // Holds each OnConnect error code in arrival order; ConnectBoth treats 0 as success.
    void OnConnect(int error) override { connects.push_back(error); }
    void OnReceive() override {
        ++receives;
        // With no hook set, a notification is only counted.
        if (onReceive) onReceive();
    }
    void OnClose() override { ++closes; }

    std::vector<int> connects;
    int receives = 0;
    int closes = 0;
    std::function<void()> onReceive;
};

// A QtStreamSocket connected to a QTcpServer on 127.0.0.1, with the server's end of
// the connection at hand.
class StreamSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, and serverPort() reads it back.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        // Set before any Create or Connect, so the first connect notification is logged.
        socket.SetEvents(&log);
    }

    void ConnectBoth() {
        ASSERT_TRUE(socket.Create());
        ASSERT_EQ(socket.Connect("127.0.0.1", server.serverPort()),
                  IStreamSocket::ConnectStart::Pending);
        // Both must hold: the socket was told of its connect, and the server has the accepted
        // connection to hand over.
        ASSERT_TRUE(RunUntil(
            [&] { return !log.connects.empty() && server.hasPendingConnections(); }, 10000));
        ASSERT_EQ(log.connects, std::vector<int>{0});
        // The test takes ownership of the server's end.
        peer.reset(server.nextPendingConnection());
        ASSERT_NE(peer, nullptr);
    }

    void PeerWrites(const QByteArray& bytes) {
        peer->write(bytes);
        // Waits until the bytes have been handed to the system, so the socket can receive them
        // once the loop runs.
        ASSERT_TRUE(peer->waitForBytesWritten(5000));
    }

    QTcpServer server;
    QtStreamSocket socket;
    EventLog log;
    std::unique_ptr<QTcpSocket> peer;
};

TEST_F(StreamSocketTest, ConnectReportsSuccessOnceWithLowDelayOn) {
    EXPECT_FALSE(socket.IsOpen());
    ConnectBoth();
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_TRUE(socket.LowDelay());
    EXPECT_EQ(socket.ConnectionsMade(), 1u);
    // Gives the loop time to deliver a second connect notification if one were queued.
    RunFor(50);
    EXPECT_EQ(log.connects.size(), 1u);
}

TEST_F(StreamSocketTest, AddressThatIsNoIpAddressFailsAtOnceWithoutLookup) {
    // None of these is a dotted IPv4 address, so Connect must return Failed at once, raise no
    // connect event and reach no listener.
    for (const char* address : {"localhost", "", "head", "127.0.0.1.1", "300.1.2.3"}) {
        SCOPED_TRACE(address);
        // Created again each time because Close ends the socket.
        ASSERT_TRUE(socket.Create());
        EXPECT_EQ(socket.Connect(address, server.serverPort()),
                  IStreamSocket::ConnectStart::Failed);
        socket.Close();
    }
    RunFor(100);
    EXPECT_TRUE(log.connects.empty());
    EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(StreamSocketTest, RefusedConnectIsReportedAndTheSocketStaysOpenUntilClosed) {
    const quint16 port = server.serverPort();
    server.close();  // nobody listens there any more
    ASSERT_TRUE(socket.Create());
    const auto start = socket.Connect("127.0.0.1", port);
    // Refusal may be known at once (Failed) or reported later through OnConnect with a nonzero
    // code; either is accepted.
    if (start == IStreamSocket::ConnectStart::Pending) {
        ASSERT_TRUE(RunUntil([&] { return !log.connects.empty(); }, 10000));
        ASSERT_EQ(log.connects.size(), 1u);
        EXPECT_NE(log.connects[0], 0);
    }
    RunFor(50);
    // Failed at once or reported: never both, never a success.
    EXPECT_EQ(log.connects.size(), start == IStreamSocket::ConnectStart::Pending ? 1u : 0u);
    // A failed connect leaves the socket open: Send returns -1 and no OnClose comes until Close.
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_EQ(socket.Send(reinterpret_cast<const uint8_t*>("x"), 1), -1);
    EXPECT_EQ(log.closes, 0);
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
}

TEST_F(StreamSocketTest, NothingBufferedReadsMinusOne) {
    ConnectBoth();
    uint8_t buffer[16];
    // -1 means nothing is buffered; 0 is kept for the peer's end of stream.
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), -1);
}

TEST_F(StreamSocketTest, PartlyReadBytesAreNotifiedAgainUntilAllAreRead) {
    ConnectBoth();
    std::vector<uint8_t> got;
    // A reader that takes three bytes per notification, like a link that wants only the
    // rest of its chunk.
    log.onReceive = [&] {
        uint8_t buffer[3];
        // Three bytes per notification, so ten bytes take at least four notifications: 3, 3, 3 and
        // 1.
        const int n = socket.Receive(buffer, 3);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
    };
    PeerWrites("0123456789");
    ASSERT_TRUE(RunUntil([&] { return got.size() == 10; }, 10000));
    EXPECT_EQ(std::string(got.begin(), got.end()), "0123456789");
    EXPECT_GE(log.receives, 4);
    const int receives = log.receives;
    // Once everything is read, no further notification may arrive.
    RunFor(50);
    EXPECT_EQ(log.receives, receives) << "notified with nothing left to read";
}

TEST_F(StreamSocketTest, PeerCloseIsReportedOnceAndTheLastBytesStayReadable) {
    ConnectBoth();
    PeerWrites(QByteArray(100, 'k'));
    // An orderly close after 100 bytes: OnClose comes once, the socket stays open, the bytes
    // remain readable, then Receive returns 0 and Send -1.
    peer->disconnectFromHost();
    ASSERT_TRUE(RunUntil([&] { return log.closes > 0; }, 10000));
    RunFor(50);
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(socket.IsOpen());
    uint8_t buffer[256];
    int total = 0;
    for (int n; (n = socket.Receive(buffer, sizeof buffer)) > 0;) total += n;
    EXPECT_EQ(total, 100);
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(socket.Send(buffer, 4), -1);
}

TEST_F(StreamSocketTest, ResetByPeerIsReportedOnce) {
    ConnectBoth();
    // Linger 0: the peer's close is a reset, not an orderly end.
    const linger abortive{1, 0};
    ASSERT_EQ(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                           sizeof abortive),
              0);
    peer->close();
    ASSERT_TRUE(RunUntil([&] { return log.closes > 0; }, 10000));
    RunFor(50);
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(socket.IsOpen());
}

TEST_F(StreamSocketTest, SentBytesReachThePeerWhole) {
    ConnectBoth();
    std::vector<uint8_t> message(1152);
    // Each byte depends on its position, so a dropped or reordered byte shows up in the
    // comparison.
    for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 7);
    EXPECT_EQ(socket.Send(message.data(), int(message.size())), 1152);
    QByteArray received;
    ASSERT_TRUE(RunUntil(
        [&] {
            // Bytes may arrive in several pieces, so they are gathered until all 1152 are in.
            received += peer->readAll();
            return received.size() >= 1152;
        },
        10000));
    EXPECT_EQ(received, QByteArray(reinterpret_cast<const char*>(message.data()), 1152));
}

TEST_F(StreamSocketTest, CloseEndsTheConnectionAndSilencesItsNotifications) {
    ConnectBoth();
    PeerWrites("late bytes");
    // After this Close the pending bytes must raise no receive or close notification, the peer
    // must still see the connection end, and Receive and Send both return -1.
    socket.Close();  // before the event loop sees the bytes
    EXPECT_FALSE(socket.IsOpen());
    bool peerSawEnd = false;
    QObject::connect(peer.get(), &QTcpSocket::disconnected, [&] { peerSawEnd = true; });
    ASSERT_TRUE(RunUntil([&] { return peerSawEnd; }, 10000));
    RunFor(50);
    EXPECT_EQ(log.receives, 0);
    EXPECT_EQ(log.closes, 0);
    uint8_t buffer[16];
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(socket.Send(buffer, 4), -1);
}

TEST_F(StreamSocketTest, CloseFromInsideTheReceiveHandlerThenReconnect) {
    ConnectBoth();
    // Closing inside the handler stops further notifications even though much of the 5000 bytes is
    // still unread.
    log.onReceive = [&] { socket.Close(); };
    PeerWrites(QByteArray(5000, 'a'));
    ASSERT_TRUE(RunUntil([&] { return log.receives > 0; }, 10000));
    RunFor(50);
    EXPECT_EQ(log.receives, 1);
    EXPECT_FALSE(socket.IsOpen());

    log.onReceive = nullptr;
    // The same object can be created and connected again; ConnectionsMade then counts both
    // connections.
    ASSERT_TRUE(socket.Create());
    ASSERT_EQ(socket.Connect("127.0.0.1", server.serverPort()),
              IStreamSocket::ConnectStart::Pending);
    ASSERT_TRUE(RunUntil([&] { return log.connects.size() == 2; }, 10000));
    EXPECT_EQ(log.connects[1], 0);
    EXPECT_EQ(socket.ConnectionsMade(), 2u);
}

class TimersTest : public ::testing::Test {
  protected:
    struct Expiry {
        int id;
        qint64 atMs;
    };
    void SetUp() override { clock.start(); }

    QElapsedTimer clock;
    std::vector<Expiry> fired;
    // Records each expiry's id with the milliseconds since SetUp.
    QtTimers timers{[this](int id) { fired.push_back({id, clock.elapsed()}); }};
};

TEST_F(TimersTest, FiresOnceWithItsIdNotBeforeItsTime) {
    timers.Set(1010, 60);
    ASSERT_TRUE(RunUntil([&] { return !fired.empty(); }, 10000));
    RunFor(200);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, 1010);
    // An expiry may come late but never before the 60 ms asked for.
    EXPECT_GE(fired[0].atMs, 60);
}

TEST_F(TimersTest, SettingAgainRestartsTheWait) {
    timers.Set(1010, 100);
    RunFor(60);
    // Setting again at about 60 ms restarts the wait, so the one expiry comes no earlier than 60 +
    // 100 = 160 ms.
    timers.Set(1010, 100);
    ASSERT_TRUE(RunUntil([&] { return !fired.empty(); }, 10000));
    RunFor(150);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_GE(fired[0].atMs, 160);
}

TEST_F(TimersTest, KilledTimerNeverFiresAndOthersGoOn) {
    timers.Set(1010, 40);
    timers.Set(1020, 80);
    timers.Kill(1010);
    // Killing an id that was never set does nothing.
    timers.Kill(1030);  // never set: nothing happens
    ASSERT_TRUE(RunUntil([&] { return !fired.empty(); }, 10000));
    RunFor(150);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].id, 1020);
    // The timer fires once, then is no longer active.
    EXPECT_FALSE(timers.IsActive(1020));
}

TEST_F(TimersTest, ExpiryMayRearmItsOwnTimer) {
    // The watchdog's shape: the handler kills its timer and arms it again.
    int count = 0;
    // Filled in after construction because the handler cannot name the object it belongs to.
    QtTimers* self = nullptr;
    QtTimers watchdog([&](int id) {
        ++count;
        self->Kill(id);
        // The third expiry does not rearm, so the count stops at 3 and the timer ends inactive.
        if (count < 3) self->Set(id, 20);
    });
    self = &watchdog;
    watchdog.Set(1010, 20);
    ASSERT_TRUE(RunUntil([&] { return count == 3; }, 10000));
    RunFor(100);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(watchdog.IsActive(1010));
}

TEST(QtClockTest, TicksFollowElapsedTimeAndLocalTimeMatchesTheSystem) {
    QtClock clock;
    const uint32_t t0 = clock.TickCount();
    const auto wall0 = std::chrono::steady_clock::now();
    RunFor(120);
    const uint32_t t1 = clock.TickCount();
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - wall0)
                            .count();
    // The unsigned subtraction is correct even if the tick counter wraps; the difference must
    // match elapsed steady time within 2 ms.
    EXPECT_GE(int64_t(t1 - t0), wallMs - 2);
    EXPECT_LE(int64_t(t1 - t0), wallMs + 2);

    const std::time_t before = std::time(nullptr);
    const LocalTime now = clock.Now();
    const std::time_t after = std::time(nullptr);
    std::tm tm{};
    tm.tm_year = now.year - 1900;
    tm.tm_mon = now.month - 1;
    tm.tm_mday = now.day;
    tm.tm_hour = now.hour;
    tm.tm_min = now.minute;
    tm.tm_sec = now.second;
    // LocalTime's year is full and its month starts at 1, while tm counts years from 1900 and
    // months from 0; tm_isdst -1 lets mktime work out daylight saving, and the result must lie
    // between the two whole-second readings taken around Now().
    tm.tm_isdst = -1;
    const std::time_t read = std::mktime(&tm);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
    // Milliseconds must stay within one second, 0 to 999.
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

}  // namespace
}  // namespace korvane
