#pragma once

#include <array>
#include <cstdint>

#include "document/wire_format.h"
#include "platform/stream_socket.h"

namespace korvane {

class CVeldDoc;
class CSonarLink;

// The head socket's notifications, handed to the link.
class CSSocket final : public IStreamSocketEvents {
public:
    explicit CSSocket(CSonarLink& link) : m_link(link) {}
    void OnConnect(int error) override;
    void OnReceive() override;
    void OnClose() override;

private:
    CSonarLink& m_link;
};

// The TCP link to the head. It polls the head chunk by chunk, assembles every ping in
// the document's buffers, hands complete pings to the pipeline and repairs any silence
// of more than a second with the watchdog (timer 1010). Runs on the UI thread.
//
// Link states, from the socket and the two flags:
//   Closed      socket closed,  pending 0, linked 0
//   Connecting  socket open,    pending 1, linked 0
//   Linked      socket open,    pending 0, linked 1
//   Dead        socket open,    pending 0, linked 0  (closed and reconnected by the watchdog)
class CSonarLink {
public:
    enum class State { Closed, Connecting, Linked, Dead };

    explicit CSonarLink(CVeldDoc& doc);

    // Starts or restarts the link; also the watchdog's action.
    void Connect();
    void SendCommand(int chunkIndex);
    void ReceiveChunkData();
    void CloseLink();
    // 0 real time, 1 playback.
    void SwitchRunMode(int mode);
    // The Hold command: while held, completed pings are processed but nothing more is
    // requested and no view is updated.
    void SetHold(bool hold);

    void OnConnect(int error);
    void OnReceive();
    void OnClose();

    State LinkState() const;
    // Pings assembled whole since the program started.
    uint64_t PingsReceived() const { return m_pingsReceived; }
    // Chunks whose identifier was not "KVR" 'U'.
    uint64_t ForeignChunks() const { return m_foreignChunks; }
    // Chunks of the ping being received, fixed when its chunk 0 was asked for.
    int ChunksThisPing() const { return m_chunksThisPing; }

private:
    void ArmWatchdog();
    void AcceptChunk();

    CVeldDoc& m_doc;
    CSSocket m_events;
    std::array<uint8_t, wire::kFullCommandSize> m_message{};
    // The chunk count of the ping in flight, fixed when its chunk 0 was requested, so a
    // change of data points in the middle of a ping cannot cut it short or stretch it.
    int m_chunksThisPing = 0;
    uint64_t m_pingsReceived = 0;
    uint64_t m_foreignChunks = 0;
    int m_foreignInARow = 0;
};

}  // namespace korvane
