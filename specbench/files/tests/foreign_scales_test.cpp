// Spectra that other software wrote in other units and forms (IRAF's disptrans to nm, microns, wavenumbers and
// hertz, apall's four bands, a multispec image with a SIGMA extension, astropy's CUNIT1 and WAVE-LOG axes, every
// unit name CUNIT1 may give): the loader's wavelengths in Angstrom as IRAF and astropy read them, the refusal of
// what is no wavelength, and the files both wavelength writers leave, read back by IRAF, astropy and fitsverify.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/loading_kit.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

std::tm foreign_scales_clock() { return telk::testing::calendar_time(2026, 12, 16); }

// The record's scale written back into its own file by StoreWavelengthSolution (`store`: its questions first,
// then the pair it was read from) or by SaveWavelengthScale, under the pair's transaction as the window holds it.
bool write_scale_back(SpectrumSlots& slots, int16_t slot, bool store, platform::Dialogs& dialogs,
                      const fits::MessageSink& sink) {
  if (store) return StoreWavelengthSolution(slots, slot, {}, dialogs, foreign_scales_clock);
  return SaveWavelengthScale(telk::PairRewrite(slots.record(slot).FilePath), slots, slot, sink, foreign_scales_clock);
}

using tt::astropy_angstrom;
using tt::first_numbers;
using tt::listpixels_world;

