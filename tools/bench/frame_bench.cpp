// The suite's side of the frame benchmarks (tools/bench/*): times the workbench's read and open of a frame and
// the profile fits of a weighted extraction in one process, and dumps their outputs for bit-for-bit checks.
//
//   telk-frame-bench read FILE REPS         warm reads (reader and pixel array reused, as on reRead): ms per read
//   telk-frame-bench open FILE REPS         warm read + 8-bit rendering onto the picture at step 1: ms per open
//   telk-frame-bench first-read FILE        one load (header and data) in this fresh process: ms
//   telk-frame-bench first-open FILE        the same and the rendering: ms
//   telk-frame-bench extract FILE ORDERS CENTRE SPACING TILT HALF REPS [per-order]
//                                           EXTONEPKSMOO over ORDERS orders of the frame (order k centred on row
//                                           CENTRE + k SPACING + TILT (column - NAXIS1/2), cuts of +-HALF rows):
//                                           ms per frame, all orders at once (or order by order)
//   telk-frame-bench dump FILE OUT          writes the read pixels, the 8-bit bitmap and the picture to OUT
//   telk-frame-bench dump-extract FILE OUT ORDERS CENTRE SPACING TILT HALF
//                                           writes the fluxes and column statuses of every order to OUT
// Times go to standard output, one line per repetition.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/image_view.hpp"
#include "numlib/include/peak_fits.h"

namespace {

using namespace telk::imagebench;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int fail(const std::string& text) {
  std::cerr << "telk-frame-bench: " << text << '\n';
  return 2;
}

LoadedImage load(FitsModule& fits, FitsImageReader& reader, const std::string& path) {
  auto loaded = LoadFitsImage(fits, reader, path, true, false);
  if (!loaded) {
    std::cerr << "telk-frame-bench: " << loaded.message() << '\n';
    std::exit(2);
  }
  return std::move(*loaded);
}

FitsDataLayout layout_of(const LoadedImage& image) {
  return FitsDataLayout{image.header_length, image.header_naxis1, image.header_naxis2, image.bitpix, image.bscale,
                        image.bzero};
}

void render(ImageView& view, const LoadedImage& image) {
  const auto r = view.RenderImage(image, 1, image.naxis1, 1, image.naxis2, OverlayInputs{});
  if (!r) {
    std::cerr << "telk-frame-bench: " << r.message() << '\n';
    std::exit(2);
  }
}

// The cuts of every order of a frame, as an extraction hands them to the profile fits.
struct Orders {
  std::vector<std::vector<double>> strips;
  std::vector<std::vector<std::int16_t>> lo, hi;
  std::vector<std::int32_t> r1, r2;
  std::int32_t ncol = 0, maxpt = 0;
};

Orders cut_orders(const LoadedImage& image, int orders, double centre, double spacing, double tilt, int half) {
  Orders o;
  o.ncol = image.naxis1;
  o.maxpt = 2 * half + 1;
  for (int k = 0; k < orders; ++k) {
    std::vector<std::int16_t> lo(static_cast<std::size_t>(o.ncol)), hi(lo.size());
    int first = image.naxis2, last = 1;
    for (int c = 1; c <= o.ncol; ++c) {
      const double y = centre + k * spacing + tilt * (c - o.ncol / 2);
      const int mid = static_cast<int>(std::lround(y));
      lo[static_cast<std::size_t>(c - 1)] = static_cast<std::int16_t>(std::clamp(mid - half, 1, int{image.naxis2}));
      hi[static_cast<std::size_t>(c - 1)] = static_cast<std::int16_t>(std::clamp(mid + half, 1, int{image.naxis2}));
      first = std::min<int>(first, lo[static_cast<std::size_t>(c - 1)]);
      last = std::max<int>(last, hi[static_cast<std::size_t>(c - 1)]);
    }
    std::vector<double> strip(static_cast<std::size_t>(o.ncol) * static_cast<std::size_t>(last - first + 1));
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= o.ncol; ++c)
        strip[static_cast<std::size_t>(r - first) * static_cast<std::size_t>(o.ncol) + static_cast<std::size_t>(c - 1)] =
            image.pixels(static_cast<std::size_t>(c), static_cast<std::size_t>(r));
    o.strips.push_back(std::move(strip));
    o.lo.push_back(std::move(lo));
    o.hi.push_back(std::move(hi));
    o.r1.push_back(first);
    o.r2.push_back(last);
  }
  return o;
}

struct Fluxes {
  std::vector<std::vector<double>> flux;
  std::vector<std::vector<telk95::FitStatus>> status;
};

constexpr double kScale = 1.0;
constexpr float kKappa = 3.0f;

