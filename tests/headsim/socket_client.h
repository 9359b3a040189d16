#pragma once

// A plain blocking TCP client on 127.0.0.1 for the socket tests, with time limits on
// every wait so that a silent head fails a test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace korvane::headsim::test {

class Client {
  public:
    Client() = default;
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // 0 when connected, else the errno of the failed connect (ECONNREFUSED...).
    int Connect(uint16_t port) {
        Close();
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            const int error = errno;
            Close();
            return error;
        }
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return 0;
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    // Reads until `count` bytes are in, the peer closes, or `timeoutMs` passes. `reads`
    // counts the receive calls that returned data.
    std::vector<uint8_t> Receive(size_t count, int timeoutMs, int* reads = nullptr) {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_closed = false;
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0) continue;
            uint8_t buffer[65536];
            const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            if (reads) ++*reads;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // The peer closed the connection during the last Receive.
    bool PeerClosed() const { return m_closed; }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd = -1;
    bool m_closed = false;
};

}  // namespace korvane::headsim::test