// What astropy sees of a written file against the file it replaced: the number of HDUs, whether every HDU's data
// (all planes of the primary array, every extension) are those of the original, WCSDIM, and whether CUNIT1 is left.
std::string astropy_comparison(const fs::path& original, const fs::path& written) {
  const tt::RunResult r = tt::run_python(R"PY(
import sys
import numpy as np
from astropy.io import fits
with fits.open(sys.argv[1]) as a, fits.open(sys.argv[2]) as b:
    same = len(a) == len(b) and all(np.array_equal(x.data, y.data) for x, y in zip(a, b))
    h = b[0].header
    print('hdus=%d same=%s wcsdim=%s cunit1=%s' % (len(b), same, h.get('WCSDIM'), 'CUNIT1' in h), end='')
)PY",
                                         {original.string(), written.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// IRAF's and astropy's spectra in other units and forms (make_foreign_spectra).
struct ForeignSpectraKit {
  static tt::RunResult make(const fs::path& folder) { return tt::make_foreign_spectra(folder); }
  static void require() {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy");
  }
};

// The kit is made once for the program (IRAF runs once for the whole build).
using ForeignScales = LoadingKitTest<ForeignSpectraKit>;

// The loader's wavelengths (Angstrom x 10000, rounded) against IRAF's reading of the same file in its own units,
// converted by the unit's definition, and against the Angstrom spectrum the transformed ones came from.
TEST_F(ForeignScales, LoaderReadsIrafUnitsAsAngstrom) {
  struct Case {
    const char* file;
    const char* iraf_image;  // what listpixels reads
    double angstrom_per_unit;
    bool inverse;             // a wavenumber: lambda = angstrom_per_unit / value
    const char* same_as;      // the Angstrom original (with its section), or nullptr
    double same_within_A;
  } const cases[] = {
      {"one.fits", "one.fits", 1.0, false, nullptr, 0},
      {"nm.fits", "nm.fits", 10.0, false, "one.fits", 2e-3},
      {"um.fits", "um.fits", 1e4, false, "one.fits", 2e-3},
      {"wn.fits", "wn.fits", 1e8, true, "one.fits", 2e-2},
      {"ms.fits", "ms.fits", 1.0, false, nullptr, 0},
      {"msnm.fits", "msnm.fits", 10.0, false, "ms.fits", 2e-3},
      {"band.fits", "band.fits[*,*,1]", 1.0, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = copy(c.file, c.file);
    std::vector<double> iraf = listpixels_world(dir.path(), c.iraf_image);
    messages.clear();
    const int16_t slot = load(file);
    ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
    EXPECT_TRUE(messages.empty()) << messages[0];
    const std::vector<double> ours = angstrom(slots.record(slot));
    ASSERT_EQ(ours.size(), iraf.size());
    double worst = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
      const double expected = c.inverse ? c.angstrom_per_unit / iraf[k] : c.angstrom_per_unit * iraf[k];
      worst = std::max(worst, std::fabs(ours[k] - expected));
    }
    EXPECT_LE(worst, 1.5e-4);  // the loader keeps 1e-4 A
    if (c.same_as) {
      const std::vector<double> original = listpixels_world(dir.path(), copy(c.same_as, c.same_as).filename().string());
      ASSERT_EQ(original.size(), ours.size());
      for (size_t k = 0; k < ours.size(); ++k) ASSERT_NEAR(ours[k], original[k], c.same_within_A) << k;
    }
  }
}

// FITS axes that astropy reads: a linear one in nanometres (CUNIT1 'nm') and a logarithmic one (WAVE-LOG), whose
// wavelengths drift from a linear reading by 0.64 A at pixel 800.
TEST_F(ForeignScales, LoaderReadsFitsUnitsAndLogAxesAsAstropyDoes) {
  for (const char* name : {"cunitnm.fits", "wavelog.fits"}) {
    SCOPED_TRACE(name);
    const fs::path file = copy(name, name);
    const std::vector<double> theirs = astropy_angstrom(file);
    const int16_t slot = load(file);
    ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
    const std::vector<double> ours = angstrom(slots.record(slot));
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t k = 0; k < ours.size(); ++k) ASSERT_NEAR(ours[k], theirs[k], 1e-4) << k;
  }
  EXPECT_NEAR(astropy_angstrom(dir / "wavelog.fits")[799] - (5000.0 + 0.1 * 799), 0.64, 0.005);
}

// A scale in units that are no wavelengths is refused with what the header says, and no spectrum is loaded.
TEST_F(ForeignScales, ScalesThatAreNoWavelengthsAreRefusedByName) {
  using tt::value_card;
  auto made = [&](const std::string& name, std::vector<std::string> cards) {
    std::vector<std::string> all = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
                                    value_card("NAXIS1", "10"), value_card("CRVAL1", "5000."),
                                    value_card("CDELT1", "1."), value_card("CRPIX1", "1.")};
    all.insert(all.end(), cards.begin(), cards.end());
    std::string bytes = tt::header(all);
    bytes.resize(bytes.size() + 2880, '\0');
    tt::write_file(dir / name, bytes);
    return dir / name;
  };
  const struct {
    fs::path file;
    std::string why;
  } cases[] = {
      {copy("hz.fits", "hz.fits"), "its dispersion axis is in hertz (Frequency), not in units of wavelength"},
      {made("freq.fits", {value_card("CTYPE1", "'FREQ'")}), "its spectral axis CTYPE1 = 'FREQ' is no wavelength axis"},
      {made("tab.fits", {value_card("CTYPE1", "'WAVE-TAB'")}),
       "its wavelength axis CTYPE1 = 'WAVE-TAB' is neither linear nor logarithmic (-LOG)"},
      {made("hzunit.fits", {value_card("CTYPE1", "'WAVE'"), value_card("CUNIT1", "'Hz'")}),
       "its axis 1 is in CUNIT1 = 'Hz', not in units of wavelength"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    messages.clear();
    EXPECT_EQ(load(c.file), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.file.string() + ": " + c.why + "; it was not opened");
    EXPECT_EQ(SpectrumRefusal(c.file, 2), messages[0]);
  }
}

// Both writers on every form: IRAF reads the written file at the wavelengths the loader read from the original
// (in Angstrom), astropy finds every HDU, plane and extension unchanged, a cube keeps WCSDIM = 3 and its band
// sections, no CUNIT1 is left beside the Angstrom scale, and fitsverify finds nothing.
TEST_F(ForeignScales, WrittenScalesReadBackAsTheSameWavelengths) {
  struct Case {
    const char* file;
    const char* section;  // what IRAF reads: the primary array of a file with extensions, a band of a cube
    int hdus;
    int wcsdim;
    const char* truth;  // the Angstrom wavelengths: IRAF's reading of this file of the kit ("": astropy's of the file)
  } const cases[] = {
      {"nm.fits", "", 1, 2, "one.fits"},          {"um.fits", "", 1, 2, "one.fits"},
      {"cunitnm.fits", "", 1, 2, "one.fits"},     {"wavelog.fits", "", 1, 2, ""},
      {"mssig.fits", "[0]", 2, 2, "ms.fits"},     {"msnm.fits", "", 1, 2, "ms.fits"},
      {"band.fits", "[*,*,1]", 1, 3, "band.fits[*,*,1]"},
  };
  platform::ScriptedDialogs dialogs;
  for (const Case& c : cases) {
    for (const bool store : {false, true}) {
      const std::string name = std::string(store ? "store_" : "save_") + c.file;
      SCOPED_TRACE(name);
      const fs::path original = copy(c.file, std::string("orig_") + c.file);
      const fs::path file = copy(c.file, name);
      messages.clear();
      const int16_t slot = load(file);
      ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
      const std::vector<double> loaded = angstrom(slots.record(slot));
      ASSERT_TRUE(write_scale_back(slots, slot, store, dialogs, sink));
      const std::vector<double> iraf = listpixels_world(dir.path(), name + c.section);
      ASSERT_EQ(iraf.size(), loaded.size());
      for (size_t k = 0; k < iraf.size(); ++k) ASSERT_NEAR(iraf[k], loaded[k], 0.01) << k;
      // Written in Angstrom: the wavelengths IRAF reads of the Angstrom spectrum the file was made from.
      const std::string truth_name = c.truth;
      const size_t bracket = truth_name.find('[');
      std::vector<double> truth;
      if (truth_name.empty()) {
        truth = astropy_angstrom(original);
      } else {
        copy(truth_name.substr(0, bracket), "truth.fits");
        truth = listpixels_world(dir.path(),
                                 "truth.fits" + (bracket == std::string::npos ? "" : truth_name.substr(bracket)));
      }
      ASSERT_EQ(truth.size(), iraf.size());
      for (size_t k = 0; k < iraf.size(); ++k) ASSERT_NEAR(iraf[k], truth[k], 0.01) << k;
      if (c.wcsdim == 3) {
        // The other planes keep the third axis: the sigma band of line 2 at line 2's wavelengths.
        const std::vector<double> sigma = listpixels_world(dir.path(), name + "[*,2,4]");
        const size_t pixels = static_cast<size_t>(slots.record(slot).PixelCount);
        ASSERT_EQ(sigma.size(), pixels);
        for (size_t k = 0; k < pixels; ++k) ASSERT_NEAR(sigma[k], loaded[pixels + k], 0.01) << k;
      }
      EXPECT_EQ(astropy_comparison(original, file), "hdus=" + std::to_string(c.hdus) +
                                                        " same=True wcsdim=" + std::to_string(c.wcsdim) +
                                                        " cunit1=False");
      TELK_REQUIRE_PEER("fitsverify");
      const tt::RunResult v = tt::run({"fitsverify", "-q", "-e", file.string()});
      EXPECT_NE(v.out.find("verification OK"), std::string::npos) << v.out;
      // The file reads back into the suite as it was written.
      const int16_t again = load(file);
      ASSERT_NE(again, 0);
      const std::vector<double> reread = angstrom(slots.record(again));
      for (size_t k = 0; k < reread.size(); ++k) ASSERT_NEAR(reread[k], loaded[k], 0.01) << k;
    }
  }
}

// Every name of a unit of length the loader takes in CUNIT1 (the FITS abbreviations, the spelled-out words, their
// plurals and other cases, IRAF's words): a linear spectrum written in that unit is read as the wavelengths astropy
// finds in the same file, in Angstrom.
struct UnitName {
  const char* cunit1;   // as the file writes it
  const char* astropy;  // the name astropy.units reads for the same unit (its own, where it has none for the word)
  double size_A;        // the unit's size used to put the scale near 5000 A (not what is checked)
};

// One file per name: CTYPE1 'WAVE', 5000 A at pixel 1 and 0.05 A a pixel, written in the unit named.
const UnitName kNames[] = {
    {"Angstrom", "Angstrom", 1.0},      {"angstrom", "angstrom", 1.0},       {"ANGSTROM", "Angstrom", 1.0},
    {"angstroms", "angstrom", 1.0},     {"A", "Angstrom", 1.0},              {"a", "Angstrom", 1.0},
    {"pm", "pm", 1e-2},                 {"picometer", "picometer", 1e-2},    {"picometers", "picometer", 1e-2},
    {"nm", "nm", 10.0},                 {"NM", "nm", 10.0},                  {"nanometer", "nanometer", 10.0},
    {"nanometers", "nanometer", 10.0},  {"millimicron", "nm", 10.0},         {"millimicrons", "nm", 10.0},
    {"um", "um", 1e4},                  {"micron", "micron", 1e4},           {"microns", "micron", 1e4},
    {"Micron", "micron", 1e4},          {"micrometer", "micrometer", 1e4},   {"micrometers", "micrometer", 1e4},
    {"mm", "mm", 1e7},                  {"millimeter", "millimeter", 1e7},   {"millimeters", "millimeter", 1e7},
    {"cm", "cm", 1e8},                  {"centimeter", "centimeter", 1e8},   {"centimeters", "centimeter", 1e8},
    {"m", "m", 1e10},                   {"meter", "meter", 1e10},            {"meters", "meter", 1e10},
};

// astropy's wavelengths [Angstrom] of every pixel of each file: the file's CUNIT1 replaced by the FITS form of the
// astropy unit named beside it, read by astropy.wcs and converted from its unit by astropy.units.
std::map<std::string, std::vector<double>> astropy_wavelengths(const std::vector<std::string>& file_and_unit) {
  const tt::RunResult r = tt::run_python(R"PY(
import sys
import warnings
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
from astropy import units as u
warnings.simplefilter("ignore")
args = sys.argv[1:]
for name, unit in zip(args[0::2], args[1::2]):
    h = fits.getheader(name)
    h['CUNIT1'] = u.Unit(unit).to_string('fits')
    w = WCS(h)
    values = w.all_pix2world(np.arange(h['NAXIS1']), 0)[0] * w.wcs.cunit[0].to(u.AA)
    print(name, ' '.join(repr(float(v)) for v in values))
)PY",
                                         file_and_unit);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::vector<double>> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    for (double v; words >> v;) out[name].push_back(v);
  }
  return out;
}