void fit_orders(const Orders& o, Fluxes& f, bool per_order) {
  const std::size_t n = o.strips.size();
  f.flux.assign(n, std::vector<double>(static_cast<std::size_t>(o.ncol)));
  f.status.assign(n, std::vector<telk95::FitStatus>(static_cast<std::size_t>(o.ncol)));
#ifndef TELK_BENCH_PER_ORDER_ONLY
  if (!per_order) {
    std::vector<telk95::CutFitOrder> orders(n);
    for (std::size_t k = 0; k < n; ++k) {
      telk95::CutFitOrder& c = orders[k];
      c.ncol = o.ncol;
      c.maxpt = o.maxpt;
      c.lo = o.lo[k].data();
      c.hi = o.hi[k].data();
      c.img = o.strips[k].data();
      c.r1 = o.r1[k];
      c.r2 = o.r2[k];
      c.flux = f.flux[k].data();
      c.column_status = f.status[k].data();
    }
    telk95::ext_one_peak_smooth_orders(orders, kScale, kKappa);
    return;
  }
#else
  (void)per_order;
#endif
  for (std::size_t k = 0; k < n; ++k)
    telk95::ext_one_peak_smooth(o.ncol, o.maxpt, o.lo[k].data(), o.hi[k].data(), o.strips[k].data(), o.r1[k],
                                o.r2[k], f.flux[k].data(), kScale, kKappa, f.status[k].data());
}

void write_bytes(std::ofstream& out, const void* data, std::size_t bytes) {
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() < 2) return fail("usage: see the head of tools/bench/frame_bench.cpp");
  const std::string& mode = a[0];
  const std::string& path = a[1];
  FitsModule fits([](std::string_view text) { std::cerr << text << '\n'; });
  FitsImageReader reader;

  if (mode == "first-read" || mode == "first-open") {
    const auto start = Clock::now();
    LoadedImage image = load(fits, reader, path);
    ImageView view;
    if (mode == "first-open") render(view, image);
    std::printf("%.3f\n", ms_since(start));
    return 0;
  }
  if ((mode == "read" || mode == "open") && a.size() == 3) {
    const int reps = std::atoi(a[2].c_str());
    LoadedImage image = load(fits, reader, path);
    const FitsDataLayout layout = layout_of(image);
    ImageView view;
    for (int r = 0; r < reps; ++r) {
      const auto start = Clock::now();
      const auto read = reader.ReadFitsImage(path, layout, image);
      if (!read) return fail(read.message());
      if (mode == "open") render(view, image);
      std::printf("%.3f\n", ms_since(start));
    }
    return 0;
  }
  if (mode == "dump" && a.size() == 3) {
    LoadedImage image = load(fits, reader, path);
    // A second read over the first, as reRead does.
    if (!reader.ReadFitsImage(path, layout_of(image), image)) return fail("second read failed");
    ImageView view;
    render(view, image);
    std::ofstream out(a[2], std::ios::binary);
    write_bytes(out, image.pixels.data(), image.pixels.size() * sizeof(float));
    const auto& bits = view.state().bitmap.bytes();
    write_bytes(out, bits.data(), bits.size());
    const QImage& picture = view.picture().image();
    write_bytes(out, picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()));
    return out ? 0 : fail("cannot write " + a[2]);
  }
  const bool extract = mode == "extract" && (a.size() == 8 || a.size() == 9);
  const bool dump_extract = mode == "dump-extract" && a.size() == 8;
  if (extract || dump_extract) {
    const std::size_t g = dump_extract ? 3 : 2;
    const int orders = std::atoi(a[g].c_str());
    const double centre = std::atof(a[g + 1].c_str()), spacing = std::atof(a[g + 2].c_str());
    const double tilt = std::atof(a[g + 3].c_str());
    const int half = std::atoi(a[g + 4].c_str());
    const LoadedImage image = load(fits, reader, path);
    Fluxes f;
    if (dump_extract) {
      fit_orders(cut_orders(image, orders, centre, spacing, tilt, half), f, false);
      std::ofstream out(a[2], std::ios::binary);
      for (std::size_t k = 0; k < f.flux.size(); ++k) {
        write_bytes(out, f.flux[k].data(), f.flux[k].size() * sizeof(double));
        write_bytes(out, f.status[k].data(), f.status[k].size() * sizeof(telk95::FitStatus));
      }
      return out ? 0 : fail("cannot write " + a[2]);
    }
    const int reps = std::atoi(a[7].c_str());
    const bool per_order = a.size() == 9 && a[8] == "per-order";
    for (int r = 0; r < reps; ++r) {
      const auto start = Clock::now();
      fit_orders(cut_orders(image, orders, centre, spacing, tilt, half), f, per_order);
      std::printf("%.3f\n", ms_since(start));
    }
    return 0;
  }
  return fail("usage: see the head of tools/bench/frame_bench.cpp");
}
