// Beamformer speed, as a fraction of what this machine can do at all.
//
// PeakFma measures the single-precision peak: independent fused multiply-adds on
// registers, one thread per core. Every beamformer figure is then given as GFLOP/s and
// as a fraction of that peak ("of_peak"), measured in the same run. A beamformer flop is
// one of the 8 real operations of a complex multiply-add of the element sums (16 elements
// per beam and cell formed: all beams in "Normal", the split-aperture window in the other
// modes); magnitudes, shaping, averaging and detection are the price of the result, not
// counted as flops.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "headsim/scene.h"
#include "processing/beamformer.h"
#include "processing/beamformer_pool.h"
#include "processing/zeroed_block.h"
#include "beams_index.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvane {
namespace {

std::atomic<double> g_peakOneCore{0.0};
std::atomic<double> g_peakAllCores{0.0};

#if defined(__x86_64__)
// Twelve independent chains: enough to keep both FMA ports busy through their latency.
__attribute__((target("avx2,fma"))) float FmaChains(int64_t rounds) {
    __m256 acc[12];
    for (int i = 0; i < 12; ++i) acc[i] = _mm256_set1_ps(float(i) * 0.001f);
    const __m256 a = _mm256_set1_ps(0.999999f);
    const __m256 b = _mm256_set1_ps(1e-7f);
    for (int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
        for (int i = 0; i < 12; ++i) acc[i] = _mm256_fmadd_ps(acc[i], a, b);
    }
    __m256 sum = acc[0];
    for (int i = 1; i < 12; ++i) sum = _mm256_add_ps(sum, acc[i]);
    alignas(32) float out[8];
    _mm256_store_ps(out, sum);
    return out[0];
}
constexpr double kFlopsPerRound = 12 * 8 * 2;

// The same with 512-bit registers, for processors whose kernels use them.
__attribute__((target("avx512f"))) float FmaChains512(int64_t rounds) {
    __m512 acc[12];
    for (int i = 0; i < 12; ++i) acc[i] = _mm512_set1_ps(float(i) * 0.001f);
    const __m512 a = _mm512_set1_ps(0.999999f);
    const __m512 b = _mm512_set1_ps(1e-7f);
    for (int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
        for (int i = 0; i < 12; ++i) acc[i] = _mm512_fmadd_ps(acc[i], a, b);
    }
    __m512 sum = acc[0];
    for (int i = 1; i < 12; ++i) sum = _mm512_add_ps(sum, acc[i]);
    alignas(64) float out[16];
    _mm512_store_ps(out, sum);
    return out[0];
}
#endif

// The peak on `threads` cores: each runs the same register-only FMA loop at once, with
// the widest registers the beamformer's kernels use on this processor (the figures of
// the other benchmarks are fractions of it).
void PeakFma(benchmark::State& state) {
#if defined(__x86_64__)
    if (kernels::Avx2Kernels() == nullptr) {
        state.SkipWithError("no AVX2/FMA");
        return;
    }
    const bool wide = kernels::Avx512Kernels() != nullptr;
    const double flopsPerRound = wide ? 2 * kFlopsPerRound : kFlopsPerRound;
    auto chains = wide ? FmaChains512 : FmaChains;
    const int threads = int(state.range(0));
    constexpr int64_t kRounds = 1 << 22;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::thread> others;
        for (int t = 1; t < threads; ++t) {
            others.emplace_back([chains] { benchmark::DoNotOptimize(chains(kRounds)); });
        }
        benchmark::DoNotOptimize(chains(kRounds));
        for (auto& t : others) t.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double gflop = double(state.iterations()) * threads * kRounds * flopsPerRound * 1e-9;
    state.counters["GFLOP/s"] = benchmark::Counter(gflop, benchmark::Counter::kIsRate);
    state.SetLabel(wide ? "512-bit" : "256-bit");
    (threads == 1 ? g_peakOneCore : g_peakAllCores).store(gflop / seconds);
#else
    state.SkipWithError("x86-64 only");
#endif
}
BENCHMARK(PeakFma)->ArgName("cores")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Noise, a wall at 60 % of the range seen across the whole fan, and a few point targets:
// the samples of one face, in raw 16-bit counts.
struct Scene {
    std::vector<float> i, q;  // 16 rows of kMaxSamples
};

Scene MakeScene(int points, uint32_t seed) {
    Scene s;
    s.i.assign(size_t(16) * kMaxSamples, 0.0f);
    s.q.assign(size_t(16) * kMaxSamples, 0.0f);
    uint32_t state = seed;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state >> 16) % 200 - 100);
    };
    const double pi = 3.14159265358979;
    const int wall = points * 6 / 10;
    for (int n = 0; n < 16; ++n) {
        for (int j = 0; j < points; ++j) {
            float re = noise(), im = noise();
            if (std::abs(j - wall) <= 2) {
                // Echoes from every bearing: a rough wall.
                for (int t = 0; t < 24; ++t) {
                    const double bearing = -1.0 + 2.0 * t / 23.0;
                    const double phase = -pi * 1.1 * (n - 8) * std::sin(bearing) + t * 2.1;
                    re += float(3000.0 * std::cos(phase));
                    im += float(3000.0 * std::sin(phase));
                }
            }
            s.i[size_t(n) * kMaxSamples + size_t(j)] = re;
            s.q[size_t(n) * kMaxSamples + size_t(j)] = im;
        }
    }
    return s;
}

