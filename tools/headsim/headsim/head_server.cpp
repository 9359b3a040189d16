#include "headsim/head_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "document/wire_format.h"

namespace korvane::headsim {

using namespace std::chrono_literals;

namespace {

// The pause between the pieces of a split chunk, so each piece arrives on its own.
constexpr auto kPiecePause = 200us;
// A command left incomplete this long is taken as all the program will send.
constexpr auto kInputIdle = 300ms;
// Input held unparsed before the server stops reading from a program that floods it.
constexpr size_t kMaxPending = 1 << 20;

std::string Peer(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

CHeadServer::CHeadServer(ServerOptions options, CHeadEngine& engine, std::FILE* log)
    : m_options(std::move(options)), m_engine(engine), m_log(log) {
    if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
}

CHeadServer::~CHeadServer() {
    for (int fd : {m_clientFd, m_listenFd, m_wake[0], m_wake[1]})
        if (fd >= 0) close(fd);
    if (m_dump != nullptr) std::fclose(m_dump);
}

// Every piece goes to the system at once, so a reader sees the exchange up to the last
// byte that crossed the wire even while the simulator runs on.
void CHeadServer::Dump(const uint8_t* bytes, size_t count) {
    if (m_dump == nullptr || count == 0) return;
    std::fwrite(bytes, 1, count, m_dump);
    std::fflush(m_dump);
}

void CHeadServer::Log(const std::string& text) {
    if (m_options.quiet || m_log == nullptr) return;
    std::fprintf(m_log, "korvane-headsim: %s\n", text.c_str());
    std::fflush(m_log);
}

bool CHeadServer::BindSocket(std::string& error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // The port must be had again at once after a refusal period, while the connection
    // just cut still lingers in TIME_WAIT.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_port != 0 ? m_port : uint16_t(m_options.port));
    if (inet_pton(AF_INET, m_options.bind.c_str(), &a.sin_addr) != 1) {
        close(fd);
        error = "not an IPv4 address: " + m_options.bind;
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = "bind " + m_options.bind + ":" + std::to_string(ntohs(a.sin_port)) + ": " +
                std::strerror(errno);
        close(fd);
        return false;
    }
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
    m_listenFd = fd;
    return true;
}

bool CHeadServer::Open(std::string& error) {
    if (m_wake[0] < 0) {
        error = "cannot make the wake-up pipe";
        return false;
    }
    if (!m_options.dumpPath.empty()) {
        m_dump = std::fopen(m_options.dumpPath.c_str(), "wb");
        if (m_dump == nullptr) {
            error = "--dump " + m_options.dumpPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!BindSocket(error)) return false;
    const auto now = Clock::now();
    if (m_options.refuseMs > 0) {
        // Bound but not listening: the port is ours, and a connect to it is refused.
        m_listening = false;
        m_refuseUntil = now + std::chrono::milliseconds(m_options.refuseMs);
        return true;
    }
    if (listen(m_listenFd, 4) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    m_listening = true;
    return true;
}

void CHeadServer::StartListening(Clock::time_point now) {
    std::string error;
    if ((m_listenFd < 0 && !BindSocket(error)) || listen(m_listenFd, 4) != 0) {
        if (error.empty()) error = std::string("listen: ") + std::strerror(errno);
        Log(error + "; trying again");
        m_refuseUntil = now + 100ms;
        return;
    }
    m_listening = true;
}

void CHeadServer::StartRefusing(Clock::time_point now) {
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
    m_listening = false;
    std::string error;
    BindSocket(error);  // holds the port; StartListening binds again if this failed
    m_refuseUntil = now + std::chrono::milliseconds(m_options.refuseMs);
    Log("refusing connections for " + std::to_string(m_options.refuseMs) + " ms");
}

void CHeadServer::Stop() {
    const char byte = 's';
    [[maybe_unused]] ssize_t n = write(m_wake[1], &byte, 1);
}

void CHeadServer::CloseClient(const char* reason) {
    if (m_clientFd < 0) return;
    close(m_clientFd);
    m_clientFd = -1;
    m_haveReply = false;
    m_waitWritable = false;
    m_engine.NewConnection();
    Log(std::string("connection closed: ") + reason);
}

void CHeadServer::Accept(Clock::time_point now) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    CloseClient("replaced by a new connection");
    // Without it the tail of every chunk may wait for the program's delayed ACK.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_clientFd = fd;
    m_engine.NewConnection();
    m_haveReply = false;
    m_waitWritable = false;
    m_lastInput = now;
    Log("connection from " + Peer(peer));
}

void CHeadServer::ReadClient(Clock::time_point now) {
    std::array<uint8_t, 16384> buffer;
    const ssize_t n = recv(m_clientFd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
        Dump(buffer.data(), size_t(n));
        m_engine.Feed(std::span<const uint8_t>(buffer.data(), size_t(n)));
        m_lastInput = now;
    } else if (n == 0) {
        CloseClient("closed by the program");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        CloseClient(std::strerror(errno));
    }
}

// Sends the next piece of the reply. True when bytes went out.
bool CHeadServer::SendSome(Clock::time_point now) {
    const size_t limit = m_reply.closeAfterBytes >= 0
                             ? std::min(size_t(m_reply.closeAfterBytes), m_reply.chunk.size())
                             : m_reply.chunk.size();
    size_t want = limit - m_sent;
    if (m_options.splitBytes > 0) want = std::min(want, size_t(m_options.splitBytes));
    const ssize_t n = send(m_clientFd, m_reply.chunk.data() + m_sent, want, MSG_NOSIGNAL);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            m_waitWritable = true;
            return false;
        }
        CloseClient(std::strerror(errno));
        return false;
    }
    m_waitWritable = false;
    Dump(m_reply.chunk.data() + m_sent, size_t(n));
    m_sent += size_t(n);
    if (m_sent < limit) {
        if (m_options.splitBytes > 0) m_nextPieceAt = now + kPiecePause;
        return true;
    }
    if (m_reply.closeAfterBytes >= 0) {
        // Stop listening first: a program that reconnects the moment it sees the close
        // must find the port refusing.
        if (m_options.refuseMs > 0) StartRefusing(now);
        CloseClient("cut half way through a ping");
        return true;
    }
    m_haveReply = false;
    return true;
}

// A real head fires no faster than its pulse, its echo and its own processing allow; the
// first chunk of a ping waits until the ping's turn has come.
void CHeadServer::PaceNewPing() {
    if (m_options.pingRate <= 0 || m_reply.chunk.size() < size_t(wire::header::kChunkIndex) + 2)
        return;
    const uint8_t* index = m_reply.chunk.data() + wire::header::kChunkIndex;
    if (index[0] != 0 || index[1] != 0) return;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / m_options.pingRate));
    m_sendAt = std::max(m_sendAt, m_lastPingStart + period);
    m_lastPingStart = m_sendAt;
}

