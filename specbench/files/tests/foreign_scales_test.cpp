// Spectra that other software wrote in other units and forms (IRAF's disptrans to nm, microns, wavenumbers and
// hertz, apall's four bands, a multispec image with a SIGMA extension, astropy's CUNIT1 and WAVE-LOG axes, every
// unit name CUNIT1 may give): the loader's wavelengths in Angstrom as IRAF and astropy read them, the refusal of
// what is no wavelength, and the files both wavelength writers leave, read back by IRAF, astropy and fitsverify.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/spectrum_load_context.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

std::tm foreign_scales_clock() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 16;
  return t;
}

std::vector<double> numbers_of_first_column(const std::string& text) {
  std::istringstream lines(text);
  std::vector<double> out;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    double v = 0;
    if (words >> v) out.push_back(v);
  }
  return out;
}

// IRAF's world coordinates of every pixel of `image` (an image name with a section, if any), as listpixels gives
// them: in the units of the file.
std::vector<double> listpixels_world(const fs::path& folder, const std::string& image) {
  fs::remove(folder / "world.txt");
  const tt::RunResult r = tt::run_iraf(
      "noao\nonedspec\nlistpixels " + image + " wcs=world formats=\"%.12g\" > world.txt\n", folder);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return numbers_of_first_column(tt::read_file(folder / "world.txt"));
}

// astropy.wcs's wavelengths of the pixels of a one-axis file, in Angstrom.
std::vector<double> astropy_angstrom(const fs::path& file) {
  const tt::RunResult r = tt::run_python(R"PY(
import sys
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
from astropy import units as u
h = fits.getheader(sys.argv[1])
w = WCS(h)
values = w.all_pix2world(np.arange(h['NAXIS1']), 0)[0] * w.wcs.cunit[0].to(u.AA)
for v in values: print(repr(float(v)))
)PY",
                                         {file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return numbers_of_first_column(r.out);
}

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

// The kit is made once for the program (IRAF runs once for the whole build).
class ForeignScales : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kit_ = new tt::ScratchDir;
    made_ = new tt::RunResult(tt::make_foreign_spectra(kit_->path()));
  }
  static void TearDownTestSuite() {
    delete kit_;
    delete made_;
    kit_ = nullptr;
    made_ = nullptr;
  }
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy");
    ASSERT_EQ(made_->exit_code, 0) << made_->out << made_->err;
  }
  fs::path copy(const std::string& name, const std::string& as) {
    fs::copy_file(kit_->path() / name, dir / as, fs::copy_options::overwrite_existing);
    return dir / as;
  }
  // Loads `file` into a fresh slot; messages go to `messages`.
  int16_t load(const fs::path& file) {
    int16_t slot = slots.append_slot();
    if (!LoadFitsSpectrum(slots, slot, file, context_showing(sink))) return 0;
    return slot;
  }
  static std::vector<double> angstrom(const SpectrumRecord& r) {
    std::vector<double> out;
    for (int o = 1; o <= r.OrderCount; ++o)
      for (int p = 1; p <= r.PixelCount; ++p)
        out.push_back(r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) / 10000.0);
    return out;
  }

  static tt::ScratchDir* kit_;
  static tt::RunResult* made_;
  tt::ScratchDir dir;
  SpectrumSlots slots;
  std::vector<std::string> messages;
  fits::MessageSink sink = [this](std::string_view t) { messages.emplace_back(t); };
};
tt::ScratchDir* ForeignScales::kit_ = nullptr;
tt::RunResult* ForeignScales::made_ = nullptr;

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
      if (store)
        ASSERT_TRUE(StoreWavelengthSolution(telk::PairRewrite(slots.record(slot).FilePath), slots, slot, {}, dialogs, foreign_scales_clock));
      else
        ASSERT_TRUE(SaveWavelengthScale(telk::PairRewrite(slots.record(slot).FilePath), slots, slot, sink, foreign_scales_clock));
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

}  // namespace
}  // namespace telk::specbench
