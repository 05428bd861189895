// The BINTABLE converter, its wavelength solution and its text table: see bintable_converter.hpp.
#include "imagebench/fitsheader/converters/bintable_converter.hpp"

#include <bit>
#include <cmath>
#include <fstream>
#include <optional>

#include "common/file_names.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "imagebench/fitsheader/converters/converter_support.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"

namespace telk::imagebench::converters {
namespace {

// One big-endian table value as a double.
double decode(const unsigned char* p, int16_t type_code) {
  // The bytes are shifted in from the most significant one, and the type code then decides how the
  // bits are read. For code 16 the bytes FF FE collect to 65534 and become -2 through the signed
  // cast; code 8 stays unsigned.
  std::uint64_t u = 0;
  const int bytes = std::abs(type_code) / 8;
  for (int b = 0; b < bytes; ++b) u = (u << 8) | p[b];
  switch (type_code) {
    case 8: return static_cast<double>(u);
    case 16: return static_cast<double>(static_cast<std::int16_t>(u));
    case 32: return static_cast<double>(static_cast<std::int32_t>(u));
    case 64: return static_cast<double>(static_cast<std::int64_t>(u));
    case -32: return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(u)));
    case -64: return std::bit_cast<double>(u);
    // A type code not listed above yields 0, not a failure.
    default: return 0.0;
  }
}

// Wavelengths and intensities are swapped together, so each intensity keeps its wavelength. With 5
// rows, 1 and 5 then 2 and 4 change places and row 3 stays.
void reverse_rows(Matrix<double>& w, Matrix<float>& f) {
  const std::size_t r = w.size2(), n = w.size1();
  for (std::size_t i = 1; i <= r / 2; ++i)
    for (std::size_t p = 1; p <= n; ++p) {
      std::swap(w(p, i), w(p, r + 1 - i));
      std::swap(f(p, i), f(p, r + 1 - i));
    }
}

// Mirrors each row in both matrices, whatever direction that row itself runs in; the caller
// decides from the first row alone.
void reverse_pixels(Matrix<double>& w, Matrix<float>& f) {
  const std::size_t r = w.size2(), n = w.size1();
  for (std::size_t i = 1; i <= r; ++i)
    for (std::size_t p = 1; p <= n / 2; ++p) {
      std::swap(w(p, i), w(n + 1 - p, i));
      std::swap(f(p, i), f(n + 1 - p, i));
    }
}

// Rows `first`, first + 2, ... of a matrix.
template <class T>
Matrix<T> every_second_row(const Matrix<T>& m, std::size_t first) {
  // The halved size relies on an even row count, which the caller ensures by switching the
  // odd/even split off otherwise. Of 6 rows, first = 2 takes rows 2, 4 and 6.
  Matrix<T> out(m.size1(), m.size2() / 2);
  for (std::size_t k = 1; k <= out.size2(); ++k)
    for (std::size_t p = 1; p <= m.size1(); ++p) out(p, k) = m(p, first + 2 * (k - 1));
  return out;
}

// Rounds to a whole number with ties to even, so both 4999.5 and 5000.5 give 5000. Values that are
// not finite or reach 9e15 give "0", which keeps the rounding within 64-bit integers.
std::string integer_name(double v) {
  return std::isfinite(v) && std::fabs(v) < 9e15 ? text::integer_text(text::round_half_even(v)) : "0";
}

}  // namespace

