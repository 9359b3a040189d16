// Scan conversion of the polar picture, per frame, beside a plain three-tap lookup over a
// 1000 x 1000 picture as the yardstick of what this machine can do.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "view/multi_beam.h"

namespace korvane {
namespace {

struct Scene {
    Scene(double zoom, int beamsPerFace) : doc(std::make_unique<CVeldDoc>(fake.platform)) {
        doc->m_zoom = static_cast<float>(zoom);
        doc->m_beamsPerFace = beamsPerFace;
        picture = std::make_unique<CMultiBeam>(*doc);
        picture->RebuildGeometry();
        std::mt19937 rng(7);
        for (auto& row : doc->m_polarImage) {
            for (auto& cell : row) cell = static_cast<uint8_t>(rng());
        }
    }
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc;
    std::unique_ptr<CMultiBeam> picture;
};

// Args: zoom x 100, beams per face.
void BM_ScanConvert(benchmark::State& state) {
    Scene s(state.range(0) / 100.0, int(state.range(1)));
    for (auto _ : state) {
        s.picture->ScanConvert();
        benchmark::DoNotOptimize(s.picture->Picture().data());
        benchmark::ClobberMemory();
    }
    const double pixels = double(s.picture->Width()) * s.picture->Height();
    state.counters["side"] = s.picture->Width();
    state.counters["beams"] = s.picture->Beams();
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanConvert)
    ->Args({100, 120})
    ->Args({100, 480})
    ->Args({200, 120})
    ->Args({200, 480})
    ->Unit(benchmark::kMicrosecond);

// A whole frame with every beam's profile point drawn over the halved image.
void BM_FrameWithProfilePoints(benchmark::State& state) {
    Scene s(1.0, 480);
    s.doc->m_detectProfilePoints = 1;
    s.doc->m_profileDisplay = 1;
    s.doc->m_pointSize = 2;
    s.doc->m_displayDataPoints = 500;
    for (int i = 0; i < 1440; ++i) s.doc->m_profileCell[i] = float(100 + i % 300);
    for (auto _ : state) {
        s.picture->UpdatePicture();
        benchmark::DoNotOptimize(s.picture->Picture().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameWithProfilePoints)->Unit(benchmark::kMicrosecond);

void BM_BeamTest(benchmark::State& state) {
    Scene s(1.0, 120);
    s.doc->m_beamTestMode = 1;
    for (auto _ : state) {
        s.picture->UpdatePicture();
        benchmark::DoNotOptimize(s.picture->Picture().data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BeamTest)->Unit(benchmark::kMicrosecond);

// The yardstick: 1000 x 1000 pixels, each a table entry with a source index and three
// weights, three taps a row of 1000 apart. The indices follow a polar layout so the
// source is read in the same order as by the picture.
void BM_ThreeTapLookup(benchmark::State& state) {
    constexpr int kSide = 1000;
    constexpr int kStride = 1000;
    std::vector<uint8_t> src(size_t(kRingRows) * kStride);
    std::mt19937 rng(7);
    for (auto& v : src) v = static_cast<uint8_t>(rng());
    std::vector<int32_t> index(kSide * kSide);
    std::vector<uint8_t> w0(kSide * kSide), w1(kSide * kSide), w2(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double dx = x - kSide / 2, dy = y - kSide / 2;
            double a = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
            if (a < 0) a += 360.0;
            const int beam = 1 + std::min(358, int(a));
            const int cell = std::min(999, int(std::hypot(dx, dy)));
            const size_t i = size_t(y) * kSide + x;
            index[i] = beam * kStride + cell;
            w0[i] = uint8_t(121 - (x & 15) * 6);
            w1[i] = 134;
            w2[i] = uint8_t((x & 15) * 6);
        }
    }
    std::vector<uint8_t> out(kSide * kSide);
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) {
            const uint8_t* p = src.data() + index[i];
            out[i] = uint8_t((w0[i] * p[-kStride] + w1[i] * p[0] + w2[i] * p[kStride]) >> 8);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThreeTapLookup)->Unit(benchmark::kMicrosecond);

// Not per frame, but the operator waits for it at every zoom step.
void BM_RebuildGeometry(benchmark::State& state) {
    Scene s(state.range(0) / 100.0, 120);
    for (auto _ : state) {
        s.picture->RebuildGeometry();
        benchmark::DoNotOptimize(s.picture->Picture().data());
    }
}
BENCHMARK(BM_RebuildGeometry)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
