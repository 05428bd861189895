#include "specbench/files/save_fits_or_200.hpp"

#include <algorithm>
#include <cctype>

#include "common/atomic_file.hpp"
#include "common/local_time.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/file_chores.hpp"
#include "specbench/files/order_utilities.hpp"

namespace telk::specbench {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with_nocase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && upper(s.substr(s.size() - tail.size())) == tail;
}

// The fitted wavelengths of one order at pixels 1..naxis1 and its multispec entry, whose length nw is the order's
// own point count (an order shorter than the longest leaves its other pixels as no data, as IRAF reads them). An
// order of one point is a constant (fitted through the point taken twice, over two pixels).
Result FitOrder(const AsciiOrderFile& f, int32_t naxis1, int16_t spec, std::vector<double>& w, std::string& text) {
  const size_t n = f.x.size();
  std::vector<double> x, y;
  for (size_t j = 0; j < std::max<size_t>(n, 2); ++j) {
    x.push_back(static_cast<float>(j + 1));
    y.push_back(static_cast<float>(f.x[std::min(j, n - 1)]));
  }
  const int32_t length = static_cast<int32_t>(std::max<size_t>(n, 2));
  w.assign(static_cast<size_t>(std::max(naxis1, length)), 0.0);
  int16_t degree = n == 1 ? 0 : 7;
  if (!FitDispersionPolynomial(x, y, length, w, degree, text, spec, {}))
    return Result::failure(f.path + ": the wavelengths cannot be fitted by a polynomial");
  return Result::success();
}

}  // namespace

std::string ProposedBinaryName(const std::string& firstAsciiPath) {
  std::string s = firstAsciiPath;
  for (const char* tail : {".TXT", ".TAB", ".DAT"})
    if (ends_with_nocase(s, tail)) s.resize(s.size() - 4);
  return s;
}

BinaryOutput BinaryOutputFor(const std::filesystem::path& chosen) {
  const std::string s = chosen.string();
  BinaryOutput out;
  if (ends_with_nocase(s, ".FITS") || ends_with_nocase(s, ".FIT") || ends_with_nocase(s, ".FTS")) {
    out.path = chosen;
    out.fits = true;
    return out;
  }
  out.path = HasName200(chosen) ? s : s + ".200";
  out.fds = FdsNameFor(out.path);
  return out;
}

Result WriteFitsOr200(const PairRewrite& held, const std::vector<AsciiOrderFile>& orders, const std::string& object,
                      const BinaryOutput& out, const fits::LocalTimeSource& now, std::filesystem::path* kept_fds) {
  if (kept_fds) kept_fds->clear();
  if (!held) return Result::failure(held.problem());
  // The output and its FDS file are the transaction's own, or nothing is made (not even the temporary file).
  if (Result h = held.holds(out.path); !h) return h;
  if (!out.fits)
    if (Result h = held.holds(out.fds); !h) return h;
  if (orders.empty() || orders.size() > 32767) return Result::failure("no orders to write");
  for (const AsciiOrderFile& f : orders)
    if (f.x.empty() || f.x.size() != f.y.size()) return Result::failure(f.path + ": no points to write");

  // Rows ascending by the first wavelength of each order.
  const int32_t count = static_cast<int32_t>(orders.size());
  std::vector<float> keys(static_cast<size_t>(count) + 1), index(static_cast<size_t>(count) + 1);
  size_t longest = 0;
  for (int32_t i = 1; i <= count; ++i) {
    keys[static_cast<size_t>(i)] = static_cast<float>(orders[static_cast<size_t>(i - 1)].x[0]);
    index[static_cast<size_t>(i)] = static_cast<float>(i);
    longest = std::max(longest, orders[static_cast<size_t>(i - 1)].x.size());
  }
  QuickSortPairsSingle(count, keys, index);
  if (longest > 0x7fffffffu / 4 / orders.size()) return Result::failure("the orders are too long to write");
  const int32_t naxis1 = static_cast<int32_t>(longest);
  const size_t px = static_cast<size_t>(naxis1);

  // The data rows and the wavelength fits, all made before anything is written.
  std::vector<int32_t> values(px * orders.size(), 0), fds(px * orders.size(), 0);
  std::vector<float> floats(out.fits ? px * orders.size() : 0, 0.0f);
  std::string wat2 = "wtype=multispec";
  std::vector<double> w;
  for (int32_t k = 1; k <= count; ++k) {
    const AsciiOrderFile& f = orders[static_cast<size_t>(index[static_cast<size_t>(k)]) - 1];
    const size_t row = static_cast<size_t>(k - 1) * px;
    for (size_t j = 0; j < f.y.size(); ++j) {
      if (out.fits) {
        floats[row + j] = static_cast<float>(f.y[j]);
      } else if (!RoundToInt32(static_cast<long double>(f.y[j]) * f.multiplier, values[row + j])) {
        return Result::failure(f.path + ": the intensity of point " + std::to_string(j + 1) +
                               " times the multiplier does not fit a 32-bit integer; nothing was written");
      }
    }
    std::string spec;
    if (Result r = FitOrder(f, naxis1, static_cast<int16_t>(k), w, spec); !r) return r;
    wat2 += spec;
    for (size_t j = 0; j < px; ++j)
      if (!RoundToInt32(static_cast<long double>(static_cast<float>(w[j])) * 10000.0L, fds[row + j]))
        return Result::failure(f.path + ": the fitted wavelength of pixel " + std::to_string(j + 1) +
                               " does not fit the FDS file; nothing was written");
  }

  const std::tm stamp = now ? now() : local_time_now();
  const std::string header = Spectrum200Header(naxis1, count, object, out.fits, stamp);
  if (!out.fits) {
    return Write200WithFds(held, out.path, header, values, out.fds, fds);
  }

  // FITS: the image in a temporary file beside the target, the multispec cards added there, then renamed.
  std::string image = header;
  image.reserve(image.size() + 4 * floats.size() + 2880);
  for (float v : floats) append_be_float(image, v);
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  ScratchFile tmp{out.path.parent_path() / ("." + out.path.filename().string() + ".telk-asc")};
  if (Result r = write_file_atomically(tmp.path, image); !r) return r;
  std::string shown;
  auto sink = [&](std::string_view t) { shown += std::string(t) + " "; };
  int32_t hb = 0, pixels = 0;
  int16_t rows = 0;
  bool wrote = fits::WriteMultispecScale(held, tmp.path, hb, pixels, rows, wat2, sink, now);
  if (!wrote) return Result::failure(out.path.string() + ": cannot write the wavelength cards " + shown);
  // Put in place itself through the pair's write path: the FITS file names no FDS file, so one that a spectrum it
  // replaces named beside it is kept aside.
  return commit_output(held, tmp.path, out.path, ReplacedFds::kept_aside, kept_fds);
}

}  // namespace telk::specbench
