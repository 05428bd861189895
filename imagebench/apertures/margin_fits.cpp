// Fits of aperture limits across the orders: see margin_fits.hpp.
#include "imagebench/apertures/margin_fits.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::apertures {

// Collects the marked orders, then asks, fits and stores once for each limit. A fit that fails at
// any limit discards the whole result, and since nothing is written to `active` here, the caller
// can drop the answer freely.
std::optional<MarginFit> PrepareOrderMarginsFit(const WorkshopImageRecord& active, const std::vector<int>& marks,
                                                int what_to_fit, int c, int& fit_degree, platform::Dialogs& dialogs) {
  const int N = active.order_count;
  if (c < 1 || c > active.columns) return std::nullopt;
  std::vector<int> marked;
  for (int i = 1; i <= N && i <= static_cast<int>(marks.size()); ++i)
    if (marks[static_cast<std::size_t>(i - 1)] == 1) marked.push_back(i);
  const int m = static_cast<int>(marked.size());
  if (m < 2) return std::nullopt;
  MarginFit fit;
  fit.what_to_fit = what_to_fit;
  if (what_to_fit == 8)
    fit.limits = {3, 5};
  else if (what_to_fit >= 1 && what_to_fit <= 7 && what_to_fit != 4)
    fit.limits = {what_to_fit};
  else
    return std::nullopt;
  fit.first = marked.front();
  fit.last = marked.back();
  for (int t : fit.limits) {
    std::vector<double> x, y, w;
    for (int i : marked) {
      x.push_back(i);
      // The fit works on the distance from limit 4, so the shift of the centre from order to order
      // does not enter it.
      y.push_back(static_cast<double>(active.L(i, t, c) - active.L(i, 4, c)));
      w.push_back(1.0);
    }
    const auto answer = dialogs.input("Enter the Polynomial Degree between 1 and " + text::integer_text(m),
                                      "Fit the Orders Margins", text::integer_text(fit_degree));
    const double typed = answer.cancelled ? 0.0 : text::leading_number(answer.text);
    // A cancelled question counts as 0, as does a number of size 1e9 or more; both end as 1
    // coefficient with the message below.
    fit_degree = std::fabs(typed) < 1e9 ? static_cast<int>(text::round_half_even(typed)) : 0;
    if (fit_degree < 1) {
      fit_degree = 1;
      dialogs.message("Power is set to " + text::integer_text(fit_degree));
    } else if (fit_degree > m) {
      fit_degree = m;
    }
    // fit_degree counts coefficients, so the highest power is one less: an answer of 3 asks for a
    // parabola.
    auto series = orders::ChebyshevFit(x, y, w, fit.first, fit.last, fit_degree - 1);
    if (!series) {
      dialogs.message("Fit the Orders Margins: " + series.message());
      return std::nullopt;
    }
    fit.fits.push_back(*series);
    fit.x = x;
    fit.y = y;
  }
  for (int r = marked.front(); r <= marked.back(); ++r) fit.curve.push_back(fit.fits.back().value(r));
  return fit;
}

void ApplyOrderMarginsFit(WorkshopImageRecord& active, const MarginFit& fit, int c) {
  if (c < 1 || c > active.columns) return;
  const int first = static_cast<int>(fit.first);
  // Unmarked orders between the two ends are rewritten too; the upper end is held to the order
  // count of the record.
  const int last = std::min(static_cast<int>(fit.last), active.order_count);
  for (std::size_t n = 0; n < fit.limits.size() && n < fit.fits.size(); ++n)
    for (int r = first; r <= last; ++r) {
      const float v = static_cast<float>(fit.fits[n].value(r)) + active.L(r, 4, c);
      // A value that is not finite leaves the old limit in place.
      if (std::isfinite(v)) active.L(r, fit.limits[n], c) = v;
    }
  active.changed = true;
}

}  // namespace telk::apertures
