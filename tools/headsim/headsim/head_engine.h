#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "headsim/head_status.h"
#include "headsim/ping_layout.h"
#include "headsim/sample_source.h"

namespace korvane::headsim {

// The head's side of the exchange, without sockets: bytes of commands go in, chunks come
// out, one chunk for every command. The head is polled: it never sends on its own.
//
// A command is a 128-byte CommandHeader; when it asks for chunk 0 the 1024-byte
// CommandBlock follows and a new ping starts, whatever was in progress. Later commands
// ask for the following chunks of that ping in order. Every command is checked, and
// every fault found is reported through the violation sink, one line each; the head
// answers as well as it can and goes on serving.
struct EngineConfig {
    HeadStatusValues status;
    bool driftSensors = true;  // temperatures and voltages wander from ping to ping
    uint32_t seed = 1;
    // Faults for tests and demonstrations; 0 switches each off.
    int closeMidPingEvery = 0;  // after every N complete pings, cut the next one short
    int foreignChunkEvery = 0;  // every Nth ping, one chunk without "KVR" 'U'
    int stallEvery = 0;         // after every N complete pings, hold the next answer...
    int stallMs = 0;            // ...for this long
};

// How the server must send one chunk.
struct Reply {
    std::span<const uint8_t> chunk;  // always a whole chunk, valid until the next reply
    int delayMs = 0;                 // hold the chunk back this long before sending
    int closeAfterBytes = -1;        // send only this many bytes, then close the connection
};

class CHeadEngine {
  public:
    using ViolationSink = std::function<void(const std::string&)>;

    static constexpr int kChunkSize = 8676;
    // Above the head's largest data point count; bounds what a broken command can make
    // the head allocate.
    static constexpr int kMaxServedDataPoints = 4000;

    CHeadEngine(EngineConfig config, std::unique_ptr<ISampleSource> source, ViolationSink sink);

    // A new connection: partial input and the ping in progress are forgotten. Counters,
    // fault schedules and the sensor drift carry on.
    void NewConnection();
    // Bytes received from the program.
    void Feed(std::span<const uint8_t> bytes);
    // Bytes received and not yet used.
    size_t Pending() const { return m_input.size() - m_inputPos; }
    // Takes the next whole command from the input and answers it. False when no whole
    // command is waiting.
    bool NextReply(Reply& reply);
    // The program has fallen silent with part of a command sent. A CommandHeader asking
    // for chunk 0 whose block never came is answered with the last block received; a
    // scrap shorter than a header is dropped. Both are reported. The answer, if any,
    // comes from the next NextReply.
    void InputIdle();

    uint64_t PingsServed() const { return m_pingsServed; }
    uint64_t Commands() const { return m_commands; }
    uint64_t Violations() const { return m_violations; }
    // The status as sent in the last chunk 0 (or as configured before any ping).
    const HeadStatusValues& Status() const { return m_status; }
    // The layout of the ping in progress or last served.
    const PingLayout& Layout() const { return m_ping.layout; }

  private:
    struct Ping {
        bool active = false;
        PingLayout layout;
        int dataFormat = 0;
        int nextChunk = 0;
        uint32_t number = 0;
        int foreignChunk = -1;  // chunk sent with a foreign identifier
        int cutChunk = -1;      // chunk after which the connection is cut
        std::span<const uint8_t> samples;
    };

    void Report(const std::string& what);
    bool SkipToIdentifier();
    void CheckHeader(const uint8_t* h, bool chunkZero);
    void CheckBlock(const uint8_t* b, int dataFormat);
    void StartPing(const uint8_t* header, const uint8_t* block);
    void AnswerFollowOn(const uint8_t* header, Reply& reply);
    void BuildChunk(int index);
    void FinishReply(int index, Reply& reply);
    void Consume(size_t n);

    EngineConfig m_config;
    std::unique_ptr<ISampleSource> m_source;
    ViolationSink m_sink;
    HeadStatusValues m_status;
    CSensorDrift m_drift;

    std::vector<uint8_t> m_input;
    size_t m_inputPos = 0;
    bool m_skipping = false;  // inside a run of bytes that are no command
    bool m_flushHeader = false;

    std::array<uint8_t, 1024> m_lastBlock{};
    bool m_haveBlock = false;
    std::array<uint8_t, 1024> m_echo{};
    std::array<uint8_t, 1024> m_statusBlock{};
    std::array<uint8_t, kChunkSize> m_chunk{};
    Ping m_ping;

    uint64_t m_pingsServed = 0;
    uint64_t m_pingsStarted = 0;
    uint64_t m_commands = 0;
    uint64_t m_violations = 0;
    uint64_t m_foreignSent = 0;
    bool m_cutPending = false;
    bool m_stallPending = false;
};

}  // namespace korvane::headsim