void CHeadServer::Run() {
    for (;;) {
        auto now = Clock::now();
        if (!m_listening && now >= m_refuseUntil) StartListening(now);
        if (m_clientFd >= 0 && !m_haveReply && m_engine.NextReply(m_reply)) {
            m_haveReply = true;
            m_sent = 0;
            m_sendAt = now + std::chrono::milliseconds(m_reply.delayMs);
            PaceNewPing();
            m_nextPieceAt = now;
        }
        const bool sendDue = m_haveReply && now >= m_sendAt && now >= m_nextPieceAt;
        if (sendDue && !m_waitWritable && SendSome(now)) continue;
        if (m_clientFd >= 0 && !m_haveReply && m_engine.Pending() > 0 &&
            now - m_lastInput >= kInputIdle) {
            m_engine.InputIdle();
            m_lastInput = now;
            continue;
        }

        std::array<pollfd, 3> fds{};
        int count = 0;
        fds[count++] = {m_wake[0], POLLIN, 0};
        const int listenAt = m_listening ? count : -1;
        if (m_listening) fds[count++] = {m_listenFd, POLLIN, 0};
        const int clientAt = m_clientFd >= 0 ? count : -1;
        if (m_clientFd >= 0) {
            short events = 0;
            if (m_engine.Pending() < kMaxPending) events |= POLLIN;
            if (sendDue && m_waitWritable) events |= POLLOUT;
            fds[count++] = {m_clientFd, events, 0};
        }

        std::optional<Clock::time_point> wake;
        auto earliest = [&](Clock::time_point t) { wake = wake ? std::min(*wake, t) : t; };
        if (!m_listening) earliest(m_refuseUntil);
        if (m_haveReply && !sendDue) earliest(std::max(m_sendAt, m_nextPieceAt));
        if (m_clientFd >= 0 && !m_haveReply && m_engine.Pending() > 0)
            earliest(m_lastInput + kInputIdle);
        timespec timeout{};
        if (wake) {
            const auto wait = std::max(Clock::duration::zero(), *wake - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = time_t(ns / 1000000000);
            timeout.tv_nsec = long(ns % 1000000000);
        }
        const int ready = ppoll(fds.data(), nfds_t(count), wake ? &timeout : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Log(std::string("poll: ") + std::strerror(errno));
            return;
        }
        now = Clock::now();
        if (fds[0].revents & POLLIN) return;
        if (listenAt >= 0 && (fds[listenAt].revents & POLLIN)) Accept(now);
        // A new connection has replaced the old one: the old descriptor's events are stale.
        if (clientAt >= 0 && fds[clientAt].fd == m_clientFd) {
            const short r = fds[clientAt].revents;
            if (r & POLLOUT) m_waitWritable = false;
            if (r & (POLLIN | POLLHUP | POLLERR)) ReadClient(now);
        }
    }
}

}  // namespace korvane::headsim