// Checks the request and layout against the file before anything is allocated or read, then loads
// header and table, orients the orders and writes one spectrum, or two when odd and even orders
// are separated. Each pass fits its wavelengths, creates a pending file, attaches the solution and
// commits. A refusal returns early with its reason in out.skipped; converted is set only after
// every pass has been committed.
BintableOutcome ConvertBintableFile(FitsModule& module, BintableRequest& rq, const BintableLayoutInfo& layout,
                                    int32_t primary_header_length) {
  BintableOutcome out;
  const std::string path = rq.input.string();
  auto skip = [&](const std::string& why) {
    out.skipped = path + " skipped. " + why;
    return out;
  };
  auto show = [&](const std::string& text) { module.show_text(text); };
  const int columns = layout.column_count;
  if (rq.wave_column < 1 || rq.wave_column > columns || rq.intensity_column < 1 || rq.intensity_column > columns)
    return skip("Column number out of range");
  // The request counts columns from 1, the layout's vectors from 0.
  const auto wc = static_cast<std::size_t>(rq.wave_column - 1), ic = static_cast<std::size_t>(rq.intensity_column - 1);
  if (wc >= layout.value_counts.size() || ic >= layout.value_counts.size()) return skip("No table description");
  const int32_t n = layout.value_counts[wc];
  if (layout.value_counts[ic] != n) return skip("The length of WAVELENGTH and INTENSITY columns is not the same.");
  // Two pixels are the least for which the middle pixel N / 2, used for the orientation below, is
  // a valid 1-based index.
  if (n < 2) return skip("Fewer than 2 pixels per order");
  // The upper bound keeps the row count within the 16-bit order count of the wavelength solution.
  if (rq.row_count < 1 || rq.row_count > 32767) return skip("No orders in the table");
  if (rq.row_width < 1) return skip("No row width");
  // Every column read must lie inside its row, and every row inside the file.
  for (std::size_t c : {wc, ic}) {
    // Computed in 64 bits so that a large count cannot wrap. A column at offset 8192 with 2048
    // values of type -32 ends at 8192 + 4 x 2048 = 16384, so the row must be at least that wide.
    const std::int64_t end = static_cast<std::int64_t>(layout.offsets[c]) +
                             static_cast<std::int64_t>(std::abs(layout.type_codes[c]) / 8) * n;
    if (layout.offsets[c] < 0 || end > rq.row_width)
      return skip("Column " + std::to_string(c + 1) + " does not fit in a table row");
  }
  std::error_code ec;
  const auto file_size = static_cast<std::int64_t>(std::filesystem::file_size(rq.input, ec));
  const std::int64_t table_bytes = static_cast<std::int64_t>(rq.row_width) * rq.row_count;
  if (ec || rq.data_start < 0 || rq.data_start + table_bytes > file_size) return skip("The table is longer than the file");
  // A header must fill at least one FITS block of 2880 bytes. Ending no later than the table's
  // start also places it inside the file, as the test above has covered the table.
  if (primary_header_length < 2880 || primary_header_length > rq.data_start) return skip("No primary header");

  // 1. Odd row count.
  if (rq.odd_even && rq.row_count % 2 != 0) {
    show("WARNING: SEPARATE ODD/EVEN ORDERS = OFF because NAXIS2 is odd -> " + std::to_string(rq.row_count));
    // The request is held by reference, so the caller sees the option switched off too.
    rq.odd_even = false;
  }
  // 2. Reading.
  std::ifstream in(rq.input, std::ios::binary);
  std::string primary(static_cast<std::size_t>(primary_header_length), ' ');
  in.read(primary.data(), primary_header_length);
  std::string table(static_cast<std::size_t>(table_bytes), '\0');
  in.seekg(rq.data_start);
  in.read(table.data(), static_cast<std::streamsize>(table_bytes));
  // One test covers both reads: a failure of the header read persists through the seek and the
  // second read.
  if (!in) return skip("Cannot read the file");
  const std::size_t N = static_cast<std::size_t>(n), R = static_cast<std::size_t>(rq.row_count);
  Matrix<double> w(N, R);
  Matrix<float> f(N, R);
  const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
  const int wbytes = std::abs(layout.type_codes[wc]) / 8, ibytes = std::abs(layout.type_codes[ic]) / 8;
  for (std::size_t i = 1; i <= R; ++i) {
    const unsigned char* row = bytes + (i - 1) * static_cast<std::size_t>(rq.row_width);
    for (std::size_t p = 1; p <= N; ++p) {
      // The factor scales wavelengths only, in double precision; intensities are narrowed to float
      // unscaled.
      w(p, i) = decode(row + layout.offsets[wc] + (p - 1) * static_cast<std::size_t>(wbytes), layout.type_codes[wc]) *
                rq.factor;
      f(p, i) = static_cast<float>(
          decode(row + layout.offsets[ic] + (p - 1) * static_cast<std::size_t>(ibytes), layout.type_codes[ic]));
    }
  }
  // Taken from the last row as it stands in the table. Reading these after the reversals below
  // would change the output name.
  const double name_first = w(1, R), name_last = w(N, R);
  // 3., 4. Orientation of the orders and of the pixels.
  const std::size_t m = N / 2;
  // Orders are put in rising wavelength by comparing the middle pixel of the last and first rows.
  // A single row compares with itself and stays.
  if (w(m, R) < w(m, 1)) reverse_rows(w, f);
  // Runs after the row reversal, so the row tested is the first in the final order. Its direction
  // is applied to all rows.
  if (w(N, 1) < w(1, 1)) reverse_pixels(w, f);

  // 6. Names.
  const std::string folder = folder_of(path), name = file_name(path);
  std::string object_part = NamePartFromHeader(rq.object);
  if (object_part.empty()) {
    const auto dot = name.rfind('.');
    // Without a usable object the file's own name serves, up to and including its last dot:
    // "a1.fits" gives "a1.".
    object_part = dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
  }
  const std::string date_part = rq.date.empty() ? "_" : "_" + NamePartFromHeader(rq.date) + "_";
  // With prefix "X", object part "Vega", ends 5000.2 and 5100.7 and no date, "a1.fits" becomes
  // "X_Vega_5000-5101_0a1.fits".
  const std::string spectrum =
      join_path(folder, rq.prefix + "_" + object_part + "_" + integer_name(name_first) + "-" + integer_name(name_last) +
                            date_part + "0" + name);
  const std::string table_path = spectrum + ".tab";

  struct Pass {
    std::filesystem::path path;
    Matrix<double> w;
    Matrix<float> f;
  };
  std::vector<Pass> passes;
  if (rq.odd_even) {
    // The dot is kept, so a name ending in "0a1.fits" leads to "0a1._odd.fits" and
    // "0a1._even.fits". Odd and even count the rows after the orientation, from 1.
    const std::string base = spectrum.substr(0, spectrum.rfind('.') + 1);
    passes.push_back({base + "_odd.fits", every_second_row(w, 1), every_second_row(f, 1)});
    passes.push_back({base + "_even.fits", every_second_row(w, 2), every_second_row(f, 2)});
  } else {
    passes.push_back({spectrum, w, f});
  }
  // 7. Writing passes. A pass that fails after another was written (the even orders after the odd ones) names the
  // spectrum written and the one not written: the file is not reported as skipped whole.
  auto skip_pass = [&](const Pass& pass, const std::string& why) {
    if (out.spectra.empty()) return skip(why);
    std::string text = path + ":";
    for (const std::filesystem::path& p : out.spectra) text += " " + p.string() + " saved,";
    out.skipped = text + " " + pass.path.string() + " not written. " + why;
    return out;
  };
  for (Pass& pass : passes) {
    const auto rows = static_cast<int32_t>(pass.f.size2());
    // Each pass starts from the primary header as read, so the even spectrum does not inherit
    // cards set for the odd one.
    auto header = InsertMissingAxisCards(primary, 2);
    if (!header) return skip_pass(pass, "Its primary header: " + header.message());
    // The wavelengths first: an FDS file is named in the transaction of the spectrum from its start.
    const WavelengthSolution solution = FitWavelengthSolution(module, pass.w, pass.path);
    // These cards describe the data unit written below: 32-bit floats in n x rows, with a scale of
    // 1 and a zero of 0 so that stored values are the intensities themselves.
    std::vector<ConvertedCard> cards = {{"BITPIX", "-32"},
                                        {"NAXIS", " 2"},
                                        {"NAXIS1", " " + std::to_string(n)},
                                        {"NAXIS2", " " + std::to_string(rows)},
                                        {"BSCALE", " 1.0"},
                                        {"BZERO", " 0.0"}};
    // Without a fit the header must name the FDS file, and it must do so before the header is
    // written out by create.
    if (!solution.fitted()) cards.push_back({"TELK-FDS-FILE", solution.fds.name, true});
    if (Result r = SetConvertedSpectrumKeywords(*header, cards); !r) return skip_pass(pass, r.message());
    // The two cases need different constructors, and the optional lets one variable outlive the
    // branch.
    std::optional<WorkFile> made;
    if (solution.fitted()) made.emplace(pass.path);
    else made.emplace(pass.path, solution.fds.path, solution.fds_bytes);
    WorkFile& work = *made;
    if (Result r = work.create(*header + EncodeFloatDataUnit({pass.f.data(), pass.f.size()})); !r)
      return skip_pass(pass, r.message());
    int32_t header_length = static_cast<int32_t>(header->size());
    // The scale goes into the pending file, so it has to come after create and before commit.
    if (!AttachWavelengthSolution(module, solution, work, header_length))
      return skip_pass(pass, "Its wavelengths could not be attached");
    if (Result c = work.commit(); !c) return skip_pass(pass, c.message());
    // Recorded only after the commit, because skip_pass reports the paths in this list as saved.
    out.spectra.push_back(pass.path);
    out.output = pass.path;
    if (rq.make_table) {
      // The table takes the full w and f, not the half of this pass. A failure here is only shown,
      // and the conversion still counts as done.
      if (Result t = WriteConvertedTable(table_path, w, f); !t) show(t.message());
    }
  }
  out.converted = true;
  return out;
}

