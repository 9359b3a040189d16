#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "headsim/head_engine.h"

namespace korvane::headsim {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 4040;     // 0 picks a free port
    int splitBytes = 0;  // above 0: send chunks in pieces of at most this many bytes
    int refuseMs = 0;    // refuse connections this long at start and after every cut
    int pingRate = 0;    // above 0: start at most this many pings a second
    bool quiet = false;  // no messages about connections
    std::string dumpPath;  // when set, the exchange is copied to this file
};

// The head's TCP side: one listening socket, one program at a time (a new connection
// replaces the old one), everything on one thread around poll(). The engine decides
// what to send; the server decides when, in how many pieces, and when to hang up.
class CHeadServer {
  public:
    // Messages about connections go to `log` unless quiet.
    CHeadServer(ServerOptions options, CHeadEngine& engine, std::FILE* log);
    ~CHeadServer();
    CHeadServer(const CHeadServer&) = delete;
    CHeadServer& operator=(const CHeadServer&) = delete;

    // Binds the port and, unless connections are refused for a while, listens. False
    // with the reason in `error` when the port cannot be had.
    bool Open(std::string& error);
    uint16_t Port() const { return m_port; }

    // Serves until Stop() or a byte written to WakeFd().
    void Run();
    // Safe from another thread; a signal handler writes to WakeFd() instead.
    void Stop();
    int WakeFd() const { return m_wake[1]; }

  private:
    using Clock = std::chrono::steady_clock;

    void PaceNewPing();

    bool BindSocket(std::string& error);
    void StartListening(Clock::time_point now);
    void StartRefusing(Clock::time_point now);
    void Accept(Clock::time_point now);
    void ReadClient(Clock::time_point now);
    bool SendSome(Clock::time_point now);
    void CloseClient(const char* reason);
    void Log(const std::string& text);
    void Dump(const uint8_t* bytes, size_t count);

    ServerOptions m_options;
    CHeadEngine& m_engine;
    std::FILE* m_log;
    std::FILE* m_dump = nullptr;
    uint16_t m_port = 0;
    int m_wake[2] = {-1, -1};
    int m_listenFd = -1;
    bool m_listening = false;
    Clock::time_point m_refuseUntil{};
    int m_clientFd = -1;

    bool m_haveReply = false;
    Reply m_reply;
    size_t m_sent = 0;
    bool m_waitWritable = false;
    Clock::time_point m_sendAt{};
    Clock::time_point m_nextPieceAt{};
    Clock::time_point m_lastInput{};
    Clock::time_point m_lastPingStart{};
};

}  // namespace korvane::headsim
