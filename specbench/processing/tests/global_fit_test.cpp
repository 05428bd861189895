// The global dispersion fit: GLB1 layout, order offset, settings checks and messages, and the fitted numbers
// against numpy's least squares on the same knots and against the wavelengths the knots were made from.
#include "specbench/processing/global_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;

constexpr int kFitOrders = 10;
constexpr int kFitPixels = 2048;
constexpr int kTrueG = 60;  // absolute order of spectrum order 1

// m lambda of the made-up echelle, a polynomial of degree 3 in x~ and 2 in m: inside the fitted model for ByX >= 3.
double true_m_lambda(double x, int k) {
  const double m = kTrueG - k + 1;
  const double xt = (x - (kFitPixels + 1) / 2.0) / ((kFitPixels - 1) / 2.0);
  return 330000.0 + 4000.0 * xt - 30.0 * xt * xt + 2.5 * xt * xt * xt + 15.0 * (m - 55) + 0.02 * (m - 55) * (m - 55) +
         3.0 * xt * (m - 55) / 5.0;
}
double true_fit_lambda(double x, int k) { return true_m_lambda(x, k) / (kTrueG - k + 1); }

// The marks list file as the workshop writes it: order, "x", "lambda" in the Single rendering, CR LF.
std::string knots_text() {
  std::string out;
  for (int k = 1; k <= kFitOrders; ++k) {
    for (int i = 0; i < 12; ++i) {
      const double x = 40.0 + i * 170.3 + 7.1 * k;
      auto s = [](double v) { return text::general_text(static_cast<float>(v), text::FloatWidth::Single); };
      out += std::to_string(k) + ",\"" + s(x) + "\",\"" + s(true_fit_lambda(static_cast<float>(x), k)) + "\"\r\n";
    }
  }
  return out;
}

struct GlobalFitFixture {
  ScratchDir dir;
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  platform::ScriptedDialogs dialogs;
  int16_t byX = 5, byOrder = 7;
  SpectrumRecord& r = records.record(slot);

  explicit GlobalFitFixture(int orders = kFitOrders) {
    r.OrderCount = static_cast<int16_t>(orders);
    r.PixelCount = kFitPixels;
    r.FilePath = (dir / "lamp.fits").string();
    r.Wavelength.resize(kFitPixels, static_cast<std::size_t>(orders), 0);
    // A float image of the right size, so that the header writers have a file to update.
    std::string bytes = telk::testing::header(
        {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
         telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(kFitPixels)),
         telk::testing::value_card("NAXIS2", std::to_string(orders))});
    r.HeaderBytes = static_cast<int32_t>(bytes.size());
    std::string data(static_cast<std::size_t>(4 * kFitPixels * orders), '\0');
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    telk::testing::write_file(r.FilePath, bytes + data);
  }
  std::string path(const char* ext) const { return (dir / (std::string("lamp.") + ext)).string(); }
  // The window loaded, with ByX 3 and ByOrder 7 in its boxes and `iterations` in "Max. Iter.".
  GlobalFitWindow window(const char* iterations, const char* clip = "3") {
    GlobalFitWindow w(records, slot, dialogs, byX, byOrder);
    w.load();
    w.Text1 = "3";
    w.Text2 = "7";
    w.Text3 = clip;
    w.Text4 = iterations;
    return w;
  }
};