TEST(UnitNames, EveryLengthUnitOfCunit1ReadsAsAstropyReadsIt) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  tt::ScratchDir dir;
  constexpr int kPixels = 40;
  std::vector<std::string> file_and_unit;
  std::vector<fs::path> files;
  for (std::size_t k = 0; k < std::size(kNames); ++k) {
    const UnitName& n = kNames[k];
    char crval[40], cdelt[40];
    std::snprintf(crval, sizeof crval, "%.17g", 5000.0 / n.size_A);
    std::snprintf(cdelt, sizeof cdelt, "%.17g", 0.05 / n.size_A);
    const fs::path file = dir / ("unit" + std::to_string(k) + ".fits");
    tt::write_file(file, tt::float_image(kPixels, 1, [](int p, int) { return static_cast<float>(1000 + p); },
                                         {tt::value_card("CTYPE1", "'WAVE'"),
                                          tt::value_card("CUNIT1", std::string("'") + n.cunit1 + "'"),
                                          tt::value_card("CRPIX1", "1."), tt::value_card("CRVAL1", crval),
                                          tt::value_card("CDELT1", cdelt)}));
    files.push_back(file);
    file_and_unit.push_back(file.string());
    file_and_unit.push_back(n.astropy);
  }
  const std::map<std::string, std::vector<double>> theirs = astropy_wavelengths(file_and_unit);
  for (std::size_t k = 0; k < std::size(kNames); ++k) {
    SCOPED_TRACE(std::string("CUNIT1 = '") + kNames[k].cunit1 + "'");
    ASSERT_TRUE(theirs.count(files[k].string()));
    const std::vector<double>& expected = theirs.at(files[k].string());
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kPixels));
    SpectrumSlots slots;
    int16_t slot = slots.append_slot();
    std::vector<std::string> messages;
    const fits::MessageSink sink = [&messages](std::string_view t) { messages.emplace_back(t); };
    ASSERT_TRUE(LoadFitsSpectrum(slots, slot, files[k], context_showing(sink)))
        << (messages.empty() ? "" : messages.front());
    EXPECT_TRUE(messages.empty()) << messages.front();
    const SpectrumRecord& r = slots.record(slot);
    ASSERT_EQ(r.PixelCount, kPixels);
    for (int p = 1; p <= kPixels; ++p)
      ASSERT_NEAR(r.Wavelength(static_cast<size_t>(p), 1) / 10000.0, expected[static_cast<std::size_t>(p - 1)], 1.5e-4)
          << "pixel " << p;  // the loader keeps 1e-4 A
  }
}

