#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "headsim/scene.h"

namespace korvane::headsim {

// The command line of korvane-headsim. Other programs' tests start the simulator with
// these options, so their names and meanings stay fixed.
struct Options {
    std::string bind = "127.0.0.1";
    int port = 4040;  // 0 picks a free port
    int closeMidPingEvery = 0;
    int foreignChunkEvery = 0;
    int stallEvery = 0;
    int stallMs = 0;
    int splitBytes = 0;
    int refuseMs = 0;
    int pingRate = 0;  // pings a second at most; 0 as fast as asked
    bool overTemperature = false;
    uint32_t seed = 1;
    SceneConfig scene;
    // Every byte received and every byte sent, in the order they crossed the wire.
    std::string dumpPath;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name. On a bad argument returns false with a
// one-line reason in `error`.
bool ParseOptions(std::span<const std::string> args, Options& options, std::string& error);

std::string UsageText();

}  // namespace korvane::headsim
