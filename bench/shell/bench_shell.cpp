// A whole repaint of the sonar view at zoom 1 on Qt's offscreen platform: the ring scan
// converted into the picture, the picture copied through the colour table into the
// memory surface, the overlays (polar grid with range marks, texts and read-outs, and
// optionally the hatched profile window, a measurement and the temperature warning),
// the colour bar, and the surface copied to the window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <random>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "veld_view.h"
#include "view_overlays.h"

namespace korvane {
namespace {

// The alarm of the warning, silent.
class SilentAlarm final : public IAlarmPlayer {
  public:
    void Play() override {}
};

struct Scene {
    // `busy`: the profile window, a measurement and the temperature warning on top.
    explicit Scene(double zoom, bool busy = false)
        : doc(std::make_unique<CVeldDoc>(fake.platform)),
          view(std::make_unique<CVeldView>(*doc)),
          overlays(*doc, *view, alarm) {
        doc->m_zoom = float(zoom);
        doc->m_operatingRange = 5.0f;
        doc->m_showGrid = 1;
        doc->m_rangeMark = 1;
        doc->m_pingRestart = 0;
        view->resize(1200, 1050);
        view->SetOverlays(&overlays);
        view->show();
        view->RebuildGeometry();
        std::mt19937 rng(7);
        for (auto& row : doc->m_polarImage) {
            for (auto& cell : row) cell = uint8_t(rng());
        }
        if (busy) {
            doc->m_dispPPMinMaxRange = 1;
            doc->m_ppMinRange = 1.0f;
            doc->m_ppMaxRange = 4.0f;
            doc->m_tempWarningOn = 1;
            overlays.ToggleMeasure();
            overlays.MouseDown(Qt::LeftButton, QPoint(600, 525));
            overlays.MouseMove(Qt::NoButton, QPoint(800, 700));
        }
        QApplication::processEvents();
    }
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc;
    SilentAlarm alarm;
    std::unique_ptr<CVeldView> view;
    CViewOverlays overlays;
};

// The core's part alone: the ring scan converted into the 8-bit picture.
void BM_PictureOnly(benchmark::State& state) {
    Scene s(state.range(0) / 100.0);
    for (auto _ : state) {
        s.view->MultiBeam().UpdatePicture();
        benchmark::DoNotOptimize(s.view->MultiBeam().Picture().data());
    }
}
BENCHMARK(BM_PictureOnly)->Arg(100)->Unit(benchmark::kMillisecond);

// The frame into the memory surface only.
void BM_RenderFrame(benchmark::State& state) {
    Scene s(state.range(0) / 100.0);
    for (auto _ : state) {
        s.view->Render();
        benchmark::DoNotOptimize(s.view->Surface().constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The same frame with everything the overlays can draw at once: the hatched profile
// window (two areas of 81 clipped lines), a measurement and the warning.
void BM_RenderFrameAllOverlays(benchmark::State& state) {
    Scene s(state.range(0) / 100.0, true);
    for (auto _ : state) {
        s.view->Render();
        benchmark::DoNotOptimize(s.view->Surface().constBits());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFrameAllOverlays)->Arg(100)->Unit(benchmark::kMillisecond);

// The whole repaint as the window does it: the frame, then the copy to the window.
void BM_WholeRepaint(benchmark::State& state) {
    Scene s(state.range(0) / 100.0);
    for (auto _ : state) s.view->repaint();
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeRepaint)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
