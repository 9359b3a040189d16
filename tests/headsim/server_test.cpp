/*
 * Tests the head simulator as a socket server on loopback, both inside the test process and as its
 * own executable. The Server fixture builds a CHeadEngine over a CNoiseEchoSource, counts the
 * engine's violation reports, and runs CHeadServer on a thread. Ping sends chunk zero carrying a
 * geometry and then follow-on commands, reading one chunk back per command; the tests vary
 * ServerOptions and EngineConfig to check pacing, split sends, refusal windows, mid-ping cuts,
 * stalls and replacement of connections. The Executable fixture spawns the built program with its
 * stdout and stderr on pipes, reads the port it prints and the summary it writes on SIGTERM.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "command_bytes.h"
#include "headsim/head_server.h"
#include "socket_client.h"

// Passed to posix_spawn so the child runs with the test's own environment.
extern char** environ;

namespace korvane::headsim::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Byte length of every chunk the head answers with; one chunk comes back per command sent.
constexpr size_t kChunk = 8676;

// A chunk counts as the head's only at full length with the "KVRU" header, so a short read or a
// foreign header fails the check.
bool IsHeadChunk(const std::vector<uint8_t>& c) {
    return c.size() == kChunk && c[0] == 'K' && c[1] == 'V' && c[2] == 'R' && c[3] == 'U';
}

// The server on its own thread, on a free port of 127.0.0.1.
class Server : public ::testing::Test {
  protected:
    // Bind, port and quiet are overridden whatever the caller set; port 0 lets the system pick a
    // free port, read back through Port(). If Open fails, the fatal assertion returns from Start
    // before the thread exists, so TearDown finds nothing joinable.
    void Start(ServerOptions options, EngineConfig config = {}) {
        options.bind = "127.0.0.1";
        options.port = 0;
        options.quiet = true;
        // The callback runs on the server thread, hence the atomic counter that each test reads at
        // its end.
        m_engine = std::make_unique<CHeadEngine>(config, std::make_unique<CNoiseEchoSource>(1),
                                                 [this](const std::string&) { ++m_violations; });
        m_server = std::make_unique<CHeadServer>(options, *m_engine, nullptr);
        std::string error;
        ASSERT_TRUE(m_server->Open(error)) << error;
        // Taken after Open succeeds, so refusal windows are measured from here; the refusal test
        // allows 100 ms of slack below its 800 ms.
        m_opened = Clock::now();
        m_thread = std::thread([this] { m_server->Run(); });
    }
    // Stop comes before join so that Run can return; the joinable check covers a Start that never
    // got as far as the thread.
    void TearDown() override {
        if (m_thread.joinable()) {
            m_server->Stop();
            m_thread.join();
        }
    }
    uint16_t Port() const { return m_server->Port(); }

    // One ping of 500 points at 8 bits (8 chunks); the chunks that came back.
    static std::vector<std::vector<uint8_t>> Ping(Client& client, int timeoutMs = 5000) {
        // Stops at the first failed send or short chunk, so the count tells how far the ping got:
        // eight when whole, five in the mid-ping cut test, whose last entry is partial.
        std::vector<std::vector<uint8_t>> chunks;
        for (int k = 0; k < 8; ++k) {
            if (!client.Send(k == 0 ? ChunkZero(Command::Geometry(1, 500)) : FollowOn(k, 1))) break;
            chunks.push_back(client.Receive(kChunk, timeoutMs));
            if (chunks.back().size() != kChunk) break;
        }
        return chunks;
    }
    // Connects, retrying while refused, until `limit`; the time of the success.
    std::optional<Clock::time_point> ConnectWhenAccepted(Client& client, Clock::duration limit) {
        // Polls every 20 ms; a connect that fails for any reason is retried until the deadline,
        // which yields nullopt.
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (client.Connect(Port()) == 0) return Clock::now();
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    std::unique_ptr<CHeadEngine> m_engine;
    std::unique_ptr<CHeadServer> m_server;
    std::thread m_thread;
    Clock::time_point m_opened;
    std::atomic<int> m_violations{0};
};

TEST_F(Server, ServesWholePingsOverLoopback) {
    // Three pings back to back on one connection, each answered with eight head chunks and no
    // violation.
    Start({});
    Client client;
    ASSERT_EQ(client.Connect(Port()), 0);
    for (int ping = 0; ping < 3; ++ping) {
        const auto chunks = Ping(client);
        ASSERT_EQ(chunks.size(), 8u);
        for (const auto& c : chunks) EXPECT_TRUE(IsHeadChunk(c));
    }
    EXPECT_EQ(m_violations, 0);
}

TEST_F(Server, PingRateHoldsEachPingBackUntilItsTurn) {
    ServerOptions options;
    // A rate of 20 per second spaces ping starts 50 ms apart, so four pings hold three waits: at
    // least 150 ms in all.
    options.pingRate = 20;  // one ping every 50 ms
    Start(options);
    Client client;
    ASSERT_EQ(client.Connect(Port()), 0);
    // Asked back to back, each ping after the first has to wait for its turn: the fourth
    // cannot start before 150 ms after the first was asked for.
    const auto firstAsked = Clock::now();
    for (int ping = 0; ping < 4; ++ping) ASSERT_EQ(Ping(client).size(), 8u);
    EXPECT_GE(Clock::now() - firstAsked, 3 * 50ms);
    EXPECT_EQ(m_violations, 0);
}

TEST_F(Server, SplitSendsEveryChunkInSmallPieces) {
    ServerOptions options;
    // With 100-byte pieces an 8676-byte chunk goes out as 86 full pieces and one of 76, so the
    // client needs many receive calls.
    options.splitBytes = 100;
    Start(options);
    Client client;
    ASSERT_EQ(client.Connect(Port()), 0);
    const auto command = ChunkZero(Command::Geometry(1, 500));
    ASSERT_TRUE(client.Send(command));
    int reads = 0;
    // `reads` counts only the receive calls that returned data.
    const auto chunk = client.Receive(kChunk, 5000, &reads);
    ASSERT_TRUE(IsHeadChunk(chunk));
    // Past its first 128 bytes the answer carries the command's own bytes, which also shows the
    // pieces arrived in order.
    EXPECT_TRUE(std::equal(command.begin() + 128, command.end(), chunk.begin() + 128));
    // 87 pieces with pauses between them; unsplit, loopback hands over the chunk at once.
    EXPECT_GE(reads, 10);
}

TEST_F(Server, RefusesConnectionsAtFirstThenAccepts) {
    ServerOptions options;
    options.refuseMs = 800;
    Start(options);
    Client client;
    // Inside the 800 ms window the listening socket refuses, so the first connect reports
    // ECONNREFUSED.
    EXPECT_EQ(client.Connect(Port()), ECONNREFUSED);
    const auto accepted = ConnectWhenAccepted(client, 5s);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_GE(*accepted - m_opened, 700ms);
    EXPECT_EQ(Ping(client).size(), 8u);
}

TEST_F(Server, CutsTheConnectionHalfWayThroughAPingThenRefusesForAWhile) {
    ServerOptions options;
    options.refuseMs = 600;
    EngineConfig config;
    // A value of 1 makes a ping cut off; the first ping still comes back whole, as the assertion
    // after connecting shows.
    config.closeMidPingEvery = 1;
    Start(options, config);
    Client client;
    ASSERT_TRUE(ConnectWhenAccepted(client, 5s).has_value());
    ASSERT_EQ(Ping(client).size(), 8u);

    // The next ping: chunks 0-3 whole, chunk 4 in part, then the connection closes.
    const auto chunks = Ping(client);
    // Four whole chunks plus the partial fifth; Ping stops there because that chunk is short.
    ASSERT_EQ(chunks.size(), 5u);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(IsHeadChunk(chunks[k]));
    EXPECT_GT(chunks[4].size(), 0u);
    EXPECT_LT(chunks[4].size(), kChunk);
    EXPECT_TRUE(client.PeerClosed());
    // Taken after the client saw the close, later than the server's cut, so the 450 ms bound stays
    // below the 600 ms refusal.
    const auto cut = Clock::now();

    Client again;
    EXPECT_EQ(again.Connect(Port()), ECONNREFUSED);
    const auto accepted = ConnectWhenAccepted(again, 5s);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_GE(*accepted - cut, 450ms);
    EXPECT_EQ(Ping(again).size(), 8u);
}

TEST_F(Server, StallHoldsTheAnswerButANewConnectionIsServedAtOnce) {
    EngineConfig config;
    config.stallEvery = 1;
    // Every ping after the first stalls for 10 s, far longer than any wait in this test.
    config.stallMs = 10000;
    Start({}, config);
    Client client;
    ASSERT_EQ(client.Connect(Port()), 0);
    ASSERT_EQ(Ping(client).size(), 8u);
    ASSERT_TRUE(client.Send(ChunkZero(Command::Geometry(1, 500))));
    // Receive returns empty when nothing arrives within 400 ms, which here means the stalled
    // answer is held back.
    EXPECT_TRUE(client.Receive(kChunk, 400).empty()) << "the head is stalled";

    Client fresh;
    ASSERT_EQ(fresh.Connect(Port()), 0);
    const auto started = Clock::now();
    const auto chunks = Ping(fresh);
    EXPECT_EQ(chunks.size(), 8u);
    // Served well inside the 10 s stall, so the new connection does not wait behind the stalled
    // one.
    EXPECT_LT(Clock::now() - started, 5s);
    // The stalled connection was replaced: it ends without its answer.
    EXPECT_TRUE(client.Receive(kChunk, 2000).empty());
    EXPECT_TRUE(client.PeerClosed());
}

TEST_F(Server, ANewConnectionReplacesTheOldOne) {
    Start({});
    Client first, second;
    ASSERT_EQ(first.Connect(Port()), 0);
    ASSERT_EQ(Ping(first).size(), 8u);
    ASSERT_EQ(second.Connect(Port()), 0);
    EXPECT_EQ(Ping(second).size(), 8u);
    // Reads until the close is seen or 2 s pass; only PeerClosed is checked.
    first.Receive(1, 2000);
    EXPECT_TRUE(first.PeerClosed());
}

// The executable itself, as other programs' tests start it.
class Executable : public ::testing::Test {
  protected:
    // O_CLOEXEC keeps the pipe ends out of the child except through the dup2 onto 1 and 2; the
    // parent closes its write ends so that Read sees end of file once the child exits. The
    // executable path becomes argv[0], and the char pointers stay valid because args outlives the
    // spawn.
    void Start(std::vector<std::string> args) {
        int out[2], err[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        args.insert(args.begin(), KORVANE_HEADSIM_EXE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    // Everything the stream holds until the process closes it, or one line if asked.
    static std::string Read(int fd, bool oneLine, int timeoutMs = 10000) {
        // Reads a byte at a time so that one-line mode stops exactly at the newline and leaves the
        // rest in the pipe; end of file or a read error ends early, and a silent stream returns
        // what came before the deadline.
        std::string text;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fd, &c, 1) != 1) break;
            text += c;
            if (oneLine && c == '\n') break;
        }
        return text;
    }
    int Wait() {
        int status = 0;
        // Blocks until the child ends; clearing m_pid keeps TearDown from signalling a reaped
        // process.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // An exit by signal yields -1, never a status code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void TearDown() override {
        // Kills and reaps a child that a failed test left running.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
        if (m_err >= 0) close(m_err);
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

TEST_F(Executable, ListensOnAFreePortServesAPingAndReportsOnSigterm) {
    Start({"--port", "0", "--quiet"});
    // The child writes its listening line first; with --port 0 that line is the only way to learn
    // the port.
    const std::string line = Read(m_out, true);
    const std::string prefix = "korvane-headsim: listening on 127.0.0.1:";
    // rfind at position 0 tests that the line starts with the prefix.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    // stoi stops at the newline, leaving just the port number.
    const int port = std::stoi(line.substr(prefix.size()));
    EXPECT_GT(port, 0);
    EXPECT_EQ(line.back(), '\n');

    Client client;
    ASSERT_EQ(client.Connect(uint16_t(port)), 0);
    std::vector<std::vector<uint8_t>> chunks;
    // Sixteen commands, chunk zero with geometry 7 and then follow-ons, which the summary below
    // counts as one ping.
    for (int k = 0; k < 16; ++k) {
        ASSERT_TRUE(client.Send(k == 0 ? ChunkZero(Command::Geometry(7, 500)) : FollowOn(k)));
        chunks.push_back(client.Receive(kChunk, 5000));
        ASSERT_TRUE(IsHeadChunk(chunks.back())) << "chunk " << k;
    }
    // One fault, to see it reported.
    ASSERT_TRUE(client.Send(FollowOn(3)));
    // The stray follow-on after the ping is a violation yet is still answered, making 17 commands
    // in all.
    ASSERT_TRUE(IsHeadChunk(client.Receive(kChunk, 5000)));
    client.Close();

    kill(m_pid, SIGTERM);
    // SIGTERM ends the program with status 0, and the report is on stderr when it closes.
    EXPECT_EQ(Wait(), 0);
    const std::string err = Read(m_err, false);
    EXPECT_NE(err.find("korvane-headsim: protocol violation: chunk 3 asked for with no ping"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("korvane-headsim: served 1 pings, 17 commands, 1 protocol violations\n"),
              std::string::npos)
        << err;
    // With --quiet no line mentions a connection.
    EXPECT_EQ(err.find("connection"), std::string::npos) << "--quiet: " << err;
}

TEST_F(Executable, SaysWhatIsWrongWithItsCommandLine) {
    Start({"--stall", "7"});
    // A bad option exits with 2 and prints usage naming the offending option.
    EXPECT_EQ(Wait(), 2);
    const std::string err = Read(m_err, false);
    EXPECT_NE(err.find("--stall"), std::string::npos) << err;
    EXPECT_NE(err.find("usage:"), std::string::npos) << err;
}

}  // namespace
}  // namespace korvane::headsim::test
