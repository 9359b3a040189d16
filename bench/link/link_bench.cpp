// How fast pings come through the program's link, against how fast the simulated head
// can serve them to the simplest possible client.
//
//   link/korvane/N   the core with the Qt platform, driven by a QCoreApplication loop
//   link/minimal/N   one blocking POSIX socket: a 1152-byte chunk-0 command, read the
//                    chunk, a 128-byte command for each further chunk, and so on
//
// N is the data points per ping, with 16-bit samples. Both talk to one simulator the
// benchmark starts on a free port of 127.0.0.1. Each runs a fixed number of pings several
// times, the runs of all four shuffled together, so that a machine busy with other work
// slows both clients alike. At the end the ratio of the two clients' median rates is
// printed for each N. The program beamforms every ping before it asks for the next; that
// time is measured by the pipeline and left out of the link's, and shown beside it.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "document/bytes.h"
#include "document/command.h"
#include "headless_shell.h"
#include "headsim_process.h"
#include "korvane_core.h"
#include "run_until.h"

using namespace korvane;

namespace {

using Clock = std::chrono::steady_clock;

uint16_t g_port = 0;
// Pings per second of every run, by client and data points.
std::map<std::pair<std::string, int>, std::vector<double>> g_rates;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Report(benchmark::State& state, const char* client, int points, uint64_t pings,
            Clock::duration elapsed, int chunksPerPing) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double bytes = double(pings) * chunksPerPing * wire::kChunkSize;
    state.counters["pings/s"] = benchmark::Counter(double(pings), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["chunks"] = chunksPerPing;
    if (seconds > 0 && pings > 0) g_rates[{client, points}].push_back(double(pings) / seconds);
}

void ConfigureDoc(CVeldDoc& doc, int points) {
    doc.m_ipAddress = "127.0.0.1";
    doc.m_headPort = g_port;
    doc.m_dataFormat = 7;
    doc.m_dataPoints = points;
}

void BM_KorvaneLink(benchmark::State& state) {
    const int points = int(state.range(0));
    HeadlessShell shell;
    KorvaneCore core(shell);
    CVeldDoc& doc = core.Doc();
    ConfigureDoc(doc, points);

    QEventLoop loop;
    uint64_t target = 1;
    // The link asks for a view update after every complete ping; the next ping has
    // already been requested when the loop returns.
    shell.SetOnViewUpdate([&] {
        if (doc.m_link.PingsReceived() >= target) loop.quit();
    });
    QTimer stuck;
    stuck.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&stuck, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });

    core.StartRealTime();
    stuck.start(20000);
    loop.exec();  // connect and the first ping, not timed
    if (timedOut) {
        state.SkipWithError("no ping from the simulator");
        return;
    }

    // The link's time alone: each iteration is one ping, and the time the pipeline spent
    // beamforming it (the next ping is asked for only after that) is taken off, so that
    // both clients are measured on the same exchange.
    const uint64_t first = doc.m_link.PingsReceived();
    Clock::duration linkTime{};
    double processingSeconds = 0.0;
    for (auto _ : state) {
        target = doc.m_link.PingsReceived() + 1;
        stuck.start(20000);
        const Clock::time_point start = Clock::now();
        loop.exec();
        const double processing = doc.m_pingProcessMs / 1000.0;
        const auto link = std::max(Clock::now() - start -
                                       std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(processing)),
                                   Clock::duration(1));
        state.SetIterationTime(std::chrono::duration<double>(link).count());
        linkTime += link;
        processingSeconds += processing;
        if (timedOut) {
            state.SkipWithError("the link stopped");
            break;
        }
    }
    stuck.stop();
    const uint64_t pings = doc.m_link.PingsReceived() - first;
    state.counters["processing_ms"] = pings > 0 ? processingSeconds * 1000.0 / double(pings) : 0.0;
    Report(state, "korvane", points, pings, linkTime, doc.m_chunksPerPing);
    core.Close();
}

bool SendAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

