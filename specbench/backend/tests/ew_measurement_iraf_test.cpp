// Equivalent widths by direct integration ("DIRECT", and "FDIRECT" against a flat drawn line) on spectra that IRAF
// made: artdata.mk1dspec writes lines of known centre, depth and width, mknoise adds noise of S/N 200, and
// onedspec.splot's 'e' measures the same windows. The spectra are read through the suite's own loader; the Common
// window's S/N band measures them too, on the order exported to it.
#include "specbench/backend/ew_measurement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/common_window/common_interaction.hpp"
#include "specbench/common_window/order_export.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr double kEwStart = 6000.0, kEwStep = 0.02;  // A: pixel p lies at kEwStart + kEwStep (p - 1)
constexpr int kEwPixels = 4000;
constexpr double kEwNoise = 0.005;                   // on a continuum of 1: S/N 200
// The integral of a Gaussian of FWHM 1 and height 1: sqrt(pi / (4 ln 2)).
constexpr double kEwGaussArea = 1.0644670194312262;

struct EwLine {
  double centre_A, peak, fwhm_A;
};
struct EwWindow {
  const char* name;
  double from_A, to_A;        // on pixel centres
  std::vector<EwLine> lines;  // what mk1dspec put there
};

// Isolated lines strong and weak, an emission line, and blends of two and three lines; each window reaches
// 3 FWHM beyond its outermost line, where the Gaussian wings hold less than 1e-9 of the width.
const std::vector<EwWindow>& windows() {
  static const std::vector<EwWindow> w = {
      {"strong", 6018.80, 6021.20, {{6020.0, -0.8, 0.4}}},
      {"medium", 6005.10, 6006.90, {{6006.0, -0.5, 0.3}}},
      {"weak", 6012.26, 6013.74, {{6013.0, -0.1, 0.25}}},
      {"wide", 6026.20, 6029.80, {{6028.0, -0.3, 0.6}}},
      {"emission", 6035.10, 6036.90, {{6036.0, 0.4, 0.3}}},
      {"faint", 6043.10, 6044.90, {{6044.0, -0.05, 0.3}}},
      {"blend2", 6051.10, 6053.24, {{6052.0, -0.4, 0.3}, {6052.34, -0.3, 0.3}}},
      {"blend3", 6061.10, 6063.54, {{6062.0, -0.3, 0.3}, {6062.3, -0.5, 0.3}, {6062.64, -0.25, 0.3}}},
  };
  return w;
}

double truth_of(const EwWindow& w) {
  double sum = 0.0;
  for (const EwLine& l : w.lines) sum += std::fabs(l.peak) * l.fwhm_A * kEwGaussArea;
  return sum;
}

double pixel_of(double lambda_A) { return (lambda_A - kEwStart) / kEwStep + 1.0; }

