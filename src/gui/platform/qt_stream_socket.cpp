#include "qt_stream_socket.h"

#include <sys/socket.h>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace korvane {

namespace {

// The error numbers a stream socket reports, as the link's OnConnect expects them
// (any non-zero value is a failure; the exact one is for whoever reads a trace).
int ErrorNumber(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return ECONNREFUSED;
        case QAbstractSocket::RemoteHostClosedError:
            return ECONNRESET;
        case QAbstractSocket::SocketTimeoutError:
            return ETIMEDOUT;
        case QAbstractSocket::NetworkError:
            return ENETUNREACH;
        case QAbstractSocket::SocketAccessError:
            return EACCES;
        case QAbstractSocket::SocketResourceError:
            return ENOBUFS;
        case QAbstractSocket::AddressInUseError:
            return EADDRINUSE;
        default:
            return EIO;
    }
}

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
    if (m_socket) return true;
    m_socket = new QTcpSocket(this);
    // The head sits on the local network: never go through a proxy.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_phase = Phase::Idle;
    QObject::connect(m_socket, &QTcpSocket::connected, this, &QtStreamSocket::HandleConnected);
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, &QtStreamSocket::HandleError);
    QObject::connect(m_socket, &QTcpSocket::disconnected, this,
                     &QtStreamSocket::HandleDisconnected);
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &QtStreamSocket::DeliverReceive);
    return true;
}

IStreamSocket::ConnectStart QtStreamSocket::Connect(const std::string& address, uint16_t port) {
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState) {
        return ConnectStart::Failed;
    }
    QHostAddress host;
    if (!host.setAddress(QString::fromStdString(address))) return ConnectStart::Failed;

    m_phase = Phase::Connecting;
    m_inConnectCall = true;
    m_failedInConnectCall = false;
    m_socket->connectToHost(host, port);
    m_inConnectCall = false;
    // Qt may report a failure (no route, say) from inside connectToHost; that is a
    // failure at once, not an OnConnect.
    if (m_failedInConnectCall || m_socket->state() == QAbstractSocket::UnconnectedState) {
        m_phase = Phase::Failed;
        return ConnectStart::Failed;
    }
    return ConnectStart::Pending;
}

void QtStreamSocket::HandleConnected() {
    if (m_phase != Phase::Connecting) return;
    m_phase = Phase::Established;
    ++m_connectionsMade;
    // The 128-byte follow-on commands must leave at once, not wait for Nagle.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_events) m_events->OnConnect(0);
}

void QtStreamSocket::HandleError(QAbstractSocket::SocketError error) {
    switch (m_phase) {
        case Phase::Connecting:
            if (m_inConnectCall) {
                m_failedInConnectCall = true;
                return;
            }
            m_phase = Phase::Failed;
            if (m_events) m_events->OnConnect(ErrorNumber(error));
            return;
        case Phase::Established:
            // Closed or reset by the peer. Any other error on an established stream
            // (a failed write, say) ends it too: Qt closes the socket after it.
            if (m_socket->state() == QAbstractSocket::UnconnectedState ||
                error == QAbstractSocket::RemoteHostClosedError) {
                ReportClose();
            }
            return;
        default:
            return;
    }
}

void QtStreamSocket::HandleDisconnected() {
    if (m_phase == Phase::Established) ReportClose();
}

void QtStreamSocket::ReportClose() {
    m_phase = Phase::PeerClosed;
    QTcpSocket* const socket = m_socket;
    if (m_events) m_events->OnClose();
    // Bytes that arrived before the close are still there for whoever wants them.
    if (m_socket == socket && socket && socket->bytesAvailable() > 0) PostReceive();
}

void QtStreamSocket::DeliverReceive() {
    m_receivePosted = false;
    QTcpSocket* const socket = m_socket;
    if (!socket || !m_events) return;
    const qint64 before = socket->bytesAvailable();
    if (before <= 0) return;
    m_events->OnReceive();
    // The handler may have closed the socket, or made a new one.
    if (m_socket != socket) return;
    const qint64 after = socket->bytesAvailable();
    // Level-triggered: bytes left behind get another notification. A handler that
    // read nothing is not ready for them; calling it again at once would only spin.
    if (after > 0 && after < before) PostReceive();
}

void QtStreamSocket::PostReceive() {
    if (m_receivePosted) return;
    m_receivePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation == m_generation) DeliverReceive();
        },
        Qt::QueuedConnection);
}

int QtStreamSocket::Receive(uint8_t* buffer, int max) {
    if (!m_socket || max <= 0) return -1;
    const qint64 n = m_socket->read(reinterpret_cast<char*>(buffer), max);
    if (n > 0) return int(n);
    if (m_phase == Phase::PeerClosed) return 0;
    return -1;
}

int QtStreamSocket::Send(const uint8_t* data, int length) {
    if (!m_socket || m_phase != Phase::Established || length < 0) return -1;
    int sent = 0;
    // A command goes straight to the kernel in one call when nothing is queued before
    // it. Through QTcpSocket's buffer every command would switch its write notifier on
    // and off again, which with the GLib event loop costs two wake-ups of the loop per
    // chunk: measurable at thousands of chunks a second.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd != -1 && m_socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(int(fd), data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        sent = int(std::max<ssize_t>(n, 0));
        if (sent == length) return length;
    }
    // The kernel's buffer is full: QTcpSocket keeps the rest and sends it when it can.
    if (m_socket->write(reinterpret_cast<const char*>(data) + sent, length - sent) < 0) {
        return sent > 0 ? sent : -1;
    }
    m_socket->flush();
    return length;
}

bool QtStreamSocket::LowDelay() const {
    return m_socket && m_socket->socketOption(QAbstractSocket::LowDelayOption).toInt() != 0;
}

void QtStreamSocket::Close() {
    if (!m_socket) return;
    ++m_generation;
    m_receivePosted = false;
    QTcpSocket* const socket = std::exchange(m_socket, nullptr);
    m_phase = Phase::Idle;
    // No notification of this connection may reach the link after Close().
    QObject::disconnect(socket, nullptr, this, nullptr);
    const qintptr fd = socket->socketDescriptor();
    if (fd != -1) ::shutdown(int(fd), SHUT_RDWR);
    socket->abort();
    socket->deleteLater();
}

}  // namespace korvane
