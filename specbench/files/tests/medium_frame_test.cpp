// Spectra whose headers astropy wrote as the pipelines of large observatories do (WCS cards with WCSAXES and their
// comments, AWAV and WAVE axes in nm, SPECSYS and VELOSYS, wavelength polynomials in HIERARCH cards): the medium and
// rest frame the suite reads against astropy.wcs, the files both wavelength writers leave (read back by IRAF,
// astropy and the suite, fitsverify clean), the window's information, the corrections dialog, the Common window's
// FITS export, and the note on a spectrum without a scale the suite reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/spectral_frame.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/common_export.hpp"
#include "specbench/common_window/common_window_target.hpp"
#include "specbench/common_window/dataset_fits_export.hpp"
#include "specbench/common_window/order_export.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/loading_kit.hpp"
#include "specbench/files/tests/peer_readings.hpp"
#include "specbench/files/wavelength_writer.hpp"
#include "specbench/processing/dispersion_workshop.hpp"
#include "specbench/velocity/rv_commands.hpp"
#include "specbench/window/spectrum_info.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

std::tm mf_fixed_clock() { return telk::testing::calendar_time(2026, 12, 17); }

// The files of the tests, written by astropy into `folder`: every header comes from astropy.wcs's to_header(), so
// that WCSAXES and the comments stand as astropy writes them.
//   air_nm.fits    200 pixels, CTYPE1 'AWAV', CUNIT1 'nm', CRVAL1 500, CDELT1 0.01, SPECSYS 'BARYCENT',
//                  VELOSYS 19220 (an ESO-style 1-D product)
//   vac_nm.fits    the same with CTYPE1 'WAVE', SPECSYS 'TOPOCENT'
//   vac_kw.fits    CTYPE1 'LINEAR' in Angstrom (5000 + 0.05 per pixel) with VACUUM = 'yes' (no medium in CTYPE1)
//   airorvac.fits  CTYPE1 'WAVE' in nm with AIRORVAC = 'air': the card says the other medium
//   echelle.fits   12 orders of 300 pixels, one a row, no WCS; HIERARCH ESO DRS CAL TH COEFF LL0 .. LL47 and
//                  HIERARCH ESO DRS CAL TH DEG LL
//   bare.fits      12 x 300 pixels and nothing that looks like a scale
//   pixel.fits     the same with astropy.wcs's header of CTYPE1 'PIXEL'
//   linear.fits    the same with CTYPE1 'LINEAR' alone (IRAF's linear axis without dispersion cards: the pixels)
const char* const mf_kMakeFiles = R"PY(
import sys, os
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
folder = sys.argv[1]
def one(name, ctype, unit, crval, cdelt, specsys=None, velosys=None, extra=()):
    w = WCS(naxis=1)
    w.wcs.ctype = [ctype]
    w.wcs.cunit = [unit]
    w.wcs.crval = [crval]
    w.wcs.cdelt = [cdelt]
    w.wcs.crpix = [1.0]
    if specsys: w.wcs.specsys = specsys
    if velosys is not None: w.wcs.velosys = velosys
    h = w.to_header()
    for k, v, c in extra: h[k] = (v, c)
    h['OBJECT'] = 'HD 1'
    data = (1.0 + 0.001 * np.arange(200)).astype('>f4')
    fits.PrimaryHDU(data, header=h).writeto(os.path.join(folder, name), overwrite=True)
one('air_nm.fits', 'AWAV', 'nm', 500.0, 0.01, 'BARYCENT', 19220.0)
one('vac_nm.fits', 'WAVE', 'nm', 500.0, 0.01, 'TOPOCENT')
one('vac_kw.fits', 'LINEAR', 'Angstrom', 5000.0, 0.05, extra=[('VACUUM', 'yes', 'vacuum wavelengths')])
one('airorvac.fits', 'WAVE', 'nm', 500.0, 0.01, extra=[('AIRORVAC', 'air', '')])
data = np.ones((12, 300), dtype='>f4')
h = fits.Header()
for k in range(48):
    h['HIERARCH ESO DRS CAL TH COEFF LL%d' % k] = 1e-3 * (k + 1)
