// The ESPaDOnS table converter: see espadons_converter.hpp.
#include "imagebench/fitsheader/converters/espadons_converter.hpp"

#include <bit>
#include <cmath>
#include <fstream>
#include <optional>

#include "common/file_names.hpp"
#include "common/fits_card.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numerics/multispec_dispersion.hpp"
#include "imagebench/fitsheader/converters/converter_support.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"

namespace telk::imagebench::converters {
namespace {

// Turns a table whose columns lie one after another as big-endian floats into a 2-D spectrum with
// one row per order. The wavelength column is cut into orders, and each order is resampled on an
// even grid with as many points as the last order. The grid wavelengths are then fitted order by
// order, or go to an FDS file when an order has no fit. Header, pixels and solution are settled in
// memory before the hidden work file is made, and the spectrum appears only at commit. A text copy
// or a fit log can remain after a skipped conversion.
std::string rounded(double v) {
  // Below 9e15 a double still holds every whole number exactly; larger or non-finite values become
  // "0" in the file name.
  return std::isfinite(v) && std::fabs(v) < 9e15 ? text::integer_text(text::round_half_even(v)) : "0";
}

}  // namespace

ResultOf<std::vector<EspadonsOrder>> SplitEspadonsOrders(const std::vector<float>& w, int announced) {
  if (announced <= 0) return Result::failure("No order list in the header");
  const auto n = static_cast<std::int32_t>(w.size());
  std::vector<EspadonsOrder> orders;
  // Order bounds are 1-based and inclusive, so points 101 to 150 count 50, and the vector is read
  // at one less.
  auto close = [&](std::int32_t b, std::int32_t e) {
    orders.push_back({b, e, w[static_cast<std::size_t>(b - 1)], w[static_cast<std::size_t>(e - 1)], e - b + 1});
  };
  std::int32_t b = 1, L = 0;
  for (std::int32_t i = 2; i <= n; ++i) {
    // A drop in wavelength starts a new order: 500.0, 500.1, 499.8 closes the order after the
    // second point. Equal neighbours do not cut.
    if (w[static_cast<std::size_t>(i - 1)] < w[static_cast<std::size_t>(i - 2)]) {
      close(b, i - 1);
      // Neighbouring orders that do not overlap show no drop between them. Once at least 11 orders
      // are closed and the last three have the same length, that length is kept in L for the rest
      // of the table.
      const std::size_t k = orders.size();
      if (k > 10 && L == 0 && orders[k - 2].count == orders[k - 1].count && orders[k - 3].count == orders[k - 1].count)
        L = orders[k - 1].count;
      b = i;
    } else if (L > 0 && i - b == L) {
      // Cuts by length where no drop came: with L = 50 and an order begun at 101, the cut falls at
      // i = 151 and closes 101 to 150.
      close(b, i - 1);
      b = i;
    }
  }
  // The last order has no successor to close it. An empty column leaves no orders and fails the
  // count check below.
  if (n >= 1) close(b, n);
  const auto m = static_cast<int>(orders.size());
  // One order more than the header lists is accepted, so 40 announced orders may split into 40 or
  // 41, but not 39 or 42.
  if (m < announced || m > announced + 1)
    return Result::failure("The wavelengths split into " + std::to_string(m) + " orders, the header lists " +
                           std::to_string(announced));
  // The caller divides by the point count less one to get its grid step, so an order of a single
  // point must not get through.
  for (std::size_t k = 0; k < orders.size(); ++k)
    if (orders[k].count < 2) return Result::failure("Order " + std::to_string(k + 1) + " has fewer than 2 points");
  return orders;
}

std::string FilterEspadonsHeader(const std::string& header, int wave_column, int intensity_column, int column_count) {
  std::string out;
  int k = 1;
  // The blank after the number keeps "COL1 " from matching COL10. Columns are expected in rising
  // order: the search moves to the next number only after the current one was found.
  std::string target = "COL1 ";
  for (std::size_t at = 0; at + 80 <= header.size(); at += 80) {
    std::string card = header.substr(at, 80);
    auto blank_apostrophes = [&] {
      for (char& c : card)
        if (c == '\'') c = ' ';
    };
    // The seven characters compared match EXPTIME1 as well, so its value also loses its
    // apostrophes and reads as a number before the next line renames it.
    if (card.compare(0, 7, "EXPTIME") == 0) blank_apostrophes();
    // Index 7 is the last character of the eight-character keyword field; blanking it turns
    // EXPTIME1 into EXPTIME without moving the value.
    if (card.compare(0, 8, "EXPTIME1") == 0) card[7] = ' ';
    if (card.compare(0, 8, "MJD-OBS1") == 0) {
      blank_apostrophes();
      card[7] = ' ';
    }
    if (card.compare(0, 8, "DATE-OB1") == 0 || card.compare(0, 8, "TIME-OB1") == 0) card[7] = 'S';
    if (card.find(target) != std::string::npos && k <= column_count) {
      // The prefix takes 5 characters, so the card gives up its last 5 to stay at 80. The cards of
      // the other columns are dropped, since the new image no longer holds them.
      if (k == wave_column || k == intensity_column) out += "TELK-" + card.substr(0, 75);
      ++k;
      target = "COL" + std::to_string(k) + " ";
    } else if (card.compare(0, 15, "COMMENT Order #") != 0) {
      out += card;
    }
  }
  // Dropped cards leave the text short of a whole block, and the pixel data must begin on a block
  // boundary.
  out.resize(static_cast<std::size_t>(fits::round_up_to_block(static_cast<std::int64_t>(out.size()))), ' ');
  return out;
}

EspadonsOutcome ConvertEspadonsTable(FitsModule& module, const EspadonsRequest& rq,
                                     const EspadonsTableDescription& table) {
  EspadonsOutcome out;
  const std::string path = rq.input.string();
  auto skip = [&](const std::string& why) {
    out.skipped = path + " skipped. " + why;
    return out;
  };
  const std::int32_t N = table.points_per_column;
  if (N < 2) return skip("Fewer than 2 points");
  // 1. Air mass.
  int16_t found = 0;
  double airmass = 0;
  ReadFitsKeywordValue(found, rq.input, "AIRMASS", airmass);
  // 0 stands for no air mass and keeps the "_A(...)" part out of the name.
  if (found == 0 || !std::isfinite(airmass)) airmass = 0;
  airmass = text::round_to_decimals_half_even(airmass, 3);
  // 2., 3. The two columns, big-endian floats.
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(rq.input, ec));
  auto column = [&](int c, double factor, std::vector<float>& v) {
    // With a header of 5760 bytes and 1000 points, column 2 begins at 5760 + 4000 = 9760. The
    // product is taken in 64 bits so that large tables do not overflow.
    const std::int64_t offset = rq.header_bytes + static_cast<std::int64_t>(c - 1) * N * 4;
    if (ec || offset + static_cast<std::int64_t>(N) * 4 > size) return false;
    std::ifstream in(rq.input, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(N) * 4, '\0');
    in.seekg(offset);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) return false;
    v.resize(static_cast<std::size_t>(N));
    for (std::int32_t i = 0; i < N; ++i) {
      std::uint32_t u = 0;
      for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i) * 4 + b]);
      const float raw = std::bit_cast<float>(u);
      // The product is formed in double and rounded to float once; a factor of 1 leaves the stored
      // value untouched.
      v[static_cast<std::size_t>(i)] = factor == 1.0 ? raw : static_cast<float>(static_cast<double>(raw) * factor);
    }
    return true;
  };
  std::vector<float> w, I;
  if (!column(rq.wave_column, rq.factor, w) || !column(rq.intensity_column, 1.0, I))
    return skip("The table is longer than the file");

  // Names.
  std::string object = rq.object;
  for (char& c : object)
    if (c == ' ') c = '_';
  object = NamePartFromHeader(object);
  // An empty object or date still leaves one "_", so the wavelength range stays set off from its
  // neighbours in the name.
  const std::string object_part = object.empty() ? "_" : "_" + object + "_";
  const std::string date_part = rq.date.empty() ? "_" : "_" + NamePartFromHeader(rq.date) + "_";
  std::string tag = object_part + rounded(w.front()) + "-" + rounded(w.back()) + date_part + "(" +
                    std::to_string(table.signal_to_noise) + ")";
  if (airmass > 0) tag += "_A(" + text::general_text_leading_zero(airmass, text::FloatWidth::Double) + ")";
  const std::filesystem::path out_path = join_path(folder_of(path), rq.prefix + tag + file_name(path));

  // The text copy.
  if (rq.write_text) {
    // Written from the table's own points before any splitting or resampling, so the copy is there
    // even when the orders are refused later.
    std::vector<std::string> lines;
    lines.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      text::PrintLine line;
      line.add_zoned(w[i], text::FloatWidth::Single);
      line.add_zoned(I[i], text::FloatWidth::Single);
      lines.push_back(line.text());
    }
    if (Result r = write_text_lines(out_path.string() + ".txt", lines); !r) return skip(r.message());
  }

  // Orders and resampling.
  auto split = SplitEspadonsOrders(w, table.order_count);
  if (!split) return skip(split.message());
  const std::vector<EspadonsOrder>& orders = *split;
  // An image has one width, so the last order's point count is used for all rows, and orders of
  // another length are stretched or thinned to it.
  const std::int32_t P = orders.back().count;
  const auto M = static_cast<std::int32_t>(orders.size());
  // The row count is handed to the wavelength writer as a 16-bit integer further down.
  if (M > 32767) return skip("Too many orders");
  std::vector<float> R(static_cast<std::size_t>(M) * P), G(R.size());
  for (std::int32_t m = 1; m <= M; ++m) {
    const EspadonsOrder& o = orders[static_cast<std::size_t>(m - 1)];
    std::vector<float> x(w.begin() + o.first - 1, w.begin() + o.last), y(I.begin() + o.first - 1, I.begin() + o.last);
    // The spline needs strictly growing wavelengths, while the split cuts only at a drop and lets
    // equal neighbours through. Written as a negated "greater", the test also refuses NaN.
    for (std::size_t j = 1; j < x.size(); ++j)
      if (!(x[j] > x[j - 1])) return skip("Order " + std::to_string(m) + " has repeated wavelengths");
    const double first = o.first_wavelength, last = o.last_wavelength;
    // P points span P - 1 steps, so the grid meets both ends of the order: 500 to 502 A with 5
    // points gives a step of 0.5.
    const double step = (last - first) / (P - 1);
    const std::vector<float> v = numerics::SplineOnRegularGrid(x, y, 1, P, first, step);
    for (std::int32_t p = 1; p <= P; ++p) {
      const std::size_t at = static_cast<std::size_t>(m - 1) * static_cast<std::size_t>(P) + static_cast<std::size_t>(p - 1);
      R[at] = v[static_cast<std::size_t>(p - 1)];
      // These grid wavelengths, not the table's, belong to the resampled pixels; the fits and the
      // FDS file are both made from them.
      G[at] = static_cast<float>((p - 1) * step + first);
    }
  }

  // The output's header.
  std::ifstream in(rq.input, std::ios::binary);
  std::string header(static_cast<std::size_t>(rq.header_bytes), ' ');
  in.read(header.data(), rq.header_bytes);
  if (!in) return skip("Cannot read its header");
  header = FilterEspadonsHeader(header, rq.wave_column, rq.intensity_column, table.column_count);

  // Wavelengths: per order degrees 1..10 within 0.001 A (in 32-bit floats), else an FDS file. Decided before the
  // output is made, so that its transaction names the FDS file from the start.
  std::vector<float> pixels(static_cast<std::size_t>(P));
  for (std::int32_t p = 1; p <= P; ++p) pixels[static_cast<std::size_t>(p - 1)] = static_cast<float>(p);
  std::string wat2 = "wtype=multispec";
  bool failed = false;
  // A single order without a fit sends the whole spectrum to the FDS file, so the search stops
  // there and the text gathered so far goes unused.
  for (std::int32_t m = 1; m <= M && !failed; ++m) {
    std::span<const float> g(G.data() + static_cast<std::size_t>(m - 1) * static_cast<std::size_t>(P), static_cast<std::size_t>(P));
    auto bad = [&](std::span<const float> f) {
      std::vector<std::string> lines;
      for (std::int32_t p = 1; p <= P; ++p) {
        const float fp = f[static_cast<std::size_t>(p - 1)], gp = g[static_cast<std::size_t>(p - 1)];
        // Near 5000 A neighbouring floats lie about 0.00049 A apart, so a fit may be off by two
        // float steps (9.8) but not by three (14.6). A NaN would not be listed here;
        // SearchOrderDegree refuses such fits before this is called.
        if (!(std::fabs(fp - gp) * 10000.0f > 10.0f)) continue;
        text::PrintLine line;
        line.add_joined_integer(p);
        line.add_joined(gp, text::FloatWidth::Single);
        line.add_joined(fp, text::FloatWidth::Single);
        lines.push_back(line.text());
      }
      return lines;
    };
    auto fit = SearchOrderDegree(pixels, g, P, 1, 10, 1, out_path.string() + ".log", bad,
                                 [&](const std::string& t) { module.show_text(t); });
    if (fit) wat2 += fit->text;
    else failed = true;
  }

  // Its cards, set in one pass before the file is made.
  std::vector<ConvertedCard> cards = {{"BITPIX", "-32"},
                                      {"NAXIS", " 2"},
                                      {"NAXIS1", " " + std::to_string(P)},
                                      {"NAXIS2", " " + std::to_string(M)},
                                      {"BSCALE", " 1.0"},
                                      {"BZERO", " 0.0"},
                                      {"SNR", std::to_string(table.signal_to_noise)}};
  std::optional<FdsName> fds;
  if (failed) {
    fds = ChooseFdsName(out_path);
    cards.push_back({"TELK-FDS-FILE", fds->name, true});
  }
  if (Result r = SetConvertedSpectrumKeywords(header, cards); !r) return skip(r.message());
  // WorkFile can be neither copied nor moved, so the optional lets either constructor build it in
  // place and keeps it alive until the function returns.
  std::optional<WorkFile> made;
  if (fds) {
    // The bytes follow the image: row after row, P wavelengths for each order.
    std::vector<double> all(G.begin(), G.end());
    made.emplace(out_path, fds->path, FdsFileBytes(all));
  } else {
    made.emplace(out_path);
  }
  WorkFile& work = *made;
  if (Result r = work.create(header + EncodeFloatDataUnit(R)); !r) return skip(r.message());
  int32_t length = static_cast<int32_t>(header.size());
  if (!fds) {
    auto show = [&](std::string_view t) { module.show_text(std::string(t)); };
    int32_t p = P;
    int16_t m = static_cast<int16_t>(M);
    // The scale goes into the hidden file under the transaction already held, so a failure here
    // leaves the target as it was.
    if (!fits::WriteMultispecScale(work.held(), work.path(), length, p, m, wat2, show, module.now))
      return skip("Its wavelengths could not be written");
  }
  out.fds = fds.has_value();
  // If the commit fails, `converted` stays false and the hidden file is removed when `made` goes
  // out of scope.
  if (Result r = work.commit(); !r) return skip(r.message());
  out.converted = true;
  out.output = out_path;
  return out;
}

}  // namespace telk::imagebench::converters