BeamformerSettings MakeSettings(int beams, int points, int mode, int shots) {
    BeamformerSettings s;
    s.m_dataPoints = points;
    s.m_dataBits = 16;
    s.m_beamsPerFace = beams;
    s.m_beamsIndex = test::BeamsIndexFor(beams);
    s.m_beamWidthMode = mode;
    s.m_averageShots = shots;
    s.m_detectProfilePoints = 1;
    s.m_profileFilterType = 1;
    s.m_operatingRange = 10.0f;
    return s;
}

void Load(CMQuilloMBP& bf, const Scene& scene, int points) {
    for (int n = 0; n < 16; ++n) {
        std::copy_n(&scene.i[size_t(n) * kMaxSamples], points, bf.m_channelI[size_t(n)].data());
        std::copy_n(&scene.q[size_t(n) * kMaxSamples], points, bf.m_channelQ[size_t(n)].data());
    }
}

double BeamFlops(const CMQuilloMBP& bf, int mode) {
    const int beams = mode == 0 ? bf.m_beams : bf.m_endBeam - bf.m_firstBeam;
    return 8.0 * kernels::kElements * beams * (bf.m_samples - 1);
}

void Report(benchmark::State& state, double flopsPerPing, double peak) {
    const double gflop = double(state.iterations()) * flopsPerPing * 1e-9;
    state.counters["GFLOP/s"] = benchmark::Counter(gflop, benchmark::Counter::kIsRate);
    if (peak > 0) {
        state.counters["of_peak"] = benchmark::Counter(gflop / peak, benchmark::Counter::kIsRate);
    }
}