// Fits each order separately and joins the texts into one multispec description. It is all or
// nothing: if one order cannot be fitted, the whole spectrum falls back to an FDS file with the
// wavelengths themselves.
WavelengthSolution FitWavelengthSolution(FitsModule& module, const Matrix<double>& wavelengths,
                                         const std::filesystem::path& spectrum) {
  const std::size_t N = wavelengths.size1(), rows = wavelengths.size2();
  const std::filesystem::path log_path = spectrum.string() + ".log";
  WavelengthSolution solution;
  solution.wat2 = "wtype=multispec";
  for (std::size_t i = 1; i <= rows; ++i) {
    std::vector<float> x, y;
    for (std::size_t p = 1; p <= N; ++p) {
      const double v = wavelengths(p, i);
      // Values that are not finite, exceed 1e15 or round to 0 are left out of the fit. x keeps the
      // true pixel number, so a gap does not shift the points after it.
      if (!std::isfinite(v) || std::fabs(v) > 1e15 || text::round_half_even(v) == 0) continue;
      x.push_back(static_cast<float>(p));
      y.push_back(static_cast<float>(v));
    }
    // Lists the pixels where the fit deviates by more than one part in a million, one line each
    // with pixel, table value and fitted value. At 5000 the limit is 0.005, so a fitted 5000.01 is
    // listed.
    auto bad = [&](std::span<const float> fitted) {
      std::vector<std::string> lines;
      for (std::size_t k = 1; k < N; ++k) {  // the last pixel is never tested
        const double v = wavelengths(k, i);
        // The same test as in the gathering loop, so pixels kept out of the fit are not held
        // against it.
        if (!std::isfinite(v) || std::fabs(v) > 1e15 || text::round_half_even(v) == 0) continue;
        const float fk = fitted[k - 1];
        // A fitted value of 0 cannot be judged relatively: it is bad.
        if (fk != 0.0f && std::fabs((static_cast<double>(fk) - v) / static_cast<double>(fk)) <= 1e-6) continue;
        text::PrintLine line;
        line.add_joined_integer(static_cast<std::int64_t>(k));
        line.add_joined(v, text::FloatWidth::Double);
        line.add_joined(fk, text::FloatWidth::Single);
        lines.push_back(line.text());
      }
      return lines;
    };
    auto fit = SearchOrderDegree(x, y, static_cast<int32_t>(N), 1, 10, 1, log_path, bad,
                                 [&](const std::string& t) { module.show_text(t); });
    if (!fit) {
      // Drops the text gathered from the orders already fitted, since the FDS bytes hold the
      // wavelengths of all orders.
      solution.wat2.clear();
      solution.fds = ChooseFdsName(spectrum);
      std::vector<double> all(wavelengths.data(), wavelengths.data() + wavelengths.size());
      solution.fds_bytes = FdsFileBytes(all);
      return solution;
    }
    solution.wat2 += fit->text;
  }
  // The narrowing holds as ConvertBintableFile admits at most 32767 rows.
  solution.orders = static_cast<int16_t>(rows);
  solution.pixels = static_cast<int32_t>(N);
  return solution;
}