TEST(GlobalFit, Glb1LayoutReadBackByPythonStruct) {
  GlobalFitSolution s;
  s.err_A = 0.0125;
  s.clip = 3.0;
  s.byOrder = 7;
  s.byX = 5;
  s.mMid = 55.5;
  s.mHalf = 4.5;
  s.xMid = 1024.5;
  s.xHalf = 1023.5;
  s.g = 60;
  for (int t = 1; t <= 48; ++t) s.coef.push_back(t * 0.5 - 3.0);
  const std::string bytes = Glb1Bytes(s);
  ASSERT_EQ(bytes.size(), 444u);
  ScratchDir dir;
  telk::testing::write_file(dir / "a.glb", bytes);
  TELK_REQUIRE_PYTHON_MODULE("struct");
  const auto py = telk::testing::run_python(R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
head = struct.unpack('<4sddhhddddi', b[:60])
coef = struct.unpack('<48d', b[60:])
print(head[0].decode(), head[1], head[2], head[3], head[4], head[5], head[6], head[7], head[8], head[9], coef[0], coef[47])
)", {(dir / "a.glb").string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out, "GLB1 0.0125 3.0 7 5 55.5 4.5 1024.5 1023.5 60 -2.5 21.0\n");
  const auto back = ParseGlb1(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->coef, s.coef);
  EXPECT_FALSE(ParseGlb1(bytes.substr(0, 443))) << "a length the degrees do not give is refused";
  EXPECT_FALSE(ParseGlb1("GLB0" + bytes.substr(4)));
}

TEST(GlobalFit, OrderOffsetFromTwoCentralWavelengths) {
  // Orders 1 and 2 centred on 5000 A and 5100 A: M = round(1 / (5000/5100 - 1)) = -51, g = 51.
  const int n = 101;
  std::vector<GlobalFitKnot> knots = {{1, 1, 4990}, {1, 101, 5010}, {2, 1, 5090}, {2, 101, 5110}, {3, 50, 5200}};
  auto g = GlobalOrderOffset(knots, n, 1, 40);
  ASSERT_TRUE(g) << g.message();
  EXPECT_EQ(g.value(), 51);
  g = GlobalOrderOffset(knots, n, 1, 60);
  ASSERT_TRUE(g);
  EXPECT_EQ(g.value(), 61) << "raised to OrderCount + 1";
  // Only one order with two knots, or equal central wavelengths: no offset, a message instead.
  EXPECT_FALSE(GlobalOrderOffset(std::vector<GlobalFitKnot>{{1, 1, 4990}, {1, 101, 5010}, {2, 5, 5100}}, n, 1, 40));
  EXPECT_FALSE(GlobalOrderOffset(
      std::vector<GlobalFitKnot>{{1, 1, 4990}, {1, 101, 5010}, {2, 1, 4990}, {2, 101, 5010}}, n, 1, 40));
}

struct SettingsCase {
  const char *byX, *byOrder, *clip;
  const char* message;  // empty: accepted
};
const SettingsCase kSettings[] = {
    {"12", "7", "3", "Degree ByX must be in range 1-11"},
    {"0", "7", "3", "Degree ByX must be in range 1-11"},
    {"3", "16", "3", "Degree ByOrder must be in range 1-15"},
    {"3", "15", "1.4", "Clip must be in range 1.5-5.0"},
    {"3", "15", "5.1", "Clip must be in range 1.5-5.0"},
    {"3", "15", "1.5", ""},
    {"3", "7", "5.0", ""},
};

TEST(GlobalFit, SettingsAreCheckedBeforeTheFit) {
  for (const auto& c : kSettings) {
    SCOPED_TRACE(std::string(c.byX) + " " + c.byOrder + " " + c.clip);
    GlobalFitFixture f;
    telk::testing::write_file(f.path("txt"), knots_text());
    GlobalFitWindow w(f.records, f.slot, f.dialogs, f.byX, f.byOrder);
    w.load();
    w.Text1 = c.byX;
    w.Text2 = c.byOrder;
    w.Text3 = c.clip;
    w.Text4 = "1";
    f.dialogs.clear();
    const bool fitted = w.globalFit();
    if (*c.message) {
      EXPECT_FALSE(fitted);
      EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{c.message});
    } else {
      // ByOrder 15 over ten orders is lowered to 9 with its message.
      EXPECT_TRUE(fitted) << f.dialogs.transcript();
      if (std::string(c.byOrder) == "15") {
        EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"ByOrder is reduced to 9"});
      }
    }
  }
}

