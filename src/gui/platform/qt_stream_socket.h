#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

#include "platform/stream_socket.h"

class QSocketNotifier;

namespace korvane {

// The head's TCP stream: a non-blocking POSIX socket watched by the Qt event loop of the
// thread that made this object.
//
// Notifications follow the stream socket contract: OnConnect once per connect attempt
// that did not fail at once, OnReceive while unread bytes remain (a handler that reads
// only part of them is called again), and OnClose once when an established connection is
// closed or reset by the peer. The socket stays open after the peer's close, with its
// last bytes still readable, until Close().
//
// The link reads every chunk straight from the kernel into its own buffer: there is no
// read buffer in between, and no notification beyond the one that says bytes are there.
// At thousands of chunks a second that is what keeps the link as fast as a plain
// blocking client.
class QtStreamSocket final : public QObject, public IStreamSocket {
  public:
    explicit QtStreamSocket(QObject* parent = nullptr);
    ~QtStreamSocket() override;

    void SetEvents(IStreamSocketEvents* events) override;
    bool Create() override;
    bool IsOpen() const override { return m_fd >= 0; }
    // The address must be an IP address text (IPv4 or IPv6): there is no name lookup,
    // and a text that does not parse fails at once.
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

    bool MakeSocket(int family);
    void ReleaseSocket();
    void OnReadable();
    void OnWritable();
    void FinishConnect(int error);
    void PostConnectResult(int error);
    void TakeWhatIsLeft();
    void ReportClose();
    // ReportClose from the event loop, unless the socket is closed before.
    void PostReportClose();
    bool FlushPending();

    IStreamSocketEvents* m_events = nullptr;
    int m_fd = -1;
    int m_family = 0;
    // Children of this object. Close() may run inside a notifier's own signal (the link
    // closes from its receive handler), so they are released with deleteLater.
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    Phase m_phase = Phase::Idle;
    // Bytes a receive handler left unread when the connection ended or when it took
    // nothing at all; Receive hands them out before anything newer.
    std::vector<uint8_t> m_held;
    size_t m_heldFrom = 0;
    bool m_peerEnded = false;     // the kernel has reported the end of the stream
    uint64_t m_bytesReceived = 0;  // by Receive, to see whether a handler read anything
    // Bytes of a command that the kernel did not take at once.
    std::vector<uint8_t> m_pending;
    // Changes with every Close(), so a result posted for a closed socket does nothing.
    uint64_t m_generation = 0;
    uint64_t m_connectionsMade = 0;
};

}  // namespace korvane