// Writes a fitted solution into the pending file of work, under the transaction that work holds,
// and returns whether that succeeded. It belongs between create and commit.
bool AttachWavelengthSolution(FitsModule& module, const WavelengthSolution& solution, WorkFile& work,
                              int32_t& header_length) {
  // An FDS file goes in place with the spectrum at the commit; its card stands with the converter's others.
  if (!solution.fitted()) return true;
  // Local copies, so the call below cannot alter the const solution.
  int32_t pixels = solution.pixels;
  int16_t orders = solution.orders;
  auto show = [&](std::string_view t) { module.show_text(std::string(t)); };
  return fits::WriteMultispecScale(work.held(), work.path(), header_length, pixels, orders, solution.wat2, show,
                                   module.now);
}

// Writes a title line, then one line per pixel with a wavelength and intensity pair for each
// order. The sizes come from the wavelengths alone, so the intensities must have at least the same
// shape. Two orders give the title "WIWI y1 WIWI y2 ".
Result WriteConvertedTable(const std::filesystem::path& path, const Matrix<double>& wavelengths,
                           const Matrix<float>& intensities) {
  std::vector<std::string> lines;
  std::string title;
  for (std::size_t k = 1; k <= wavelengths.size2(); ++k) title += "WIWI y" + std::to_string(k) + " ";
  lines.push_back(title);
  for (std::size_t p = 1; p <= wavelengths.size1(); ++p) {
    std::string line;
    // Each number is printed at its own precision, double for wavelengths and single for
    // intensities, so floats do not show digits they never held.
    for (std::size_t i = 1; i <= wavelengths.size2(); ++i)
      line += " " + text::general_text_leading_zero(wavelengths(p, i), text::FloatWidth::Double) + " " +
              text::general_text_leading_zero(intensities(p, i), text::FloatWidth::Single);
    lines.push_back(line);
  }
  return write_text_lines(path, lines);
}

}  // namespace telk::imagebench::converters