TEST(GlobalFit, TwoOrdersLowerByOrderToOne) {
  GlobalFitFixture f;
  std::string two;
  std::istringstream in(knots_text());
  for (std::string line; std::getline(in, line);)
    if (line.rfind("1,", 0) == 0 || line.rfind("2,", 0) == 0) two += line + "\n";
  telk::testing::write_file(f.path("txt"), two);
  GlobalFitWindow w(f.records, f.slot, f.dialogs, f.byX, f.byOrder);
  w.load();
  w.Text1 = "3";
  w.Text2 = "13";
  w.Text4 = "1";
  ASSERT_TRUE(w.globalFit()) << f.dialogs.transcript();
  EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"ByOrder is reduced to 1"});
  EXPECT_EQ(w.solution().coef.size(), 8u);
  EXPECT_EQ(w.Text2, "1");
}

TEST(GlobalFit, FitMatchesNumpyAndTheTrueWavelengths) {
  GlobalFitFixture f;
  telk::testing::write_file(f.path("txt"), knots_text());
  GlobalFitWindow w = f.window("1");  // no clipping, as numpy's plain least squares
  EXPECT_EQ(w.Label4, f.path("txt") + " :120 knots");
  ASSERT_TRUE(w.globalFit()) << f.dialogs.transcript();
  const auto& s = w.solution();
  EXPECT_EQ(s.g, kTrueG);
  EXPECT_NE(w.ResultText.find("Iter=1\r\n Error="), std::string::npos);
  EXPECT_NE(w.ResultText.find(" Knot(s) removed=0    Knots=120\r\nByX=3  ByOr=7\r\n55.5\r\n4.5\r\n1024.5\r\n1023.5\r\n"),
            std::string::npos) << w.ResultText;

  // The GLB1 file holds the solution.
  const auto glb = ParseGlb1(telk::testing::read_file(f.path("glb")));
  ASSERT_TRUE(glb);
  EXPECT_EQ(glb->coef, s.coef);
  EXPECT_EQ(telk::testing::read_file(f.path("glb")).size(), 60u + 8u * 32u);

  // numpy: the same design from chebvander, solved by lstsq, with the order offset of the made-up echelle.
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const auto py = telk::testing::run_python(R"(
import sys, numpy as np
from numpy.polynomial import chebyshev as C
rows = [l.replace('"', '').split(',') for l in open(sys.argv[1]).read().split('\n') if l.strip()]
k = np.array([int(r[0]) for r in rows]); x = np.array([float(r[1]) for r in rows]); lam = np.array([float(r[2]) for r in rows])
g, n, bx, bo = 60, 2048, 3, 7
m = g - k + 1.0
mt = (m - (m.max() + m.min()) / 2) / ((m.max() - m.min()) / 2)
xt = (x - (n + 1) / 2) / ((n - 1) / 2)
A = np.einsum('ij,ik->ijk', C.chebvander(mt, bo), C.chebvander(xt, bx)).reshape(len(x), -1)
c = np.linalg.lstsq(A, m * lam, rcond=None)[0]
print(' '.join(repr(v) for v in c))
)", {f.path("txt")});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream nums(py.out);
  std::vector<double> expected;
  for (double v; nums >> v;) expected.push_back(v);
  ASSERT_EQ(expected.size(), s.coef.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_NEAR(s.coef[t], expected[t], 1e-6 * std::max(1.0, std::fabs(expected[t])));
  }

  // Every pixel of every order within 1e-3 A of the wavelengths the knots came from.
  std::vector<int32_t> lam(kFitPixels);
  double worst = 0.0;
  for (int k = 1; k <= kFitOrders; ++k) {
    FillOrderFromGlobalFit(s, k, kFitPixels, lam);
    for (int p = 1; p <= kFitPixels; ++p) worst = std::max(worst, std::fabs(lam[p - 1] / 1e4 - true_fit_lambda(p, k)));
  }
  EXPECT_LT(worst, 1e-3);
}