// --- Tables under sections, CD and PC matrices, the far infrared, column spectra, axes beyond three -------------

// The files of these tests, made once for the program:
//   (IRAF) tab.fits  rspectext dtype=nonlinear of 1200 wavelengths 6000 + 0.24 x + 3e-6 x^2 (x = pixel - 1): a
//                    multispec table (function type 5); sec.fits = tab[101:1000], step.fits = tab[101:1000:3],
//                    flip.fits = tab[1000:101], shift.fits and shiftm.fits = imshift by +7 and -7 pixels
//   (astropy) cd.fits      1000 pixels, CD1_1 0.05 beside a stale CDELT1 1.0 (CRVAL1 5000, CRPIX1 1)
//             pc.fits      CDELT1 0.05 and PC1_1 2
//             umnear.fits  CUNIT1 'um' from 2 um by 0.019 um (to 21 um, within what the workbench holds)
//             umfar.fits   CUNIT1 'um' from 20 um by 0.01 um (to 30 um)
//             nounit.fits  CTYPE1 'WAVE', no CUNIT1, CRVAL1 5e-7 (metres by the FITS rules)
//             nounitA.fits CTYPE1 'WAVE', no CUNIT1, CRVAL1 5000, CDELT1 0.1 (Angstrom, as stored files mean it)
//             column.fits  NAXIS1 = 1, NAXIS2 = 3000, CTYPE2 'WAVE'
//             four.fits    200 x 3 x 2 x 2, CTYPE1 'WAVE' from 5000 A by 0.1 A
//             fds.fits     100 x 2 with TELK-FDS-FILE 'fds.fds' and fds.fds (10000 x (4000 + 1000 k + 0.5 p +
//                          1e-3 p^2) of order k, pixel p)
tt::RunResult make_round_four(const fs::path& dir) {
  std::string table;
  char line[64];
  for (int p = 1; p <= 1200; ++p) {
    const double x = p - 1;
    std::snprintf(line, sizeof line, "%.6f %d\n", 6000.0 + 0.24 * x + 3e-6 * x * x, 1000 + p % 7);
    table += line;
  }
  tt::write_file(dir / "tab.txt", table);
  tt::RunResult r = tt::run_iraf(
      "noao\nonedspec\nrspectext tab.txt tab.fits dtype=nonlinear\n"
      "imcopy tab.fits[101:1000] sec.fits\nimcopy tab.fits[101:1000:3] step.fits\n"
      "imcopy tab.fits[1000:101] flip.fits\nimshift tab.fits shift.fits 7 0\nimshift tab.fits shiftm.fits -7 0\n",
      dir);
  if (!fs::exists(dir / "shiftm.fits")) {
    r.exit_code = r.exit_code == 0 ? 1 : r.exit_code;
    return r;
  }
  return tt::run_python(R"PY(
import sys, os
import numpy as np
from astropy.io import fits
os.chdir(sys.argv[1])
def spec(name, data, cards):
    h = fits.Header()
    for k, v in cards: h[k] = v
    fits.PrimaryHDU(np.asarray(data, dtype='>f4'), h).writeto(name, overwrite=True)
flux = lambda n: 1000 + np.arange(n) % 7
A = [('CUNIT1', 'Angstrom')]
spec('cd.fits', flux(1000), [('CTYPE1', 'WAVE')] + A + [('CRVAL1', 5000.), ('CRPIX1', 1.), ('CDELT1', 1.0), ('CD1_1', 0.05)])
spec('pc.fits', flux(1000), [('CTYPE1', 'WAVE')] + A + [('CRVAL1', 5000.), ('CRPIX1', 1.), ('CDELT1', 0.05), ('PC1_1', 2.0)])
spec('umnear.fits', flux(1001), [('CTYPE1', 'WAVE'), ('CUNIT1', 'um'), ('CRVAL1', 2.), ('CRPIX1', 1.), ('CDELT1', 0.019)])
spec('umfar.fits', flux(1001), [('CTYPE1', 'WAVE'), ('CUNIT1', 'um'), ('CRVAL1', 20.), ('CRPIX1', 1.), ('CDELT1', 0.01)])
spec('nounit.fits', flux(1000), [('CTYPE1', 'WAVE'), ('CRVAL1', 5e-7), ('CRPIX1', 1.), ('CDELT1', 1e-11)])
spec('nounitA.fits', flux(1000), [('CTYPE1', 'WAVE'), ('CRVAL1', 5000.), ('CRPIX1', 1.), ('CDELT1', 0.1)])
spec('column.fits', flux(3000).reshape(3000, 1), [('CTYPE2', 'WAVE'), ('CUNIT2', 'Angstrom'), ('CRVAL2', 5000.), ('CRPIX2', 1.), ('CDELT2', 0.1)])
spec('four.fits', np.arange(200 * 3 * 2 * 2).reshape(2, 2, 3, 200) % 977 + 100,
     [('CTYPE1', 'WAVE')] + A + [('CRVAL1', 5000.), ('CRPIX1', 1.), ('CDELT1', 0.1)])
p = np.arange(1, 101)
lam = np.concatenate([4000 + 1000 * k + 0.5 * p + 1e-3 * p * p for k in (1, 2)])
np.round(lam * 10000).astype('<i4').tofile('fds.fds')
)PY",
                        {dir.string()});
}

