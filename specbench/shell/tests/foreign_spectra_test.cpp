// FITS files written by astropy opened as telk-fits opens a file named on its command line: each is either read as
// a spectrum whose flux equals astropy's values, or refused with one message that names the file and says what it
// holds, and then no spectrum window is opened and no slot stays taken.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

struct ForeignSpectrum {
  const char* file;
  // The message after "<path>: " when the file is refused; nullptr when it is read as a spectrum.
  const char* refusal;
  int pixels = 0;  // NAXIS1 and NAXIS2 of a spectrum read
  int orders = 0;
  // The load's note after "<path>: " on a spectrum read without a wavelength scale; nullptr: none.
  const char* no_scale = nullptr;
};

constexpr const char* kNoScale = "no wavelength scale; the orders are shown in pixel numbers";

constexpr const char* kBitpix16 =
    "BITPIX = 16: spectra are read from 32-bit float arrays (BITPIX -32, or 32, which is converted to it); it was "
    "not opened";

const ForeignSpectrum kForeignSpectra[] = {
    {"scaled16.fits", kBitpix16},
    {"scaled8.fits",
     "BITPIX = 8: spectra are read from 32-bit float arrays (BITPIX -32, or 32, which is converted to it); it was "
     "not opened"},
    {"scaled32.fits", nullptr, 40, 30, kNoScale},
    {"uint16.fits", kBitpix16},
    {"nan32.fits", nullptr, 40, 30, kNoScale},
    {"nan64.fits",
     "BITPIX = -64: spectra are read from 32-bit float arrays (BITPIX -32, or 32, which is converted to it); it was "
     "not opened"},
    {"blank16.fits", kBitpix16},
    {"checksum16.fits", kBitpix16},
    {"checksum32f.fits", nullptr, 40, 30, kNoScale},
    {"commentary.fits", kBitpix16},
    {"extensions.fits",
     "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 IMAGE 'SCI' 20 x "
     "10, 2 IMAGE 'UNS' 20 x 10, 3 IMAGE 'NONE' without data, 4 BINTABLE 'BTAB' (a table), 5 TABLE 'ATAB' (a "
     "table), 6 tile-compressed image 'COMP' 20 x 10, 7 IMAGE 'FLT' 20 x 10"},
    {"table.fits",
     "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 BINTABLE 'BTAB' "
     "(a table)"},
    {"compressed.fits",
     "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 tile-compressed "
     "image 'COMPRESSED_IMAGE' 20 x 10"},
    // A file that starts like FITS is read as FITS whatever its name (fpack's ".fz"; a spectrum named ".fts").
    {"compressed.fz",
     "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 tile-compressed "
     "image 'COMPRESSED_IMAGE' 20 x 10"},
    {"spectrum1d.fts", nullptr, 200, 1},
    {"groups.fits", "random groups (GROUPS = T, NAXIS1 = 0), not an image"},
    {"header_only.fits", "a header without data (NAXIS = 0) and without extensions: there is nothing to show"},
    {"one_pixel.fits", "NAXIS1 = 1: a spectrum needs at least 2 pixels"},
    {"zero_axis.fits", "NAXIS1 = 0: no pixels"},
    {"spectrum1d.fits", nullptr, 200, 1},
    // A sky image: its CRVAL1 and CD1_1 (150 degrees of right ascension) are no wavelengths.
    {"image_wcs.fits", nullptr, 60, 40,
     "no wavelength scale: CTYPE1 'RA---TAN' is not a spectral axis; the orders are shown in pixel numbers"},
};

