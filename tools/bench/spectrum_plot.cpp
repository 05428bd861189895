// The spectrum plot's full redraw of one order against QPainter::drawPolyline of the same points on a QImage of
// the same size, in one binary. The spectrum is IRAF's ech.ec.fits (tools/testsupport: 50 orders of 4096 pixels),
// made once at start; without irafcl a synthetic spectrum of the same size stands in. Each iteration draws the
// next order on a 1000 x 560 picture:
//   BM_PlotLine        SpectrumPlot::plot, line-connected: clear, frame, bar, curve, axes and labels
//   BM_PlotHistogram   the same in the histogram style (three line calls per pixel)
//   BM_PlotCurveOnly   the curve alone through the same pen (what the line path costs)
//   BM_QPainterPolyline  fill, then drawPolyline through the screen points of the line-connected curve
//   BM_SpaceZoom       the window's Space at 5 % zooming in at the cursor, with its redraw (the Space back
//                      redraws the whole order, as BM_PlotLine)
//   BM_PageOrder       the window's ">" (next order, shown whole) with its redraw
//   BM_CrossMove       one cursor move of the large cross (the old cross erased, the new one drawn, invert mode)
// Ratios against BM_QPainterPolyline are what counts (absolute times drift between shared machines).
//
//   spectrum_plot_bench --dump FILE   writes a hash of the pixels of every order's redraw (both styles, full view,
//                                     zoomed, a few pixels, the clean-mode plot) to FILE, one line each, so that
//                                     two builds can be compared after a change of the drawing code.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPoint>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/window/spectrum_mouse.hpp"
#include "specbench/window/spectrum_navigation.hpp"
#include "specbench/window/spectrum_plot.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"

namespace {

using telk::specbench::SpectrumPlot;
using telk::specbench::SpectrumPlotOptions;
using telk::specbench::SpectrumRecord;

constexpr int kWidth = 1000, kHeight = 560, kOuterHeight = kHeight + 52;

SpectrumRecord MakeRecord() {
  SpectrumRecord r;
  const auto& made = telk::testing::iraf_echelle_spectrum();
  if (!made.path.empty()) {
    telk::specbench::SpectrumSlots table;
    int16_t slot = table.append_slot();
    telk::specbench::SpectrumLoadContext context;
    context.show = [](std::string_view) {};
    if (telk::specbench::LoadFitsSpectrum(table, slot, made.path, context)) {
      r = table.record(slot);
      std::fprintf(stderr, "spectrum: %s (%d orders of %d pixels)\n", made.path.c_str(), r.OrderCount,
                   r.PixelCount);
    }
  }
  if (r.PixelCount == 0) {
    std::fprintf(stderr, "spectrum: synthetic (irafcl missing or failed)\n");
    r.OrderCount = 50;
    r.PixelCount = 4096;
    r.Flux.resize(4096, 50);
    r.Wavelength.resize(4096, 50);
    unsigned seed = 1;
    for (std::size_t o = 1; o <= 50; ++o) {
      for (std::size_t p = 1; p <= 4096; ++p) {
        seed = seed * 1103515245u + 12345u;
        const double noise = ((seed >> 8) % 1000) / 10.0;
        r.Flux(p, o) = static_cast<float>(8000.0 + 3000.0 * std::sin(p / 600.0) -
                                          2000.0 * std::exp(-std::pow((p % 97) - 48.0, 2) / 8.0) + noise);
        r.Wavelength(p, o) = static_cast<int32_t>(39000000 + 600000 * o + 150 * p);
      }
    }
  }
  r.SlotIndex = 1;
  r.CurrentOrder = 1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = r.PixelCount;
  r.ContinuumLevel = 1.0;
  r.DividedFlags.assign(static_cast<std::size_t>(r.OrderCount) + 1, 0);
  return r;
}

SpectrumRecord& Record() {
  static SpectrumRecord r = MakeRecord();
  return r;
}

void NextOrder(SpectrumRecord& r, int64_t i) { r.CurrentOrder = static_cast<int16_t>(i % r.OrderCount + 1); }

void BM_Plot(benchmark::State& state, bool line_connected) {
  SpectrumRecord& r = Record();
  telk::platform::Canvas canvas(kWidth, kHeight, {0, 0, 0});
  SpectrumPlotOptions options;
  options.line_connected = line_connected;
  int64_t i = 0;
  for (auto _ : state) {
    NextOrder(r, i++);
    const auto result = SpectrumPlot::plot(r, canvas, kOuterHeight, options);
    benchmark::DoNotOptimize(result.labels.data());
    benchmark::DoNotOptimize(canvas.image().constBits());
  }
  state.SetItemsProcessed(state.iterations() * r.PixelCount);
}

void BM_PlotLine(benchmark::State& state) { BM_Plot(state, true); }
void BM_PlotHistogram(benchmark::State& state) { BM_Plot(state, false); }

// The screen points of the line-connected curve of every order, as the plot computes them.
std::vector<std::vector<QPoint>> ScreenPoints(SpectrumRecord& r) {
  std::vector<std::vector<QPoint>> all;
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    r.CurrentOrder = o;
    const auto g = SpectrumPlot::geometry(r, kOuterHeight, {});
    std::vector<QPoint> points;
    points.reserve(static_cast<std::size_t>(r.PixelCount));
    for (int32_t p = 1; p <= r.PixelCount; ++p) {
      const double x = kWidth * (p - g.scale_left) / (g.scale_right - g.scale_left);
      const double y = kHeight * (g.scale_top - r.Flux(static_cast<std::size_t>(p), static_cast<std::size_t>(o))) /
                       std::fabs(g.scale_bottom - g.scale_top);
      points.emplace_back(static_cast<int>(telk::text::round_half_even(x)),
                          static_cast<int>(telk::text::round_half_even(y)));
    }
    all.push_back(std::move(points));
  }
  return all;
}