// The files of make_round_four, made once for their suite.
struct RoundFourKit : ForeignSpectraKit {
  static tt::RunResult make(const fs::path& folder) { return make_round_four(folder); }
};

using RoundFour = LoadingKitTest<RoundFourKit>;

// astropy.wcs's wavelengths of axis 1 of a file of any number of axes, in Angstrom.
std::vector<double> astropy_axis1_angstrom(const fs::path& file) {
  const tt::RunResult r = tt::run_python(R"PY(
import sys
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
from astropy import units as u
h = fits.getheader(sys.argv[1])
w = WCS(h).sub([1])
values = w.all_pix2world(np.arange(h['NAXIS1']), 0)[0] * w.wcs.cunit[0].to(u.AA)
for v in values: print(repr(float(v)))
)PY",
                                         {file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return first_numbers(r.out);
}

// The loader's wavelengths against the peers' reading of the same file: IRAF's listpixels for the table, its
// sections (LTV1 -100, a step of 3, a flip), the shifted copies (LTV1 +-7) and the unitless Angstrom axis;
// astropy.wcs for the CD matrix beside a stale CDELT1, the PC matrix, micrometres to 21 um and the four axes.
TEST_F(RoundFour, LoaderReadsTablesUnderSectionsAndMatricesAsThePeersDo) {
  struct Case {
    const char* file;
    bool iraf;
    double pixel700_A;  // the wavelength at pixel 700 (150 for four.fits) found by hand from the cards (0: none)
  } const cases[] = {
      {"tab.fits", true, 6000.0 + 0.24 * 699 + 3e-6 * 699 * 699},
      {"sec.fits", true, 6000.0 + 0.24 * 799 + 3e-6 * 799 * 799},
      {"step.fits", true, 0},
      {"flip.fits", true, 6000.0 + 0.24 * 300 + 3e-6 * 300 * 300},
      {"shift.fits", true, 6000.0 + 0.24 * 692 + 3e-6 * 692 * 692},
      {"shiftm.fits", true, 6000.0 + 0.24 * 706 + 3e-6 * 706 * 706},
      {"nounitA.fits", true, 5069.9},
      {"cd.fits", false, 5034.95},
      {"pc.fits", false, 5069.9},
      {"umnear.fits", false, 2e4 + 190.0 * 699},
      {"four.fits", false, 5014.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = copy(c.file, c.file);
    const std::vector<double> theirs = c.iraf ? listpixels_world(dir.path(), c.file) : astropy_axis1_angstrom(file);
    messages.clear();
    const int16_t slot = load(file);
    ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
    // imshift's copies hold 7 pixels that are no pixels of the aperture (physical pixels 0 and below, or past
    // its 1200): their flux is no data, said at load; their wavelengths are still IRAF's.
    if (std::string(c.file).rfind("shift", 0) == 0) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], file.string() +
                                 ": apertures shorter than the image; their other pixels are no data: aperture 1: "
                                 "1193 of 1200 pixels");
    } else {
      EXPECT_TRUE(messages.empty()) << messages[0];
    }
    const SpectrumRecord& r = slots.record(slot);
    std::vector<double> ours = angstrom(r);
    ours.resize(static_cast<size_t>(r.PixelCount));  // the first line (all lines of these files are alike)
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t k = 0; k < ours.size(); ++k) ASSERT_NEAR(ours[k], theirs[k], 1.5e-4) << k;
    // rspectext keeps the table's wavelengths to 7 significant digits.
    const size_t pixel = ours.size() > 700 ? 700 : 150;
    if (c.pixel700_A != 0) {
      EXPECT_NEAR(ours[pixel - 1], c.pixel700_A, 1e-3);
    }
  }
}