TEST(GlobalFit, ClippingRemovesAnOutlierAndStopsWhenNothingMoves) {
  GlobalFitFixture f;
  std::string text = knots_text();
  // One knot 0.5 A off.
  text += "4,\"1000\",\"" +
          text::general_text(static_cast<float>(true_fit_lambda(1000, 4) + 0.5), text::FloatWidth::Single) + "\"\r\n";
  telk::testing::write_file(f.path("txt"), text);
  GlobalFitWindow w = f.window("2", "5");
  ASSERT_TRUE(w.globalFit()) << f.dialogs.transcript();
  bool outlier = false;
  for (const auto& k : w.knots()) outlier = outlier || (k.order == 4 && k.x_px == 1000.0);
  EXPECT_FALSE(outlier) << "the knot 0.5 A off is clipped";
  EXPECT_LT(w.solution().err_A, 1e-3);
  EXPECT_EQ(w.ResultText.find("Iter=1\r\n Error=.0"), w.listPath().size() + 2) << w.ResultText;
  EXPECT_NE(w.ResultText.find("Iter=2\r\n"), std::string::npos);
  EXPECT_EQ(w.ResultText.find("Iter=3"), std::string::npos) << "two iterations at most";
  // Iterations 1: the outlier stays whatever its residual.
  GlobalFitWindow once = f.window("1");
  ASSERT_TRUE(once.globalFit());
  EXPECT_EQ(once.knots().size(), 121u);
}

TEST(GlobalFit, APassWithoutRemovalsEndsTheClipping) {
  GlobalFitFixture f;
  telk::testing::write_file(f.path("txt"), knots_text());
  GlobalFitWindow w = f.window("4", "5");
  ASSERT_TRUE(w.globalFit()) << f.dialogs.transcript();
  // The residuals of the 7-digit knots stay within five times their mean: one pass, nothing removed.
  const std::string head = w.listPath() + "\r\nIter=1\r\n Error=" + text::general_text(w.solution().err_A) +
                           "\r\n Knot(s) removed=0    Knots=120\r\nByX=3  ByOr=7\r\n";
  EXPECT_EQ(w.ResultText.substr(0, head.size()), head);
}

TEST(GlobalFit, WriteAndExitStoresWavelengthsFdsAndMultispecCards) {
  GlobalFitFixture f;
  telk::testing::write_file(f.path("txt"), knots_text());
  GlobalFitWindow w = f.window("1");
  ASSERT_TRUE(w.globalFit());
  f.dialogs.clear();
  w.writeAndExit({});
  EXPECT_TRUE(w.Closed);
  ASSERT_FALSE(f.dialogs.texts().empty());
  EXPECT_EQ(f.dialogs.texts()[0].rfind("ByX= 3 ByO= 7 e= ", 0), 0u) << f.dialogs.transcript();
  // Wavelengths and FDS file from the solution.
  std::vector<int32_t> lam(kFitPixels);
  FillOrderFromGlobalFit(w.solution(), 7, kFitPixels, lam);
  for (int p = 1; p <= kFitPixels; p += 97) EXPECT_EQ(f.r.Wavelength(p, 7), lam[p - 1]);
  EXPECT_EQ(telk::testing::read_file(f.path("fds")).size(), 4u * kFitPixels * kFitOrders);
  // One multispec entry per order, ByX + 1 Chebyshev terms over pixels 1..n. The file had no multispec scale:
  // apertures 1..n, and the beam of each the echelle order the fit gave it (g - k + 1).
  const std::string wat = fits::JoinWat2Cards(f.r.FilePath, f.r.HeaderBytes, kFitOrders, 0);
  const int g = w.solution().g;
  EXPECT_EQ(wat.rfind("wtype=multispec spec1 = \"1 " + std::to_string(g) + " 2 ", 0), 0u) << wat;
  EXPECT_NE(wat.find(" spec10 = \"10 " + std::to_string(g - 9) + " 2 "), std::string::npos) << wat;
  EXPECT_NE(wat.find(" 0. 20.05 30.05 1. 0. 1 4 1. 2048. "), std::string::npos);
  // No "Maximal difference" message: the order fits stay within 0.0001 A of the global values.
  EXPECT_EQ(f.dialogs.texts().size(), 1u) << f.dialogs.transcript();

  // IRAF reads the multispec cards: its world coordinates equal the stored wavelengths within that difference.
  TELK_REQUIRE_PEER("irafcl");
  auto run = telk::testing::run_iraf("noao\nonedspec\nlistpix lamp.fits wcs=world formats=\"%.12g\" > world.txt",
                                     f.dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(telk::testing::read_file(f.dir / "world.txt"));
  std::vector<double> world;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    double v = 0;
    if (words >> v) world.push_back(v);
  }
  ASSERT_EQ(world.size(), static_cast<std::size_t>(kFitPixels * kFitOrders)) << run.out << run.err;
  double worst = 0.0;
  for (int k = 1; k <= kFitOrders; ++k)
    for (int p = 1; p <= kFitPixels; ++p)
      worst = std::max(
          worst, std::fabs(world[static_cast<std::size_t>((k - 1) * kFitPixels + p - 1)] - f.r.Wavelength(p, k) / 1e4));
  EXPECT_LT(worst, 2e-4);
}

