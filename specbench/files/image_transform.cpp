#include "specbench/files/image_transform.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "numlib/include/pixel_conversion.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/file_chores.hpp"
#include "specbench/files/wavelength_scale.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kBitpixRefused = "BITPIX=16, 32, -32 may be processed only";

// The card (0-based index) among the first 10000 cards of `header` that begins with `prefix`; -1 when none.
int find_card(const std::string& header, const std::string& prefix) {
  const size_t cards = std::min<size_t>(header.size() / 80, 10000);
  for (size_t i = 0; i < cards; ++i)
    if (header.compare(80 * i, prefix.size(), prefix) == 0) return static_cast<int>(i);
  return -1;
}

// BITPIX becomes 32: the comment after "/" blanked, then "-16" -> " 32", else "16" -> "32", else the fixed card.
bool set_bitpix_32(std::string& header) {
  const int n = find_card(header, "BITPIX");
  if (n < 0) return false;
  std::string c = header.substr(80 * static_cast<size_t>(n), 80);
  if (const size_t slash = c.find('/'); slash != std::string::npos) c.replace(slash + 1, 80 - slash - 1, 79 - slash, ' ');
  if (const size_t p = c.find("-16"); p != std::string::npos) {
    c.replace(p, 3, " 32");
  } else if (const size_t q = c.find("16"); q != std::string::npos) {
    c.replace(q, 2, "32");
  } else {
    c = "BITPIX  =                             32/ # of bits storing pix values";
    c.resize(80, ' ');
  }
  header.replace(80 * static_cast<size_t>(n), 80, c);
  return true;
}

// The value of the card beginning with `prefix` blanked and `digit` written in the column of its last character.
bool set_value_digit(std::string& header, const std::string& prefix, char digit) {
  const int n = find_card(header, prefix);
  if (n < 0) return false;
  std::string c = header.substr(80 * static_cast<size_t>(n), 80);
  const size_t eq = c.find('=');
  if (eq == std::string::npos) return false;
  size_t end = c.find('/', eq);
  if (end == std::string::npos) end = 80;
  size_t last = c.find_last_not_of(' ', end - 1);
  if (last == std::string::npos || last <= eq) last = std::min<size_t>(29, end - 1);
  for (size_t i = eq + 1; i <= last; ++i) c[i] = ' ';
  c[last] = digit;
  header.replace(80 * static_cast<size_t>(n), 80, c);
  return true;
}

}  // namespace

std::string ReadFitsImageScaled(const std::filesystem::path& path, int32_t headerLength, int32_t naxis1,
                                int32_t naxis2, int32_t naxis3, int16_t bitpix, double bscale, double bzero,
                                double coefficient, bool swap, std::vector<int32_t>& values, bool& overflow) {
  overflow = false;
  values.clear();
  if (bitpix != 16 && bitpix != 32 && bitpix != -32) return kBitpixRefused;
  const int64_t rows = static_cast<int64_t>(naxis2) * std::max<int32_t>(naxis3, 1);
  const int64_t width = bitpix == 16 ? 2 : 4;
  if (naxis1 < 1 || rows < 1 || headerLength < 0 || rows > 0x7fffffff / naxis1 ||
      headerLength + naxis1 * rows * width > size_of_file(path))
    return path.string() + ": the data are shorter than NAXIS1 x NAXIS2 x NAXIS3 say";
  const size_t count = static_cast<size_t>(naxis1) * static_cast<size_t>(rows);
  std::vector<uint8_t> raw(count * static_cast<size_t>(width));
  std::ifstream in(path, std::ios::binary);
  in.seekg(headerLength);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return "cannot read " + path.string();
  if (swap) {
    const int32_t row_bytes = naxis1 * static_cast<int32_t>(width), row_count = static_cast<int32_t>(rows);
    (width == 2 ? SWAP16BIT : SWAP32BIT)(&row_bytes, &row_count, raw.data());
  }
  values.assign(count, 0);
  const bool scaled = bscale != 1.0 || bzero != 0.0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = raw.data() + i * static_cast<size_t>(width);
    long double v;
    if (bitpix == 16) {
      v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
    } else {
      const int32_t u = le_int32_at(reinterpret_cast<const char*>(b));
      v = bitpix == 32 ? static_cast<long double>(u) : static_cast<long double>(std::bit_cast<float>(u));
    }
    if (scaled) v = v * static_cast<long double>(bscale) + static_cast<long double>(bzero);
    if (!RoundToInt32(static_cast<long double>(coefficient) * v, values[i])) {
      values[i] = 0;
      overflow = true;
    }
  }
  return {};
}

