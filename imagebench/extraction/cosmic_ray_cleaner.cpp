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

// The least spread of a chunk's profiles at a row, in units of the window's mean level (the profiles are
// normalised to it): where most columns agree to the last bits (a noiseless frame), a difference of float
// rounding is not a hit.
constexpr double kLeastSpread = 1e-3;

// The most passes over a chunk: each normalises the columns without the pixels marked before.
constexpr int kPasses = 3;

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

  std::vector<int> columns;           // the chunk's usable columns
  std::vector<float> profiles;        // their normalised profiles, column after column
  std::vector<std::uint8_t> marked;   // the chunk's marks, as the profiles
  std::vector<std::uint8_t> flat;     // columns with nothing to normalise by
  std::vector<double> values, work;
  std::vector<double> typical;        // the chunk's typical profile by row, from the last pass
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
      // The usable columns of the chunk; they share their rows (the centre's whole-row part is the same), the
      // last usable one giving them.
      columns.clear();
      int y1 = 0, y2 = 0;
      for (int x = x1; x <= x2; ++x) {
        const int a = y1_of(x), b = y2_of(x);
        if (!(a > 0 && b > 0 && a < naxis2 && b < naxis2) || b < a) continue;
        y1 = a;
        y2 = b;
        columns.push_back(x);
      }
      if (columns.empty()) {
        ++out.skipped_chunks;
        continue;
      }
      const std::size_t rows = static_cast<std::size_t>(y2 - y1 + 1), n = columns.size();
      marked.assign(n * rows, 0);
      flat.assign(n, 0);
      typical.assign(rows, 0.0);
      profiles.assign(n * rows, 0.0f);
      // Passes: a hit raises its column's mean, so the other pixels of that column (a hit covers a few) are
      // normalised too low to stand out; each pass normalises the columns without the pixels marked so far and
      // judges the pixels not yet marked, until a pass marks nothing more.
      for (int pass = 1; pass <= kPasses; ++pass) {
        for (std::size_t j = 0; j < n; ++j) {
          const auto x = static_cast<std::size_t>(columns[j]);
          float lowest = 1e30f;
          for (std::size_t r = 0; r < rows; ++r)
            if (!marked[j * rows + r]) lowest = std::min(lowest, px(x, static_cast<std::size_t>(y1) + r));
          // The column's mean level: with marked pixels, the unmarked ones scaled by the part of the typical
          // profile they cover (left out plainly, a bright row would take the column's level down with it).
          double sum = 0.0, covered = 0.0, whole = 0.0;
          for (std::size_t r = 0; r < rows; ++r) {
            const float v = px(x, static_cast<std::size_t>(y1) + r) - lowest;
            profiles[j * rows + r] = v;
            whole += typical[r];
            if (!marked[j * rows + r]) {
              sum += v;
              covered += typical[r];
            }
          }
          const double mean = covered == whole ? sum / static_cast<double>(rows)
                                               : (covered > 0.0 ? sum / covered * whole / static_cast<double>(rows) : 0.0);
          // A flat window (all pixels equal) has nothing to normalise by; it cannot hold a hit that stands out.
          flat[j] = !(mean > 0.0) || !std::isfinite(mean);
          if (flat[j]) continue;
          for (std::size_t r = 0; r < rows; ++r) profiles[j * rows + r] = static_cast<float>(profiles[j * rows + r] / mean);
        }
        bool more = false;
        for (std::size_t r = 0; r < rows; ++r) {
          // The chunk's typical profile at the row and its spread, from the columns' values not yet marked. A
          // mean and sigma that take in the pixel under test cannot serve: one outlier among n values stands at
          // most (n - 1) / sqrt(n) sigma above them, so in a chunk under 11 columns no single hit reached k = 3.
          // The values within k robust sigmas (the scaled median absolute deviation) of their median give the
          // mean and sigma, so that neither a hit nor a second hit in the row enters them.
          // A column's lowest pixel is 0 after its minimum is subtracted: that says where the minimum lies, not
          // how bright the profile is there, so those zeros are left out (on a tilted noiseless order the minimum
          // moves from one edge row to the other along a chunk, and the zeros of the columns that have it made
          // every other value of that row stand out). A zero itself is never a hit.
          values.clear();
          for (std::size_t j = 0; j < n; ++j)
            if (!flat[j] && !marked[j * rows + r] && profiles[j * rows + r] != 0.0f)
              values.push_back(profiles[j * rows + r]);
          if (values.empty()) continue;
          const numerics::RobustLocation m = numerics::MedianAndScaledMad(values, work);
          double level = m.median, spread = m.sigma;
          double sum = 0.0, squares = 0.0;
          int kept = 0;
          for (double v : values)
            if (std::fabs(v - m.median) <= k * std::max(m.sigma, kLeastSpread)) {
              sum += v;
              squares += v * v;
              ++kept;
            }
          if (kept >= 3) {
            level = sum / kept;
            spread = std::sqrt(std::max(0.0, (squares - sum * level) / (kept - 1)));
          }
          typical[r] = level;
          const auto threshold = static_cast<float>(level + k * std::max(spread, kLeastSpread));
          for (std::size_t j = 0; j < n; ++j)
            if (!flat[j] && !marked[j * rows + r] && profiles[j * rows + r] > threshold) {
              marked[j * rows + r] = 1;
              more = true;
            }
        }
        if (!more) break;
      }
      if (std::all_of(flat.begin(), flat.end(), [](std::uint8_t f) { return f != 0; })) ++out.skipped_chunks;
      for (std::size_t j = 0; j < n; ++j) {
        if (flat[j]) {
          ++out.skipped_columns;
          continue;
        }
        for (std::size_t r = 0; r < rows; ++r) {
          const std::uint8_t mark = marked[j * rows + r];
          out.bad(static_cast<std::size_t>(columns[j]), static_cast<std::size_t>(y1) + r) = mark;
          out.hits += mark;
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
