// The chunk cross-correlation run of a group, timed in one process: "make DIR PAIRS" writes a group of PAIRS
// pairs (star spectrum and ThAr, 30 orders of 2048 pixels, each pair at its own velocity and drift) and the mask
// "night.ccfm" (four chunks in every order) into DIR, and "truth.txt": a line "p v drift" per pair (the star's
// velocity and the pair's instrumental drift [km/s]); "run DIR PAIRS [full]" runs the group as the chunk window
// runs it (pair 1 the reference, one pair per core; with "full" the CCF tables and chunk pictures too) and
// prints "run <ms>", "head <ms>" (until the reference's templates are prepared) and "tail <ms>" (after the last pair is
// measured: the pictures and reports). The results folder is DIR/rez_vs_s01; tools/bench/chunk_run_cores compares it between runs.
// Usage: telk-chunk-bench make|run DIR PAIRS [full]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/big_array.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/picture_file.hpp"
#include "common/parallel.hpp"
#include "specbench/velocity/ccf_plots.hpp"
#include "specbench/velocity/chunk_run.hpp"
#include "specbench/velocity/tests/chunk_group_files.hpp"

namespace {

using namespace telk::specbench;
using chunk_test::SpectraTruth;

constexpr int kOrders = 30, kColumns = 2048;
double order_start(int k) { return 4900.0 + 110.0 * k; }

// The orders of a pair: 83 lines in each of the 102 A an order spans.
SpectraTruth truth(bool star, double v) { return chunk_test::LineOrders(kOrders, kColumns, 110.0, 83, star, v); }

std::string stem(int p) {
  char b[16];
  std::snprintf(b, sizeof b, "s%02d", p);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: telk-chunk-bench make|run DIR PAIRS [full]\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::filesystem::path dir = argv[2];
  const int pairs = std::atoi(argv[3]);
  if (what == "make") {
    std::filesystem::create_directories(dir);
    const SpectraTruth lamp = truth(false, 0.0);
    std::string made;
    for (int p = 1; p <= pairs; ++p) {
      const double v = 3.0 * std::sin(p), drift = 0.4 * std::cos(1.7 * p);
      char line[96];
      std::snprintf(line, sizeof line, "%d %.9f %.9f\n", p, v, drift);
      made += line;
      chunk_test::write_spectrum(dir / (stem(p) + ".fits"), truth(true, v), true, drift, "Star", 2461000.3 + 0.01 * p, 5.0);
      chunk_test::write_spectrum(dir / (stem(p) + "_ThAr.fits"), lamp, false, drift, "ThAr", 2461000.3 + 0.01 * p, 0.0);
    }
    std::string mask = "TELK CCF CHUNKS\r\n";
    for (int k = 1; k <= kOrders; ++k)
      for (int q = 0; q < 4; ++q)
        mask += std::to_string(order_start(k) + 8.0 + 23.0 * q) + " " + std::to_string(order_start(k) + 26.0 + 23.0 * q) + "\r\n";
    telk::testing::write_file(dir / "night.ccfm", mask);
    telk::testing::write_file(dir / "truth.txt", made);
    return 0;
  }
  telk::KeepWorkBlocksMapped();  // as telk-fits does at start
  if (what == "pictures") {
    // PAIRS shift plots (120 chunks each) drawn and saved as the reports are, on argv[4] threads (0: all cores).
    const int threads = argc > 4 ? std::atoi(argv[4]) : 0;
    std::filesystem::create_directories(dir);
    telk::Matrix<double> x(1, 120), y(x), e(x);
    for (size_t k = 1; k <= 120; ++k) {
      x(1, k) = 4900.0 + 27.5 * static_cast<double>(k);
      y(1, k) = 0.3 * std::sin(0.7 * static_cast<double>(k));
      e(1, k) = 0.05 + 0.01 * std::cos(static_cast<double>(k));
    }
    {
      telk::platform::Canvas warm(64, 32);
      warm.draw_text(2, 2, "warm");
    }
    for (int round = 1; round <= 2; ++round) {
      const auto t0 = std::chrono::steady_clock::now();
      telk::for_each_in_parallel(
          static_cast<size_t>(pairs),
          [&](size_t i) {
            telk::platform::Canvas canvas;
            PlotChunkShifts(canvas, 1, 120, x, y, e, 0.01, 0.002, 0.2, 2, 3.0, "s" + std::to_string(i));
            (void)telk::platform::save_canvas(canvas, dir / ("p" + std::to_string(i) + ".jpg"),
                                              telk::platform::PictureFormat::Jpeg, 70);
          },
          static_cast<size_t>(threads));
      std::printf("pictures %.1f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return 0;
  }
  ChunkRunInput in;
  for (int p = 1; p <= pairs; ++p)
    for (const std::string& name : {stem(p) + ".fits", stem(p) + "_ThAr.fits"})
      in.files.push_back(chunk_test::group_row(dir / name));
  in.reference_pair = 1;
  in.spectra_mask_path = dir / "night.ccfm";
  if (ReadChunkMaskFile(in.spectra_mask_path, in.spectra_mask) != ChunkMaskStatus::Read) {
    std::fprintf(stderr, "cannot read %s\n", in.spectra_mask_path.c_str());
    return 1;
  }
  const bool full = argc > 4 && std::string(argv[4]) == "full";
  in.settings.write_ccf_tab = full;
  in.settings.plot_chunks = full;
  in.threads = 0;
  // The chunk window runs inside the workbench, whose windows have drawn texts and whose pictures have been
  // saved before: Qt's start (application, fonts, the JPEG writer) is not part of the run.
  {
    telk::platform::Canvas canvas(64, 32);
    canvas.draw_text(2, 2, "warm");
    const std::filesystem::path warm = dir / "warm.jpg";
    (void)telk::platform::save_canvas(canvas, warm, telk::platform::PictureFormat::Jpeg, 70);
    std::filesystem::remove(warm);
  }
  ChunkRun run(in);
  const auto t0 = std::chrono::steady_clock::now();
  auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
  // The head: until the templates are ready (the last ThAr template reported); the tail: after the last pair.
  double head = -1, last_pair = 0;
  const telk::Result r = run.run([&](const ChunkProgress& p) {
    if (p.caption == "Processing the Template ThAr Spectrum..." && p.chunk == p.chunk_max) head = since();
    if (p.file_max > 0 && p.file == p.file_max) last_pair = since();
  });
  const double ms = since();
  if (!r) {
    std::fprintf(stderr, "the run failed: %s\n", r.message().c_str());
    return 1;
  }
  std::printf("run %.1f\nhead %.1f\ntail %.1f\n", ms, head, ms - last_pair);
  return 0;
}
