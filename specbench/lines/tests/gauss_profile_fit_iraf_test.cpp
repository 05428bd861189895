// The F key's Gaussian fit over a marked range against IRAF splot's 'k' (with 'g') over the same pixels, on
// spectra made by IRAF (mk1dspec, one without noise and one through mknoise): a line at the range's middle, beside
// it, well off it (the range ends 11 pixels from the line's centre on one side, 46 on the other; 15 pixels off the
// middle) and 2 pixels from the order's end (half the line beyond it). Each is fitted as splot fits it: centre,
// FWHM, depth and equivalent width, and the velocity readout of the exact-RV mode at that centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "specbench/backend/rv_support.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/lines/gauss_profile_fit.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// 4000 pixels of 0.02 A from 6000 A: pixel p lies at 6000 + 0.02 (p - 1) A. Lines 0.5 deep, 0.3 A (15 pixels)
// FWHM; mknoise's read noise 0.01 (S/N 100 on the continuum).
constexpr double kStart = 6000.0, kStep = 0.02, kNoise = 0.01;

struct RangeCase {
  const char* what;
  double line_A;         // where mk1dspec puts the line (rv 0)
  int32_t first, last;   // the marked range [pixels], splot's two cursor points
};

const RangeCase kRangeCases[] = {
    {"at the range's middle", 6009.98, 472, 528},          // pixel 500, the middle
    {"beside the middle", 6019.98, 975, 1031},              // pixel 1000, 3 pixels left of the middle (1003)
    {"17 pixels off the middle", 6040.00, 1990, 2046},      // pixel 2001, 11 pixels from the range's start
    {"15 pixels off the middle", 6059.98, 2957, 3013},      // pixel 3000, the middle is 2985
    {"2 pixels from the order's end", 6079.94, 3960, 4000}, // pixel 3998 of 4000
};

double wavelength_of(double pixel) { return kStart + kStep * (pixel - 1.0); }

