// The global tilt fit: its surface against numpy's least squares on the same knots, the rejection passes and the
// report, the refusals of fits that cannot be defined, and "Write && Exit".

#include "imagebench/orders/tilt_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using platform::Answer;
using telk::testing::ScratchDir;
using telk::testing::read_file;
using telk::testing::write_file;

// A slit tilt over 40 orders and 2048 columns that every surface of degree 1 and up reproduces, so that only
// the noise and the outliers are left in the residuals.
double true_tilt(double order, double column) {
  // Orders 1 to 40 give y from -0.95 to 1. The x * y term makes degree 1 in both directions the
  // least that reproduces this exactly. Order 40 at column 1024 gives 0.012 + 0.004 = 0.016.
  const double y = (order - 20) / 20, x = (column - 1024) / 1024;
  return 0.012 + 0.004 * y - 0.003 * x + 0.001 * x * y;
}

// One map in two forms: the text a test writes to disk, and the values parsed back from that text,
// so that knots can be compared with ==.
struct MapText {
  std::string text;
  std::vector<TiltFitKnot> knots;
};

// Knots on every order at `per_order` columns, uniform noise of +-noise, and the listed outliers (knot index,
// offset). Lines as the tilt map tool writes them: order, column and tilt in print zones.
MapText make_map(int orders, int per_order, double noise, std::vector<std::pair<int, double>> outliers = {}) {
  MapText m;
  std::ostringstream out;
  out << " " << orders << "            2048 \r\n";
  // The fixed seed gives the same map for the same arguments. The generator relies on unsigned
  // arithmetic wrapping around, and bits 8 to 23 are scaled to -1..1.
  unsigned state = 12345;
  auto uniform = [&] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xFFFF) / 65535.0 * 2 - 1;
  };
  int index = 0;
  for (int o = 1; o <= orders; ++o) {
    for (int k = 0; k < per_order; ++k, ++index) {
      // Needs per_order of at least 2, because the spacing divides by per_order - 1. The shift of
      // up to 7 keeps columns within 23..2027 and makes them differ from order to order.
      const double column = 30 + k * (1990.0 / (per_order - 1)) + 7 * uniform();
      char c[32], t[32];
      std::snprintf(c, sizeof c, "%.4f", column);
      // The tilt is taken at the column as printed, so rounding the column to four decimals adds
      // no residual.
      double tilt = true_tilt(o, std::atof(c)) + noise * uniform();
      for (auto [at, offset] : outliers)
        if (at == index) tilt += offset;
      std::snprintf(t, sizeof t, "%.4f", tilt * 100);  // keeps 6 decimals of the tilt
      const double stored = std::atof(t) / 100;
      std::snprintf(t, sizeof t, "%.6f", stored);
      out << " " << o << "             " << c << "     " << t << " \r\n";
      m.knots.push_back({static_cast<double>(o), std::atof(c), std::atof(t)});
    }
  }
  m.text = out.str();
  return m;
}

// Each test gets its own scratch directory and scripted dialogs. Plain OK messages are answered by
// default, but a question with other buttons that the test did not answer is a failure.
struct TiltFitFixture {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  TiltSolutionState state;
  TiltFitFixture() {
    state.TiltMapPath = (dir / "a.tilt-map").string();
    state.TiltRezPath = (dir / "a.tilt-rez").string();
    state.TiltGlbPath = (dir / "a.tilt-glb").string();
    dialogs.set_default_answer(Answer::OK);
    dialogs.on_unanswered([](const platform::DialogRecord& r) {
      if (r.buttons != platform::MessageButtons::OK) ADD_FAILURE() << "unanswered question: " << r.text;
    });
  }
  std::string glb() const { return state.TiltGlbPath; }
  // The fixture puts no path for this table into the state; tests look for it beside the other
  // files, under the same base name.
  std::string fds() const { return (dir / "a.tilt-fds").string(); }
  std::string rez() const { return state.TiltRezPath; }
};

// Takes the order degree before the X degree, while the refusal cases further down list X first.
// Call it after load(), which overwrites the boxes when a solution is stored.
void set_boxes(TiltFitLogic& fit, int by_order, int by_x, const char* clip = "3", const char* iterations = "2") {
  fit.degree_order_text = std::to_string(by_order);
  fit.degree_x_text = std::to_string(by_x);
  fit.clip_text = clip;
  fit.max_iterations_text = iterations;
}

