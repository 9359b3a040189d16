// korvane-headsim: a simulated sonar head on TCP, for tests and demonstrations.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "headsim/head_engine.h"
#include "headsim/head_server.h"
#include "headsim/options.h"
#include "headsim/sample_source.h"
#include "headsim/scene.h"

namespace {

// Descriptor that OnSignal writes to; it stays -1 until the server has opened, and the handlers
// are installed only after it is set.
int g_wakeFd = -1;

// Does nothing but write one byte, since write is async-signal-safe and stdio is not; a failed or
// short write is ignored.
void OnSignal(int) {
    const char byte = 'q';
    [[maybe_unused]] ssize_t n = write(g_wakeFd, &byte, 1);
}

}  // namespace

// Exits with 2 on bad options, 1 when the server cannot open, and 0 after Run returns.
int main(int argc, char** argv) {
    using namespace korvane::headsim;

    const std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
        std::fprintf(stderr, "korvane-headsim: %s\n%s", error.c_str(), UsageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("korvane-headsim %s\n", KORVANE_VERSION);
        return 0;
    }

    EngineConfig config;
    config.seed = options.seed;
    config.closeMidPingEvery = options.closeMidPingEvery;
    config.foreignChunkEvery = options.foreignChunkEvery;
    config.stallEvery = options.stallEvery;
    config.stallMs = options.stallMs;
    // An overheating processor: the program's warning starts above 55 C.
    if (options.overTemperature) config.status.processorTemperature = 60.0f;

    // The noise scene takes the fixed single-band source and ignores the scene's pipe and targets;
    // any other kind is computed from the scene's geometry.
    std::unique_ptr<ISampleSource> source;
    if (options.scene.kind == SceneConfig::Kind::Noise)
        source = std::make_unique<CNoiseEchoSource>(options.seed);
    else
        source = std::make_unique<CSceneSource>(options.scene, options.seed);
    // Each violation is flushed at once, so it shows up in stderr as it happens.
    CHeadEngine engine(config, std::move(source), [](const std::string& what) {
        std::fprintf(stderr, "korvane-headsim: protocol violation: %s\n", what.c_str());
        std::fflush(stderr);
    });

    ServerOptions serverOptions;
    serverOptions.bind = options.bind;
    serverOptions.port = options.port;
    serverOptions.splitBytes = options.splitBytes;
    serverOptions.refuseMs = options.refuseMs;
    serverOptions.pingRate = options.pingRate;
    serverOptions.quiet = options.quiet;
    serverOptions.dumpPath = options.dumpPath;
    CHeadServer server(serverOptions, engine, stderr);
    if (!server.Open(error)) {
        std::fprintf(stderr, "korvane-headsim: %s\n", error.c_str());
        return 1;
    }

    // Set before the handlers are installed, so a signal never writes to -1.
    g_wakeFd = server.WakeFd();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Ignoring SIGPIPE makes a write to a closed peer fail with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // Printed and flushed only after Open succeeds, so a process reading stdout through a pipe
    // sees the line once the server is listening.
    std::printf("korvane-headsim: listening on %s:%u\n", options.bind.c_str(),
                unsigned(server.Port()));
    std::fflush(stdout);

    server.Run();

    std::fprintf(stderr,
                 "korvane-headsim: served %llu pings, %llu commands, %llu protocol violations\n",
                 static_cast<unsigned long long>(engine.PingsServed()),
                 static_cast<unsigned long long>(engine.Commands()),
                 static_cast<unsigned long long>(engine.Violations()));
    return 0;
}