std::string number(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

TEST(GaussProfileFitOnIraf, EveryPlaceOfTheLineInItsRangeIsFittedAsSplotKFitsIt) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  std::string lines, cursor;
  for (const RangeCase& c : kRangeCases) {
    lines += number(c.line_A) + " -0.5 gaussian 0.3\n";
    cursor += number(wavelength_of(c.first)) + " 1.0 1 k\n" + number(wavelength_of(c.last)) + " 1.0 1 g\n";
  }
  cursor += "0 0 1 q\n";
  telk::testing::write_file(dir / "lines.dat", lines);
  telk::testing::write_file(dir / "cur.txt", cursor);
  std::string script =
      "artdata\n"
      "mk1dspec clean output=\"\" ap=1 rv=0 z=no title=\"k\" ncols=4000 naps=1 header=\"\" wstart=6000"
      " wend=6079.98 continuum=1 slope=0 temperature=0 fnu=no lines=\"lines.dat\" nlines=0 profile=\"gaussian\""
      " peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
      "imcopy clean noisy verbose=no\n"
      "mknoise noisy output=\"\" background=0 gain=1 rdnoise=" +
      number(kNoise) +
      " poisson=no seed=11 cosrays=\"\" ncosrays=0 comments=no\n"
      "bye\nonedspec\nsplot.graphics=\"stdvdm\"\nsplot.options=\"auto\"\n";
  for (const char* image : {"clean", "noisy"}) {
    script += std::string("splot.save_file=\"") + image + ".log\"\nbplot " + image +
              " apertures=\"\" band=1 cursor=\"cur.txt\" next_image=\"\" new_image=\"\" overwrite=no spec2=\"\""
              " constant=0 wavelength=0 linelist=\"\" wstart=0 wend=0 dw=0 boxsize=2\n";
  }
  const telk::testing::RunResult iraf = telk::testing::run_iraf(script, dir.path());

  std::string table = "image  case                            centre: ours  splot [px]   FWHM: ours  splot [A]"
                      "   depth: ours  splot   EW: ours  splot [A]\n";
  for (const char* image : {"clean", "noisy"}) {
    const bool noisy = std::string(image) == "noisy";
    // splot's rows: center cont flux eqw core gfwhm lfwhm, one per 'k'.
    std::vector<std::vector<double>> k;
    {
      std::istringstream log(telk::testing::read_file(dir / (std::string(image) + ".log")));
      for (std::string line; std::getline(log, line);) {
        const std::vector<double> v = fixtures::Numbers(line);
        if (v.size() == 7) k.push_back(v);
      }
    }
    ASSERT_EQ(k.size(), std::size(kRangeCases)) << image << "\n" << iraf.out << iraf.err;
    SpectrumSlots loaded;
    int16_t slot = loaded.append_slot();
    ASSERT_TRUE(LoadFitsSpectrum(loaded, slot, dir / (std::string(image) + ".fits"), {}));
    for (std::size_t i = 0; i < std::size(kRangeCases); ++i) {
      const RangeCase& c = kRangeCases[i];
      SCOPED_TRACE(std::string(image) + ", line " + c.what);
      SpectrumRecord r = loaded.record(slot);
      ASSERT_EQ(r.PixelCount, 4000);
      r.CurrentOrder = 1;
      r.DividedFlags[1] = -1;  // normalised: mk1dspec's continuum is 1
      r.Mode = "CALCRVEXACT";
      double lab = c.line_A;
      const GaussProfileOutcome out = FitGaussProfile(r, nullptr, c.first, c.last, lab);
      ASSERT_TRUE(out.fit.has_value());
      EXPECT_EQ(out.refusal, "");
      EXPECT_EQ(out.fit->verdict, GaussFitVerdict::line);
      const double centre_A = wavelength_of(out.fit->centre);
      const double fwhm_A = 2.0 * out.fit->half_width * kStep;
      // splot's equivalent width is -flux / cont; the Gaussian's is depth x FWHM x sqrt(pi / (4 ln 2)).
      const double ew_A = out.fit->depth * fwhm_A * std::sqrt(M_PI / (4.0 * std::log(2.0)));
      const std::vector<double>& s = k[i];
      char row[200];
      std::snprintf(row, sizeof row, "%-6s %-30s %11.3f %9.3f %10.4f %7.4f %10.4f %7.4f %8.4f %7.4f\n", image,
                    c.what, centre_A, s[0], fwhm_A, s[5], out.fit->depth, -s[4], ew_A, s[3]);
      table += row;
      // splot's centre is not the least-squares centre of the samples (0.05 pixel from it on these clean lines,
      // where ours lies within 0.001 A of the wavelength mk1dspec was given); the noise moves both apart by a little
      // more. splot prints it to 0.001 A.
      EXPECT_NEAR(centre_A, s[0], (noisy ? 0.1 : 0.05) * kStep + 0.0005);
      EXPECT_NEAR(fwhm_A / s[5], 1.0, noisy ? 0.02 : 0.005);
      EXPECT_NEAR(out.fit->depth / -s[4], 1.0, noisy ? 0.02 : 0.005);
      EXPECT_NEAR(ew_A / s[3], 1.0, noisy ? 0.02 : 0.005);
      // The readout's velocity against the line's own wavelength is that of splot's centre. (At the order's end
      // both fits find the line 1.7 pixels in from the wavelength mk1dspec was given, 0.47 deep and 0.245 A wide.)
      ASSERT_TRUE(out.readout.has_value());
      EXPECT_NEAR(r.RvPixel, out.fit->centre, 1e-9);
      EXPECT_NEAR(kSpeedOfLightKms * (r.RvWavelength - s[0]) / c.line_A, 0.0, noisy ? 0.1 : 0.05);
    }
  }
  std::printf("%s", table.c_str());
  RecordProperty("fits_against_splot_k", table);
}

// Ranges slid across a line so that its core sits at an end of the range (the range's first or last pixel, the
// pixel beside it, or just past it), on IRAF's lines of every profile mk1dspec makes (Gaussian, Lorentzian and
// Voigt; absorption and emission), at S/N 100 through mknoise, three noise seeds, on an order divided by its
// continuum (level 1) and on one that is not (continuum about 1000 counts, sloping). Beside each range, splot's
// 'k' with 'g' over the same cursors, its continuum points on the true continuum (mk1dspec's own, made without
// lines). A fit that our F key calls a line lies on the line; one off it is refused with its reason. The range
// with the line in its middle is a line on every order, as splot measures it.
struct SlidLine {
  const char* what;
  double line_A, peak;  // mk1dspec: rest wavelength, peak relative to the continuum
  const char* profile;  // and its widths [A]
  double gfwhm_A, lfwhm_A;
};

const SlidLine kSlidLines[] = {
    {"absorption, Gaussian", 6010.013, -0.5, "gaussian", 0.3, 0.3},
    {"absorption, Lorentzian", 6020.007, -0.5, "lorentzian", 0.3, 0.3},
    {"absorption, Voigt", 6030.011, -0.5, "voigt", 0.2, 0.2},
    {"emission, Gaussian", 6040.004, 0.5, "gaussian", 0.3, 0.3},
    {"emission, Lorentzian", 6050.016, 0.5, "lorentzian", 0.3, 0.3},
    {"emission, Voigt", 6060.009, 0.5, "voigt", 0.2, 0.2},
};