// The element-sum kernel alone, over a whole face whose samples are already packed:
// what the arithmetic reaches without the rest of the ping around it.
void Kernel(benchmark::State& state) {
    const int beams = int(state.range(0)), points = int(state.range(1));
    const int mode = int(state.range(2));
    const auto sets = kernels::VectorKernels();
    if (size_t(state.range(3)) >= sets.size()) {
        state.SkipWithError("this processor lacks the instructions of this kernel set");
        return;
    }
    const kernels::KernelSet& kern = *sets[size_t(state.range(3))];
    state.SetLabel(kern.name);
    const int blocks = (points - 1 + kernels::kLanes - 1) / kernels::kLanes;
    // The kernels read the packed samples with aligned loads, as the beamformer keeps them.
    ZeroedBlock packed(size_t(blocks + 1) * kernels::kBlockFloats);
    uint32_t seed = 5;
    for (float& v : std::span(packed.data(), packed.size())) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed >> 16) % 2000 - 1000) * 1e-3f;
    }
    std::vector<float> wr(size_t(beams) * 64), wi(size_t(beams) * 64), perBeam(size_t(beams), 1.0f);
    for (size_t i = 0; i < wr.size(); ++i) {
        wr[i] = std::cos(float(i) * 0.37f);
        wi[i] = std::sin(float(i) * 0.37f);
    }
    std::vector<float> out(size_t(beams) * kImageStride);
    const kernels::Weights w{wr.data(), wi.data(), 64};
    for (auto _ : state) {
        if (mode == 0) {
            kern.normal(packed.data(), w, beams, perBeam.data(), 0, blocks, out.data(),
                        kImageStride);
        } else {
            kern.split(packed.data(), w, beams, perBeam.data(), {mode, 50.0f}, 0, blocks,
                       out.data(), kImageStride);
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double flops = 8.0 * kernels::kElements * beams * blocks * kernels::kLanes;
    Report(state, flops, g_peakOneCore.load());
}
BENCHMARK(Kernel)
    ->ArgNames({"beams", "points", "mode", "set"})
    ->ArgsProduct({{480}, {1000}, {0, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// One face on one core, fed a fresh ping every time (the samples are scaled in place).
void OneFace(benchmark::State& state) {
    const int beams = int(state.range(0)), points = int(state.range(1));
    const int mode = int(state.range(2)), shots = int(state.range(3));
    auto bf = std::make_unique<CMQuilloMBP>();
    const BeamformerSettings s = MakeSettings(beams, points, mode, shots);
    bf->Configure(s);
    const Scene scene = MakeScene(points, 7);
    for (int warm = 0; warm < kMaxHistory + 2; ++warm) {
        Load(*bf, scene, points);
        bf->ProcessPing(s);
    }
    for (auto _ : state) {
        Load(*bf, scene, points);
        bf->ProcessPing(s);
        benchmark::DoNotOptimize(bf->BeamRow(0));
    }
    Report(state, BeamFlops(*bf, mode), g_peakOneCore.load());
}

// The four faces of a ping through the worker pool, as the pipeline runs them.
void FourFaces(benchmark::State& state) {
    const int beams = int(state.range(0)), points = int(state.range(1));
    const int mode = int(state.range(2)), shots = int(state.range(3));
    CBeamformerPool pool;
    std::array<std::unique_ptr<CMQuilloMBP>, 4> faces;
    std::array<CMQuilloMBP*, 4> ptrs{};
    std::array<Scene, 4> scenes;
    const BeamformerSettings s = MakeSettings(beams, points, mode, shots);
    for (int f = 0; f < 4; ++f) {
        faces[size_t(f)] = std::make_unique<CMQuilloMBP>();
        faces[size_t(f)]->Configure(s);
        ptrs[size_t(f)] = faces[size_t(f)].get();
        scenes[size_t(f)] = MakeScene(points, uint32_t(11 + f));
    }
    // As for a whole ping: the steady state, after the history's pages are in.
    for (int warm = 0; warm < kMaxHistory + 2; ++warm) {
        for (int f = 0; f < 4; ++f) Load(*faces[size_t(f)], scenes[size_t(f)], points);
        pool.Run(ptrs, s);
    }
    for (auto _ : state) {
        for (int f = 0; f < 4; ++f) Load(*faces[size_t(f)], scenes[size_t(f)], points);
        pool.Run(ptrs, s);
        benchmark::DoNotOptimize(faces[0]->BeamRow(0));
    }
    Report(state, 4 * BeamFlops(*faces[0], mode), g_peakAllCores.load());
    state.counters["workers"] = pool.Workers();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"beams", "points", "mode", "shots"});
    for (auto [beams, points] : {std::pair{120, 500}, {240, 1000}, {480, 1000}}) {
        for (int mode : {0, 3}) {
            for (int shots : {1, 9}) b->Args({beams, points, mode, shots});
        }
    }
    b->Unit(benchmark::kMicrosecond);
}

// A whole ping through the pipeline, as the link hands it over: the samples of the
// simulated head in its pipe unpacked into the four faces, beamformed on the worker
// pool with detection, stitched, turned and mirrored into the ring, the outputs' copy and
// the display reduction. The flops counted are the faces' element sums, as above.
void WholePing(benchmark::State& state) {
    const int beams = int(state.range(0)), points = int(state.range(1));
    const int mode = int(state.range(2)), shots = int(state.range(3));
    test::FakePlatform fake;
    auto doc = std::make_unique<CVeldDoc>(fake.platform);
    CVeldDoc& d = *doc;
    d.m_dataFormat = 7;
    d.m_dataPoints = d.m_displayDataPoints = points;
    d.ComputePingSize();
    d.m_operatingRange = 3.0f;
    d.m_operatingFrequency = d.m_normalFrequency = 2250000.0f;
    d.m_beamsPerFace = d.m_beamsPerFaceRequested = beams;
    d.m_beamsIndex = d.m_beamsIndexRequested = test::BeamsIndexFor(beams);
    d.m_beamWidthMode = mode;
    d.m_averageShots = shots;
    d.m_detectProfilePoints = 1;
    d.m_profileFilterType = 1;
    d.m_xdcrForward = 0;
    d.m_rotateImage = 30.0;
    headsim::CSceneSource scene(headsim::SceneConfig{}, 5);
    headsim::PingRequest request;
    request.range = d.m_operatingRange;
    request.frequency = d.m_operatingFrequency;
    request.dataPoints = points;
    request.dataBits = 16;
    const auto bytes = scene.NextPing(request);
    std::copy(bytes.begin(), bytes.end(), d.m_pingData.begin());
    // The layout is taken over at the first ping; the averaging history's pages are
    // first written over the following ones (each first write is a page fault). The
    // figures are for the steady state after that.
    for (int warm = 0; warm < kMaxHistory + 3; ++warm) d.m_pipeline.ProcessCompletePing();
    for (auto _ : state) {
        d.m_pipeline.ProcessCompletePing();
        benchmark::DoNotOptimize(d.m_polarImage[0].data());
    }
    Report(state, 4 * BeamFlops(*d.m_beamformers[0], mode), g_peakAllCores.load());
    state.counters["workers"] = d.m_pipeline.Workers();
}

BENCHMARK(OneFace)->Apply(Sizes);
// The CPU column of the pool's benchmarks is the whole process's (every worker): on a
// machine shared with other work it shows what a ping costs, the real time what it waited.
BENCHMARK(FourFaces)->Apply(Sizes)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(WholePing)->Apply(Sizes)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