// Fits one map at four pairs of degrees, then lets numpy fit the knots that survived rejection.
// Surface values are compared, not coefficients, so the two sides need not share a basis.
TEST(TiltGlobalFit, SurfaceEqualsNumpyLstsqAndOutliersGoInPassOne) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  // Outliers in the middle of orders, where one knot cannot bend a low-degree surface much.
  const std::vector<std::pair<int, double>> outliers{{142, 0.003}, {307, -0.004}, {442, 0.0035}};
  // With 15 knots per order, index 142 is 9 * 15 + 7: order 10, the eighth knot of fifteen. 307
  // and 442 sit at the same place in orders 21 and 30. The smallest offset, 0.003, is 60 times the
  // noise limit.
  const MapText map = make_map(40, 15, 0.00005, outliers);
  for (auto [by_order, by_x] : {std::pair{1, 1}, {2, 3}, {3, 5}, {5, 5}}) {
    TiltFitFixture f;
    write_file(f.state.TiltMapPath, map.text);
    TiltFitLogic fit(f.dialogs, f.state);
    fit.load();
    ASSERT_FALSE(fit.closed());
    EXPECT_EQ(fit.knots_label(), f.state.TiltMapPath + " :600 knots");
    set_boxes(fit, by_order, by_x, "5");
    fit.global_fit();
    ASSERT_TRUE(fit.plots_shown()) << f.dialogs.transcript();
    ASSERT_EQ(fit.knots().size(), 597u) << fit.report();
    for (auto [at, offset] : outliers)
      for (const TiltFitKnot& k : fit.knots())
        EXPECT_FALSE(k.order == map.knots[at].order && k.column == map.knots[at].column) << "outlier " << at;
    EXPECT_NE(fit.report().find("Iter=1\r\n Error="), std::string::npos);
    EXPECT_NE(fit.report().find(" Knot(s) removed=3    Knots=597\r\n"), std::string::npos) << fit.report();

    std::ostringstream knots;
    // Seventeen significant digits carry a double through text without loss, so numpy fits the
    // very same numbers.
    knots << std::setprecision(17);
    for (const TiltFitKnot& k : fit.knots()) knots << k.order << ' ' << k.column << ' ' << k.tilt << '\n';
    const std::string knots_file = (f.dir / "knots.txt").string();
    write_file(knots_file, knots.str());
    // The script scales both axes to -1..1, which keeps high powers well conditioned, and uses
    // each product of powers: degrees 5 and 5 give 36 terms. It prints one value per knot in the
    // order written, with repr to keep full precision.
    const auto ref = telk::testing::run_python(
        R"(
import sys, numpy as np
k = np.loadtxt(sys.argv[3])
do, dx = int(sys.argv[1]), int(sys.argv[2])
o, c, t = k[:, 0], k[:, 1], k[:, 2]
y = (o - (o.min() + o.max()) / 2) / ((o.max() - o.min()) / 2)
x = (c - (c.min() + c.max()) / 2) / ((c.max() - c.min()) / 2)
A = np.column_stack([y ** i * x ** j for i in range(do + 1) for j in range(dx + 1)])
coef = np.linalg.lstsq(A, t, rcond=None)[0]
for v in A @ coef: print(repr(float(v)))
)",
        {std::to_string(by_order), std::to_string(by_x), knots_file});
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
    std::istringstream values(ref.out);
    double tilt_min = 1e30, tilt_max = -1e30, worst = 0;
    for (const TiltFitKnot& k : fit.knots()) tilt_min = std::min(tilt_min, k.tilt), tilt_max = std::max(tilt_max, k.tilt);
    for (const TiltFitKnot& k : fit.knots()) {
      double numpy_value = 0;
      ASSERT_TRUE(values >> numpy_value);
      worst = std::max(worst, std::fabs(fit.surface().value(k.order, k.column) - numpy_value));
    }
    // The allowance follows the spread of the tilts, roughly 0.014 here, so the two surfaces may
    // differ by about 1.4e-11.
    EXPECT_LE(worst, 1e-9 * (tilt_max - tilt_min)) << by_order << "/" << by_x;

    // The surface stored is the one fitted.
    const TiltGlbRead stored = ReadTiltGlb(f.glb());
    ASSERT_EQ(stored.status, TiltGlbStatus::Ok) << stored.message;
    // Exact equality is meant: coefficients and error must come back from the file without any
    // rounding.
    EXPECT_EQ(stored.surface.coefficients, fit.surface().coefficients);
    EXPECT_EQ(stored.surface.error, fit.surface().error);
    EXPECT_EQ(stored.surface.clip, 5.0);
    EXPECT_EQ(f.state.degree_by_order, by_order);
    EXPECT_EQ(f.state.degree_by_x, by_x);
  }
}