// Where the line's core pixel sits in the range of 41 pixels: 'F' counted from the first pixel (-1: just before
// it), 'L' from the last (+1: just past it), 'M' the middle.
struct Slide {
  char end;
  int offset;
};
const Slide kSlides[] = {{'F', -1}, {'F', 0}, {'F', 1}, {'F', 2}, {'L', -2}, {'L', -1}, {'L', 0}, {'L', 1}, {'M', 0}};
constexpr int32_t kSlidWidth = 40;  // last - first

double pixel_of(double wavelength_A) { return 1.0 + (wavelength_A - kStart) / kStep; }

TEST(GaussProfileFitOnIraf, RangesSlidAcrossTheLineNeverMeasureALineOffTheLine) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  std::string lines;
  for (const SlidLine& l : kSlidLines)
    lines += number(l.line_A) + " " + number(l.peak) + " " + l.profile + " " +
             (std::string(l.profile) == "lorentzian" ? number(l.lfwhm_A) : number(l.gfwhm_A)) +
             (std::string(l.profile) == "voigt" ? " " + number(l.lfwhm_A) : std::string()) + "\n";
  telk::testing::write_file(dir / "lines.dat", lines);
  const unsigned seeds[] = {11, 12, 13};
  // The divided order (continuum 1, noise 0.01) and the undivided one (1000 counts at 6000 A rising by 1 count
  // per Angstrom, noise 10), each through mknoise with three seeds; and the undivided continuum alone.
  const std::string mk = " output=\"\" ap=1 rv=0 z=no title=\"slid\" ncols=4000 naps=1 header=\"\" wstart=6000"
                         " wend=6079.98 temperature=0 fnu=no nlines=0 profile=\"gaussian\" peak=-0.5 gfwhm=0.3"
                         " lfwhm=0.3 seed=1 comments=no";
  std::string script = "artdata\n"
                       "mk1dspec div" + mk + " continuum=1 slope=0 lines=\"lines.dat\"\n"
                       "mk1dspec raw" + mk + " continuum=1000 slope=1 lines=\"lines.dat\"\n"
                       "mk1dspec rawcont" + mk + " continuum=1000 slope=1 lines=\"\"\n";
  for (unsigned seed : seeds) {
    for (const char* kind : {"div", "raw"}) {
      const std::string image = std::string(kind) + std::to_string(seed);
      script += std::string("imcopy ") + kind + " " + image + " verbose=no\n" + "mknoise " + image +
                " output=\"\" background=0 gain=1 rdnoise=" + (std::string(kind) == "div" ? "0.01" : "10") +
                " poisson=no seed=" + std::to_string(seed) + " cosrays=\"\" ncosrays=0 comments=no\n";
    }
  }
  const telk::testing::RunResult made = telk::testing::run_iraf(script, dir.path());
  ASSERT_TRUE(std::filesystem::exists(dir / "rawcont.fits")) << made.out << made.err;
  const std::vector<double> continuum = fixtures::FirstOrderFlux(fixtures::LoadedSpectrum(dir / "rawcont.fits"));

  // The ranges, in the order of splot's cursor pairs.
  struct Range {
    std::size_t line;
    Slide slide;
    int32_t first, last;
  };
  std::vector<Range> ranges;
  for (std::size_t i = 0; i < std::size(kSlidLines); ++i) {
    const auto core = static_cast<int32_t>(std::lround(pixel_of(kSlidLines[i].line_A)));
    for (const Slide& s : kSlides) {
      const int32_t first = s.end == 'F' ? core - s.offset : s.end == 'L' ? core - s.offset - kSlidWidth
                                                                            : core - kSlidWidth / 2;
      ranges.push_back({i, s, first, first + kSlidWidth});
    }
  }
  // splot's cursors: the range's two ends at the true continuum ('k'), then 'g'.
  std::string splot = "onedspec\nsplot.graphics=\"stdvdm\"\nsplot.options=\"auto\"\n";
  for (const char* kind : {"div", "raw"}) {
    std::string cursor;
    for (const Range& g : ranges) {
      const bool raw = std::string(kind) == "raw";
      const auto level = [&](int32_t p) { return raw ? continuum[static_cast<std::size_t>(p)] : 1.0; };
      cursor += number(wavelength_of(g.first)) + " " + number(level(g.first)) + " 1 k\n" +
                number(wavelength_of(g.last)) + " " + number(level(g.last)) + " 1 g\n";
    }
    cursor += "0 0 1 q\n";
    telk::testing::write_file(dir / (std::string(kind) + ".cur"), cursor);
    for (unsigned seed : seeds) {
      const std::string image = std::string(kind) + std::to_string(seed);
      splot += "splot.save_file=\"" + image + ".log\"\nbplot " + image + " apertures=\"\" band=1 cursor=\"" + kind +
               ".cur\" next_image=\"\" new_image=\"\" overwrite=no spec2=\"\" constant=0 wavelength=0"
               " linelist=\"\" wstart=0 wend=0 dw=0 boxsize=2\n";
    }
  }
  const telk::testing::RunResult measured = telk::testing::run_iraf(splot, dir.path());

  std::string table = "order seed line                    core at  ours: verdict   centre [px] off  HWHM"
                      "   splot: centre off  HWHM [px]\n";
  int lines_found = 0, refused = 0;
  for (const char* kind : {"div", "raw"}) {
    const bool raw = std::string(kind) == "raw";
    for (unsigned seed : seeds) {
      const std::string image = std::string(kind) + std::to_string(seed);
      // splot's rows: center cont flux eqw core gfwhm lfwhm, one per 'k'.
      std::vector<std::vector<double>> k;
      std::istringstream log(telk::testing::read_file(dir / (image + ".log")));
      for (std::string line; std::getline(log, line);) {
        const std::vector<double> v = fixtures::Numbers(line);
        if (v.size() == 7) k.push_back(v);
      }
      ASSERT_EQ(k.size(), ranges.size()) << image << "\n" << measured.out << measured.err;
      SpectrumRecord r = fixtures::LoadedSpectrum(dir / (image + ".fits"));
      ASSERT_EQ(r.PixelCount, 4000);
      r.DividedFlags[1] = raw ? 0 : -1;
      r.PlotYMin = 0.0;
      r.PlotYMax = raw ? 1800.0 : 1.6;  // the whole order shown: the level the F key once measured from
      for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Range& g = ranges[i];
        const SlidLine& l = kSlidLines[g.line];
        const std::string where = std::string(1, g.slide.end) + (g.slide.offset >= 0 ? "+" : "") +
                                  std::to_string(g.slide.offset);
        SCOPED_TRACE(image + ", " + l.what + ", core at " + where + ", pixels " + std::to_string(g.first) + ".." +
                     std::to_string(g.last));
        const double truth = pixel_of(l.line_A);
        for (const char* mode : {"CALCRVEXACT", "MAKESIMPLEMASK"}) {
          SpectrumRecord m = r;
          m.Mode = mode;
          double lab = l.line_A;
          const GaussProfileOutcome out = FitGaussProfile(m, nullptr, g.first, g.last, lab);
          ASSERT_TRUE(out.fit.has_value());
          const GaussProfileFit& f = *out.fit;
          const bool line = f.verdict == GaussFitVerdict::line;
          // A line lies on the line: its centre within a quarter of the line's FWHM (15 pixels) of the truth,
          // absorption for an absorption line and emission for an emission line.
          if (line) {
            EXPECT_NEAR(f.centre, truth, 3.75);
            EXPECT_EQ(f.depth > 0.0, l.peak < 0.0);
            EXPECT_EQ(out.refusal, "");
            EXPECT_EQ(std::string(mode) == "MAKESIMPLEMASK" ? out.mask_entry : out.readout.has_value(), true);
          } else {
            EXPECT_NE(out.refusal, "");
            EXPECT_FALSE(out.mask_entry);
            EXPECT_FALSE(out.readout.has_value());
            EXPECT_EQ(m.MaskEntryCount, 0);
          }
          if (std::string(mode) == "MAKESIMPLEMASK") continue;
          line ? ++lines_found : ++refused;
          const std::vector<double>& s = k[i];
          const double splot_px = pixel_of(s[0]);
          if (g.slide.end == 'M') {
            // The line in the middle of its range: a line, where splot puts it.
            EXPECT_TRUE(line) << out.refusal;
            EXPECT_NEAR(f.centre, splot_px, 0.3);
            // The width where both take one level: the divided order's 1, and the undivided order's Gaussian
            // line, whose continuum the range reaches. A Lorentzian's wings still lie 8 % of its depth below the
            // continuum at the range's ends: our level is the range's, splot's the true one given at the cursors,
            // and each Gaussian fits the core below its own level (ours 25 % narrower, the Voigt's 15 %).
            if (!raw || std::string(l.profile) == "gaussian") {
              EXPECT_NEAR(2.0 * f.half_width * kStep / s[5], 1.0, 0.05);
            }
          }
          char row[240];
          std::snprintf(row, sizeof row, "%-5s %4u %-23s %-7s %-16s %9.2f %5.2f %5.2f   %9.2f %5.2f %5.2f\n",
                        kind, seed, l.what, where.c_str(),
                        line ? "line" : out.refusal.substr(out.refusal.find(' ', 32) + 1, 16).c_str(),
                        f.centre, f.centre - truth, f.half_width, splot_px, splot_px - truth,
                        s[5] / kStep / 2.0);
          table += row;
        }
      }
    }
  }
  std::printf("%s%d lines, %d refused\n", table.c_str(), lines_found, refused);
  RecordProperty("slid_ranges_against_splot_k", table);
}

}  // namespace
}  // namespace telk::specbench
