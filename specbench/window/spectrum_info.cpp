#include "specbench/window/spectrum_info.hpp"

#include <algorithm>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/spectral_frame.hpp"
#include "specbench/backend/record_chores.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/fits_header_access.hpp"

namespace telk::specbench {
namespace {

using text::FloatWidth;
using text::format_pattern;
using text::general_text;

// The header value of `keyword` (text or the number's characters), empty when absent.
std::string header_value(const SpectrumRecord& r, const std::string& keyword, bool as_text) {
  std::string value;
  uint8_t status = 1;
  GetFitsKeyword(r.FilePath, status, keyword, value, as_text ? 1 : 0);
  return value;
}

// The quoted value of a keyword of several words ("HIERARCH ESO OBS PROG ID"), empty when absent.
std::string hierarch_text(const SpectrumRecord& r, std::string_view keyword) {
  const fits::HeaderCards h = fits::read_header(r.FilePath);
  if (!h.ok()) return {};
  for (int n = 1; n <= static_cast<int>(h.cards.size()); ++n) {
    const std::string& card = h.card(n);
    if (fits::is_end_card(card)) break;
    if (!fits::card_begins_with_keyword(card, keyword)) continue;
    const auto q = fits::find_quoted_value(card);
    return q ? q->text : std::string();
  }
  return {};
}

std::string number_or_empty(const std::string& value) {
  return value.empty() ? std::string() : general_text(text::leading_number(value), FloatWidth::Double);
}

}  // namespace

std::string SpectrumInfoText(const SpectrumRecord& r) {
  const std::string crlf = "\r\n";
  auto f5 = [](double v) { return format_pattern(v, "#0.00000"); };
  std::string t = "Object: " + r.ObjectName + crlf;
  if (r.HelioCorrection == 0.0) {
    const std::string date = header_value(r, "DATE-OBS", true);
    const std::string time = header_value(r, "TIME-OBS", true);
    if (!date.empty()) t += "DATE: " + date + crlf;
    if (!time.empty()) t += "TIME: " + time + crlf;
  } else {
    t += "TELK-DATE: " + std::to_string(r.DateObs) + crlf;
    t += "TELK-TIME: " + r.TimeObs + crlf;
  }
  t += "EXPTIME = " + number_or_empty(header_value(r, "EXPTIME", false)) + crlf + crlf;
  t += "File & PROG-ID: " + r.FilePath + " " + hierarch_text(r, "HIERARCH ESO OBS PROG ID") + crlf;
  t += "RESVEL = " + f5(r.ResVel) + " km/s" + crlf;
  t += "Shift for RV scale:  " + f5(r.RvShiftInUse) + " km/s" + crlf;
  t += "      comment:  " + std::string(text::trim_blanks(r.RefRvShift)) + crlf;
  t += "Whole RV Shift    :  " + f5(r.StoredRvShift) + " km/s" + crlf;
  const std::string ins_shift = header_value(r, "TELK-INS-SHIFT", false);
  if (!ins_shift.empty())
    t += "Wavelength scale was permanently modified. TELK-INS-SHIFT=" +
         format_pattern(text::leading_number(ins_shift), "#0.0000");
  t += crlf + crlf;
  t += "               JD :  " + f5(r.JdObs) + " days" + crlf + crlf;
  t += "              HJD :  " + f5(r.HjdObs) + " days" + crlf + crlf;
  t += "HelioCentric Correction=" + f5(r.HelioCorrection) + " km/s" + crlf;
  t += "               LSR Correction=" + f5(r.LsrCorrection) + " km/s" + crlf;
  // What the header says of the medium and the rest frame, where it says anything: the Vacuum To Air conversion
  // and the velocity corrections depend on it.
  const fits::SpectralFrame frame = fits::ReadSpectralFrame(fits::read_header(r.FilePath));
  if (frame.medium != fits::Medium::unknown) {
    t += "Wavelengths in " + std::string(fits::MediumName(frame.medium)) + " (" + frame.medium_source + ")";
    if (!frame.conflict.empty()) t += "; " + frame.conflict + " says otherwise";
    t += crlf;
  }
  // Orders converted by Vacuum To Air or Air to Vacuum since the file's cards were written: the window's
  // wavelengths are in the new medium, the file's cards say it once the wavelengths are written.
  for (const fits::Medium m : {fits::Medium::air, fits::Medium::vacuum}) {
    std::string orders;
    int count = 0;
    for (size_t k = 1; k < r.OrderMedium.size() && k <= static_cast<size_t>(r.OrderCount); ++k) {
      if (r.OrderMedium[k] != m || r.OrderMedium[k] == r.FileMedium) continue;
      orders += (orders.empty() ? "" : ", ") + std::to_string(k);
      ++count;
    }
    if (count > 0)
      t += "Wavelengths of " + std::string(count == 1 ? "order " : "orders ") + orders + " converted to " +
           fits::MediumName(m) + " in this window; not yet written to the file" + crlf;
  }
  if (const std::string corrected = fits::CorrectedFrameText(frame); !corrected.empty())
    t += corrected + "; no velocity correction is to be applied again" + crlf;
  t += crlf;
  t += "Continuum Level:  " + general_text(r.ContinuumLevel, FloatWidth::Double) + crlf + crlf;

  const int32_t n = r.PixelCount;
  const int16_t o = r.CurrentOrder;
  const bool order_present = n >= 1 && o >= 1 && static_cast<std::size_t>(o) <= r.Wavelength.size2() &&
                             static_cast<std::size_t>(n) <= r.Wavelength.size1();
  if (order_present) {
    auto stored = [&](int64_t p) {
      return static_cast<double>(r.Wavelength(static_cast<std::size_t>(p), static_cast<std::size_t>(o)));
    };
    const double first = stored(1), last = stored(n);
    const double span = (last - first) / 10000.0;
    if (span == static_cast<double>(n - 1) || n < 2) {
      t += "Current order info:      " + std::to_string(n) + " pixels" + crlf;
    } else {
      t += "Current order info:      " + std::to_string(n) + " pixels = " + f5(span) + " Angstroms" + crlf;
      t += "WaveRange:      " + f5(first / 10000.0) + " - " + f5(last / 10000.0) + " Angstroms" + crlf;
      const double s = (last - first) / static_cast<double>(n - 1);  // stored units per pixel
      const int64_t middle = std::max<int64_t>(1, text::round_half_even(n / 2.0));
      const double lambda_middle = stored(middle);
      // Both wavelengths in A: the velocity of one mean pixel step at the middle of the order.
      t += "Dispersion:     " + f5(s / 10000.0) + " A/pix  (" +
           format_pattern(kSpeedOfLightKms * (s / 10000.0) / (lambda_middle / 10000.0), "#.00000") + " km/s)" + crlf;
      t += "Resolving power upper limit (Lcentral/2Mean)=    " +
           std::to_string(text::round_half_even(lambda_middle / (2.0 * s))) + crlf;
    }
  }
  t += "FITS Header length =    " + std::to_string(r.HeaderBytes);
  return t;
}

}  // namespace telk::specbench