// Follows one solution through its files: the fit stores the surface, write_and_exit leaves a
// table that must agree with it, and a second window on the same state picks the surface up again.
TEST(TiltGlobalFit, ThirteenBySevenWritesA952ByteSolutionAndWriteAndExitEvaluatesIt) {
  TiltFitFixture f;
  write_file(f.state.TiltMapPath, make_map(40, 20, 0.00002).text);
  TiltFitLogic fit(f.dialogs, f.state);
  fit.load();
  EXPECT_EQ(fit.degree_order_text, "0");  // no fit and no solution yet in this run
  set_boxes(fit, 13, 7);
  fit.global_fit();
  ASSERT_TRUE(fit.plots_shown()) << f.dialogs.transcript();
  // Degrees 13 and 7 give 14 * 8 = 112 coefficients. At eight bytes each they take 896 bytes,
  // which leaves 56 for everything else.
  EXPECT_EQ(read_file(f.glb()).size(), 952u);
  EXPECT_TRUE(fit.order_buttons_exist());
  EXPECT_EQ(fit.order_button_count(), 40);
  // The two numbers are the centre and half range of the orders: (1 + 40) / 2 = 20.5 and (40 - 1)
  // / 2 = 19.5.
  EXPECT_NE(fit.report().find("ByX=7  ByOr=13\r\n20.5\r\n19.5\r\n"), std::string::npos) << fit.report();

  // No: nothing happens.
  f.dialogs.answer(Answer::No);
  fit.write_and_exit();
  EXPECT_FALSE(fit.closed());
  EXPECT_FALSE(std::filesystem::exists(f.fds()));

  // Forgets the dialogs logged so far, so that the texts checked below are just the question and
  // the closing summary.
  f.dialogs.clear();
  f.dialogs.answer(Answer::Yes);
  std::vector<std::string> captions;
  // The progress caption changes while write_and_exit runs, so captions are collected as they
  // come.
  fit.on_changed = [&] { captions.push_back(fit.caption()); };
  fit.write_and_exit();
  ASSERT_TRUE(fit.closed()) << f.dialogs.transcript();
  const auto texts = f.dialogs.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "ByX= 7 ByO= 13 e= " + text::general_text(fit.surface().error) + " c= 3");
  // The text before the error is 18 characters long, so index 19 is the second character of the
  // number, which has to be the decimal point.
  EXPECT_EQ(texts[1][19], '.');
  // At four bytes for each of 40 * 2048 points the values take 327680 bytes, which leaves 80 for
  // the rest.
  EXPECT_EQ(read_file(f.fds()).size(), 327760u);
  EXPECT_NE(std::find(captions.begin(), captions.end(), "FDS calculation: Order: 40"), captions.end());
  auto table = ReadTiltFds(f.fds());
  ASSERT_TRUE(table);
  // The stored integers are the fitted surface, and it follows the true tilt closely.
  EXPECT_EQ(table->at(7, 500), std::lround(fit.surface().value(7, 500) * 10000));
  // Rounding to 1/10000 alone can cost 0.00005; the remainder of the allowance is for noise taken
  // up by the fit.
  EXPECT_NEAR(table->at(7, 500) / 10000.0, true_tilt(7, 500), 2e-4);
  auto rez = ReadTiltRez(f.rez());
  ASSERT_TRUE(rez) << rez.message();
  EXPECT_EQ(rez->entries.size(), 120u);

  // A new window of the same run starts from the stored solution.
  TiltFitLogic again(f.dialogs, f.state);
  // Differs from the stored clip on purpose, to show that load() replaces it with 3.
  again.clip_text = "9";
  again.load();
  EXPECT_EQ(again.degree_order_text, "13");
  EXPECT_EQ(again.degree_x_text, "7");
  EXPECT_EQ(again.clip_text, "3");
}

