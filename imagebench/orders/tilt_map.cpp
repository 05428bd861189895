// The slit-tilt map's save and search: see tilt_map.hpp.
#include "imagebench/orders/tilt_map.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/orders/tilt_files.hpp"
#include "numerics/sorting.hpp"

namespace telk::orders {

std::string TiltMapText(int order_count, int naxis1, const std::vector<TiltMapKnot>& sorted, int& duplicates) {
  duplicates = 0;
  text::PrintLine header;
  header.add_zoned_integer(order_count).add_zoned_integer(naxis1);
  std::string out = header.text() + "\r\n";
  // Two knots of one order on the same pixel are one: the pixel is judged on the column as the file keeps it (four
  // decimals), so that what is read back saves to the same knots (-0.50002 and -0.5 are both -0.5000, pixel 0).
  std::int64_t previous_pixel = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const TiltMapKnot& k = sorted[i];
    const std::string column = text::format_pattern(k.column, "#0.0000");
    const std::int64_t pixel = text::round_half_even(text::leading_number(column));
    if (i > 0 && sorted[i - 1].order == k.order && previous_pixel == pixel) {
      ++duplicates;
      continue;
    }
    previous_pixel = pixel;
    text::PrintLine line;
    line.add_zoned_integer(k.order).add_zoned(column).add_zoned(text::format_pattern(k.tilt, "#0.0000"));
    out += line.text() + "\r\n";
  }
  return out;
}

Result LoadTiltMapKnots(const std::string& path, TiltMapKnots& knots, FileVersion* loaded) {
  knots.clear();
  if (loaded) *loaded = read_file_version(path);
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return Result::success();
  auto map = ReadTiltMap(path);
  if (!map) return Result::failure(map.message());
  std::vector<TiltMapKnot> read;
  for (const TiltFitKnot& k : map->knots) {
    // The window keeps a knot's order as a 16-bit integer: a file with an order it cannot hold is refused whole.
    if (!(k.order >= std::numeric_limits<std::int16_t>::min() && k.order <= std::numeric_limits<std::int16_t>::max()))
      return Result::failure("The tilt map " + path + " holds a knot whose order is out of range: it was not loaded.");
    read.push_back({static_cast<std::int16_t>(k.order), k.column, k.tilt});
  }
  knots.assign(std::move(read));
  return Result::success();
}

ResultOf<int> SaveTiltMap(FileVersion& loaded, int order_count, int naxis1, TiltMapKnots& knots) {
  const std::string path = loaded.path.string();
  if (order_count < 1)
    return Result::failure("No mask is loaded: the tilt map " + path + " was not written.");
  if (naxis1 < 1) return Result::failure("No image is loaded: the tilt map " + path + " was not written.");
  std::vector<TiltMapKnot> sorted = knots.knots();
  numerics::SortTiltMapKnots(sorted, order_count);
  // Knots of an order outside the mask's 1..order_count are left sorted by order only, in an arrangement that
  // depends on where they stood: sorted by X as well, each save of the same knots gives the same bytes and the
  // duplicates of those orders are found like the others.
  for (auto first = sorted.begin(); first != sorted.end();) {
    const auto last =
        std::find_if(first, sorted.end(), [&](const TiltMapKnot& k) { return k.order != first->order; });
    if (first->order < 1 || first->order > order_count)
      std::stable_sort(first, last, [](const TiltMapKnot& a, const TiltMapKnot& b) { return a.column < b.column; });
    first = last;
  }
  int duplicates = 0;
  const std::string bytes = TiltMapText(order_count, naxis1, sorted, duplicates);
  if (path.empty()) return Result::failure("No tilt map was loaded: nothing was written.");
  // Held from the comparison to the read-back; the version then is what this save left.
  const PairRewrite held(loaded);
  if (!held) return Result::failure(held.problem());
  if (Result r = write_file_atomically(path, bytes); !r)
    return Result::failure("The tilt map " + path + " could not be written: " + r.message());
  if (Result r = LoadTiltMapKnots(path, knots); !r) return r;
  return knots.count();
}

std::vector<std::pair<int, int>> TiltSearchBlocks(int naxis1, int stp) {
  std::vector<std::pair<int, int>> blocks;
  if (stp < 1) return blocks;
  for (int x = 1; x <= naxis1; x += stp) {
    int x1 = x, x2 = x + stp - 1;
    if (x2 > naxis1) {
      x1 = naxis1 - stp;
      x2 = naxis1;
    }
    blocks.emplace_back(x1, x2);
  }
  return blocks;
}

ResultOf<int> FindAndSaveTiltMap(FileVersion& loaded, int order_count, int naxis1, int stp,
                                 const TiltBlockMeasure& measure, TiltMapKnots& knots) {
  const std::string path = loaded.path.string();
  if (order_count < 1)
    return Result::failure("No mask is loaded: the tilt map " + path + " was not written.");
  if (stp < 1) return Result::failure("The order fraction size must be at least 1 pixel.");
  if (path.empty()) return Result::failure("No tilt map was loaded: nothing was measured or written.");
  const auto blocks = TiltSearchBlocks(naxis1, stp);
  for (int order = 1; order <= order_count; ++order)
    for (const auto& [x1, x2] : blocks) measure(x1, x2, order);
  return SaveTiltMap(loaded, order_count, naxis1, knots);
}

}  // namespace telk::orders
