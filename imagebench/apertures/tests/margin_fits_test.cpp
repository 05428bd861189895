// Tests of the Chebyshev fit (against numpy's chebfit) and of the fits of aperture limits across the orders.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/apertures/margin_fits.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

// Solves the same weighted problem here and in numpy, then compares the coefficients one by one
// and the curve at 11.5, a point that is not among the samples. The sine term keeps the data from
// being a polynomial, so the residuals are not zero and the weights influence the result.
TEST(ChebyshevFit, WeightedFitAgreesWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const std::vector<double> x{3, 4.5, 7, 8, 10, 13, 14.25, 17, 19, 22};
  std::vector<double> y, w;
  for (double v : x) {
    y.push_back(2.0 + 0.3 * v - 0.02 * v * v + 0.5 * std::sin(v));
    w.push_back(0.5 + std::fmod(v, 3.0));
  }
  // The range is wider than the data (3 to 22). Both sides must map it to -1..1 in the same way,
  // or the coefficients would differ even for the same curve; 11.5 maps to 2 * 10.5 / 24 - 1 =
  // -0.125.
  const double a = 1.0, b = 25.0;
  for (int degree : {0, 2, 4}) {
    const auto fit = orders::ChebyshevFit(x, y, w, a, b, degree);
    ASSERT_TRUE(fit.ok()) << fit.message();
    std::ostringstream args;
    // Seventeen significant digits carry a double through text unchanged, so numpy fits exactly
    // the same numbers.
    args.precision(17);
    for (std::size_t i = 0; i < x.size(); ++i) args << x[i] << " " << y[i] << " " << w[i] << " ";
    const auto run = telk::testing::run_python(
        "import sys, numpy as np\n"
        "v = np.array(sys.argv[1].split(), float).reshape(-1, 3)\n"
        "a, b, d = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])\n"
        "t = 2 * (v[:, 0] - a) / (b - a) - 1\n"
        "c = np.polynomial.chebyshev.chebfit(t, v[:, 1], d, w=v[:, 2])\n"
        "print(' '.join(repr(float(x)) for x in c))\n"
        "print(repr(float(np.polynomial.chebyshev.chebval(2 * (11.5 - a) / (b - a) - 1, c))))\n",
        {args.str(), "1", "25", std::to_string(degree)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::istringstream in(run.out);
    for (std::size_t j = 0; j <= static_cast<std::size_t>(degree); ++j) {
      double c = 0;
      in >> c;
      EXPECT_NEAR(fit->coefficients[j], c, 1e-9) << "degree " << degree << " term " << j;
    }
    double at = 0;
    in >> at;
    EXPECT_NEAR(fit->value(11.5), at, 1e-9);
    const auto table = fit->table();
    // The table holds the degree + 1 coefficients followed by the two ends of the range, hence
    // degree + 3 values.
    EXPECT_EQ(table.size(), static_cast<std::size_t>(degree) + 3);
    EXPECT_EQ(table[table.size() - 2], a);
    EXPECT_EQ(table.back(), b);
  }
  // Two inputs must be refused: a range of zero width, which cannot be mapped to -1..1, and two
  // points for the three coefficients of degree 2.
  EXPECT_FALSE(orders::ChebyshevFit(x, y, w, 5, 5, 1).ok());
  EXPECT_FALSE(orders::ChebyshevFit(std::vector<double>{1, 2}, std::vector<double>{1, 2}, std::vector<double>{1, 1}, 1, 2, 2).ok());
}

// Nine orders 20 rows apart; limit 3 lies at the distances `d3` from the centre at column 3.
WorkshopImageRecord nine(const std::vector<float>& d3) {
  WorkshopImageRecord r;
  r.columns = 5;
  r.order_count = 9;
  r.limits.resize(9, 7, 5);
  for (int o = 1; o <= 9; ++o)
    for (int c = 1; c <= 5; ++c) {
      const float centre = 20.0f * o + 0.1f * c;
      // Only column 3 takes its distances from `d3`; the other columns keep -4, so a fit that
      // wrote outside its column would show.
      const float d = c == 3 ? d3[std::size_t(o - 1)] : -4.0f;
      const float l[7] = {centre - 9, centre - 7, centre + d, centre, centre + 5, centre + 7, centre + 9};
      for (int k = 1; k <= 7; ++k) r.L(o, k, c) = l[k - 1];
    }
  return r;
}

// Asks for a degree, fits the distances of the marked orders from their centres and writes the
// curve to every order from the first mark to the last. The degree counts coefficients: 1 is the
// mean, 2 a line, 3 a parabola.
TEST(FitOrderMargins, MarkedOrdersDegreesAndRange) {
  const std::vector<float> d3{-9, -4, -9, -6, -9, -9, -5, -9, -9};  // orders 2, 4, 7 marked: -4, -6, -5
  std::vector<int> marks(9, 0);
  marks[1] = marks[3] = marks[6] = 1;
  struct Case {
    std::string answer;
    int degree;
    bool power_message;
  };
  // With three marked orders, 5 is lowered to 3 without a message, whereas 0 and a cancelled
  // question both give 1 and a second dialog.
  for (const Case& k : {Case{"2", 2, false}, Case{"5", 3, false}, Case{"0", 1, true}, Case{"<cancel>", 1, true}}) {
    auto r = nine(d3);
    platform::ScriptedDialogs dialogs;
    if (k.answer == "<cancel>")
      dialogs.answer_cancel();
    else
      dialogs.answer_text(k.answer);
    int fit_degree = 0;
    const auto fit = PrepareOrderMarginsFit(r, marks, 3, 3, fit_degree, dialogs);
    ASSERT_TRUE(fit) << k.answer;
    EXPECT_EQ(fit_degree, k.degree) << k.answer;
    ASSERT_GE(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].text, "Enter the Polynomial Degree between 1 and 3");
    EXPECT_EQ(dialogs.records()[0].caption, "Fit the Orders Margins");
    EXPECT_EQ(dialogs.records().size(), k.power_message ? 2u : 1u) << dialogs.transcript();
    if (k.power_message) {
      EXPECT_EQ(dialogs.records()[1].text, "Power is set to 1");
    }
    EXPECT_EQ(fit->first, 2);
    EXPECT_EQ(fit->last, 7);
    EXPECT_EQ(fit->x, (std::vector<double>{2, 4, 7}));
    // The curve has one value for each order from 2 to 7, the unmarked ones included.
    ASSERT_EQ(fit->curve.size(), 6u);
    // Preparing the fit leaves the record alone; only applying it alters the limits and sets the
    // changed flag.
    EXPECT_FALSE(r.changed);
    ApplyOrderMarginsFit(r, *fit, 3);
    EXPECT_TRUE(r.changed);
    // Independent expectations: the mean, the least-squares line, the parabola through the three points.
    auto expected = [&](double o) {
      // The mean of -4, -6 and -5.
      if (k.degree == 1) return -5.0;
      if (k.degree == 2) {
        // least-squares line through (2,-4), (4,-6), (7,-5)
        const double mx = 13.0 / 3, my = -5.0;
        const double sxy = (2 - mx) * (-4 - my) + (4 - mx) * (-6 - my) + (7 - mx) * (-5 - my);
        const double sxx = (2 - mx) * (2 - mx) + (4 - mx) * (4 - mx) + (7 - mx) * (7 - mx);
        return my + sxy / sxx * (o - mx);
      }
      // Lagrange parabola
      return -4.0 * (o - 4) * (o - 7) / ((2 - 4) * (2 - 7)) - 6.0 * (o - 2) * (o - 7) / ((4 - 2) * (4 - 7)) -
             5.0 * (o - 2) * (o - 4) / ((7 - 2) * (7 - 4));
    };
    for (int o = 1; o <= 9; ++o) {
      // The limit is compared relative to the centre of its own order, since the centres lie 20
      // rows apart and the fit is made in distances.
      const float got = r.L(o, 3, 3) - r.L(o, 4, 3);
      if (o < 2 || o > 7)
        EXPECT_EQ(got, d3[std::size_t(o - 1)]) << o;
      else
        EXPECT_NEAR(got, expected(o), 1e-4) << k.answer << " order " << o;
      EXPECT_EQ(r.L(o, 3, 2), r.L(o, 4, 2) - 4.0f);  // other columns untouched
    }
  }
}

TEST(FitOrderMargins, NothingToFitAndBothEdges) {
  const std::vector<float> d3{-9, -4, -9, -6, -9, -9, -5, -9, -9};
  auto r = nine(d3);
  platform::ScriptedDialogs dialogs;
  int fit_degree = 2;
  std::vector<int> one(9, 0);
  one[3] = 1;
  // A single mark is not enough for a fit, and limit 4 is the centre from which the distances are
  // measured. Both cases end before a question is asked.
  EXPECT_FALSE(PrepareOrderMarginsFit(r, one, 3, 3, fit_degree, dialogs));
  std::vector<int> marks(9, 0);
  marks[1] = marks[3] = marks[6] = 1;
  EXPECT_FALSE(PrepareOrderMarginsFit(r, marks, 4, 3, fit_degree, dialogs));
  // Marks beyond the active image's orders are no points.
  std::vector<int> beyond(12, 0);
  // Index 10 is order 11 of a record with nine orders, so only order 2 is left, one point again.
  beyond[1] = beyond[10] = 1;
  EXPECT_FALSE(PrepareOrderMarginsFit(r, beyond, 3, 3, fit_degree, dialogs));
  EXPECT_TRUE(dialogs.records().empty());
  // Limits 3 and 5: two questions, the curve of limit 5; each limit its own fit.
  dialogs.answer_text("1");
  dialogs.answer_text("3");
  const auto fit = PrepareOrderMarginsFit(r, marks, 8, 3, fit_degree, dialogs);
  ASSERT_TRUE(fit);
  EXPECT_EQ(dialogs.records().size(), 2u);
  // The degree answered for limit 3 is offered as the default for limit 5.
  EXPECT_EQ(dialogs.records()[1].default_text, "1");
  EXPECT_EQ(fit->limits, (std::vector<int>{3, 5}));
  // Limit 5 lies 5 rows above the centre in every order, so even its three-term fit is the
  // constant 5. Limit 3 was fitted with one term, the mean -5 of its marked distances.
  EXPECT_NEAR(fit->curve[0], 5.0, 1e-9);
  ApplyOrderMarginsFit(r, *fit, 3);
  for (int o = 2; o <= 7; ++o) {
    EXPECT_NEAR(r.L(o, 3, 3) - r.L(o, 4, 3), -5.0, 1e-4);
    EXPECT_NEAR(r.L(o, 5, 3) - r.L(o, 4, 3), 5.0, 1e-4);
  }
}

}  // namespace
}  // namespace telk::apertures
