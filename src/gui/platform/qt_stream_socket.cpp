#include "qt_stream_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane {

namespace {

// What a receive handler may leave unread before the socket stops taking more: far more
// than a head ever sends unasked.
constexpr size_t kMaxHeldBytes = size_t(4) << 20;

}  // namespace

QtStreamSocket::QtStreamSocket(QObject* parent) : QObject(parent) {}

QtStreamSocket::~QtStreamSocket() {
    m_events = nullptr;
    Close();
}

void QtStreamSocket::SetEvents(IStreamSocketEvents* events) {
    m_events = events;
}

bool QtStreamSocket::Create() {
    if (m_fd >= 0) return true;
    return MakeSocket(AF_INET);
}

bool QtStreamSocket::MakeSocket(int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The 128-byte follow-on commands must leave at once, not wait for Nagle.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    m_family = family;
    m_phase = Phase::Idle;
    m_peerEnded = false;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, this,
                     [this] { OnReadable(); });
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, this,
                     [this] { OnWritable(); });
    return true;
}

void QtStreamSocket::ReleaseSocket() {
    for (QSocketNotifier* n : {m_readNotifier, m_writeNotifier}) {
        if (!n) continue;
        n->setEnabled(false);
        QObject::disconnect(n, nullptr, this, nullptr);
        n->deleteLater();
    }
    m_readNotifier = m_writeNotifier = nullptr;
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
    m_fd = -1;
    m_phase = Phase::Idle;
    m_held.clear();
    m_heldFrom = 0;
    m_pending.clear();
    m_peerEnded = false;
}

IStreamSocket::ConnectStart QtStreamSocket::Connect(const std::string& address, uint16_t port) {
    if (m_fd < 0 || m_phase != Phase::Idle) return ConnectStart::Failed;
    sockaddr_storage peer{};
    socklen_t length = 0;
    int family = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        family = v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return ConnectStart::Failed;
    }
    if (family != m_family) {
        ReleaseSocket();
        if (!MakeSocket(family)) return ConnectStart::Failed;
    }

    m_phase = Phase::Connecting;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), length) == 0) {
        // Connected at once (it happens on loopback): still reported from the event
        // loop, like every connect that did not fail.
        PostConnectResult(0);
        return ConnectStart::Pending;
    }
    if (errno == EINPROGRESS) {
        m_writeNotifier->setEnabled(true);
        return ConnectStart::Pending;
    }
    m_phase = Phase::Failed;
    return ConnectStart::Failed;
}

void QtStreamSocket::PostConnectResult(int error) {
    QMetaObject::invokeMethod(
        this,
        [this, error, generation = m_generation] {
            if (generation == m_generation) FinishConnect(error);
        },
        Qt::QueuedConnection);
}

void QtStreamSocket::FinishConnect(int error) {
    if (m_phase != Phase::Connecting) return;
    m_writeNotifier->setEnabled(false);
    if (error != 0) {
        m_phase = Phase::Failed;
        if (m_events) m_events->OnConnect(error);
        return;
    }
    m_phase = Phase::Established;
    ++m_connectionsMade;
    m_readNotifier->setEnabled(true);
    if (m_events) m_events->OnConnect(0);
}

void QtStreamSocket::OnWritable() {
    if (m_phase == Phase::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        FinishConnect(error);
        return;
    }
    if (m_phase != Phase::Established || !FlushPending()) {
        m_writeNotifier->setEnabled(false);
        if (m_phase == Phase::Established) ReportClose();
        return;
    }
    if (m_pending.empty()) m_writeNotifier->setEnabled(false);
}

void QtStreamSocket::OnReadable() {
    if (m_phase != Phase::Established) {
        m_readNotifier->setEnabled(false);
        return;
    }
    const uint64_t generation = m_generation;
    const uint64_t before = m_bytesReceived;
    if (m_events) m_events->OnReceive();
    // The handler may have closed the socket, or made a new one.
    if (generation != m_generation || m_phase != Phase::Established || m_peerEnded) return;
    // A handler that read nothing is not ready for the bytes; notifying it again at once
    // would only spin. They are kept until it reads, and the end of the stream behind
    // them is seen and reported.
    if (m_bytesReceived == before) TakeWhatIsLeft();
}

void QtStreamSocket::TakeWhatIsLeft() {
    uint8_t buffer[16384];
    while (m_held.size() - m_heldFrom < kMaxHeldBytes) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_held.insert(m_held.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        ReportClose();  // the end of the stream, or a reset
        return;
    }
    // Whoever is at the other end keeps talking to a reader that never reads.
    m_readNotifier->setEnabled(false);
}

void QtStreamSocket::PostReportClose() {
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation == m_generation) ReportClose();
        },
        Qt::QueuedConnection);
}

void QtStreamSocket::ReportClose() {
    if (m_phase != Phase::Established) return;
    m_phase = Phase::PeerClosed;
    m_peerEnded = true;
    m_pending.clear();
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    if (m_events) m_events->OnClose();
}

int QtStreamSocket::Receive(uint8_t* buffer, int max) {
    if (m_fd < 0 || max <= 0) return -1;
    if (m_heldFrom < m_held.size()) {
        const size_t n = std::min(size_t(max), m_held.size() - m_heldFrom);
        std::memcpy(buffer, m_held.data() + m_heldFrom, n);
        m_heldFrom += n;
        if (m_heldFrom == m_held.size()) {
            m_held.clear();
            m_heldFrom = 0;
        }
        m_bytesReceived += n;
        return int(n);
    }
    if (m_peerEnded) return 0;
    if (m_phase != Phase::Established) return -1;
    const ssize_t n = ::recv(m_fd, buffer, size_t(max), MSG_DONTWAIT);
    if (n > 0) {
        m_bytesReceived += uint64_t(n);
        return int(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return -1;
    // The end of the stream or a reset: reported from the event loop, not from inside the
    // caller's own handler.
    m_peerEnded = true;
    m_readNotifier->setEnabled(false);
    PostReportClose();
    return n == 0 ? 0 : -1;
}

bool QtStreamSocket::FlushPending() {
    while (!m_pending.empty()) {
        const ssize_t n =
            ::send(m_fd, m_pending.data(), m_pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        m_pending.erase(m_pending.begin(), m_pending.begin() + n);
    }
    return true;
}

int QtStreamSocket::Send(const uint8_t* data, int length) {
    if (m_fd < 0 || m_phase != Phase::Established || m_peerEnded || length < 0) return -1;
    int sent = 0;
    // A command goes straight to the kernel in one call; only what the kernel refuses
    // (its buffer is full) waits here, in order, behind what waits already.
    if (m_pending.empty()) {
        const ssize_t n = ::send(m_fd, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            PostReportClose();
            return -1;
        }
        sent = int(std::max<ssize_t>(n, 0));
        if (sent == length) return length;
    }
    m_pending.insert(m_pending.end(), data + sent, data + length);
    m_writeNotifier->setEnabled(true);
    return length;
}

bool QtStreamSocket::LowDelay() const {
    if (m_fd < 0) return false;
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

void QtStreamSocket::Close() {
    if (m_fd < 0) return;
    // No notification of this connection may reach the link after Close().
    ++m_generation;
    ReleaseSocket();
}

}  // namespace korvane
