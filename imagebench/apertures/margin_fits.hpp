// FitOrderMargins - fits one aperture limit's distance from the order centre across the orders at the cross-cut
// column, with a weighted least-squares Chebyshev series in the order number, in two steps: `prepare` asks for
// the number of coefficients and returns the points and the fitted curve for the plot; `apply` (after the user's
// next key press or click) writes the fitted distances back.
#pragma once

#include <optional>
#include <vector>

#include "imagebench/apertures/workshop_records.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::apertures {

struct MarginFit {
  int what_to_fit = 0;                         // 1..3, 5..7, or 8 (limits 3 and 5)
  std::vector<int> limits;                     // the limits fitted, in order
  std::vector<orders::ChebyshevSeries> fits;   // one per limit
  double first = 0.0;                          // the lowest and highest marked order
  double last = 0.0;
  std::vector<double> x, y;                    // the points of the last limit fitted
  std::vector<double> curve;                   // [r - first]: the last limit's fit at every order first..last
};

// The first step. `marks[i - 1]` = 1 marks order i of the active image (its own order count, not the first
// image's). Nothing (no question) with fewer than two marked orders or another `what_to_fit`. Asks "Enter the
// Polynomial Degree between 1 and <m>" ("Fit the Orders Margins", default `fit_degree`) once per limit; an
// answer below 1 becomes 1 with the message "Power is set to 1", one above m becomes m. `fit_degree` keeps the
// last answer.
std::optional<MarginFit> PrepareOrderMarginsFit(const WorkshopImageRecord& active, const std::vector<int>& marks,
                                                int what_to_fit, int c, int& fit_degree, platform::Dialogs& dialogs);

// The second step: limit t of every order from the first to the last marked one becomes its centre plus the
// fit of t at the order, at column c only; the image is marked changed.
void ApplyOrderMarginsFit(WorkshopImageRecord& active, const MarginFit& fit, int c);

}  // namespace telk::apertures