TEST(GlobalFit, ResidualPlotsMarkTheSelectedOrder) {
  GlobalFitFixture f;
  telk::testing::write_file(f.path("txt"), knots_text());
  GlobalFitWindow w = f.window("1");
  ASSERT_TRUE(w.globalFit());
  w.selectOrder(4);
  platform::Canvas canvas(400, 300, {0, 0, 0});
  DrawGlobalFitPlot(w, GlobalFitPlot::ByOrder, kFitOrders, canvas);
  // Every knot of order 4 is drawn in yellow at x = 4; order 5's in white at x = 5.
  const auto yellow = *platform::standard_colour(14), white = *platform::standard_colour(15);
  int yellows = 0, whites = 0;
  for (int py = 0; py < 300; ++py) {
    for (int px = canvas.pixel_x(4.0) - 3; px <= canvas.pixel_x(4.0) + 3; ++px) yellows += canvas.pixel(px, py) == yellow;
    for (int px = canvas.pixel_x(5.0) - 3; px <= canvas.pixel_x(5.0) + 3; ++px) whites += canvas.pixel(px, py) == white;
  }
  EXPECT_GT(yellows, 0);
  EXPECT_GT(whites, 0);
  EXPECT_EQ(GlobalFitPlotCaption(w, GlobalFitPlot::ByPixel, 0.0, -0.5), "By Pixel Position (X=1024.5 Y=-.5)");
  EXPECT_EQ(GlobalFitPlotCaption(w, GlobalFitPlot::ByOrder, 3.6, 0.25), "Order =4 Y=.25)");
  w.okButton();
  EXPECT_EQ(w.Caption, "Global Fit");
  EXPECT_TRUE(w.SettingsVisible);
  EXPECT_EQ(w.knotCount(), 120);
}

TEST(GlobalFit, MessagesOfMissingInputs) {
  {
    GlobalFitFixture f(1);
    GlobalFitWindow w(f.records, f.slot, f.dialogs, f.byX, f.byOrder);
    telk::testing::write_file(f.path("txt"), "1,\"5\",\"5000\"\r\n");
    w.load();
    EXPECT_FALSE(w.globalFit());
    EXPECT_EQ(f.dialogs.texts().back(), "Spectrum has single order. Global fit is not needed.");
  }
  {
    GlobalFitFixture f;
    telk::testing::write_file(f.path("txt"), "");
    GlobalFitWindow w(f.records, f.slot, f.dialogs, f.byX, f.byOrder);
    w.load();
    EXPECT_FALSE(std::filesystem::exists(f.path("txt"))) << "an empty marks list is deleted";
    EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"File " + f.path("txt") + "is not valid"});
    f.dialogs.clear();
    w.writeAndExit({});
    EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"Make *.GLB at first"});
    telk::testing::write_file(f.path("glb"), "GLB2....");
    f.dialogs.clear();
    w.writeAndExit({});
    EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"Incorrect GLB file"});
  }
}

}  // namespace
}  // namespace telk::specbench