int TransformImagesTo200(const GroupFileTable& files, const ImageTransformOptions& o, platform::Dialogs& dialogs,
                         const std::function<void(const std::string&)>& log_line) {
  auto log = [&](const std::string& t) {
    if (log_line) log_line(t);
  };
  int failed = 0;
  auto skip = [&](const std::string& path, const std::string& why) {
    log(path + ": " + why + " Skipped");
    ++failed;
  };
  for (int k = 1; k <= files.count(); ++k) {
    const GroupFileRow& row = files.row(k);
    const std::filesystem::path p = row.path;
    const std::filesystem::path out = row.path + ".200", fds = row.path + ".fds";
    log("Processing " + row.path);
    // The new spectrum and its FDS file are one change of their pair, held from before the image is read to the
    // last rename (and the image's removal): a program that holds the folder makes this file refused by name.
    const PairRewrite held(out, fds);
    if (!held) {
      skip(row.path, held.problem() + ".");
      continue;
    }
    // The image is read as it stands now, under the lock: its header length, geometry and scaling read again, since
    // the table's summary was read when the files were picked and another program may have changed the image since.
    GroupHeaderSummary s = row.summary;
    ReadGroupHeaderSummary(s, p, Edition::Classic);
    std::vector<int32_t> values;
    bool overflow = false;
    const std::string failure = ReadFitsImageScaled(p, s.header_length, s.naxis1, s.naxis2, s.naxis3, s.bitpix,
                                                    s.bscale, s.bzero, o.coefficient, o.swap_bytes, values, overflow);
    // The message box names the file and its type: the run goes over many files.
    if (failure == kBitpixRefused)
      dialogs.message(row.path + ": BITPIX = " + std::to_string(s.bitpix) + "; " + failure);
    if (!failure.empty()) {
      skip(row.path, failure);
      continue;
    }
    if (overflow) dialogs.message("Overflow. Perhaps, you have to swap bytes and/or decrease Coe's value");
    log(" Reading Done ");

    // The header as read, adjusted in memory.
    std::string header(static_cast<size_t>(s.header_length), ' ');
    {
      std::ifstream in(p, std::ios::binary);
      in.read(header.data(), static_cast<std::streamsize>(header.size()));
      if (!in) {
        skip(row.path, "cannot read its header.");
        continue;
      }
    }
    if (!set_bitpix_32(header)) log("Problem of finding for BITPIX");
    if (o.swap_bytes) log(" SwapBytes Done ");
    if (s.bzero != 0.0 && !set_value_digit(header, "BZERO", '0')) log("Problem of finding for BZERO");
    if (s.bscale != 1.0 && !set_value_digit(header, "BSCALE", '1')) log("Problem of finding for BSCALE");
    for (const auto& [key, value] : {std::pair{"DATAMIN", s.datamin}, std::pair{"DATAMAX", s.datamax}}) {
      if (value == 0.0) continue;
      const int64_t scaled = text::round_half_even(value * o.coefficient);
      if (!fits::write_keyword_in_header(header, key, std::to_string(scaled), false).ok())
        log(std::string("Problem of finding for ") + key);
    }
    // A new FDS file is made from the new spectrum's header and written with it as one change of the pair: a kill
    // leaves the old pair or the new one, never the new spectrum beside the old scale.
    const bool new_fds = o.create_fds && (!o.fds_last_only || k == files.count());
    // The scale is read for the pixels each order holds, and the FDS file's wavelengths when one is made: the
    // header's scale cards taken once for all orders.
    std::vector<int32_t> w(static_cast<size_t>(s.naxis1) * static_cast<size_t>(s.naxis2), 0);
    const FitsScaleCards cards = ReadFitsScaleCards(fits::parse_header(header), Edition::Classic);
    std::string short_orders;
    for (int32_t order = 1; order <= s.naxis2; ++order) {
      int16_t function_order = 0;
      const fits::LineReading reading =
          FitsOrderWavelengths(std::span<int32_t>(w.data() + static_cast<size_t>(order - 1) * s.naxis1,
                                                  static_cast<size_t>(s.naxis1)),
                               cards, s.naxis1, static_cast<int16_t>(order), o.per_cm ? 1 : 0, function_order);
      // An aperture shorter than the image (IRAF's nw): its pixels past its length hold no spectrum (scopy's
      // zeros, dispcor's fill), and the integers of a .200 file have no value for none; they are written as 0, as
      // a pixel that is not a number is, and named in the log.
      const DataPixelRange data = DataPixels(reading, s.naxis1);
      if (data.count() == s.naxis1) continue;
      // Their FDS wavelengths are IRAF's there: the scale held at the aperture's edge, half a physical pixel past
      // its end (or before its start), whatever the section or binning of the image, rather than the function run
      // on over the padding into wavelengths the aperture does not reach (an echelle's next order's).
      if (data.count() >= 1) {
        int32_t* lambda = w.data() + static_cast<size_t>(order - 1) * static_cast<size_t>(s.naxis1);
        const auto held = [](double angstrom) {
          const double v = angstrom * 10000.0;
          return std::fabs(v) <= 2147483647.0 ? text::round_half_even_int32(v) : 0;  // NaN too
        };
        const fits::HeldWavelengths edge = fits::LineHeldWavelengths(cards, order, reading, o.per_cm ? 1 : 0);
        const int32_t before = held(edge.before), after = held(edge.after);
        for (int32_t p = 1; p < data.first; ++p) lambda[p - 1] = before;
        for (int32_t p = data.last + 1; p <= s.naxis1; ++p) lambda[p - 1] = after;
      }
      for (int32_t plane = 0; plane < std::max<int32_t>(s.naxis3, 1); ++plane) {
        int32_t* line = values.data() + (static_cast<size_t>(plane) * static_cast<size_t>(s.naxis2) +
                                         static_cast<size_t>(order - 1)) * static_cast<size_t>(s.naxis1);
        for (int32_t p = 1; p <= s.naxis1; ++p)
          if (!data.holds(p)) line[p - 1] = 0;
      }
      short_orders += (short_orders.empty() ? "" : ", ") + std::string("order ") + std::to_string(order) + ": " +
                      std::to_string(data.count()) + " of " + std::to_string(s.naxis1) + " pixels";
    }
    if (!short_orders.empty())
      log(row.path + ": apertures shorter than the image; their other pixels are written as 0: " + short_orders);
    if (Result r = new_fds ? Write200WithFds(held, out, header, values, fds, w) : Write200File(held, out, header, values);
        !r) {
      skip(row.path, r.message() + ".");
      continue;
    }
    log(" BITPIX= " + std::to_string(s.bitpix));
    log(" BIZERO = " + text::general_text(s.bzero));
    log(" BSCALE = " + text::general_text(s.bscale));
    log(" Writing Done ");
    // The line of the image's step is said only when the step was done: an image that could not be removed is
    // named instead, beside its written .200 file.
    bool removed = true;
    if (!o.keep_original) {
      std::error_code ec;
      std::filesystem::remove(p, ec);
      if (ec) {
        log(row.path + ": cannot be removed: " + ec.message());
        removed = false;
      }
    }
    if (removed) log(" Renaming Done ");
    if (new_fds) {
      log(" Creating FDS " + fds.string());
      log(" Done " + fds.string());
    }
  }
  if (failed > 0) log(std::to_string(failed) + " of " + std::to_string(files.count()) + " file(s) failed");
  return failed;
}

bool ClearNaxis3Field(const PairRewrite& held, const std::filesystem::path& path) {
  // In place, and only under the transaction of the file's own pair (another pair's does not hold it).
  if (!held.holds(path)) return false;
  const fits::HeaderCards h = fits::read_header(path);
  if (!h.ok()) return false;
  const std::optional<double> naxis = h.number("NAXIS");
  if (!naxis || (*naxis != 1.0 && *naxis != 2.0)) return false;
  const int card = h.find("NAXIS3");
  if (card == 0) return false;
  std::string history = "HISTORY= 'NAXIS3 IS REMOVED BY TELK '";
  history.resize(80, ' ');
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  f.seekp(h.start_offset + static_cast<int64_t>(card - 1) * 80);
  f.write(history.data(), 80);
  f.flush();
  return static_cast<bool>(f);
}

}  // namespace telk::specbench