h['HIERARCH ESO DRS CAL TH DEG LL'] = 3
fits.PrimaryHDU(data, header=h).writeto(os.path.join(folder, 'echelle.fits'), overwrite=True)
fits.PrimaryHDU(data).writeto(os.path.join(folder, 'bare.fits'), overwrite=True)
w = WCS(naxis=1)
w.wcs.ctype = ['PIXEL']
fits.PrimaryHDU(data, header=w.to_header()).writeto(os.path.join(folder, 'pixel.fits'), overwrite=True)
h = fits.Header()
h['CTYPE1'] = 'LINEAR'
fits.PrimaryHDU(data, header=h).writeto(os.path.join(folder, 'linear.fits'), overwrite=True)
)PY";

// What astropy reads of a file: the medium of its spectral axis by astropy.wcs (the first four letters of CTYPE1
// it reports), its SPECSYS by astropy.wcs, and the header's WCSAXES, WCSDIM and AIRORVAC; then the wavelengths of
// the pixels [Angstrom] when the axis is a FITS wavelength axis.
std::string mf_astropy_view(const fs::path& file) {
  const tt::RunResult r = tt::run_python(R"PY(
import sys, warnings
from astropy.io import fits
from astropy.wcs import WCS
warnings.simplefilter('ignore')
h = fits.getheader(sys.argv[1])
w = WCS(h, naxis=1)
print('ctype=%s specsys=%s wcsaxes=%s wcsdim=%s airorvac=%s' % (w.wcs.ctype[0][:4], w.wcs.specsys or '-',
      h.get('WCSAXES', '-'), h.get('WCSDIM', '-'), h.get('AIRORVAC', '-')), end='')
)PY",
                                         {file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

using tt::astropy_angstrom;
using tt::listpixels_world;

// IRAF's hselect of one keyword ("" when the image has none).
std::string mf_iraf_keyword(const fs::path& folder, const std::string& image, const std::string& keyword) {
  fs::remove(folder / "kw.txt");
  const tt::RunResult r =
      tt::run_iraf("hselect " + image + " " + keyword + " yes > kw.txt\n", folder);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string text = tt::read_file(folder / "kw.txt");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The 80-column card of `keyword` in a file's header ("" when absent).
std::string mf_card_image(const fs::path& file, const std::string& keyword) {
  const fits::HeaderCards h = fits::read_header(file);
  const int n = h.find(keyword);
  return n == 0 ? std::string() : h.card(n);
}

// The files mf_kMakeFiles writes with astropy.
struct MediumFilesKit {
  static tt::RunResult make(const fs::path& folder) { return tt::run_python(mf_kMakeFiles, {folder.string()}); }
  static void require() { TELK_REQUIRE_PYTHON_MODULE("astropy"); }
};

class MediumAndFrame : public LoadingKitTest<MediumFilesKit> {
 protected:
  std::vector<double> angstrom(int16_t slot) { return LoadingKitTest::angstrom(slots.record(slot)); }
};

// The medium and rest frame of each file as the suite reads them, against astropy.wcs (its CTYPE1's medium and
// SPECSYS) where the FITS cards say them, and against the keywords' own words where they do.
TEST_F(MediumAndFrame, MediumAndRestFrameAreReadAsAstropyReadsThem) {
  struct Case {
    const char* file;
    const char* astropy;  // what mf_astropy_view says of the file
    fits::Medium medium;
    const char* source;
    const char* conflict;
    bool corrected;
  } const cases[] = {
      {"air_nm.fits", "ctype=AWAV specsys=BARYCENT wcsaxes=1 wcsdim=- airorvac=-", fits::Medium::air,
       "CTYPE1 = 'AWAV'", "", true},
      {"vac_nm.fits", "ctype=WAVE specsys=TOPOCENT wcsaxes=1 wcsdim=- airorvac=-", fits::Medium::vacuum,
       "CTYPE1 = 'WAVE'", "", false},
      {"vac_kw.fits", "ctype=LINE specsys=- wcsaxes=1 wcsdim=- airorvac=-", fits::Medium::vacuum, "VACUUM = 'yes'",
       "", false},
      {"airorvac.fits", "ctype=WAVE specsys=- wcsaxes=1 wcsdim=- airorvac=air", fits::Medium::vacuum,
       "CTYPE1 = 'WAVE'", "AIRORVAC = 'air'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = kit_->path() / c.file;
    EXPECT_EQ(mf_astropy_view(file), c.astropy);
    const fits::SpectralFrame f = fits::ReadSpectralFrame(fits::read_header(file));
    EXPECT_EQ(f.medium, c.medium);
    EXPECT_EQ(f.medium_source, c.source);
    EXPECT_EQ(f.conflict, c.conflict);
    EXPECT_EQ(fits::AlreadyCorrectedFrame(f), c.corrected);
  }
  const fits::SpectralFrame bary = fits::ReadSpectralFrame(fits::read_header(kit_->path() / "air_nm.fits"));
  EXPECT_EQ(fits::CorrectedFrameText(bary),
            "SPECSYS = 'BARYCENT' (VELOSYS = 19220 m/s): its wavelengths are already in that rest frame");
}

// Both writers on the files of astropy: IRAF reads the written file at the wavelengths astropy.wcs gave the
// original, WCSAXES agrees with WCSDIM and the axes written, no comment of an astropy card stands beside a new
// value, the medium stays in AIRORVAC (read by IRAF's hselect, astropy and the suite), SPECSYS stays, fitsverify
// finds nothing, and the suite loads the file again at the same wavelengths.
TEST_F(MediumAndFrame, WritersKeepTheWcsCardsCoherentAndTheMediumAndFrame) {
  TELK_REQUIRE_PEER("irafcl");
  struct Case {
    const char* file;
    const char* airorvac;
    const char* specsys;
    const char* info_line;
  } const cases[] = {
      {"air_nm.fits", "air", "BARYCENT", "Wavelengths in air (AIRORVAC = 'air')\r\n"},
      {"vac_nm.fits", "vac", "TOPOCENT", "Wavelengths in vacuum (AIRORVAC = 'vac')\r\n"},
  };
  platform::ScriptedDialogs dialogs;
  for (const Case& c : cases) {
    for (const bool store : {false, true}) {
      const std::string name = std::string(store ? "store_" : "save_") + c.file;
      SCOPED_TRACE(name);
      const fs::path file = copy(c.file, name);
      const std::vector<double> truth = astropy_angstrom(file);
      messages.clear();
      const int16_t slot = load(file);
      ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
      const std::vector<double> loaded = angstrom(slot);
      ASSERT_EQ(loaded.size(), truth.size());
      ASSERT_TRUE(store ? StoreWavelengthSolution(slots, slot, {}, dialogs, mf_fixed_clock)
                        : SaveWavelengthScale(telk::PairRewrite(slots.record(slot).FilePath), slots, slot, sink,
                                              mf_fixed_clock));
      const std::vector<double> iraf = listpixels_world(dir.path(), name);
      ASSERT_EQ(iraf.size(), truth.size());
      for (size_t k = 0; k < truth.size(); ++k) ASSERT_NEAR(iraf[k], truth[k], 0.01) << k;
      EXPECT_EQ(mf_astropy_view(file), std::string("ctype=MULT specsys=") + c.specsys +
                                        " wcsaxes=2 wcsdim=2 airorvac=" + c.airorvac);
      EXPECT_EQ(mf_iraf_keyword(dir.path(), name, "AIRORVAC"), c.airorvac);
      // The astropy card keeps its place, with the multispec value and without astropy's comment.
      EXPECT_EQ(mf_card_image(file, "CDELT1"), fits::pad_card("CDELT1  =                   1."));
      // WCSAXES counts the two axes written, as WCSDIM does, each axis with its reference pixel and value.
      EXPECT_EQ(mf_card_image(file, "WCSAXES"), fits::pad_card("WCSAXES =                    2 / Number of coordinate axes"));
      const fits::HeaderCards written = fits::read_header(file);
      for (const char* keyword : {"CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2"}) {
        EXPECT_EQ(written.find_all(keyword).size(), 1u) << keyword;
        EXPECT_EQ(written.number(keyword), 0.0) << keyword;
      }
      EXPECT_EQ(mf_card_image(file, "CUNIT1"), "");
      TELK_REQUIRE_PEER("fitsverify");
      const tt::RunResult v = tt::run({"fitsverify", file.string()});
      EXPECT_NE(v.out.find("Verification found 0 warning(s) and 0 error(s)"), std::string::npos) << v.out;
      // The suite reads the written file at the same wavelengths and in the same medium, and says so.
      const int16_t again = load(file);
      ASSERT_NE(again, 0);
      const std::vector<double> reread = angstrom(again);
      for (size_t k = 0; k < reread.size(); ++k) ASSERT_NEAR(reread[k], loaded[k], 0.01) << k;
      EXPECT_NE(SpectrumInfoText(slots.record(again)).find(c.info_line), std::string::npos)
          << SpectrumInfoText(slots.record(again));
    }
  }
}

// The window's information names the medium and a rest frame already corrected, from the file's own cards.
TEST_F(MediumAndFrame, InformationNamesTheMediumAndTheRestFrame) {
  const int16_t air = load(copy("air_nm.fits", "air.fits"));
  ASSERT_NE(air, 0);
  const std::string text = SpectrumInfoText(slots.record(air));
  EXPECT_NE(text.find("               LSR Correction=0.00000 km/s\r\n"
                      "Wavelengths in air (CTYPE1 = 'AWAV')\r\n"
                      "SPECSYS = 'BARYCENT' (VELOSYS = 19220 m/s): its wavelengths are already in that rest frame; "
                      "no velocity correction is to be applied again\r\n\r\nContinuum Level:"),
            std::string::npos)
      << text;
  const int16_t conflict = load(copy("airorvac.fits", "conflict.fits"));
  ASSERT_NE(conflict, 0);
  EXPECT_NE(SpectrumInfoText(slots.record(conflict))
                .find("Wavelengths in vacuum (CTYPE1 = 'WAVE'); AIRORVAC = 'air' says otherwise\r\n\r\n"),
            std::string::npos);
}

// The corrections dialog comes with the stored choice (HELIO) for a topocentric spectrum, and with neither box
// ticked, the label saying why, for one already barycentric; ticking HELIO there applies it (the user's choice).
TEST_F(MediumAndFrame, CorrectionsDialogIsNotPresetForAFrameAlreadyCorrected) {
  const int16_t bary = load(copy("air_nm.fits", "bary.fits"));
  const int16_t topo = load(copy("vac_nm.fits", "topo.fits"));
  ASSERT_NE(bary, 0);
  ASSERT_NE(topo, 0);
  slots.record(bary).HelioCorrection = 12.5;
  slots.record(topo).HelioCorrection = 12.5;
  OrderExportState state;
  state.ATRV_UseCorrection = "HELIO";
  AddToInRVscaleLogic topo_dialog = AddToInRVscaleLogic::corrections(slots.record(topo), state);
  EXPECT_TRUE(topo_dialog.apply_helio);
  EXPECT_EQ(topo_dialog.helio_label, "HelioCentric Correction = 12.5");
  AddToInRVscaleLogic bary_dialog = AddToInRVscaleLogic::corrections(slots.record(bary), state);
  EXPECT_FALSE(bary_dialog.apply_helio);
  EXPECT_FALSE(bary_dialog.apply_lsr);
  EXPECT_EQ(bary_dialog.helio_label,
            "HelioCentric Correction = 12.5  (SPECSYS = 'BARYCENT' (VELOSYS = 19220 m/s): its wavelengths are "
            "already in that rest frame)");
  bary_dialog.ok();
  EXPECT_EQ(bary_dialog.chosen_correction(), 0.0);
  AddToInRVscaleLogic asked = AddToInRVscaleLogic::corrections(slots.record(bary), state);
  asked.check_helio(true);
  asked.ok();
  EXPECT_EQ(asked.chosen_correction(), 12.5);
}

// The number of errors fitsverify finds in a file.
int mf_fitsverify_errors(const fs::path& file) {
  const tt::RunResult v = tt::run({"fitsverify", file.string()});
  const size_t at = v.out.find(" warning(s) and ");
  EXPECT_NE(at, std::string::npos) << v.out;
  return at == std::string::npos ? -1 : std::atoi(v.out.c_str() + at + 16);
}

// Vacuum To Air and Air to Vacuum change the medium of the order's wavelengths: the window's information says so,
// and the file written from them says the new medium in the cards that said the old one (AIRORVAC beside the
// multispec scale, which replaces CTYPE1; VACUUM in its own form; CTYPE1 itself where the file keeps its linear
// cards and reads the wavelengths from its FDS file), as astropy reads them; fitsverify finds nothing the write
// added, and the suite reads the file again in the new medium at the converted wavelengths.
TEST_F(MediumAndFrame, VacuumAirConversionIsWrittenIntoTheMediumCards) {
  TELK_REQUIRE_PEER("fitsverify");
  struct Case {
    const char* file;
    bool fds;                 // the wavelengths in an FDS file the header names, the linear cards kept
    bool to_air;
    const char* astropy_key;  // the card astropy reads after the write, with its value ("AIRORVAC=air")
    const char* info_line;    // the information of the file read again
  } const cases[] = {
      {"vac_nm.fits", false, true, "CTYPE1=MULTISPE AIRORVAC=air VACUUM=-",
       "Wavelengths in air (AIRORVAC = 'air')\r\n"},
      {"air_nm.fits", false, false, "CTYPE1=MULTISPE AIRORVAC=vac VACUUM=-",
       "Wavelengths in vacuum (AIRORVAC = 'vac')\r\n"},
      {"vac_kw.fits", false, true, "CTYPE1=MULTISPE AIRORVAC=- VACUUM=no", "Wavelengths in air (VACUUM = 'no')\r\n"},
      {"vac_nm.fits", true, true, "CTYPE1=AWAV AIRORVAC=- VACUUM=-", "Wavelengths in air (CTYPE1 = 'AWAV')\r\n"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.fds ? "fds_" : "conv_") + c.file;
    SCOPED_TRACE(name);
    const fs::path file = copy(c.file, name);
    if (c.fds) {
      // The FDS file of the astropy file's own wavelengths (500 nm + 0.01 nm a pixel), named by TELK-FDS-FILE.
      std::ofstream fds(dir / "conv.fds", std::ios::binary);
      for (int p = 0; p < 200; ++p) {
        const uint32_t w = 50000000u + 1000u * static_cast<uint32_t>(p);
        const char le[4] = {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF),
                            static_cast<char>((w >> 16) & 0xFF), static_cast<char>((w >> 24) & 0xFF)};
        fds.write(le, 4);
      }
      fds.close();
      const telk::PairRewrite held(file);
      ASSERT_TRUE(fits::write_keyword(held, file, "TELK-FDS-FILE", "conv.fds", true).ok());
    }
    const int errors_before = mf_fitsverify_errors(file);
    messages.clear();
    const int16_t slot = load(file);
    ASSERT_NE(slot, 0) << (messages.empty() ? "" : messages[0]);
    SpectrumRecord& r = slots.record(slot);
    ASSERT_EQ(r.FdsPath.empty(), !c.fds);
    ConvertCurrentOrderVacuumAir(r, c.to_air);
    const std::vector<double> converted = angstrom(slot);
    EXPECT_NE(SpectrumInfoText(r).find(std::string("Wavelengths of order 1 converted to ") +
                                       (c.to_air ? "air" : "vacuum") +
                                       " in this window; not yet written to the file\r\n"),
              std::string::npos)
        << SpectrumInfoText(r);
    {
      std::optional<telk::PairRewrite> held;
      if (c.fds)
        held.emplace(r.FilePath, r.FdsPath);
      else
        held.emplace(r.FilePath);
      ASSERT_TRUE(SaveWavelengthScale(*held, slots, slot, sink, mf_fixed_clock));
    }
    const tt::RunResult a = tt::run_python(R"PY(
import sys
from astropy.io import fits
h = fits.getheader(sys.argv[1])
print('CTYPE1=%s AIRORVAC=%s VACUUM=%s' % (h.get('CTYPE1', '-'), h.get('AIRORVAC', '-'), h.get('VACUUM', '-')), end='')
)PY",
                                           {file.string()});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.out, c.astropy_key);
    if (c.fds) {
      EXPECT_EQ(mf_astropy_view(file).substr(0, 10), "ctype=AWAV");
    }
    EXPECT_LE(mf_fitsverify_errors(file), errors_before);
    EXPECT_EQ(SpectrumInfoText(r).find("converted to"), std::string::npos) << SpectrumInfoText(r);
    const int16_t again = load(file);
    ASSERT_NE(again, 0);
    EXPECT_EQ(slots.record(again).FileMedium, c.to_air ? fits::Medium::air : fits::Medium::vacuum);
    const std::vector<double> reread = angstrom(again);
    ASSERT_EQ(reread.size(), converted.size());
    for (size_t k = 0; k < reread.size(); ++k) ASSERT_NEAR(reread[k], converted[k], c.fds ? 0.0 : 0.001) << k;
    EXPECT_NE(SpectrumInfoText(slots.record(again)).find(c.info_line), std::string::npos)
        << SpectrumInfoText(slots.record(again));
  }
}

// The velocity paths besides baryfix: the export in velocity scale to every window asks before it adds the
// correction chosen in the current window's dialog to a spectrum already barycentric (No: its velocities go without
// it), the clipboard copy asks for one, and the heliocentric correction window does not open for one unless the
// user says Yes. A topocentric spectrum gets the correction as chosen, without a question.
TEST_F(MediumAndFrame, VelocityPathsAskBeforeCorrectingAFrameAlreadyCorrected) {
  const fs::path bary_file = copy("air_nm.fits", "bary.fits");
  const int16_t topo = load(copy("vac_nm.fits", "topo.fits"));
  const int16_t bary = load(bary_file);
  ASSERT_NE(topo, 0);
  ASSERT_NE(bary, 0);
  for (const int16_t s : {topo, bary}) {
    SpectrumRecord& r = slots.record(s);
    r.HelioCorrection = 12.5;
    r.DividedFlags.assign(2, -1);
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = r.PixelCount;
  }
  const std::string asked = bary_file.string() +
                            " SPECSYS = 'BARYCENT' (VELOSYS = 19220 m/s): its wavelengths are already in that rest "
                            "frame. Add the heliocentric correction to its velocities all the same?";
  struct Case {
    platform::Answer answer;
    const char* bary_caption;
    double bary_x_at_l0;
  } const cases[] = {{platform::Answer::No, "HD_1.Rv.1.HD_1.Rv.1(Lam0_5010)", 0.0},
                     {platform::Answer::Yes, "HD_1.Rv.1.HD_1.Rv.1(Lam0_5010)_helio=12.5", 12.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bary_caption);
    platform::ScriptedDialogs dialogs;
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
    RvHooks hooks;
    hooks.show_add_to_rv_dialog = [](AddToInRVscaleLogic& d) {
      EXPECT_TRUE(d.apply_helio);  // the topocentric window's dialog, preset as stored
      d.all_windows = true;
      d.ok();
    };
    RvCommands rv(slots, topo, dialogs, hooks);
    OrderExportState state;
    state.ATRV_UseCorrection = "HELIO";
    state.ApplyWholeRvShift = true;
    CommonWindowRecord window;
    dialogs.answer_text("5010");
    dialogs.answer(c.answer);
    rv.AddInRvScale(std::make_shared<CommonWindowRecordTarget>(window, nullptr), state, false);
    ASSERT_EQ(dialogs.records().size(), 2u) << dialogs.transcript();
    EXPECT_EQ(dialogs.records()[1].text, asked);
    EXPECT_EQ(dialogs.records()[1].buttons, platform::MessageButtons::YesNo);
    ASSERT_EQ(window.DatasetCount, 2);
    EXPECT_EQ(window.dataset(1).Header, "HD_1.Rv.1.HD_1.Rv.1(Lam0_5010)_helio=12.5");
    EXPECT_EQ(window.dataset(2).Header, c.bary_caption);
    // Pixel 101 of both is 5010 A (500 nm + 0.01 nm a pixel): its velocity is the correction added.
    EXPECT_NEAR(window.dataset(1).XData[100], 12.5, 1e-6);
    EXPECT_NEAR(window.dataset(2).XData[100], c.bary_x_at_l0, 1e-6);
  }
  // The clipboard copy of the barycentric spectrum with the dialog cancelled: the stored HELIO is not added
  // without a Yes.
  {
    platform::ScriptedDialogs dialogs;
    std::vector<std::string> clipboard;
    RvHooks hooks;
    hooks.show_add_to_rv_dialog = [](AddToInRVscaleLogic& d) { d.cancel(); };
    hooks.set_clipboard = [&](const std::string& t) { clipboard.push_back(t); };
    RvCommands rv(slots, bary, dialogs, hooks);
    OrderExportState state;
    state.ATRV_UseCorrection = "HELIO";
    state.ApplyWholeRvShift = true;
    dialogs.answer_text("5010");
    dialogs.answer(platform::Answer::No);
    rv.CopyInRvScale(state, false);
    ASSERT_EQ(dialogs.records().size(), 2u) << dialogs.transcript();
    EXPECT_EQ(dialogs.records()[1].text, asked);
    ASSERT_EQ(clipboard.size(), 1u);
    std::istringstream lines(clipboard[0]);
    std::string line;
    for (int p = 1; p <= 101; ++p) std::getline(lines, line);
    EXPECT_EQ(line.substr(0, line.find('\t')), "0");
  }
  // The heliocentric correction window: asked first, not opened on No, opened on Yes; a topocentric spectrum
  // opens it without a word.
  for (const platform::Answer answer : {platform::Answer::No, platform::Answer::Yes}) {
    platform::ScriptedDialogs dialogs;
    int shown = 0;
    RvHooks hooks;
    hooks.show_helio = [&] { ++shown; };
    slots.record(bary).HelioCorrection = 0.0;
    RvCommands rv(slots, bary, dialogs, hooks);
    dialogs.answer(answer);
    rv.HeliocentricCorrection(true);
    ASSERT_EQ(dialogs.records().size(), 1u);
    EXPECT_EQ(dialogs.records()[0].text, bary_file.string() +
                                             " SPECSYS = 'BARYCENT' (VELOSYS = 19220 m/s): its wavelengths are "
                                             "already in that rest frame.\r\nCompute a heliocentric correction "
                                             "for it all the same?");
    EXPECT_EQ(shown, answer == platform::Answer::Yes ? 1 : 0);
  }
  platform::ScriptedDialogs dialogs;
  int shown = 0;
  RvHooks hooks;
  hooks.show_helio = [&] { ++shown; };
  slots.record(topo).HelioCorrection = 0.0;
  RvCommands rv(slots, topo, dialogs, hooks);
  rv.HeliocentricCorrection(true);
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_EQ(shown, 1);
}

// The Common window's FITS export of an order says the medium of the spectrum it came from, as astropy reads the
// exported file: VACUUM = 'yes' for vacuum wavelengths, 'no' for air ones.
TEST_F(MediumAndFrame, FitsExportOfADatasetSaysTheMediumOfItsSpectrum) {
  struct Case {
    const char* file;
    const char* vacuum;
  } const cases[] = {{"vac_nm.fits", "yes"}, {"vac_kw.fits", "yes"}, {"air_nm.fits", "no"}};
  platform::ScriptedDialogs dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const int16_t slot = load(copy(c.file, std::string("x_") + c.file));
    ASSERT_NE(slot, 0);
    SpectrumRecord& r = slots.record(slot);
    r.ViewFirstPixel = 1;
    r.ViewLastPixel = r.PixelCount;
    CommonWindowRecord window;
    CommonWindowRecordTarget target(window, nullptr);
    ASSERT_TRUE(AddOrderToCommonWindow(r, target, dialogs, false, true, false));
    ASSERT_EQ(window.Datasets.size(), 1u);
    const fs::path out = dir / (std::string("export_") + c.file);
    const telk::PairRewrite held(out);
    ASSERT_TRUE(WriteDatasetFitsFile(held, out, window.dataset(1), mf_fixed_clock()));
    const tt::RunResult a = tt::run_python(
        "import sys\nfrom astropy.io import fits\nprint(fits.getheader(sys.argv[1])['VACUUM'], end='')\n",
        {out.string()});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.out, c.vacuum);
  }
}

