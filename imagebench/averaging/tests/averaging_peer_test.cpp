// The peers as judges of the averaging: IRAF's scombine for the plain mean of a group and for the mean of a pair,
// IRAF's listpixels for the wavelengths of the coordinate keywords, astropy's Time for the mid-exposure keywords.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "imagebench/averaging/averaging_kernels.hpp"
#include "imagebench/averaging/averaging_window.hpp"
#include "imagebench/averaging/iraf_wave.hpp"
#include "imagebench/averaging/tests/averaging_fixtures.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/tests/peer_checks.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"

namespace telk::imagebench::averaging {
namespace {

using telk::testing::card;
using telk::testing::read_file;
using telk::testing::run_iraf;
using telk::testing::run_python;
using telk::testing::value_card;
using Rows = std::vector<std::vector<float>>;

constexpr int kPixels = 256;
constexpr int kOrders = 4;

// Three noisy echelle frames of one artificial star, extracted by apall with the first frame's apertures, with
// their times set; a copy of the first spectrum doubled; scombine's mean of the three and median of the pair.
const char* kIrafKit =
    "noao\nartdata\n"
    "mkechelle (\"ech\", ncols=120, nlines=256, norders=4, make=yes, list=no, comments=no)\n"
    "imtranspose (\"ech\", \"echt\")\n"
    "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
    "imcopy (\"echt\", \"e1\", verbose=no)\nimcopy (\"echt\", \"e2\", verbose=no)\nimcopy (\"echt\", \"e3\", verbose=no)\n"
    "mknoise (\"e1\", background=500., gain=1., rdnoise=5., poisson=yes, seed=1)\n"
    "mknoise (\"e2\", background=500., gain=1., rdnoise=5., poisson=yes, seed=2)\n"
    "mknoise (\"e3\", background=500., gain=1., rdnoise=5., poisson=yes, seed=3)\n"
    "imred\nechelle\n"
    "apall (\"e1\", output=\"e1_ex\", apertures=\"\", references=\"\", interactive=no, find=yes, recenter=yes, "
    "resize=no, edit=no, trace=yes, fittrace=no, extract=yes, review=no, nfind=4, lower=-4., upper=4., "
    "background=\"none\", weights=\"none\", clean=no, extras=no)\n"
    "apall (\"e2,e3\", output=\"e2_ex,e3_ex\", apertures=\"\", references=\"e1\", interactive=no, find=no, "
    "recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, review=no, background=\"none\", "
    "weights=\"none\", clean=no, extras=no)\n"
    "hedit (\"e1_ex\", \"EXPTIME\", \"600.\", add=yes, verify=no, update=yes, show=no)\n"
    "hedit (\"e2_ex\", \"EXPTIME\", \"600.\", add=yes, verify=no, update=yes, show=no)\n"
    "hedit (\"e3_ex\", \"EXPTIME\", \"900.\", add=yes, verify=no, update=yes, show=no)\n"
    "hedit (\"e1_ex\", \"MJD-OBS\", \"53000.1\", add=yes, verify=no, update=yes, show=no)\n"
    "hedit (\"e2_ex\", \"MJD-OBS\", \"53000.2\", add=yes, verify=no, update=yes, show=no)\n"
    "hedit (\"e3_ex\", \"MJD-OBS\", \"53000.3\", add=yes, verify=no, update=yes, show=no)\n"
    "imarith (\"e1_ex\", \"*\", \"2\", \"e1_dbl\", verbose=no)\n"
    "onedspec\n"
    "scombine (\"e1_ex,e2_ex,e3_ex\", \"comb\", group=\"apertures\", combine=\"average\", reject=\"none\", first=yes, "
    "scale=\"none\", zero=\"none\", weight=\"none\")\n"
    "scombine (\"e1_ex,e1_dbl\", \"cmed\", group=\"apertures\", combine=\"median\", reject=\"none\", first=yes, "
    "scale=\"none\", zero=\"none\", weight=\"none\")\n";

ChosenFiles chosen_of(const std::vector<std::filesystem::path>& paths) {
  ChosenFiles c;
  for (const auto& p : paths) c.files.push_back({p.string(), "Star", 0, kPixels, kOrders, 0, 1, -32});
  return c;
}

void expect_rows_near(const Rows& ours, const Rows& iraf) {
  ASSERT_EQ(ours.size(), iraf.size());
  for (std::size_t k = 0; k < ours.size(); ++k) {
    SCOPED_TRACE("order " + std::to_string(k + 1));
    ASSERT_EQ(ours[k].size(), iraf[k].size());
    for (std::size_t i = 0; i < ours[k].size(); ++i) {
      ASSERT_NEAR(ours[k][i], iraf[k][i], 1e-6 * std::fabs(iraf[k][i]) + 1e-6) << "pixel " << i + 1;
    }
  }
}

TEST(AveragingPeers, QuickMeanAndPairMeanEqualScombine) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PEER("fitsverify");
  telk::testing::ScratchDir dir;
  auto r = run_iraf(kIrafKit, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(std::filesystem::exists(dir / "comb.fits")) << r.out;
  ASSERT_TRUE(std::filesystem::exists(dir / "cmed.fits")) << r.out;
  FitsModule fits([](std::string_view) {});
  platform::ScriptedDialogs dialogs;
  telk::testing::write_file(dir / "telk.ini", "");
  platform::Profile ini = platform::Profile::load(dir / "telk.ini");

  // "Quick": the three spectra averaged as they are.
  AveragingWindow group(AveragingVariant::Current, chosen_of({dir / "e1_ex.fits", dir / "e2_ex.fits", dir / "e3_ex.fits"}),
                        ini, dialogs, fits);
  group.settings.quick = true;
  group.start();
  group.run_until_pause();
  ASSERT_EQ(group.state(), RunState::Done);
  const auto mean = dir / "Star_ave3.fits";
  ASSERT_TRUE(std::filesystem::exists(mean)) << group.log_text();
  expect_rows_near(testing::fits_rows(mean, kPixels, kOrders), testing::fits_rows(dir / "comb.fits", kPixels, kOrders));
  EXPECT_EQ(testing::card_of(mean, "EXPTIME"), card(value_card("EXPTIME", "2100")));
  // The result carries the last input's header: fitsverify finds in it what it finds in IRAF's own file
  // (remarks on IRAF's cards), and nothing more but the suite's long keywords.
  auto findings = [](const std::filesystem::path& f) {
    std::vector<std::string> kept;
    for (const std::string& line : imagebench::testing::fitsverify_findings(f)) {
      if (line.find("TELK-") == std::string::npos) kept.push_back(line);
    }
    return kept;
  };
  EXPECT_EQ(findings(mean), findings(dir / "e3_ex.fits"));

  // A positive spectrum and its double: their ratio is the same at every pixel, nothing is repaired, and the
  // pair's mean is the median of two.
  AveragingWindow pair(AveragingVariant::Current, chosen_of({dir / "e1_ex.fits", dir / "e1_dbl.fits"}), ini, dialogs,
                       fits);
  pair.settings.ave_coe = 2;
  pair.start();
  pair.run_until_pause();
  const auto pair_mean = dir / "Star_ave2.fits";
  ASSERT_TRUE(std::filesystem::exists(pair_mean)) << pair.log_text();
  expect_rows_near(testing::fits_rows(pair_mean, kPixels, kOrders),
                   testing::fits_rows(dir / "cmed.fits", kPixels, kOrders));
}

// listpixels' world coordinates of every pixel of every order of a file.
std::vector<double> iraf_world(const std::filesystem::path& dir, const std::string& name) {
  // IRAF's ">" does not replace an existing file: every listing gets a file of its own.
  const std::string listing = name + ".world";
  auto r = run_iraf("noao\nonedspec\nlistpix " + name + " wcs=world formats=\"%.12g\" > " + listing, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(read_file(dir / listing));
  std::vector<double> world;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    double w = 0;
    if (words >> w) world.push_back(w);
  }
  return world;
}

TEST(AveragingPeers, WavelengthsEqualListpixels) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  auto r = run_iraf(
      "noao\nartdata\nmkechelle (\"ech\", ncols=120, nlines=256, norders=4, make=yes, list=no, comments=no)\n"
      "imtranspose (\"ech\", \"echt\")\n"
      "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
      "imred\nechelle\n"
      "apall (\"echt\", output=\"ex\", apertures=\"\", references=\"\", interactive=no, find=yes, recenter=yes, "
      "resize=no, edit=no, trace=yes, fittrace=no, extract=yes, review=no, nfind=4, lower=-4., upper=4., "
      "background=\"none\", weights=\"none\", clean=no, extras=no)\n",
      dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_TRUE(std::filesystem::exists(dir / "ex.fits")) << r.out;
  // Chebyshev and Legendre orders written as multispec cards by our writer.
  std::filesystem::copy_file(dir / "ex.fits", dir / "fn.fits");
  FitsModule fits([](std::string_view) {});
  std::int32_t header = 0, pixels = 0;
  std::int16_t orders = 0;
  fits.WriteMultispecWcs(telk::PairRewrite(dir / "fn.fits"), dir / "fn.fits", header, pixels, orders);
  ASSERT_EQ(pixels, kPixels);
  std::string text = "wtype=multispec";
  text += " spec1 = \"1 1 2 4000. 0.05 256 0. 10. 18. 1. 0. 1 4 1. 256. 4100.5 50.25 -1.5 0.25\"";
  text += " spec2 = \"2 2 2 4200. 0.05 256 0. 30. 38. 1. 0. 2 5 1. 256. 4300.75 -48.5 2. 0.5 -0.125\"";
  text += " spec3 = \"3 3 2 4400. 0.05 256 0. 50. 58. 1. 0. 1 2 1. 256. 4500. 60.\"";
  text += " spec4 = \"4 4 0 4600.5 0.0625 256 0. 80. 88.\"";
  bool ok = false;
  fits.WriteWat2Cards(telk::PairRewrite(dir / "fn.fits"), ok, dir / "fn.fits", header, text);
  ASSERT_TRUE(ok);
  for (const char* name : {"ex.fits", "fn.fits"}) {
    SCOPED_TRACE(name);
    std::vector<double> world = iraf_world(dir.path(), name);
    ASSERT_EQ(world.size(), static_cast<std::size_t>(kPixels * kOrders));
    for (int order = 1; order <= kOrders; ++order) {
      std::vector<float> wl(kPixels);
      IRAF_Wave(wl, dir / name, order);
      for (int i = 1; i <= kPixels; ++i) {
        ASSERT_NEAR(wl[static_cast<std::size_t>(i - 1)], world[static_cast<std::size_t>((order - 1) * kPixels + i - 1)],
                    1e-3)
            << "order " << order << " pixel " << i;
      }
    }
  }
}

// Files other software made of IRAF's own echelle extraction, read as IRAF's listpixels reads them: imcopy's line
// sections (lines 2..4; lines 12, 8 and 4; line 3 alone), its column section (LTV1 = CRPIX1 = -100) and that
// section with a second LTV1 appended by astropy (IRAF takes the first), the uncalibrated equispec extraction and
// its line section, IRAF's one-line spectrum (equispec with CRVAL1, CD1_1 and DC-FLAG), its section [10:90]
// (CRPIX1 = LTV1 = -8 and -9) and that section with its physical system reset (CRPIX1 = -8 alone), and a log-linear
// onedspec spectrum and its section [5:45].
TEST(AveragingPeers, WavelengthsOfSectionsAndOnedspecFilesEqualListpixels) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const auto made = telk::testing::make_iraf_aperture_echelle(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const auto py = telk::testing::make_repeated_ltv1_section(dir.path());
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::string table;
  for (int p = 1; p <= 50; ++p) table += std::to_string(4000.0 + 0.25 * (p - 1)) + " " + std::to_string(p) + "\n";
  telk::testing::write_file(dir / "lin.txt", table);
  auto r = run_iraf("imcopy (\"econe[10:90]\", \"onesec\", verbose=no)\n"
                    "imcopy (\"onesec\", \"onereset\", verbose=no)\n"
                    "wcsreset (\"onereset\", \"physical\", verbose=no)\n"
                    "noao\nonedspec\n"
                    "rspectext lin.txt lin.fits dtype=interp\n"
                    "dispcor lin.fits logd.fits linearize=yes log=yes\n"
                    "imcopy logd.fits[5:45] logsec.fits verbose=no\n",
                    dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  struct File {
    const char* name;
    bool logarithm;  // listpixels gives log10 of the wavelength (DC-FLAG 1)
  };
  const File files[] = {{"ecsec", false},   {"ecstep", false},   {"ecline", false}, {"eccol", false},
                        {"ecdup", false},   {"eceq", false},     {"eceqsec", false}, {"econe", false},
                        {"onesec", false},  {"onereset", false}, {"logd", true},     {"logsec", true}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const fits::HeaderCards h = fits::read_header(dir / (std::string(f.name) + ".fits"));
    ASSERT_TRUE(h.ok());
    const int pixels = static_cast<int>(h.number("NAXIS1").value_or(0));
    const int lines = h.number("NAXIS").value_or(0) == 1 ? 1 : static_cast<int>(h.number("NAXIS2").value_or(0));
    const std::vector<double> world = iraf_world(dir.path(), std::string(f.name) + ".fits");
    ASSERT_EQ(world.size(), static_cast<std::size_t>(pixels * lines));
    for (int line = 1; line <= lines; ++line) {
      std::vector<float> wl(static_cast<std::size_t>(pixels));
      IRAF_Wave(wl, dir / (std::string(f.name) + ".fits"), line);
      for (int i = 1; i <= pixels; ++i) {
        const double w = world[static_cast<std::size_t>((line - 1) * pixels + i - 1)];
        const double theirs = f.logarithm ? std::pow(10.0, w) : w;
        // Within 1e-4 A of IRAF's, besides the rounding to a 32-bit float (half its step: 2.4e-4 A at 5000 A).
        const float nearest = static_cast<float>(theirs);
        const double half_step = (std::nextafter(nearest, INFINITY) - nearest) / 2.0;
        ASSERT_NEAR(wl[static_cast<std::size_t>(i - 1)], theirs, 1e-4 + half_step)
            << "line " << line << " pixel " << i;
      }
    }
  }
}

// The pair kernel's wavelengths in Angstrom whatever units IRAF wrote them in: disptrans's nm, microns and wavenumbers
// of one Angstrom spectrum, and nm in a multispec image, give IRAF's Angstrom wavelengths of the originals; a
// frequency axis is refused by name.
TEST(AveragingPeers, WavelengthsInOtherUnitsAreAngstrom) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const auto made = telk::testing::make_foreign_spectra(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const struct {
    const char* file;
    const char* original;
    int lines;
    double within_A;
  } cases[] = {{"nm.fits", "one.fits", 1, 2e-3}, {"um.fits", "one.fits", 1, 2e-3},
               {"wn.fits", "one.fits", 1, 2e-2}, {"msnm.fits", "ms.fits", 3, 2e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<double> world = iraf_world(dir.path(), c.original);
    const std::size_t pixels = world.size() / static_cast<std::size_t>(c.lines);
    for (int line = 1; line <= c.lines; ++line) {
      std::vector<float> wl(pixels);
      EXPECT_EQ(IRAF_Wave(wl, dir / c.file, line), "");
      for (std::size_t i = 0; i < pixels; ++i)
        ASSERT_NEAR(wl[i], world[(static_cast<std::size_t>(line) - 1) * pixels + i], c.within_A + 5e-4)
            << "line " << line << " pixel " << i + 1;
    }
  }
  std::vector<float> wl(400, -1.0f);
  EXPECT_EQ(IRAF_Wave(wl, dir / "hz.fits", 1),
            "its dispersion axis is in hertz (Frequency), not in units of wavelength");
  EXPECT_EQ(wl[0], -1.0f);
}

// A file whose axis 1 is no spectral axis (astropy.wcs's sky image, with and without its units, a linear axis in
// degrees) averages in pixel numbers, as one without a scale; spectra in the FITS types at astropy.wcs's
// wavelengths; a frequency axis is refused by name.
TEST(AveragingPeers, OnlySpectralAxesGiveWavelengths) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const auto made = telk::testing::make_axis_types(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const struct {
    const char* file;
    const char* why;
    bool astropy;  // astropy.wcs's wavelengths; otherwise the pixel numbers (when there is no why)
  } cases[] = {{"sky.fits", "", false},        {"skybare.fits", "", false},
               {"lineardeg.fits", "", false},  {"wavenm.fits", "", true},
               {"awavA.fits", "", true},
               {"freq.fits", "its spectral axis CTYPE1 = 'FREQ' is no wavelength axis", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<float> wl(60, -1.0f);
    EXPECT_EQ(IRAF_Wave(wl, dir / c.file, 1), c.why);
    const std::vector<double> astropy = telk::testing::astropy_angstrom_of(dir / c.file);
    std::string first_wrong;  // each file judged on its own
    for (std::size_t i = 0; i < wl.size() && first_wrong.empty(); ++i) {
      const double want = *c.why != 0 ? -1.0 : c.astropy ? astropy.at(i) : static_cast<double>(i + 1);
      if (!(std::fabs(wl[i] - want) <= 5e-4))
        first_wrong = "pixel " + std::to_string(i + 1) + ": " + std::to_string(wl[i]) + ", not " + std::to_string(want);
    }
    EXPECT_EQ(first_wrong, "");
  }
}

struct Input {
  std::vector<std::string> cards;  // time cards besides EXPTIME
  double exposure_s;
  std::string astropy_start;       // the start as astropy reads it
};

TEST(AveragingPeers, MidExposureKeywordsEqualAstropy) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  const std::vector<std::vector<Input>> groups = {
      {{{value_card("MJD-OBS", "53000.41234567")}, 1200, "Time(53000.41234567, format='mjd', scale='tai')"}},
      {{{"DATE-OBS= '2003-12-27'", "UT      = '21:14:07.3'"}, 600, "Time('2003-12-27T21:14:07.3', scale='tai')"},
       {{value_card("MJD-OBS", "53000.9001")}, 900, "Time(53000.9001, format='mjd', scale='tai')"}},
      {{{value_card("MJD-OBS", "51544.2")}, 300, "Time(51544.2, format='mjd', scale='tai')"},
       {{value_card("MJD-OBS", "51544.3")}, 300, "Time(51544.3, format='mjd', scale='tai')"},
       {{value_card("MJD-OBS", "51544.4")}, 451.2, "Time(51544.4, format='mjd', scale='tai')"}},
      // A mean mid-exposure of 23:59:59.996: the time rounds into the next day.
      {{{value_card("MJD-OBS", "53000.99999")}, 1.72, "Time(53000.99999, format='mjd', scale='tai')"}},
      // A night's frames as the demo writes them, 600 s every 11 minutes across midnight: the average is dated
      // 23:56 on the 27th, between the first start and the last end, not at the last start on the 28th.
      {{{"DATE-OBS= '2003-12-27'", "UT      = '23:40:00'", value_card("MJD-OBS", "53000.9861111111")},
        600, "Time('2003-12-27T23:40:00', scale='tai')"},
       {{"DATE-OBS= '2003-12-27'", "UT      = '23:51:00'", value_card("MJD-OBS", "53000.99375")},
        600, "Time('2003-12-27T23:51:00', scale='tai')"},
       {{"DATE-OBS= '2003-12-28'", "UT      = '00:02:00'", value_card("MJD-OBS", "53001.0013888889")},
        600, "Time('2003-12-28T00:02:00', scale='tai')"}},
  };
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "telk.ini", "");
  platform::Profile ini = platform::Profile::load(dir / "telk.ini");
  FitsModule fits([](std::string_view) {});
  platform::ScriptedDialogs dialogs;
  std::vector<float> row(30, 100.0f);
  // All groups in one grid run: one object per group.
  ChosenFiles chosen;
  std::vector<std::string> starts(groups.size(), "["), halves(groups.size(), "[");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      const Input& in = groups[g][i];
      std::vector<std::string> cards = in.cards;
      char exp[32];
      std::snprintf(exp, sizeof exp, "%.10g", in.exposure_s);
      cards.push_back(value_card("EXPTIME", exp));
      cards.push_back("OBJECT  = 'G" + std::to_string(g) + "'");  // the header reader takes times only with it
      const auto path = dir / ("g" + std::to_string(g) + "_" + std::to_string(i) + ".fits");
      telk::testing::write_file(path, testing::fits_spectrum({row}, cards));
      chosen.files.push_back({path.string(), "G" + std::to_string(g), 0, 30, 1, 0, 1, -32});
      starts[g] += in.astropy_start + ",";
      halves[g] += std::string(exp) + ",";
    }
    starts[g] += "]";
    halves[g] += "]";
  }
  AveragingWindow w(AveragingVariant::Current, chosen, ini, dialogs, fits);
  w.start();
  w.run_until_pause();
  ASSERT_EQ(w.state(), RunState::Done);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE("group " + std::to_string(g + 1));
    const auto result = dir / ("G" + std::to_string(g) + "_ave" + std::to_string(groups[g].size()) + ".fits");
    ASSERT_TRUE(std::filesystem::exists(result)) << w.log_text();
    const char* code = R"(
import sys
from astropy.time import Time
starts = eval(sys.argv[1])
halves = eval(sys.argv[2])
mids = [s.mjd + h / 2 / 86400 for s, h in zip(starts, halves)]
mid = sum(mids) / len(mids)
t = Time(mid, format='mjd', scale='tai', precision=2)
day, clock = t.iso.split(' ')
print('%.9f' % mid)
print(day.replace('-', ''))
print(clock)
print(day)
# Between the first start and the last end.
print('%.9f' % ((starts[0].mjd + starts[-1].mjd + halves[-1] / 86400) / 2))
)";
    auto py = run_python(code, {starts[g], halves[g]});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::istringstream out(py.out);
    double mid = 0, span_middle = 0;
    std::string date, time, day;
    out >> mid >> date >> time >> day >> span_middle;
    const std::string mjd_card = testing::card_of(result, "TELK-MJD-OBS-MID");
    ASSERT_FALSE(mjd_card.empty());
    EXPECT_NEAR(std::stod(mjd_card.substr(18)), mid, 1e-9);
    EXPECT_EQ(testing::card_of(result, "TELK-DATE-OBS-MID"), card("TELK-DATE-OBS-MID= " + date));
    EXPECT_EQ(testing::card_of(result, "TELK-TIME-OBS-MID"), card("TELK-TIME-OBS-MID= '" + time + "'"));
    // The copied time of observation: the start of a lone file, the mid-exposure of a combination.
    const std::vector<std::string>& last = groups[g].back().cards;
    const std::string mjd_obs = testing::card_of(result, "MJD-OBS");
    if (groups[g].size() == 1) {
      EXPECT_EQ(mjd_obs, card(last[0]));
      continue;
    }
    ASSERT_FALSE(mjd_obs.empty());
    EXPECT_NEAR(std::stod(mjd_obs.substr(10)), mid, 1e-9);
    EXPECT_NE(mjd_obs.find(" / mid-exposure of the combined exposures"), std::string::npos) << mjd_obs;
    if (last.size() == 3) {
      EXPECT_NEAR(span_middle, mid, 1e-9);
      EXPECT_EQ(testing::card_of(result, "DATE-OBS"),
                card("DATE-OBS= '" + day + "' / mid-exposure of the combined exposures"));
      EXPECT_EQ(testing::card_of(result, "UT"),
                card("UT      = '" + time + "' / mid-exposure of the combined exposures"));
    }
  }
}