void BM_QPainterPolyline(benchmark::State& state) {
  SpectrumRecord& r = Record();
  const std::vector<std::vector<QPoint>> points = ScreenPoints(r);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  const QColor cyan(85, 255, 255);
  int64_t i = 0;
  for (auto _ : state) {
    const std::vector<QPoint>& order = points[static_cast<std::size_t>(i++ % r.OrderCount)];
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(QPen(cyan, 0));
    painter.drawPolyline(order.data(), static_cast<int>(order.size()));
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetItemsProcessed(state.iterations() * r.PixelCount);
}

// The curve alone: the same pen as the plot, over a cleared picture with the plot's scale.
void BM_PlotCurveOnly(benchmark::State& state) {
  SpectrumRecord& r = Record();
  const std::vector<std::vector<QPoint>> points = ScreenPoints(r);
  telk::platform::Canvas canvas(kWidth, kHeight, {0, 0, 0});
  const telk::platform::Rgb cyan{85, 255, 255};
  int64_t i = 0;
  for (auto _ : state) {
    const std::vector<QPoint>& order = points[static_cast<std::size_t>(i++ % r.OrderCount)];
    canvas.clear();
    for (std::size_t k = 1; k < order.size(); ++k) {
      canvas.line_px(order[k - 1].x(), order[k - 1].y(), order[k].x(), order[k].y(), cyan);
    }
    benchmark::DoNotOptimize(canvas.image().constBits());
  }
  state.SetItemsProcessed(state.iterations() * r.PixelCount);
}

// Space at 5 %: each iteration zooms in at a cursor that walks along the order from the whole order, and redraws.
void BM_SpaceZoom(benchmark::State& state) {
  SpectrumRecord& r = Record();
  r.CurrentOrder = 1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = r.PixelCount;
  telk::specbench::ViewState view;
  telk::platform::Canvas canvas(kWidth, kHeight, {0, 0, 0});
  SpectrumPlotOptions options;
  int64_t i = 0;
  for (auto _ : state) {
    const double cursor = 100.0 + static_cast<double>((i++ * 37) % (r.PixelCount - 200));
    view.zoomed = false;
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = r.PixelCount;
    telk::specbench::ToggleZoom(r, view, 5.0, cursor);
    const auto result = SpectrumPlot::plot(r, canvas, kOuterHeight, options);
    benchmark::DoNotOptimize(result.labels.data());
  }
}

// ">": the next order, shown whole, and its redraw.
void BM_PageOrder(benchmark::State& state) {
  SpectrumRecord& r = Record();
  telk::specbench::ViewState view;
  telk::platform::Canvas canvas(kWidth, kHeight, {0, 0, 0});
  SpectrumPlotOptions options;
  for (auto _ : state) {
    telk::specbench::StepOrder(r, view, {}, 1);
    const auto result = SpectrumPlot::plot(r, canvas, kOuterHeight, options);
    benchmark::DoNotOptimize(result.labels.data());
  }
}

// A cursor move of the large cross over a drawn order.
void BM_CrossMove(benchmark::State& state) {
  SpectrumRecord& r = Record();
  r.CurrentOrder = 1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = r.PixelCount;
  telk::platform::Canvas canvas(kWidth, kHeight, {0, 0, 0});
  SpectrumPlot::plot(r, canvas, kOuterHeight, {});
  telk::specbench::CrossDrawing cross;
  int64_t i = 0;
  for (auto _ : state) {
    const double x = 2.0 + static_cast<double>((i * 13) % (r.PixelCount - 4));
    const double y = r.PlotYMin + (r.PlotYMax - r.PlotYMin) * static_cast<double>((i * 7) % 97 + 1) / 99.0;
    ++i;
    telk::specbench::MoveLargeCross(r, canvas, cross, x, y);
    benchmark::DoNotOptimize(canvas.image().constBits());
  }
}

// Every order in both styles over three views and in the clean mode, the pictures one after the other.
int Dump(const char* path) {
  SpectrumRecord r = Record();
  r.WorkFlux = r.Flux;
  for (std::size_t p = 1; p <= r.Flux.size1(); p += 7) r.WorkFlux(p, 1 + p % r.Flux.size2()) *= 1.1f;
  telk::platform::Canvas canvas(kWidth, kHeight, {0, 0, 0});
  std::ofstream out(path, std::ios::binary);
  const std::pair<double, double> views[] = {{1, r.PixelCount}, {1001, 2000}, {100.4, 130.6}};
  for (int16_t o = 1; o <= r.OrderCount; ++o) {
    r.CurrentOrder = o;
    for (const auto& [first, last] : views) {
      r.ViewFirstPixel = first;
      r.ViewLastPixel = last;
      for (bool line_connected : {true, false}) {
        for (bool clean : {false, true}) {
          SpectrumPlotOptions options;
          options.line_connected = line_connected;
          if (clean) {
            SpectrumPlot::plot_clean(r, canvas, kOuterHeight, options);
          } else {
            SpectrumPlot::plot(r, canvas, kOuterHeight, options);
          }
          // FNV-1a of the picture's pixels, one line per redraw.
          const QImage& image = canvas.image();
          std::uint64_t hash = 14695981039346656037ull;
          for (int y = 0; y < image.height(); ++y) {
            const auto* row = image.constScanLine(y);
            for (int i = 0; i < image.width() * 4; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
          }
          out << o << ' ' << first << ' ' << line_connected << ' ' << clean << ' ' << std::hex << hash << std::dec
              << '\n';
        }
      }
    }
  }
  return out ? 0 : 1;
}

BENCHMARK(BM_QPainterPolyline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotHistogram)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotCurveOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpaceZoom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossMove)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--dump") return Dump(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