// A spectrum without a scale the suite reads says so at load, once, naming the keywords that look like one where
// there are any; one whose header states a pixel axis (CTYPE1 'PIXEL' as astropy.wcs writes it, IRAF's 'LINEAR'
// without dispersion cards, the suite's extracted orders) loads without the note.
TEST_F(MediumAndFrame, SpectrumWithoutAReadableScaleSaysSoAtLoad) {
  struct Case {
    const char* file;
    const char* note;  // after "<path>: "; empty: no note
  } const cases[] = {
      {"echelle.fits",
       "no wavelength scale the suite reads; the wavelengths are pixel numbers. Keywords that look like a scale but "
       "are not read: HIERARCH ESO DRS CAL TH COEFF LL* (48 cards)"},
      {"bare.fits", "no wavelength scale; the orders are shown in pixel numbers"},
      {"pixel.fits", ""},
      {"linear.fits", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = copy(c.file, c.file);
    messages.clear();
    ASSERT_NE(load(file), 0);
    if (*c.note == 0) {
      EXPECT_TRUE(messages.empty()) << messages[0];
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], file.string() + ": " + c.note);
  }
  // The polynomials beside the suite's statement of a pixel axis (its extracted orders before their solution).
  const fs::path pixels = copy("echelle.fits", "pixels.fits");
  const tt::RunResult r = tt::run_python(R"PY(
import sys
from astropy.io import fits
with fits.open(sys.argv[1], mode='update') as f:
    f[0].header['CTYPE1'] = 'PIXEL'
    f[0].header['WAT0_001'] = 'system=equispec'
    f[0].header['WAT1_001'] = 'wtype=linear label=Pixel'
)PY",
                                         {pixels.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  messages.clear();
  ASSERT_NE(load(pixels), 0);
  EXPECT_TRUE(messages.empty()) << messages[0];
}

}  // namespace
}  // namespace telk::specbench