// Two orders of one spectrum (mk1dspec, 5000..5100 A in 2001 pixels, linear) and the same orders resampled by
// dispcor onto a log-linear grid with the same ends and length: the sizes agree and the grids lie 0.25 A (4.95
// pixels) apart in the middle. The pair kernel must resample the log-linear orders onto the linear ones and then
// give scombine's mean on that grid; the many-file average, which pairs pixels as they are, must refuse by name.
TEST(AveragingPeers, MixedGridsAreResampledOrRefusedAsScombineJudges) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "lines.dat",
                            "5010.0 -0.5 gaussian 1.0\n5030.2 -0.3 gaussian 1.2\n5049.8 -0.6 gaussian 0.8\n"
                            "5052.0 -0.4 gaussian 1.0\n5072.0 -0.5 gaussian 1.0\n5090.5 -0.4 gaussian 0.8\n");
  const std::string grid = "w1=5000. w2=5100. dw=INDEF nw=2001";
  const auto r = run_iraf(
      "noao\nartdata\n"
      "mk1dspec lin output=\"\" title=\"lin\" ap=1 rv=0 z=no ncols=2001 naps=2 header=\"\" wstart=5000"
      " wend=5100 continuum=1000 slope=0 temperature=0 fnu=no lines=\"lines.dat\" nlines=0"
      " profile=\"gaussian\" peak=-0.5 gfwhm=0.3 lfwhm=0.3 seed=1 comments=no\n"
      "onedspec\n"
      "dispcor lin log linearize=yes database=database table=\"\" " + grid +
          " log+ flux- samedisp- global- ignoreaps+ confirm- listonly- verbose-\n"
          "scombine lin,log avg group=apertures combine=average reject=none first- " + grid +
          " log- scale=none zero=none weight=none blank=0.\n",
      dir.path());
  for (const char* name : {"lin", "log", "avg"})
    ASSERT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".fits"))) << name << r.out << r.err;
  constexpr int kPoints = 2001, kBoth = 2;
  FitsModule fits([](std::string_view) {});
  testing::RecordingHost host;
  KernelOptions o;
  o.ave_coe = 2;
  std::string a1 = (dir / "log.fits").string(), a2 = (dir / "lin.fits").string();
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a1, a2, (dir / "mean.fits").string(), "NONE", 21, 3).status, KernelStatus::Done)
      << host.log;
  EXPECT_NE(host.log.find(" WARNING: " + a2 + " order 1 lies on another grid than " + a1 + " order 1: "),
            std::string::npos)
      << host.log;
  const Rows ours = testing::fits_rows(dir / "mean.fits", kPoints, kBoth);
  const Rows iraf = testing::fits_rows(dir / "avg.fits", kPoints, kBoth);
  const Rows lin = testing::fits_rows(dir / "lin.fits", kPoints, kBoth);
  const Rows log = testing::fits_rows(dir / "log.fits", kPoints, kBoth);
  double worst = 0, pixel_pairs = 0;
  for (int k = 0; k < kBoth; ++k) {
    for (int i = 3; i < kPoints - 3; ++i) {  // away from the two ends, where the interpolations differ
      worst = std::max(worst, std::fabs(ours[k][i] - iraf[k][i]) / 1000.0);
      pixel_pairs = std::max(pixel_pairs, std::fabs((lin[k][i] + log[k][i]) / 2 - iraf[k][i]) / 1000.0);
    }
  }
  char text[80];
  std::snprintf(text, sizeof text, "%.3g of the continuum (pixel pairs: %.3g)", worst, pixel_pairs);
  RecordProperty("mixed_pair_mean_worst", text);
  EXPECT_GT(pixel_pairs, 0.1) << text;  // what pairing the pixels as they stand gives
  EXPECT_LT(worst, 2e-3) << text;

  // The many-file average: refused, both files and the order named, nothing written.
  host.log.clear();
  EXPECT_EQ(Am00(host, fits, o, {a2, a1}, (dir / "many.fits").string()), 0);
  EXPECT_EQ(host.log.rfind(" ERROR: " + a1 + " order 1 lies on another grid than " + a2 + " order 1: ", 0), 0u)
      << host.log;
  EXPECT_NE(host.log.find("4.95 pixels apart; one grid agrees within 0.01 pixel). Skipped"), std::string::npos)
      << host.log;
  EXPECT_FALSE(std::filesystem::exists(dir / "many.fits"));
}