void BM_MinimalClient(benchmark::State& state) {
    const int points = int(state.range(0));
    // The same command bytes as the program's, taken from a document that never connects.
    std::array<uint8_t, wire::kFullCommandSize> full{};
    std::array<uint8_t, wire::kFullCommandSize> scratch{};
    std::array<uint8_t, wire::kCommandHeaderSize> followOn{};
    int chunksPerPing = 0;
    {
        HeadlessShell shell;
        KorvaneCore core(shell);
        ConfigureDoc(core.Doc(), points);
        const auto first = BuildCommand(core.Doc(), 0, scratch);
        std::copy(first.begin(), first.end(), full.begin());
        const auto next = BuildCommand(core.Doc(), 1, scratch);
        std::copy(next.begin(), next.end(), followOn.begin());
        chunksPerPing = core.Doc().m_chunksPerPing;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in head{};
    head.sin_family = AF_INET;
    head.sin_port = htons(g_port);
    head.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&head), sizeof head) != 0) {
        ::close(fd);
        state.SkipWithError("connect failed");
        return;
    }

    std::vector<uint8_t> chunk(wire::kChunkSize);
    auto onePing = [&] {
        for (int c = 0; c < chunksPerPing; ++c) {
            bool sent;
            if (c == 0) {
                sent = SendAll(fd, full.data(), full.size());
            } else {
                bytes::StoreU16(&followOn[wire::header::kChunkIndex], uint16_t(c));
                sent = SendAll(fd, followOn.data(), followOn.size());
            }
            if (!sent || !ReceiveAll(fd, chunk.data(), chunk.size())) return false;
            if (!wire::IsPingChunk(chunk)) return false;
        }
        return true;
    };

    bool ok = onePing();  // warm-up, not timed
    uint64_t pings = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (!ok || !(ok = onePing())) {
            state.SkipWithError("the exchange broke off");
            break;
        }
        ++pings;
    }
    const Clock::duration elapsed = Clock::now() - start;
    ::close(fd);
    if (ok) Report(state, "minimal", points, pings, elapsed, chunksPerPing);
}

void Register() {
    for (int points : {500, 1000}) {
        for (const auto& [name, function] : {std::pair{"link/korvane", &BM_KorvaneLink},
                                             std::pair{"link/minimal", &BM_MinimalClient}}) {
            auto* b = benchmark::RegisterBenchmark(name, function);
            // The program's runs time the link themselves, without the beamforming.
            if (function == &BM_KorvaneLink) {
                b->UseManualTime();
            } else {
                b->UseRealTime();
            }
            b->Arg(points)
                ->Iterations(points == 500 ? 500 : 250)
                ->Repetitions(25)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The runs of all benchmarks shuffled together, unless the command line says otherwise.
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;

    test::HeadSimProcess sim;
    if (!sim.Start({QStringLiteral("--quiet")})) {
        std::fprintf(stderr, "bench_link: korvane-headsim did not start: %s\n",
                     qPrintable(sim.StandardError()));
        return 1;
    }
    g_port = sim.Port();
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (int points : {500, 1000}) {
        const auto ours = g_rates.find({"korvane", points});
        const auto minimal = g_rates.find({"minimal", points});
        if (ours == g_rates.end() || minimal == g_rates.end()) continue;
        const double a = Median(ours->second);
        const double b = Median(minimal->second);
        const double bytes = wire::kChunkSize * (points == 500 ? 16.0 : 31.0) / 1e6;
        std::printf(
            "%4d points, median of %zu runs: korvane %.0f pings/s (%.0f MB/s), minimal client "
            "%.0f pings/s (%.0f MB/s), ratio %.3f\n",
            points, ours->second.size(), a, a * bytes, b, b * bytes, a / b);
    }
    const auto report = sim.Terminate();
    if (!report) {
        std::fprintf(stderr, "bench_link: no report from korvane-headsim\n");
        return 1;
    }
    std::printf("korvane-headsim: %ld pings, %ld commands, %ld protocol violations\n",
                report->pings, report->commands, report->violations);
    return report->violations == 0 ? 0 : 1;
}