TEST(ForeignSpectra, ReadAsAstropyReadsThemOrRefusedWithFileAndReason) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  const telk::testing::RunResult made = telk::testing::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // astropy's values are taken before telk-fits converts the BITPIX 32 file in place.
  const telk::testing::RunResult values = telk::testing::write_astropy_primary_values(dir.path());
  ASSERT_EQ(values.exit_code, 0) << values.err;
  std::filesystem::copy_file(dir / "compressed.fits", dir / "compressed.fz");
  std::filesystem::copy_file(dir / "spectrum1d.fits", dir / "spectrum1d.fts");
  std::filesystem::copy_file(dir / "spectrum1d.fits.astropy.f32", dir / "spectrum1d.fts.astropy.f32");

  for (const ForeignSpectrum& row : kForeignSpectra) {
    SCOPED_TRACE(row.file);
    const std::filesystem::path path = dir / row.file;
    ProgramState state;
    SpectrumSettings settings;
    SpectrumSlots spectrum_slots;
    platform::ScriptedDialogs dialogs;
    dialogs.set_default_answer(platform::Answer::OK);
    std::vector<int16_t> windows;
    std::vector<std::string> started;
    CommandDispatcher dispatcher{state, settings, spectrum_slots, dialogs,
                                 DispatchServices{.start_program =
                                                      [&](const std::string& program, const std::vector<std::string>&) {
                                                        started.push_back(program);
                                                        return std::error_code();
                                                      },
                                                  .open_spectrum_window =
                                                      [&](int16_t slot) {
                                                        windows.push_back(slot);
                                                        return true;
                                                      },
                                                  .yield = [] {},
                                                  .open_200_in_dialog = {},
                                                  .open_common_window = {},
                                                  .place_project_window = {},
                                                  .progress = nullptr}};
    ASSERT_TRUE(dispatcher.DispatchCommandLine(dir.path(), {row.file}));
    EXPECT_TRUE(started.empty());
    if (row.refusal != nullptr) {
      EXPECT_EQ(dialogs.texts(), std::vector<std::string>{path.string() + ": " + row.refusal});
      EXPECT_TRUE(windows.empty());
      EXPECT_EQ(spectrum_slots.open_count(), 0);
      continue;
    }
    // The BITPIX 32 file is converted once, with the notice; a file holding pixels that are no number (as astropy
    // reads them) is said to, once, with their count; a file without a wavelength scale says so, once; the others
    // open without a word.
    const std::vector<float> want = telk::testing::astropy_primary_values(path);
    const auto non_finite = std::count_if(want.begin(), want.end(), [](float v) { return !std::isfinite(v); });
    std::vector<std::string> texts = dialogs.texts();
    if (std::string(row.file) == "scaled32.fits") {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.front(), "File with BITPIX=32 " + path.string() + " converted to BITPIX=-32 one");
      texts.erase(texts.begin());
    }
    if (row.no_scale != nullptr) {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), path.string() + ": " + row.no_scale);
      texts.pop_back();
    }
    if (non_finite > 0) {
      ASSERT_EQ(texts.size(), 1u);
      const std::string head = path.string() + ": " + std::to_string(non_finite) +
                               (non_finite == 1 ? " pixel holds" : " pixels hold") + " no number (NaN or infinite): ";
      EXPECT_EQ(texts[0].substr(0, head.size()), head);
      EXPECT_TRUE(texts[0].ends_with("; the flux is kept as it is")) << texts[0];
    } else {
      EXPECT_TRUE(texts.empty());
    }
    ASSERT_EQ(windows.size(), 1u);
    const SpectrumRecord& r = spectrum_slots.record(windows[0]);
    ASSERT_EQ(r.PixelCount, row.pixels);
    ASSERT_EQ(r.OrderCount, row.orders);
    ASSERT_EQ(want.size(), static_cast<size_t>(row.pixels) * static_cast<size_t>(row.orders));
    for (int order = 1; order <= row.orders; ++order)
      for (int pixel = 1; pixel <= row.pixels; ++pixel) {
        const float w = want[static_cast<size_t>((order - 1) * row.pixels + pixel - 1)];
        const float got = r.Flux(static_cast<size_t>(pixel), static_cast<size_t>(order));
        if (std::isnan(w))
          ASSERT_TRUE(std::isnan(got)) << "order " << order << ", pixel " << pixel;
        else
          ASSERT_EQ(got, w) << "order " << order << ", pixel " << pixel;
      }
  }
}

}  // namespace
}  // namespace telk::specbench