// The world coordinate of every pixel of an image, line after line, as IRAF's listpixels gives it.
std::vector<double> listpixels_world(const std::filesystem::path& folder, const std::string& image) {
  const auto r = run_iraf("noao\nonedspec\nlistpixels " + image + " wcs=world formats=\"%.12g\" > world.txt\n",
                          folder);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<double> out;
  std::istringstream lines(read_file(folder / "world.txt"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    double v = 0;
    if (words >> v) out.push_back(v);
  }
  std::filesystem::remove(folder / "world.txt");
  return out;
}

// The length nw of every aperture of an image, as IRAF's slist gives it (its eighth column).
std::vector<int> slist_aperture_lengths(const std::filesystem::path& folder, const std::string& image) {
  std::filesystem::remove(folder / "lengths.sl");  // IRAF's ">" does not replace a file
  const auto listed =
      run_iraf("noao\nonedspec\nslist " + image + " apertures=\"\" long_header=no > lengths.sl\n", folder);
  EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
  std::vector<int> lengths;
  std::istringstream lines(read_file(folder / "lengths.sl"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() >= 8) lengths.push_back(std::stoi(w[7]));
  }
  return lengths;
}

// Apertures shorter than the image (scopy's 800, 1000 and 1200 pixels of an image 1200 wide) and the same spectra
// resampled by dispcor onto grids 5 A later and 12 and 22 pixels shorter (788, 978; the third copied as it is,
// so that the image stays 1200 wide): the pair kernel
// resamples the later copy onto the original and averages only where both hold data. The pixels of the original
// past its own length, and those whose wavelength lies outside the copy's own pixels (both judged by listpixels),
// hold NaN; the others agree with scombine's average of the two.
TEST(AveragingPeers, PairOfShortAperturesAveragesOnlyTheirCommonData) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  ASSERT_EQ(telk::testing::make_short_apertures(dir.path()).exit_code, 0);
  const std::string options = " log- flux- samedisp- global- ignoreaps+ confirm- listonly- verbose-\n";
  const auto r = run_iraf(
      "noao\nonedspec\n"
      "dispcor a1.fits b1.fits linearize=yes w1=5005. dw=0.500625782227785 nw=788" + options +
          "dispcor a2.fits b2.fits linearize=yes w1=6005. dw=0.25025025025025 nw=978" + options +
          "imcopy a3.fits b3.fits verbose-\n" +
          "scopy \"b1.fits,b2.fits,b3.fits\" sh.fits format=multispec renumber=yes\n"
          "scombine lin.fits,sh.fits avg.fits group=apertures combine=average reject=none first+ scale=none "
          "zero=none weight=none blank=0.\n",
      dir.path());
  for (const char* name : {"sh", "avg"})
    ASSERT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".fits"))) << name << r.out << r.err;
  constexpr int kWidth = 1200, kApertures = 3;
  constexpr int kLength[kApertures] = {800, 1000, 1200}, kShifted[kApertures] = {788, 978, 1200};
  const std::vector<double> lin_wl = listpixels_world(dir.path(), "lin.fits");
  const std::vector<double> sh_wl = listpixels_world(dir.path(), "sh.fits");
  ASSERT_EQ(lin_wl.size(), static_cast<std::size_t>(kWidth * kApertures));
  ASSERT_EQ(sh_wl.size(), lin_wl.size());

  FitsModule fits([](std::string_view) {});
  testing::RecordingHost host;
  KernelOptions o;
  o.ave_coe = 2;
  std::string a1 = (dir / "sh.fits").string(), a2 = (dir / "lin.fits").string();
  ASSERT_EQ(AddRmvv_R4(host, fits, o, a1, a2, (dir / "mean.fits").string(), "NONE", 21, 3).status, KernelStatus::Done)
      << host.log;
  const Rows ours = testing::fits_rows(dir / "mean.fits", kWidth, kApertures);
  const Rows iraf = testing::fits_rows(dir / "avg.fits", kWidth, kApertures);
  std::vector<int> last_common;
  for (int k = 0; k < kApertures; ++k) {
    SCOPED_TRACE(k + 1);
    const auto at = [&](int j) { return static_cast<std::size_t>(k * kWidth + j); };
    const double low = sh_wl[at(0)], high = sh_wl[at(kShifted[k] - 1)];
    auto both = [&](int j) { return j < kLength[k] && lin_wl[at(j)] >= low && lin_wl[at(j)] <= high; };
    int common = 0;
    last_common.push_back(0);
    for (int j = 0; j < kWidth; ++j) {
      ASSERT_EQ(std::isnan(ours[k][j]), !both(j)) << j << " " << ours[k][j];
      common += both(j) ? 1 : 0;
      if (both(j)) last_common.back() = j + 1;
    }
    if (kShifted[k] < kWidth) {
      EXPECT_GT(common, kShifted[k] - 30);
      EXPECT_LT(common, kShifted[k]);
    } else {
      EXPECT_EQ(common, kWidth);  // the same aperture on both sides: all of it is common
    }
    // Away from the ends of the common data, where the interpolations differ.
    double worst = 0;
    for (int j = 3; j < kWidth - 3; ++j)
      if (both(j - 3) && both(j + 3)) worst = std::max(worst, std::fabs(ours[k][j] - iraf[k][j]) / 1000.0);
    // The copy went through two interpolations (dispcor, then the kernel's spline or scombine's), of lines three
    // pixels wide: 2.6e-3 of the continuum at worst here, against a tenth of it where a pixel is paired wrongly.
    EXPECT_LT(worst, 5e-3);
  }
  // The mean's entries give each aperture the length of the data it holds, as IRAF's slist reads them: where the
  // copy ends before the original's own length, the mean ends there too (not the original's 800 and 1000).
  EXPECT_LT(last_common[0], kLength[0]);
  EXPECT_LT(last_common[1], kLength[1]);
  const auto listed =
      run_iraf("noao\nonedspec\nslist mean.fits apertures=\"\" long_header=no > mean.sl\n", dir.path());
  std::vector<int> lengths;
  std::istringstream lines(read_file(dir / "mean.sl"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() >= 8 && w[0].find("mean") != std::string::npos) lengths.push_back(std::stoi(w[7]));
  }
  EXPECT_EQ(lengths, last_common) << listed.out << listed.err;
}


