/*
 * Builds the text records that a confirmed equivalent width leaves beside a spectrum and appends
 * them to their files. The record builders turn their arguments into fixed-column strings ending
 * in CR LF, and two append functions put a header in front of the first line.
 * AppendEwToTakedaLists does both jobs: it finds the list lines inside the measured window, marks
 * them in the SpectrumRecord, writes one kind of record and hands back the other as text. Widths
 * arrive in Angstrom; the .d20, .vld and Takeda records show them in milliangstrom.
 */
#include "specbench/backend/ew_list_files.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "specbench/backend/record_chores.hpp"

namespace telk::specbench {
namespace {

using text::format_pattern;
using text::right_align;
using text::trim_blanks;

std::string tr(double v, std::string_view pattern, std::size_t width) {
  return right_align(trim_blanks(format_pattern(v, pattern)), width);
}

// Copies a field out of a packed record with memcpy, so it needs no alignment. The bytes keep
// their stored order, which suits a little-endian host. A field that would run past the end reads
// as 0.
template <class T>
T read_le_or_zero(std::string_view bytes, std::size_t at) {
  T v{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof(T));
  return v;
}

std::string order_number(int16_t order) { return " " + std::to_string(order) + " "; }

}  // namespace

std::string EwReportLine(double depth, double lambda, double ew, double pixel, std::string_view method7,
                         std::string_view quality, std::string_view file_path, int16_t order,
                         std::string_view ew_pattern) {
  std::string s = "  " + tr(depth, "###0.000", 8) + "  " + tr(round_to_step(lambda, 0.001), "####0.000", 9) + "   " +
                  tr(ew, ew_pattern, 9) + "  " + tr(pixel, "####0.000", 9) + "   ";
  // The method and the quality word are two columns: a blank between them also after a seven-letter method
  // ("FDIRECT BEST!", not "FDIRECTBEST!").
  s += method7;
  s += " ";
  s += quality;
  s += " ";
  s += file_path;
  s += "-" + order_number(order) + "\r\n";
  return s;
}

Result AppendEwReportLine(const std::string& path, const std::string& line, bool gauss_header) {
  std::error_code ec;
  std::string bytes;
  // The test is for existence, so an existing empty file gets no header. Header and line go out in
  // a single append.
  if (!std::filesystem::exists(path, ec)) {
    const std::string rule(gauss_header ? 85 : 78, '-');
    bytes = rule + "\r\n" + "  Intensity  Lambda(A)    E.W.(A)  Pixel  Method  Quality  FileName/order" +
            (gauss_header ? " " : "") + "\r\n" + rule + "\r\n";
  }
  return append_to_file(path, bytes + line);
}

std::string D20Block(std::string_view rec, double ew, double depth, std::string_view file_path, int16_t order,
                     std::string_view method, std::string_view quality, std::string_view date,
                     std::string_view time) {
  // The record holds the wavelength as an integer in hundredths of an Angstrom: 455403 is 4554.03
  // A and is printed as 455.403 nm.
  const double lambda_a = read_le_or_zero<int32_t>(rec, 58) / 100.0;
  const double nm = round_to_step(lambda_a, 0.01) / 10.0;
  const double ew_ma = round_to_step(ew * 1000.0, 0.01);
  const std::size_t slash = file_path.rfind('/');
  std::string name(slash == std::string_view::npos ? file_path : file_path.substr(slash + 1));
  if (name.size() > 15) name = "~" + name.substr(name.size() - 14);
  std::string s = "LINE  " + tr(ew_ma, "##0.00", 6) + "    " + tr(nm, "##0.000", 7) +
                  " i=" + tr(round_to_step(depth, 0.001), "#0.000", 6) + " " + right_align(name, 15) + "-" +
                  std::to_string(order) + " " + std::string(rec.substr(64, 4)) + " " + std::string(method) + " " +
                  std::string(quality) + " " + std::string(date) + " " + std::string(time) + "\r\n";
  // The first 58 bytes are copied as they stand. The record must hold at least 64 bytes, or the
  // substr(64, 4) above throws.
  s += std::string(rec.substr(0, 58)) + "\r\n";
  s += tr(nm, "##0.000", 7) + "    " + tr(read_le_or_zero<int16_t>(rec, 62), "##0", 3);
  // Three floats at bytes 68, 72 and 76 end exactly at byte 80, so the shorter record has none of
  // them.
  if (rec.size() >= 80) {
    for (int n = 0; n < 3; ++n) s += " " + tr(read_le_or_zero<float>(rec, 68 + 4 * n), "#0.00", 5);
  }
  s += "\r\n";
  return s;
}

const char* const kVldHeader =
    "  0,  0,  1 \r\n      !! replace '1' by number of measured lines\r\n"
    "Elm Ion  WL(A)    Excit(eV) Vmic log(gf) Rad.   Stark  Waals factor  depth  Reference\r\n";

std::string VldLine(std::string_view rec, double ew) {
  // Bytes 0..67 and 74..105 are kept; the six bytes 68..73 between them give way to a blank and
  // the new width. A record shorter than 74 bytes makes the second substr throw.
  const std::string_view text = rec.substr(0, 106);
  return std::string(text.substr(0, 68)) + " " + right_align(format_pattern(ew * 1000.0, "####.00"), 7) +
         std::string(text.substr(106 - 32)) + "\r\n";
}

Result AppendVldLine(const std::string& path, const std::string& line) {
  std::error_code ec;
  // A failed size query counts as a missing file, so both a missing and an empty file start with
  // the header.
  const auto size = std::filesystem::file_size(path, ec);
  return append_to_file(path, (ec || size == 0 ? std::string(kVldHeader) : std::string()) + line);
}

std::string TkmRecord(const SpectrumRecord& r, int32_t line, double ew, int16_t order, double lambda1,
                      double lambda2, int32_t x1, int32_t x2) {
  const auto k = static_cast<std::size_t>(line - 1);
  // The list columns may be shorter than the wavelength list; a missing entry is written as 0.
  const double b = k < r.ListColumnB.size() ? r.ListColumnB[k] : 0.0;
  return format_pattern(b, "0000") + " " + right_align(format_pattern(ew * 1000.0, "##0.0"), 5) + " " +
         right_align(format_pattern(order, "#0"), 2) + " " + right_align(format_pattern(lambda1, "#0000.000"), 9) +
         " " + right_align(format_pattern(lambda2, "#0000.000"), 9) + " " +
         right_align(format_pattern(x1, "########0"), 9) + " " + right_align(format_pattern(x2, "########0"), 9) +
         "\r\n";
}

std::string ObsRecord(const SpectrumRecord& r, int32_t line, double ew) {
  const auto k = static_cast<std::size_t>(line - 1);
  const double b = k < r.ListColumnB.size() ? r.ListColumnB[k] : 0.0;
  const double c = k < r.ListColumnC.size() ? r.ListColumnC[k] : 0.0;
  const double d = k < r.ListColumnD.size() ? r.ListColumnD[k] : 0.0;
  std::string code = k < r.ListCodes.size() ? r.ListCodes[k] : std::string();
  // The fallback works line by line, so a blank code inside a list that has codes is replaced too.
  if (code.empty()) {
    const std::string name = k < r.ListNames.size() ? std::string(trim_blanks(r.ListNames[k])) : std::string();
    code = name == "Fe 1" ? "26.00" : "26.01";
  }
  return right_align(format_pattern(b, "###0"), 4) + " " + right_align(format_pattern(ew * 1000.0, "###0.0"), 6) +
         "  " + code + " " + right_align(format_pattern(r.ListWavelengths[k], "###0.000"), 8) + "  " +
         right_align(format_pattern(c, "0.000"), 5) + " " + right_align(format_pattern(d, "#0.000"), 6) + "\r\n";
}

TakedaWrite AppendEwToTakedaLists(SpectrumRecord& r, double& x1d, double& x2d, const std::string& tkm_path,
                                  const std::string& obs_path, double ew, bool text_window_shows_obs) {
  TakedaWrite out;
  // Rounding comes before the checks, so the caller's ends are rounded even when nothing is
  // written.
  x1d = static_cast<double>(text::round_half_even(x1d));
  x2d = static_cast<double>(text::round_half_even(x2d));
  const int16_t o = r.CurrentOrder;
  const auto n = static_cast<int32_t>(r.ListWavelengths.size());
  if (x1d == x2d || n == 0 || o < 1 || static_cast<std::size_t>(o) > r.Wavelength.size2() || x1d < 1 || x2d < 1 ||
      x1d > r.PixelCount || x2d > r.PixelCount)
    return out;
  const auto x1 = static_cast<int32_t>(x1d), x2 = static_cast<int32_t>(x2d);
  const double l1 = r.Wavelength(static_cast<std::size_t>(x1), static_cast<std::size_t>(o)) / 10000.0;
  const double l2 = r.Wavelength(static_cast<std::size_t>(x2), static_cast<std::size_t>(o)) / 10000.0;
  int32_t i = 1;
  while (i <= n && !(r.ListWavelengths[static_cast<std::size_t>(i - 1)] > l1)) ++i;
  if (i > n) i = 1;
  const double wi = r.ListWavelengths[static_cast<std::size_t>(i - 1)];
  if (wi < l1 || wi > l2) return out;
  int32_t j = i;
  while (j < n && !(r.ListWavelengths[static_cast<std::size_t>(j)] > l2)) ++j;
  if (r.ListLabels.size() < static_cast<std::size_t>(n)) r.ListLabels.resize(static_cast<std::size_t>(n));
  std::string tkm;
  // Each line of the window gets a .tkm record with the same width; the .obs record below is made
  // for line i alone.
  for (int32_t line = i; line <= j; ++line) {
    tkm += TkmRecord(r, line, ew, o, l1, l2, x1, x2);
    r.ListLabels[static_cast<std::size_t>(line - 1)] = "@";
  }
  if (text_window_shows_obs) {
    out.written = append_to_file(tkm_path, tkm);
    out.text = ObsRecord(r, i, ew);
  } else {
    out.written = append_to_file(obs_path, ObsRecord(r, i, ew));
    out.text = tkm;
  }
  return out;
}

}  // namespace telk::specbench