// Each case starts with a solution already on disk. A refused fit must end in the expected
// message, leave that file byte for byte as it was, and return to the settings with the window
// open.
TEST(TiltGlobalFit, UndefinedFitsAreRefusedAndWriteNothing) {
  struct Case {
    const char* what;
    std::string map;
    int by_order, by_x;
    const char* iterations;
    const char* message;
  };
  std::string one_order = " 1  2048\r\n", one_column = " 5  2048\r\n", few_columns = " 5  2048\r\n";
  for (int c = 1; c <= 20; ++c) one_order += " 3  " + std::to_string(c * 100) + ".0000  .01" + std::to_string(c % 7) + "\r\n";
  for (int o = 1; o <= 5; ++o) one_column += " " + std::to_string(o) + "  500.0000  .01" + std::to_string(o) + "\r\n";
  // Degrees 1 and 5 need 2 * 6 = 12 coefficients, so these 15 knots would be enough by number. The
  // fit is still undefined, because degree 5 in X needs six different columns and there are three.
  for (int o = 1; o <= 5; ++o)
    for (int c : {100, 900, 1700}) few_columns += " " + std::to_string(o) + " " + std::to_string(c) + " .0" + std::to_string(o) + "\r\n";
  // Many knots on order 5 that a plane fits exactly; three on order 9 that it cannot: pass 1 removes those
  // three, and the knots left lie on one order.
  std::string pass_two = " 9  2048\r\n";
  for (int c = 1; c <= 10; ++c) pass_two += " 5  " + std::to_string(c * 200) + "  0\r\n";
  // With an x * y term, degree 1 by 1 is a separate straight line on each of the two orders. Order
  // 5 is met exactly, while the line through 0, 1, 0 on order 9 misses by about 0.37, 0.66 and
  // 0.30.
  pass_two += " 9  200  0\r\n 9  1000  1\r\n 9  2000  0\r\n";
  // The digit in the message is the pass that failed, so the last case has to allow more than one
  // iteration.
  const Case cases[] = {
      {"all knots on one order", one_order, 1, 1, "2", "OverLSQ1: ERROR"},
      {"all knots on one column", one_column, 1, 1, "2", "OverLSQ1: ERROR"},
      {"one knot", " 1 2048\r\n 1 100 .01\r\n", 1, 1, "2", "OverLSQ1: ERROR"},
      {"three columns for degree 5 by X", few_columns, 1, 5, "2", "OverLSQ1: ERROR"},
      {"a pass leaves one order", pass_two, 1, 1, "3", "OverLSQ2: ERROR"},
  };
  for (const Case& c : cases) {
    TiltFitFixture f;
    write_file(f.state.TiltMapPath, c.map);
    // Degrees 1 and 1 call for (1 + 1) * (1 + 1) = 4 coefficients.
    TiltSurface previous;
    previous.degree_by_order = previous.degree_by_x = 1;
    previous.order_half_range = previous.x_half_range = 1;
    previous.coefficients = {1, 2, 3, 4};
    write_file(f.glb(), TiltGlbBytes(previous));
    TiltFitLogic fit(f.dialogs, f.state);
    fit.load();
    set_boxes(fit, c.by_order, c.by_x, "1.5", c.iterations);
    fit.global_fit();
    const auto texts = f.dialogs.texts();
    ASSERT_FALSE(texts.empty()) << c.what;
    EXPECT_EQ(texts.back(), c.message) << c.what << "\n" << fit.report();
    EXPECT_EQ(read_file(f.glb()), TiltGlbBytes(previous)) << c.what;
    EXPECT_TRUE(fit.settings_shown()) << c.what;
    EXPECT_FALSE(fit.plots_shown()) << c.what;
    EXPECT_FALSE(fit.order_buttons_exist()) << c.what;
    EXPECT_FALSE(fit.closed()) << c.what;
  }
}