// The many-file average of spectra whose apertures are shorter than the image (scopy's 800, 1000 and 1200 pixels
// of an image 1200 wide, and the same doubled by imarith): NaN past each aperture's own length, elsewhere
// scombine's average of the two.
TEST(AveragingPeers, ManyFileAverageOfShortAperturesHoldsNaNPastTheirLength) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  ASSERT_EQ(telk::testing::make_short_apertures(dir.path()).exit_code, 0);
  const auto r = run_iraf(
      "imarith lin.fits * 2 dbl.fits verbose-\n"
      "noao\nonedspec\n"
      "scombine lin.fits,dbl.fits avg.fits group=apertures combine=average reject=none first+ scale=none "
      "zero=none weight=none blank=0.\n",
      dir.path());
  for (const char* name : {"dbl", "avg"})
    ASSERT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".fits"))) << name << r.out << r.err;
  constexpr int kWidth = 1200, kApertures = 3;
  constexpr int kLength[kApertures] = {800, 1000, 1200};

  FitsModule fits([](std::string_view) {});
  testing::RecordingHost host;
  KernelOptions o;
  ASSERT_EQ(Am00(host, fits, o, {(dir / "lin.fits").string(), (dir / "dbl.fits").string()},
                 (dir / "many.fits").string()),
            1)
      << host.log;
  const Rows ours = testing::fits_rows(dir / "many.fits", kWidth, kApertures);
  const Rows iraf = testing::fits_rows(dir / "avg.fits", kWidth, kApertures);
  for (int k = 0; k < kApertures; ++k) {
    SCOPED_TRACE(k + 1);
    for (int j = 0; j < kWidth; ++j) {
      if (j >= kLength[k]) {
        ASSERT_TRUE(std::isnan(ours[k][j])) << j << " " << ours[k][j];
        continue;
      }
      ASSERT_TRUE(std::isfinite(ours[k][j])) << j;
      ASSERT_NEAR(ours[k][j], iraf[k][j], 1e-5 * std::fabs(iraf[k][j]) + 1e-5) << j;
    }
  }
}

