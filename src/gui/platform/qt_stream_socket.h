#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <cstdint>

#include "platform/stream_socket.h"

class QTcpSocket;

namespace korvane {

// The head's TCP stream over QTcpSocket, on the thread that made this object.
//
// Notifications follow the stream socket contract: OnConnect once per connect attempt
// that did not fail at once, OnReceive while unread bytes remain (a handler that reads
// only part of what is buffered is called again from the event loop), and OnClose once
// when an established connection is closed or reset by the peer. The socket stays open
// after the peer's close, with its last bytes still readable, until Close().
class QtStreamSocket final : public QObject, public IStreamSocket {
  public:
    explicit QtStreamSocket(QObject* parent = nullptr);
    ~QtStreamSocket() override;

    void SetEvents(IStreamSocketEvents* events) override;
    bool Create() override;
    bool IsOpen() const override { return m_socket != nullptr; }
    // The address must be an IP address text: there is no name lookup, and a text that
    // does not parse fails at once.
    ConnectStart Connect(const std::string& address, uint16_t port) override;
    int Receive(uint8_t* buffer, int max) override;
    int Send(const uint8_t* data, int length) override;
    void Close() override;

    // Connections established since this object was made.
    uint64_t ConnectionsMade() const { return m_connectionsMade; }
    // Whether TCP_NODELAY is on, as the kernel says.
    bool LowDelay() const;

  private:
    enum class Phase { Idle, Connecting, Established, Failed, PeerClosed };

    void HandleConnected();
    void HandleError(QAbstractSocket::SocketError error);
    void HandleDisconnected();
    void DeliverReceive();
    void PostReceive();
    void ReportClose();

    IStreamSocketEvents* m_events = nullptr;
    // Child of this object. Close() may run inside one of its own signals (the link
    // closes from its receive handler), so it is released with deleteLater.
    QTcpSocket* m_socket = nullptr;
    Phase m_phase = Phase::Idle;
    bool m_inConnectCall = false;
    bool m_failedInConnectCall = false;
    bool m_receivePosted = false;
    // Changes with every Close(), so a receive posted for a closed socket does nothing.
    uint64_t m_generation = 0;
    uint64_t m_connectionsMade = 0;
};

}  // namespace korvane
