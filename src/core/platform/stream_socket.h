#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

// Notifications of a stream socket, delivered on the UI thread.
class IStreamSocketEvents {
public:
    virtual ~IStreamSocketEvents() = default;
    // The connect that Connect() started has finished: error 0 on success.
    virtual void OnConnect(int error) = 0;
    // Bytes are waiting. Like a level-triggered socket, the notification comes again
    // while bytes remain unread after the handler returns.
    virtual void OnReceive() = 0;
    // The peer closed or reset the connection. The socket stays open until Close().
    virtual void OnClose() = 0;
};

// One TCP stream socket with asynchronous notifications.
class IStreamSocket {
public:
    enum class ConnectStart { Pending, Failed };

    virtual ~IStreamSocket() = default;
    virtual void SetEvents(IStreamSocketEvents* events) = 0;
    // Creates the socket (any local port). Returns false when it could not be made.
    virtual bool Create() = 0;
    virtual bool IsOpen() const = 0;
    // Starts a connect with TCP_NODELAY on. Failed means it failed at once; otherwise
    // OnConnect reports the outcome.
    virtual ConnectStart Connect(const std::string& address, uint16_t port) = 0;
    // Reads at most `max` bytes: the count read, 0 when the peer has closed, -1 when
    // nothing is there or on error.
    virtual int Receive(uint8_t* buffer, int max) = 0;
    // Queues `length` bytes; returns the count accepted or -1.
    virtual int Send(const uint8_t* data, int length) = 0;
    // Shuts the connection down in both directions and closes the socket.
    virtual void Close() = 0;
};

}  // namespace korvane