// One window goes through refusals, a single-pass fit, ok() and a second fit, so each stage starts
// from what the one before it left.
TEST(TiltGlobalFit, SettingsAreCheckedInOrderAndIterationsControlThePasses) {
  TiltFitFixture f;
  // Ten orders of 12 knots make 120. Index 5 is the sixth knot of order 1.
  write_file(f.state.TiltMapPath, make_map(10, 12, 0.00005, {{5, 0.003}}).text);
  TiltFitLogic fit(f.dialogs, f.state);
  fit.load();
  struct Case {
    const char *by_x, *by_order, *clip, *message;
  };
  // Rows with several bad boxes fix the order of the checks: 16, 16, 9 reports ByX alone, and 3,
  // 16, 9 reports ByOrder rather than Clip. The 2x row shows that a leading digit does not make a
  // text valid.
  const Case refused[] = {
      {"16", "16", "9", "Degree ByX must be in range 1-11"},
      {"0", "3", "3", "Degree ByX must be in range 1-11"},
      {"abc", "3", "3", "Degree ByX must be in range 1-11"},
      {"3", "16", "9", "Degree ByOrder must be in range 1-15"},
      {"3", "2x", "3", "Degree ByOrder must be in range 1-15"},
      {"3", "3", "1.4", "Clip must be in range 1.5-5.0"},
      {"3", "3", "5.01", "Clip must be in range 1.5-5.0"},
      {"3", "3", "x", "Clip must be in range 1.5-5.0"},
  };
  for (const Case& c : refused) {
    f.dialogs.clear();
    fit.degree_x_text = c.by_x;
    fit.degree_order_text = c.by_order;
    fit.clip_text = c.clip;
    fit.global_fit();
    EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{c.message}) << c.by_x << " " << c.by_order << " " << c.clip;
    EXPECT_TRUE(fit.settings_shown());
    EXPECT_EQ(fit.degree_x_text, c.by_x) << "the settings stay as typed";
  }
  EXPECT_FALSE(std::filesystem::exists(f.glb()));

  // Iterations 0 become 1: one fit, no knot removed, one "Iter=" line.
  f.dialogs.clear();
  set_boxes(fit, 2, 13, "5.0", "0");
  fit.global_fit();
  ASSERT_TRUE(fit.plots_shown()) << f.dialogs.transcript();
  EXPECT_EQ(fit.max_iterations_text, "1");
  EXPECT_EQ(fit.knots().size(), 120u);
  const std::string& r = fit.report();
  // The 17 characters after the path are two line breaks, Iter=1 and the error label: 2 + 6 + 2 +
  // 7.
  EXPECT_EQ(r.substr(0, f.state.TiltMapPath.size() + 17), f.state.TiltMapPath + "\r\nIter=1\r\n Error=");
  EXPECT_EQ(r.find("Iter=2"), std::string::npos);
  EXPECT_EQ(r.find("Knot(s) removed"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 2), "\r\n");
  EXPECT_NE(r.find("\r\n.00"), std::string::npos) << r;
  EXPECT_EQ(r.find("\r\n0."), std::string::npos) << "numbers below 1 carry no zero before the point\n" << r;

  // "ok" brings the settings back with all knots of the file; a new fit with passes removes the outlier.
  fit.ok();
  EXPECT_TRUE(fit.settings_shown());
  EXPECT_FALSE(fit.order_buttons_exist());
  EXPECT_EQ(fit.caption(), "Global Fit");
  set_boxes(fit, 2, 3, "5", "5");
  fit.global_fit();
  ASSERT_TRUE(fit.plots_shown());
  EXPECT_EQ(fit.knots().size(), 119u);
  // Pass 1 removed the outlier, pass 2 nothing: the loop ends there whatever the maximum.
  EXPECT_NE(fit.report().find("Iter=2\r\n"), std::string::npos);
  EXPECT_EQ(fit.report().find("Iter=3"), std::string::npos);
  const std::string& passes = fit.report();
  const std::size_t second_error = passes.find("Iter=2\r\n Error=");
  ASSERT_NE(second_error, std::string::npos) << passes;
  EXPECT_NE(passes.rfind(" Knot(s) removed=1    Knots=119\r\nIter=2\r\n Error=", second_error), std::string::npos)
      << passes;
  // Steps over the 15 characters matched above to the end of the error line, then over its line
  // break. The next line must give removed=1 and 119 knots again, although pass 2 removed none,
  // and the degrees must follow directly.
  EXPECT_EQ(passes.find(" Knot(s) removed=1    Knots=119\r\nByX=3  ByOr=2\r\n", second_error),
            passes.find("\r\n", second_error + 15) + 2)
      << passes;
}