// What cannot be read, or cannot be held, is refused naming the file and the reason, and nothing is loaded.
TEST_F(RoundFour, ScalesThatCannotBeReadOrHeldAreRefusedByName) {
  // A table entry that lacks most of its wavelengths, and a function of an unknown type.
  auto multispec = [&](const std::string& name, const std::string& entry) {
    std::vector<std::string> cards = {tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                      tt::value_card("NAXIS", "1"), tt::value_card("NAXIS1", "10"),
                                      tt::value_card("WCSDIM", "2"), "WAT0_001= 'system=multispec'",
                                      "WAT1_001= 'wtype=multispec label=Wavelength units=angstroms'"};
    for (const std::string& c : tt::wat2_cards("wtype=multispec spec1 = \"" + entry + "\"")) cards.push_back(c);
    std::string bytes = tt::header(cards);
    bytes.resize(bytes.size() + 2880, '\0');
    tt::write_file(dir / name, bytes);
    return dir / name;
  };
  const struct {
    fs::path file;
    std::string why;
  } cases[] = {
      {copy("umfar.fits", "umfar.fits"),
       "the wavelengths of line 1 reach 214800 A (21.48 um) at pixel 149; the spectrum workbench holds wavelengths up "
       "to 214748.3647 A (10000 x lambda in 32 bits)"},
      {copy("column.fits", "column.fits"),
       "its spectrum runs along axis 2 (CTYPE2 = 'WAVE', NAXIS1 = 1, NAXIS2 = 3000); spectra are read along axis 1, "
       "one order a line"},
      {copy("nounit.fits", "nounit.fits"),
       "its wavelength axis CTYPE1 = 'WAVE' has no CUNIT1 (metres by the FITS rules) and starts at CRVAL1 = 5e-07, "
       "which cannot be Angstrom"},
      {multispec("short.fits", "1 1 2 1. 1. 10 0. INDEF INDEF 1. 0. 5 1200 6000. 6000.24 6000.48"),
       "the wavelength scale of line 1 cannot be read: its multispec entry of line 1 is a table of 1200 wavelengths, "
       "but holds 3"},
      {multispec("type7.fits", "1 1 2 1. 1. 10 0. INDEF INDEF 1. 0. 7 4 1. 10. 5000. 10. 1. 0.5"),
       "the wavelength scale of line 1 cannot be read: its multispec entry of line 1 has a function that cannot be "
       "read (type 7, order 4, 19 words)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    messages.clear();
    EXPECT_EQ(load(c.file), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.file.string() + ": " + c.why + "; it was not opened");
  }
  // Four axes of more planes than a spectrum file holds are named, not refused in silence.
  std::string deep = tt::header({tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                 tt::value_card("NAXIS", "4"), tt::value_card("NAXIS1", "10"),
                                 tt::value_card("NAXIS2", "2"), tt::value_card("NAXIS3", "16"),
                                 tt::value_card("NAXIS4", "17")});
  deep.resize(deep.size() + (10 * 2 * 16 * 17 * 4 + 2879) / 2880 * 2880, '\0');
  tt::write_file(dir / "deep.fits", deep);
  messages.clear();
  EXPECT_EQ(load(dir / "deep.fits"), 0);
  EXPECT_EQ(messages, std::vector<std::string>{(dir / "deep.fits").string() +
                                               ": NAXIS3 x NAXIS4 = 272 planes; a spectrum file holds at most 255; "
                                               "it was not opened"});
  // A file of more lines than a spectrum holds orders is refused for that, not as a short file.
  std::string tall = tt::header({tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                 tt::value_card("NAXIS", "2"), tt::value_card("NAXIS1", "1"),
                                 tt::value_card("NAXIS2", "40000")});
  tall.resize(tall.size() + 40000 * 4 + 2880 - (40000 * 4) % 2880, '\0');
  tt::write_file(dir / "tall.fits", tall);
  messages.clear();
  EXPECT_EQ(load(dir / "tall.fits"), 0);
  EXPECT_EQ(messages, std::vector<std::string>{(dir / "tall.fits").string() +
                                               ": NAXIS2 = 40000 lines; a spectrum holds at most 32767 orders "
                                               "(lines); it was not loaded"});
}

// Both writers on the table's sections (plain, stepped, flipped), the CD and PC matrices, micrometres and four
// axes: IRAF reads the written file at the wavelengths the loader read, astropy finds the data (every plane) unchanged,
// fitsverify finds nothing (no PC beside the written CD), and the file loads again as it was.
TEST_F(RoundFour, WrittenScalesOfTablesAndMatricesReadBackAsTheSameWavelengths) {
  struct Case {
    const char* file;
    const char* section;
    int wcsdim;
  } const cases[] = {{"sec.fits", "", 2}, {"step.fits", "", 2},   {"flip.fits", "", 2},           {"cd.fits", "", 2},
                     {"pc.fits", "", 2},  {"umnear.fits", "", 2}, {"four.fits", "[*,*,1,1]", 4}};
  platform::ScriptedDialogs dialogs;
  for (const Case& c : cases) {
    for (const bool store : {false, true}) {
      const std::string name = std::string(store ? "store_" : "save_") + c.file;
      SCOPED_TRACE(name);
      const fs::path original = copy(c.file, std::string("orig_") + c.file);
      const fs::path file = copy(c.file, name);
      messages.clear();
      const int16_t slot = load(file);
      ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
      const std::vector<double> loaded = angstrom(slots.record(slot));
      ASSERT_TRUE(write_scale_back(slots, slot, store, dialogs, sink));
      EXPECT_TRUE(dialogs.records().empty());
      // Each of these scales is held by the written form: nothing to say (no failed fit of a table's length).
      EXPECT_TRUE(messages.empty()) << messages[0];
      const std::vector<double> iraf = listpixels_world(dir.path(), name + c.section);
      const size_t pixels = static_cast<size_t>(slots.record(slot).PixelCount);
      ASSERT_EQ(iraf.size(), c.wcsdim == 4 ? pixels * 3 : loaded.size());
      for (size_t k = 0; k < iraf.size(); ++k) ASSERT_NEAR(iraf[k], loaded[k], 0.01) << k;
      EXPECT_EQ(astropy_comparison(original, file),
                "hdus=1 same=True wcsdim=" + std::to_string(c.wcsdim) + " cunit1=False");
      TELK_REQUIRE_PEER("fitsverify");
      const tt::RunResult v = tt::run({"fitsverify", "-q", "-e", file.string()});
      EXPECT_NE(v.out.find("verification OK"), std::string::npos) << v.out;
      const int16_t again = load(file);
      ASSERT_NE(again, 0) << (messages.empty() ? "" : messages.back());
      const std::vector<double> reread = angstrom(slots.record(again));
      ASSERT_EQ(reread.size(), loaded.size());
      for (size_t k = 0; k < reread.size(); ++k) ASSERT_NEAR(reread[k], loaded[k], 0.01) << k;
    }
  }
}

// A section that Dividra cuts from a spectrum with an FDS file carries its own FDS file: the loader reads the
// section's pixels at the wavelengths the frame's FDS file gives those pixels. Without the frame's FDS file the
// section names that it has none and does not point at a file of other pixels.
TEST_F(RoundFour, DividraSectionOfASpectrumWithItsFdsFileKeepsItsWavelengths) {
  // The spectrum: 100 pixels of 2 orders, big-endian floats, naming its FDS file as the suite writes the card.
  std::string bytes = tt::header({tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                  tt::value_card("NAXIS", "2"), tt::value_card("NAXIS1", "100"),
                                  tt::value_card("NAXIS2", "2"), "TELK-FDS-FILE= 'fds.fds'"});
  for (int k = 0; k < 200; ++k) {
    const float v = 1000.0f + static_cast<float>(k % 7);
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    for (int b = 3; b >= 0; --b) bytes += static_cast<char>((u >> (8 * b)) & 0xFF);
  }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  tt::write_file(dir / "fds.fits", bytes);
  copy("fds.fds", "fds.fds");
  tt::write_file(dir / "cut.txt", "11 20 2 2\r\n");
  const tt::RunResult cut = tt::run({tt::built_program("Dividra").string(), "fds.fits", "cut.txt"}, dir.path());
  ASSERT_EQ(cut.exit_code, 0) << cut.out << cut.err;
  messages.clear();
  const int16_t slot = load(dir / "x01_fds.fits");
  ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
  EXPECT_TRUE(messages.empty()) << messages[0];
  const SpectrumRecord& r = slots.record(slot);
  ASSERT_EQ(r.PixelCount, 10);
  ASSERT_EQ(r.OrderCount, 1);
  EXPECT_EQ(fs::path(r.FdsPath).filename(), "x01_fds.fds");
  for (int p = 11; p <= 20; ++p)
    EXPECT_EQ(r.Wavelength(static_cast<size_t>(p - 10), 1), std::llround((6000.0 + 0.5 * p + 1e-3 * p * p) * 1e4)) << p;

  fs::remove(dir / "fds.fds");
  fs::remove(dir / "x01_fds.fds");
  const tt::RunResult bare = tt::run({tt::built_program("Dividra").string(), "fds.fits", "cut.txt"}, dir.path());
  EXPECT_NE(bare.out.find(" the FDS file fds.fds named by TELK-FDS-FILE is missing or shorter than 100 x 2 wavelengths: x01_fds.fits has "
                          "none of its own"),
            std::string::npos)
      << bare.out;
  EXPECT_EQ(tt::read_file(dir / "x01_fds.fits").find("TELK-FDS-FILE"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "x01_fds.fds"));
}

}  // namespace
}  // namespace telk::specbench