// The many-file average of three inputs whose apertures differ in length: lin.fits (800, 1000, 1200 pixels of an
// image 1200 wide), the same doubled by imarith, and sh.fits (scopy cuts of the first two spectra without
// resampling, at 5300 and 6200 A: 600 and 800 pixels, and the third whole), in either order. Inside the data all
// three hold, the values are scombine's average of the three; past it, where IRAF averages what is left, the
// average holds NaN, and its entries end there, as slist reads them.
TEST(AveragingPeers, ManyFileAverageOfApertureLengthsThatDifferEndsWithTheirCommonData) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  ASSERT_EQ(telk::testing::make_short_apertures(dir.path()).exit_code, 0);
  const auto r = run_iraf(
      "imarith lin.fits * 2 dbl.fits verbose-\n"
      "noao\nonedspec\n"
      "scopy a1.fits a1s.fits w1=INDEF w2=5300 rebin=no\n"
      "scopy a2.fits a2s.fits w1=INDEF w2=6200 rebin=no\n"
      "scopy \"a1s.fits,a2s.fits,a3.fits\" sh.fits format=multispec renumber=yes\n"
      "scombine lin.fits,dbl.fits,sh.fits avg.fits group=apertures combine=average reject=none first+ scale=none "
      "zero=none weight=none blank=0.\n",
      dir.path());
  for (const char* name : {"dbl", "sh", "avg"})
    ASSERT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".fits"))) << name << r.out << r.err;
  constexpr int kWidth = 1200, kApertures = 3;
  const auto slist_lengths = [&](const std::string& image) {
    const std::vector<int> lengths = slist_aperture_lengths(dir.path(), image);
    EXPECT_EQ(lengths.size(), static_cast<std::size_t>(kApertures));
    return lengths;
  };
  const std::vector<int> lin = slist_lengths("lin.fits"), sh = slist_lengths("sh.fits");
  ASSERT_EQ(lin, (std::vector<int>{800, 1000, 1200}));
  ASSERT_EQ(sh, (std::vector<int>{600, 800, 1200}));
  const Rows iraf = testing::fits_rows(dir / "avg.fits", kWidth, kApertures);
  const std::vector<std::vector<std::string>> orders = {{"lin.fits", "dbl.fits", "sh.fits"},
                                                         {"sh.fits", "lin.fits", "dbl.fits"}};
  for (const auto& names : orders) {
    SCOPED_TRACE(names[0]);
    FitsModule fits([](std::string_view) {});
    testing::RecordingHost host;
    KernelOptions o;
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back((dir / n).string());
    std::filesystem::remove(dir / "many.fits");
    ASSERT_EQ(Am00(host, fits, o, paths, (dir / "many.fits").string()), 1) << host.log;
    const Rows ours = testing::fits_rows(dir / "many.fits", kWidth, kApertures);
    for (int k = 0; k < kApertures; ++k) {
      SCOPED_TRACE(k + 1);
      const int common = std::min(lin[static_cast<std::size_t>(k)], sh[static_cast<std::size_t>(k)]);
      double worst = 0;
      for (int j = 0; j < kWidth; ++j) {
        if (j >= common) {
          ASSERT_TRUE(std::isnan(ours[k][j])) << j << " " << ours[k][j];
          continue;
        }
        ASSERT_TRUE(std::isfinite(ours[k][j])) << j;
        const double d = std::fabs(double{ours[k][j]} - iraf[k][j]) / std::fabs(double{iraf[k][j]});
        worst = std::max(worst, d);
      }
      // scopy wrote sh.fits's step rounded (0.500626 against 0.5006258 A), so scombine resamples it, shifted by
      // up to a few ten-thousandths of a pixel: in the deepest lines 1.1e-3 of the value at worst (2e-4 in the
      // second aperture, 0 in the third), against a ninth of it where an input is missed (1500 for 1333) and
      // more in a line where a pixel is paired with its neighbour.
      EXPECT_LT(worst, 2e-3);
    }
    EXPECT_EQ(slist_lengths("many.fits"), sh);
  }
}

