// Test fixture of the Apertures WorkShop window: noiseless synthetic echelle frames (orders along the rows, no
// bias, 32-bit floats) written to a folder, with IRAF aperture databases made from their truth traces by the
// workbench's own writer, the centres shifted by a given number of rows, and the workshop prepared from them.
#pragma once

#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fits_header_info.hpp"
#include "imagebench/apertures/workshop_preparation.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures::testing {

struct WorkshopFrames {
  std::vector<synth::Frame> frames;
  imagebench::ChosenFiles chosen;
  WorkshopGroup group;
  PrepareOutcome outcome;
};

// `count` frames "frame1.fits".. of width x height with `orders` orders (frame 1 a flat, the others stars);
// databases for all but the frames listed in `without_database`; centres `shift` rows above the truth;
// apertures of +-3 sigma, zones at 0.3..0.45 of the gap to the neighbour. Prepared at `cross_cut` ("CENTER" or
// a column).
inline WorkshopFrames make_workshop_frames(const std::filesystem::path& dir, int count, double shift, int width = 256,
                                           int height = 200, int orders = 5, const std::string& cross_cut = "CENTER",
                                           const std::vector<int>& without_database = {}) {
  WorkshopFrames out;
  for (int i = 1; i <= count; ++i) {
    synth::FrameOptions o;
    o.kind = i == 1 ? synth::FrameKind::Flat : synth::FrameKind::Star;
    o.width_px = width;
    o.height_px = height;
    o.order_count = orders;
    o.noise = false;
    o.bias_adu = 0.0;
    o.bitpix = -32;
    o.flux_scale = i;
    o.object = "Obj" + std::to_string(i);
    out.frames.push_back(synth::make_frame(o));
    const synth::Frame& f = out.frames.back();
    const auto path = dir / ("frame" + std::to_string(i) + ".fits");
    telk::testing::write_file(path, synth::fits_bytes(f));
    fits::FitsHeaderInfo info;
    fits::getFitsHeaderInfo(info, path);
    out.chosen.files.push_back({path.string(), o.object, info.header_length, info.naxis1,
                                static_cast<std::int16_t>(info.naxis2), info.bzero, info.bscale,
                                static_cast<double>(info.bitpix)});
    bool skip = false;
    for (int w : without_database) skip = skip || w == i;
    if (skip) continue;
    // The database from the truth: the trace is a cubic in the column, which a four-term Chebyshev series on
    // [1, width] holds exactly.
    const int M = width / 2;
    Array3<float> limits(static_cast<std::size_t>(width), static_cast<std::size_t>(orders), 7);
    Matrix<double> coefficients(3 + 3, static_cast<std::size_t>(orders));
    std::vector<float> refs(static_cast<std::size_t>(orders));
    for (int k = 1; k <= orders; ++k) {
      const auto& g = f.geometry;
      const double centre = g.centre_y(k, M) + shift;
      const double sigma = g.sigma(k, M);
      const double gap = k < orders ? g.centre_y(k + 1, M) - g.centre_y(k, M) : g.centre_y(k, M) - g.centre_y(k - 1, M);
      const double offsets[7] = {-0.45 * gap, -0.3 * gap, -3 * sigma, 0, 3 * sigma, 0.3 * gap, 0.45 * gap};
      for (int x = 1; x <= width; ++x)
        for (int l = 1; l <= 7; ++l)
          limits(static_cast<std::size_t>(x), static_cast<std::size_t>(k), static_cast<std::size_t>(l)) =
              static_cast<float>(centre + offsets[l - 1]);
      std::vector<double> xs, ys, ws;
      for (int x = 1; x <= width; ++x) {
        xs.push_back(x);
        ys.push_back(g.centre_y(k, x) - g.centre_y(k, M));
        ws.push_back(1.0);
      }
      auto series = orders::ChebyshevFit(xs, ys, ws, 1.0, width, 3);
      const auto table = series->table();
      for (std::size_t j = 0; j < table.size(); ++j) coefficients(j + 1, static_cast<std::size_t>(k)) = table[j];
      refs[static_cast<std::size_t>(k - 1)] = static_cast<float>(centre);
    }
    int background = 1;
    std::string name = path.filename().string();
    const auto written = orders::WriteIrafApertureDatabase(3, orders, width, refs, limits, coefficients,
                                                           orders::MakeApertureDatabasePath(path.string()),
                                                           background, name, false, [] { return std::tm{}; });
    (void)written;
  }
  PrepareChoices choices;
  choices.native_fits = true;
  choices.cross_cut_text = cross_cut;
  out.outcome = PrepareWorkshop(out.chosen, choices, out.group);
  return out;
}

}  // namespace telk::apertures::testing
