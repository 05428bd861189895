// The cosmic-ray cleaner: see cosmic_ray_cleaner.hpp.
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "imagebench/image/image_copy_writer.hpp"
#include "numerics/robust_statistics.hpp"

namespace telk::extraction {

namespace {

int whole(float v) { return static_cast<int>(std::trunc(v)); }

// DrawProgressPercent's figure: the value against the scale, halves to even.
int percent(long value, long scale) {
  if (scale <= 0) return 0;
  value = std::min(value, scale);
  return static_cast<int>(text::round_half_even(static_cast<double>(value) / static_cast<double>(scale) * 100.0));
}

}  // namespace

std::filesystem::path ChunksFilePath(const std::filesystem::path& image_path) {
  return stem(image_path.string()) + ".chunks";
}
std::filesystem::path CleanedImagePath(const std::filesystem::path& image_path) {
  return stem(image_path.string()) + "_cl.fits";
}
std::filesystem::path BadPixelImagePath(const std::filesystem::path& image_path) {
  return stem(image_path.string()) + "_badpixels.fits";
}

std::vector<std::pair<int, int>> SplitOrderIntoChunks(const orders::ApertureTable& table, int order,
                                                      std::int16_t& chunk_limit) {
  if (chunk_limit < 10) chunk_limit = 10;
  std::vector<std::pair<int, int>> chunks;
  const int width = table.width();
  if (width < 1) return chunks;
  int start = 1;
  int run = 0;
  int base = whole(table.at(1, order, 4));
  for (int x = 1; x <= width; ++x) {
    const int d = whole(table.at(x, order, 4));
    if (d == base && run <= chunk_limit) {
      ++run;
    } else {
      chunks.emplace_back(start, x - 1);
      base = d;
      run = 0;
      start = x;
    }
  }
  chunks.emplace_back(start, width);
  return chunks;
}

void RepairMarkedPixels(Matrix<float>& px, const Matrix<std::uint8_t>& bad,
                        const std::function<void(int)>& every_50_rows) {
  const int naxis1 = static_cast<int>(px.size1());
  const int naxis2 = static_cast<int>(px.size2());
  for (int y = 1; y <= naxis2; ++y) {
    const auto row = static_cast<std::size_t>(y);
    int g = 0;
    for (int x = 1; x <= naxis1; ++x) {
      const bool marked = bad(static_cast<std::size_t>(x), row) != 0;
      if (marked) {
        if (g == 0) g = x;
        continue;
      }
      if (g == 0) continue;
      const int r = x - g;
      const float right = px(static_cast<std::size_t>(x), row);
      if (g == 1) {
        for (int t = 1; t < x; ++t) px(static_cast<std::size_t>(t), row) = right;
      } else {
        const float left = px(static_cast<std::size_t>(g - 1), row);
        const double s = (static_cast<double>(right) - left) / (r + 1);
        for (int t = 1; t <= r; ++t) px(static_cast<std::size_t>(g - 1 + t), row) = static_cast<float>(left + t * s);
      }
      g = 0;
    }
    // A run reaching the last column takes the pixel before it; a row marked whole stays as it is.
    if (g > 1) {
      const float left = px(static_cast<std::size_t>(g - 1), row);
      for (int t = g; t <= naxis1; ++t) px(static_cast<std::size_t>(t), row) = left;
    }
    if (y % 50 == 0 && every_50_rows) every_50_rows(y);
  }
}

ResultOf<CleanOutcome> CleanCosmicRayHits(const CleanRequest& rq) {
  if (rq.pixels == nullptr || rq.table == nullptr || rq.chunk_limit == nullptr)
    return Result::failure("cleaning: no image or no mask");
  Matrix<float>& px = *rq.pixels;
  const orders::ApertureTable& table = *rq.table;
  const int naxis1 = static_cast<int>(px.size1());
  const int naxis2 = static_cast<int>(px.size2());
  if (table.width() < naxis1) return Result::failure("cleaning: the mask is narrower than the image");
  const bool single = rq.run_kind == "1";
  const int orders_count = table.order_count();
  const double k = rq.sigma;

  CleanOutcome out;
  out.bad = Matrix<std::uint8_t>(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(naxis2), 0);
  std::string chunks_text;
  auto crlf = [&](const std::string& line) { chunks_text += line + "\r\n"; };

  if (single) {
    if (rq.progress) rq.progress->begin("Processing...");
  } else if (rq.view) {
    rq.view->set_caption("Finding the Chuncks...");
    rq.view->set_progress_range(orders_count);
    rq.view->set_progress(0);
  }

  std::vector<float> profile_rows;
  std::vector<std::vector<float>> curves;  // the chunk's normalised profiles, private to the cleaner
  std::vector<int> curve_column;
  std::vector<double> values;
  std::vector<float> threshold;
  for (int i = 1; i <= orders_count; ++i) {
    const int d_low = whole(table.at(1, i, 4) - table.at(1, i, 3));
    const int d_high = whole(table.at(1, i, 5) - table.at(1, i, 4)) + 1;
    const auto chunks = SplitOrderIntoChunks(table, i, *rq.chunk_limit);
    auto y1_of = [&](int x) { return whole(table.at(x, i, 4) - static_cast<float>(d_low)); };
    auto y2_of = [&](int x) { return whole(static_cast<float>(d_high) + table.at(x, i, 4)); };
    if (single) {
      const int w = whole(table.at(1, i, 5)) + 1 - whole(table.at(1, i, 3));
      crlf(text::PrintLine()
               .add_zoned("Aperture=")
               .add_zoned(text::print_text(static_cast<std::int64_t>(i)))
               .add_zoned("Width=")
               .add_zoned(text::print_text(static_cast<std::int64_t>(w)))
               .text());
      crlf("N   X1   X2  length, Y1   Y2");
      int n = 0;
      for (const auto& [x1, x2] : chunks) {
        ++n;
        crlf(std::to_string(n) + "," + std::to_string(x1) + "," + std::to_string(x2) + "," +
             std::to_string(x2 - x1 + 1) + "," + std::to_string(y1_of(x1)) + "," + std::to_string(y2_of(x1)));
      }
    }
    for (const auto& [x1, x2] : chunks) {
      curves.clear();
      curve_column.clear();
      int y1 = 0, y2 = 0;
      for (int x = x1; x <= x2; ++x) {
        const int a = y1_of(x), b = y2_of(x);
        if (!(a > 0 && b > 0 && a < naxis2 && b < naxis2) || b < a) continue;
        y1 = a;
        y2 = b;
        profile_rows.assign(static_cast<std::size_t>(b - a + 1), 0.0f);
        float lowest = 1e30f;
        for (int y = a; y <= b; ++y)
          lowest = std::min(lowest, px(static_cast<std::size_t>(x), static_cast<std::size_t>(y)));
        double sum = 0.0;
        for (int y = a; y <= b; ++y) {
          const float v = px(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) - lowest;
          profile_rows[static_cast<std::size_t>(y - a)] = v;
          sum += v;
        }
        const double mean = sum / static_cast<double>(b - a + 1);
        // A flat window (all pixels equal) has nothing to normalise by; it cannot hold a hit that stands out.
        if (!(mean > 0.0) || !std::isfinite(mean)) {
          ++out.skipped_columns;
          continue;
        }
        for (float& v : profile_rows) v = static_cast<float>(v / mean);
        curves.push_back(profile_rows);
        curve_column.push_back(x);
      }
      if (curves.empty()) {
        ++out.skipped_chunks;
        continue;
      }
      // Columns of one chunk share their rows (the centre's whole-row part is the same); the last usable one
      // gives them.
      threshold.assign(static_cast<std::size_t>(y2 - y1 + 1), 0.0f);
      for (int y = y1; y <= y2; ++y) {
        values.clear();
        for (const auto& c : curves) values.push_back(c[static_cast<std::size_t>(y - y1)]);
        const numerics::ClippedMean m = numerics::SigmaClippedMeanR4(k, values);
        threshold[static_cast<std::size_t>(y - y1)] = static_cast<float>(m.mean + k * m.sigma);
      }
      for (int y = y1; y <= y2; ++y)
        for (std::size_t j = 0; j < curves.size(); ++j) {
          auto& mark = out.bad(static_cast<std::size_t>(curve_column[j]), static_cast<std::size_t>(y));
          if (curves[j][static_cast<std::size_t>(y - y1)] > threshold[static_cast<std::size_t>(y - y1)]) {
            mark = 1;
            ++out.hits;
          } else {
            mark = 0;
          }
        }
    }
    if (single) {
      if (rq.progress) rq.progress->report(percent(i, orders_count));
    } else if (rq.view) {
      rq.view->set_progress(i);
    }
  }

  if (single) {
    if (rq.progress) {
      rq.progress->end();
      rq.progress->begin("Processing...");
    }
  } else if (rq.view) {
    rq.view->set_progress(0);
    rq.view->set_progress_range(naxis2);
    rq.view->set_caption("CLEAN...");
  }

  // Repair along the rows, reporting every 50 rows.
  RepairMarkedPixels(px, out.bad, [&](int y) {
    if (single) {
      if (rq.progress) rq.progress->report(percent(y, naxis2));
    } else if (rq.view) {
      rq.view->set_progress(y);
    }
  });

  Result written = Result::success();
  if (single) {
    if (auto r = write_file_atomically(ChunksFilePath(rq.image_path), chunks_text); !r) written = r;
  }
  if (written && (rq.write_cleaned || rq.write_bad_pixels) && rq.header.size() < 2880)
    written = Result::failure(rq.image_path.string() + " was loaded without a FITS header; no image was written");
  if (written && rq.write_cleaned) {
    auto header = imagebench::CopyHeaderFor(rq.header, {{"BITPIX", "-32"}, {"BZERO", "0"}, {"BSCALE", "1"}});
    written = header ? imagebench::WriteImageFile(CleanedImagePath(rq.image_path), *header,
                                                  imagebench::EncodeFloatPixels(px, rq.transpose, 0.0, 1.0,
                                                                                rq.swap_bytes))
                     : header.status();
  }
  if (written && rq.write_bad_pixels) {
    auto header = imagebench::CopyHeaderFor(rq.header, {{"BITPIX", "8"}, {"BZERO", "0"}, {"BSCALE", "1"}});
    written = header ? imagebench::WriteImageFile(BadPixelImagePath(rq.image_path), *header,
                                                  imagebench::EncodeBytePixels(out.bad, rq.transpose))
                     : header.status();
  }

  if (single) {
    if (rq.progress) rq.progress->end();
    if (rq.dialogs) {
      if (written)
        rq.dialogs->message("Done. Badpixels_N=" + text::general_text(static_cast<double>(out.hits)));
      else
        rq.dialogs->message(written.message());
    }
  } else if (rq.view) {
    rq.view->set_progress(0);
  }
  if (!written) return written;
  return out;
}

}  // namespace telk::extraction