// Three sessions lack something a solution needs: a readable earlier solution, any knots, or a
// fit. The first two end with the window closed; the third leaves it open, so a fit can still be
// made.
TEST(TiltGlobalFit, LoadingRefusesForeignSolutionsAndEmptyMaps) {
  {
    TiltFitFixture f;
    write_file(f.state.TiltMapPath, make_map(3, 5, 0).text);
    write_file(f.glb(), "NOTAGLB1");
    TiltFitLogic fit(f.dialogs, f.state);
    fit.load();
    EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"Incorrect " + f.glb() + " file"});
    // load() has already reported the foreign file; a fit tried all the same is refused and closes
    // the window.
    fit.global_fit();
    EXPECT_EQ(f.dialogs.texts().back(), "Not valid Input file detected");
    EXPECT_TRUE(fit.closed());
  }
  {
    TiltFitFixture f;
    // The header announces 3 orders and 2048 columns, but no knot follows.
    write_file(f.state.TiltMapPath, " 3  2048\r\n");
    TiltFitLogic fit(f.dialogs, f.state);
    fit.load();
    EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"File " + f.state.TiltMapPath + "is not valid"});
    EXPECT_TRUE(fit.closed());
    EXPECT_FALSE(std::filesystem::exists(f.glb())) << "looking for the solution creates no file";
  }
  {
    TiltFitFixture f;
    f.dialogs.answer(Answer::Yes);
    write_file(f.state.TiltMapPath, make_map(3, 5, 0).text);
    TiltFitLogic fit(f.dialogs, f.state);
    fit.load();
    fit.write_and_exit();
    EXPECT_EQ(f.dialogs.texts().back(), "Make *.TILT-GLB at first");
    EXPECT_FALSE(fit.closed());
    EXPECT_FALSE(std::filesystem::exists(f.fds()));
  }
}

// Draws into canvases in memory and judges them by colour and position instead of a stored
// picture.
TEST(TiltGlobalFit, PlotsShowTheSelectedOrderInYellowAndTheCaptionFollowsTheMouse) {
  TiltFitFixture f;
  write_file(f.state.TiltMapPath, make_map(6, 10, 0.0002).text);
  TiltFitLogic fit(f.dialogs, f.state);
  fit.load();
  set_boxes(fit, 2, 2);
  fit.global_fit();
  ASSERT_TRUE(fit.plots_shown());
  auto count = [](const platform::Canvas& c, platform::Rgb colour) {
    int n = 0;
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x) n += c.pixel(x, y) == colour;
    return n;
  };
  const platform::Rgb yellow{255, 255, 0}, white{255, 255, 255}, grey{192, 192, 192};
  for (TiltPlot plot : {TiltPlot::ByPixel, TiltPlot::ByOrder, TiltPlot::ByTilt}) {
    platform::Canvas canvas(700, 300);
    fit.render(plot, canvas);
    EXPECT_GT(count(canvas, yellow), 0);
    EXPECT_GT(count(canvas, white), 0);
    // More than two full rows of the canvas, so a few stray grey pixels are not enough.
    EXPECT_GT(count(canvas, grey), 2 * 700);
    EXPECT_EQ(canvas.pixel(0, 0), grey);
  }
  platform::Canvas before(700, 300), after(700, 300);
  fit.render(TiltPlot::ByOrder, before);
  fit.select_order(6);
  fit.render(TiltPlot::ByOrder, after);
  // Order 1 lies at the left end of the order axis, order 6 at the right end.
  auto yellow_columns = [&](const platform::Canvas& c) {
    // Starts from an empty range, so the first yellow pixel sets both ends; without yellow the
    // pair stays {700, -1}.
    int lo = c.width(), hi = -1;
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x)
        if (c.pixel(x, y) == yellow) lo = std::min(lo, x), hi = std::max(hi, x);
    return std::pair{lo, hi};
  };
  // No order has been chosen at this point, so yellow at the left end means that a fit starts with
  // order 1 selected.
  EXPECT_LT(yellow_columns(before).second, 700 * 0.1);
  EXPECT_GT(yellow_columns(after).first, 700 * 0.9);

  fit.mouse_over(TiltPlot::ByOrder, 0.5, 0.0);
  // Halfway between orders 1 and 6 is 3.5, shown as 4. The fixed text is 16 characters long, and
  // the Y after it is taken from the caption itself, so X is what gets checked.
  EXPECT_EQ(fit.caption().substr(0, 20), "By Order (X=4 Y=" + fit.caption().substr(16, 4));
  fit.mouse_over(TiltPlot::ByPixel, 0.5, 0.5);
  // With position 0, rfind can match only at the start, so this tests how the caption begins.
  EXPECT_EQ(fit.caption().rfind("By Pixel Position (X=", 0), 0u);
  fit.mouse_over(TiltPlot::ByTilt, 0.0, 1.0);
  EXPECT_EQ(fit.caption().rfind("Wavelength (X=", 0), 0u);
}

}  // namespace
}  // namespace telk::orders