class EwOnIrafSpectra : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (telk::testing::find_program("irafcl").empty()) return;
    dir_ = new telk::testing::ScratchDir;
    const telk::testing::ScratchDir& dir = *dir_;
    std::ostringstream lines, cursor;
    lines.precision(10);
    cursor.precision(10);
    for (const EwWindow& w : windows()) {
      for (const EwLine& l : w.lines) lines << l.centre_A << ' ' << l.peak << " gaussian " << l.fwhm_A << '\n';
      cursor << w.from_A << " 1.0 1 e\n" << w.to_A << " 1.0 1 e\n";
    }
    cursor << "0 0 1 q\n";
    telk::testing::write_file(dir / "lines.dat", lines.str());
    telk::testing::write_file(dir / "cur.txt", cursor.str());
    auto bplot = [](const std::string& image) {
      return "splot.save_file=\"" + image + ".log\"\nbplot " + image +
             " apertures=\"\" band=1 cursor=\"cur.txt\" next_image=\"\" new_image=\"\" overwrite=no spec2=\"\""
             " constant=0 wavelength=0 linelist=\"\" wstart=0 wend=0 dw=0 boxsize=2\n";
    };
    iraf_ = telk::testing::run_iraf(
        "artdata\n"
        "mk1dspec clean output=\"\" ap=1 rv=0 z=no title=\"clean\" ncols=" + std::to_string(kEwPixels) +
            " naps=1 header=\"\" wstart=6000 wend=6079.98 continuum=1 slope=0 temperature=0 fnu=no"
            " lines=\"lines.dat\" nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
            "imcopy clean noisy verbose=no\n"
            "mknoise noisy output=\"\" background=0 gain=1 rdnoise=" + std::to_string(kEwNoise) +
            " poisson=no seed=7 cosrays=\"\" ncosrays=0 comments=no\n"
            "onedspec\n"
            "splot.graphics=\"stdvdm\"\n"
            "splot.options=\"auto\"\n" +
            bplot("clean") + bplot("noisy"),
        dir.path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    ASSERT_TRUE(std::filesystem::exists(*dir_ / "noisy.log")) << iraf_.out << iraf_.err;
  }

  // splot's 'e' widths in cursor order from each result row (center, cont, flux, eqw): -flux / cont, which the
  // log prints to six decimals where eqw has four.
  static std::vector<double> splot_widths(const std::string& image) {
    std::istringstream log(telk::testing::read_file(*dir_ / (image + ".log")));
    std::vector<double> out;
    for (std::string line; std::getline(log, line);) {
      std::istringstream row(line);
      std::vector<double> v;
      for (double x; row >> x;) v.push_back(x);
      if (v.size() >= 4) out.push_back(-v[2] / v[1]);
    }
    return out;
  }

  static SpectrumRecord load(const std::string& image) {
    SpectrumSlots records;
    int16_t slot = records.append_slot();
    EXPECT_TRUE(LoadFitsSpectrum(records, slot, *dir_ / (image + ".fits"), {}));
    SpectrumRecord r = records.record(slot);
    r.CurrentOrder = 1;
    r.ContinuumLevel = 1.0;  // mk1dspec's continuum: the order is already divided by it
    return r;
  }

  static telk::testing::ScratchDir* dir_;
  static telk::testing::RunResult iraf_;
};

telk::testing::ScratchDir* EwOnIrafSpectra::dir_ = nullptr;
telk::testing::RunResult EwOnIrafSpectra::iraf_;

// The noise of a width summed over n pixels of kEwStep with noise kEwNoise each.
double width_noise(const EwWindow& w) { return kEwNoise * kEwStep * std::sqrt((w.to_A - w.from_A) / kEwStep); }

TEST_F(EwOnIrafSpectra, DirectWidthsFollowSplotAndTheTruthInNoiseAndWithout) {
  for (const char* image : {"clean", "noisy"}) {
    const bool noisy = std::string(image) == "noisy";
    const std::vector<double> splot = splot_widths(image);
    ASSERT_EQ(splot.size(), windows().size()) << image;
    SpectrumRecord r = load(image);
    ASSERT_EQ(r.PixelCount, kEwPixels);
    for (std::size_t k = 0; k < windows().size(); ++k) {
      const EwWindow& w = windows()[k];
      SCOPED_TRACE(std::string(image) + " " + w.name);
      const double truth = truth_of(w);
      double x1 = pixel_of(w.from_A), x2 = pixel_of(w.to_A);
      const EwBegin direct = BeginMeasureEwDirect(r, nullptr, x1, x2, 0.0, 2.0);
      ASSERT_TRUE(direct.pending.has_value()) << direct.message;
      double xa = pixel_of(w.from_A), xb = pixel_of(w.to_A);
      const EwBegin drawn = BeginMeasureEwAgainstDrawnContinuum(r, nullptr, xa, xb, 1.0, 1.0);
      ASSERT_TRUE(drawn.pending.has_value()) << drawn.message;
      const double ours = direct.pending->w, ours_drawn = drawn.pending->w;
      RecordProperty(std::string(image) + "_" + w.name,
                     std::to_string(ours) + " " + std::to_string(ours_drawn) + " " + std::to_string(splot[k]) + " " +
                         std::to_string(truth));
      // splot prints an emission line's width negative; ours is its magnitude.
      EXPECT_NEAR(ours, std::fabs(splot[k]), 3e-4);
      EXPECT_NEAR(ours_drawn, std::fabs(splot[k]), 3e-4);
      if (noisy) {
        EXPECT_NEAR(ours, truth, 3.0 * width_noise(w));
        EXPECT_NEAR(ours_drawn, truth, 3.0 * width_noise(w));
      } else {
        EXPECT_NEAR(ours / truth, 1.0, 5e-4);
        EXPECT_NEAR(ours_drawn / truth, 1.0, 5e-4);
      }
    }
  }
}

