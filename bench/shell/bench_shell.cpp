// A whole repaint of the sonar view at zoom 1 on Qt's offscreen platform: the ring scan
// converted into the picture, the picture copied through the colour table into the
// memory surface, a stand-in for the overlays (range circles and a text, as the grid
// draws them), the colour bar, and the surface copied to the window.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <memory>
#include <random>

#include "document/veld_doc.h"
#include "fake_platform.h"
#include "veld_view.h"

namespace korvane {
namespace {

class RangeCircles final : public IViewOverlays {
  public:
    void PaintUnderColourBar(QPainter& painter, const QSize& client) override {
        painter.setPen(QColor(128, 128, 128));
        const QPoint centre(client.width() / 2, client.height() / 2);
        for (int r = 100; r <= 500; r += 100) painter.drawEllipse(centre, r, r);
    }
    void PaintOverColourBar(QPainter& painter, const QSize&) override {
        painter.setPen(Qt::white);
        painter.drawText(20, 20, QStringLiteral("Range 5 m"));
    }
};

struct Scene {
    explicit Scene(double zoom) : doc(std::make_unique<CVeldDoc>(fake.platform)) {
        doc->m_zoom = float(zoom);
        view = std::make_unique<CVeldView>(*doc);
        view->resize(1200, 1050);
        view->SetOverlays(&overlays);
        view->show();
        view->RebuildGeometry();
        std::mt19937 rng(7);
        for (auto& row : doc->m_polarImage) {
            for (auto& cell : row) cell = uint8_t(rng());
        }
        QApplication::processEvents();
    }
    test::FakePlatform fake;
    std::unique_ptr<CVeldDoc> doc;
    RangeCircles overlays;
    std::unique_ptr<CVeldView> view;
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