// The quick many-file average's cleaned copies of three inputs whose apertures differ in length: lin.fits (800, 1000
// and 1200 pixels of an image 1200 wide), the same doubled by imarith with a hit at pixel 300 of aperture 1 and one
// at pixel 700 (past sh.fits's data there), and sh.fits (scopy cuts of 600 and 800 pixels, and the third whole),
// once with scopy's zeros past its lengths and once with 1e6 there. Each copy keeps its input's lengths and
// wavelengths (IRAF's slist and listpixels), holds NaN past its own length, keeps its own data where not every
// input holds data (the hit at 700 too: no average judges it), and is cleaned within the common data alone: the
// padding changes no value, and the hit at 300 takes the average (scombine's) scaled by the input's level.
TEST(AveragingPeers, CleanedCopiesOfApertureLengthsThatDifferKeepTheirOwnData) {
  TELK_REQUIRE_PEER("irafcl");
  telk::testing::ScratchDir dir;
  ASSERT_EQ(telk::testing::make_short_apertures(dir.path()).exit_code, 0);
  const auto r = run_iraf(
      "imarith lin.fits * 2 dbl.fits verbose-\n"
      "imreplace \"dbl.fits[300:300,1:1]\" 60000. lower=INDEF upper=INDEF\n"
      "imreplace \"dbl.fits[700:700,1:1]\" 60000. lower=INDEF upper=INDEF\n"
      "noao\nonedspec\n"
      "scopy a1.fits a1s.fits w1=INDEF w2=5300 rebin=no\n"
      "scopy a2.fits a2s.fits w1=INDEF w2=6200 rebin=no\n"
      "scopy \"a1s.fits,a2s.fits,a3.fits\" sh.fits format=multispec renumber=yes\n"
      "imcopy sh.fits pad.fits verbose-\n"
      "imreplace \"pad.fits[601:1200,1:1]\" 1000000. lower=INDEF upper=INDEF\n"
      "imreplace \"pad.fits[801:1200,2:2]\" 1000000. lower=INDEF upper=INDEF\n"
      "scombine lin.fits,dbl.fits,sh.fits avg.fits group=apertures combine=average reject=none first+ scale=none "
      "zero=none weight=none blank=0.\n",
      dir.path());
  for (const char* name : {"dbl", "sh", "pad", "avg"})
    ASSERT_TRUE(std::filesystem::exists(dir / (std::string(name) + ".fits"))) << name << r.out << r.err;
  constexpr int kWidth = 1200, kApertures = 3;
  const std::vector<std::string> inputs = {"lin", "dbl", "sh"};
  std::vector<std::vector<int>> lengths;
  for (const std::string& in : inputs) lengths.push_back(slist_aperture_lengths(dir.path(), in + ".fits"));
  ASSERT_EQ(lengths[0], (std::vector<int>{800, 1000, 1200}));
  ASSERT_EQ(lengths[1], lengths[0]);
  ASSERT_EQ(lengths[2], (std::vector<int>{600, 800, 1200}));
  // The hits and the padding are where they were put, and only there.
  const Rows lin = testing::fits_rows(dir / "lin.fits", kWidth, kApertures);
  const Rows dbl = testing::fits_rows(dir / "dbl.fits", kWidth, kApertures);
  const Rows sh = testing::fits_rows(dir / "sh.fits", kWidth, kApertures);
  const Rows pad = testing::fits_rows(dir / "pad.fits", kWidth, kApertures);
  for (int k = 0; k < kApertures; ++k)
    for (int j = 0; j < kWidth; ++j) {
      const auto K = static_cast<std::size_t>(k), J = static_cast<std::size_t>(j);
      const bool hit = k == 0 && (j == 299 || j == 699);
      if (j < lengths[0][K]) {
        ASSERT_EQ(dbl[K][J], hit ? 60000.0f : 2 * lin[K][J]) << k << " " << j;
      }
      const bool padding = j >= lengths[2][K];
      ASSERT_EQ(pad[K][J], padding ? 1e6f : sh[K][J]) << k << " " << j;
    }
  const Rows iraf = testing::fits_rows(dir / "avg.fits", kWidth, kApertures);

  KernelOptions o;
  o.quick = true;
  o.keep_cleaned = true;
  std::vector<Rows> copies;  // lin, dbl, sh; then lin, dbl, pad
  for (const char* third : {"sh", "pad"}) {
    SCOPED_TRACE(third);
    FitsModule fits([](std::string_view) {});
    testing::RecordingHost host;
    std::vector<std::string> paths;
    for (const std::string n : {"lin", "dbl", third}) paths.push_back((dir / (n + ".fits")).string());
    ASSERT_EQ(Am00(host, fits, o, paths, (dir / "many.fits").string()), 1) << host.log;
    for (const std::string n : {"lin", "dbl", third}) {
      copies.push_back(testing::fits_rows(dir / (n + "_cl.fits"), kWidth, kApertures));
      // IRAF reads the copy's apertures as it reads its input's.
      EXPECT_EQ(slist_aperture_lengths(dir.path(), n + "_cl.fits"), slist_aperture_lengths(dir.path(), n + ".fits"));
      EXPECT_EQ(listpixels_world(dir.path(), n + "_cl.fits"), listpixels_world(dir.path(), n + ".fits")) << n;
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    const Rows in = testing::fits_rows(dir / (inputs[i] + ".fits"), kWidth, kApertures);
    for (int k = 0; k < kApertures; ++k) {
      SCOPED_TRACE(k + 1);
      const auto K = static_cast<std::size_t>(k);
      const int own = lengths[i][K], common = std::min(lengths[0][K], lengths[2][K]);
      for (int j = 0; j < kWidth; ++j) {
        const auto J = static_cast<std::size_t>(j);
        const float ours = copies[i][K][J];
        // The padding of sh.fits changes nothing in any copy.
        ASSERT_EQ(std::isnan(ours), std::isnan(copies[i + 3][K][J])) << j;
        if (!std::isnan(ours)) {
          ASSERT_EQ(ours, copies[i + 3][K][J]) << j;
        }
        if (j >= own) {
          ASSERT_TRUE(std::isnan(ours)) << j << " " << ours;
        } else if (j >= common || j != 299 || k != 0) {
          ASSERT_EQ(ours, in[K][J]) << j;
        } else {
          // The hit, and the other inputs' pixel under it (the average holds the hit: three values cannot
          // reject one), take the average scaled by their level: 1.5 for the doubled spectrum against the
          // mean of 1, 2 and 1, and 0.75 for the others.
          const double level = inputs[i] == "dbl" ? 1.5 : 0.75;
          EXPECT_NEAR(ours, level * iraf[K][J], 2e-3 * level * iraf[K][J]) << j;
        }
      }
    }
  }
  EXPECT_EQ(copies[1][0][699], 60000.0f);  // the hit where not every input holds data stays as it was
}

}  // namespace
}  // namespace telk::imagebench::averaging