// The EW column of the Common window's S/N band on the same windows: the order exported as a dataset (x in
// Angstrom), a band from half a pixel before the window's first pixel to half a pixel before its last, so that the
// band's trapezoids span the same pixels as splot's. Summed by magnitude, noise in the wings counted as absorption.
TEST_F(EwOnIrafSpectra, SignalToNoiseBandWidthsFollowSplotAndTheTruth) {
  for (const char* image : {"clean", "noisy"}) {
    const bool noisy = std::string(image) == "noisy";
    const std::vector<double> splot = splot_widths(image);
    ASSERT_EQ(splot.size(), windows().size()) << image;
    const SpectrumRecord r = load(image);
    CommonWindowRecord common;
    const int16_t number = AddOrderDataset(r, 1, common, image, false);
    ASSERT_GE(number, 1);
    const CommonDataset& d = common.Datasets[static_cast<std::size_t>(number - 1)];
    // The export leaves out the order's constant ends: on the noiseless spectrum the continuum of exactly 1 up to
    // the first line's wing, which adds nothing to a width.
    ASSERT_EQ(d.XData.size() == static_cast<std::size_t>(kEwPixels), noisy);
    for (std::size_t k = 0; k < windows().size(); ++k) {
      const EwWindow& w = windows()[k];
      SCOPED_TRACE(std::string(image) + " " + w.name);
      bool none = true;
      const std::string row = SignalToNoiseRow(d, number, w.from_A - kEwStep / 2, w.to_A - kEwStep / 2, &none);
      ASSERT_FALSE(none);
      // "  1)    120 (  6018.8000:  6021.1900)        S/N      EW  ..."
      const std::size_t cells = row.find(")  ", row.find('(') + 1);
      ASSERT_NE(cells, std::string::npos) << row;
      std::istringstream in(row.substr(cells + 3));
      double sn = 0.0, ew = -1.0;
      ASSERT_TRUE(in >> sn >> ew) << row;
      const double truth = truth_of(w);
      RecordProperty(std::string("band_") + image + "_" + w.name,
                     std::to_string(ew) + " " + std::to_string(splot[k]) + " " + std::to_string(truth));
      // The row prints five decimals.
      EXPECT_NEAR(ew, std::fabs(splot[k]), 3e-4);
      if (noisy) {
        EXPECT_NEAR(ew, truth, 3.0 * width_noise(w) + 5e-6);
      } else {
        EXPECT_NEAR(ew, truth, 5e-4 * truth + 5e-6);
      }
    }
  }
}

// A window of continuum only: the signed integral is the noise's own small sum, not the sum of its magnitudes.
TEST_F(EwOnIrafSpectra, ALineFreeWindowGivesTheSmallSignedWidthNotTheSumOfTheNoise) {
  SpectrumRecord r = load("noisy");
  double x1 = pixel_of(6070.0), x2 = pixel_of(6078.0);  // 400 pixels without a line
  const EwBegin direct = BeginMeasureEwDirect(r, nullptr, x1, x2, 0.0, 2.0);
  ASSERT_TRUE(direct.pending.has_value());
  double sum = 0.0, sum_abs = 0.0;
  for (int i = static_cast<int>(x1); i < static_cast<int>(x2); ++i) {
    const double a = 1.0 - r.Flux(i, 1), b = 1.0 - r.Flux(i + 1, 1);
    sum += (a + b) / 2.0 * kEwStep;
    sum_abs += (std::fabs(a) + std::fabs(b)) / 2.0 * kEwStep;
  }
  // Summed by magnitude, 400 pixels of noise give about 0.8 kEwNoise kEwStep 400 = 3.2e-2 A; signed, about
  // kEwNoise kEwStep sqrt(400) = 2e-3 A.
  EXPECT_GT(sum_abs, 4.0 * std::fabs(sum));
  EXPECT_NEAR(direct.pending->w, std::fabs(sum), 2e-6);
  EXPECT_LT(direct.pending->w, 5.0 * kEwNoise * kEwStep * std::sqrt(400.0));
}

}  // namespace
}  // namespace telk::specbench
