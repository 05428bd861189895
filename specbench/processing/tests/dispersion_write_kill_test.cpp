// A dispersion fit written into a single-order FITS spectrum, interrupted: the writer runs in a child process that
// is killed (SIGKILL) on entry to its n-th system call that changes files (open, write, sync, rename, remove),
// for every n until it finishes. The file must always hold its old wavelength scale or the whole new one.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/dispersion_curve.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

constexpr int kPixels = 200;

// A one-axis spectrum with a linear scale (6000 A + 0.1 A per pixel), as IRAF's onedspec writes it.
std::string old_file() {
  using telk::testing::value_card;
  std::string bytes = telk::testing::header(
      {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
       value_card("NAXIS1", std::to_string(kPixels)), "OBJECT  = 'lamp'", value_card("WCSDIM", "1"),
       "CTYPE1  = 'LINEAR  '", value_card("CRVAL1", "6000."), value_card("CRPIX1", "1."),
       value_card("CDELT1", "0.1"), value_card("CD1_1", "0.1"), value_card("LTM1_1", "1."),
       value_card("DC-FLAG", "0"), "WAT0_001= 'system=equispec'",
       "WAT1_001= 'wtype=linear label=Wavelength units=Angstroms'", "APNUM1  = '1 1     '"});
  for (int p = 1; p <= kPixels; ++p) telk::testing::put_float(bytes, 1.0f + 0.001f * static_cast<float>(p));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

std::vector<int32_t> wavelengths_of(const std::filesystem::path& path, bool& loaded) {
  SpectrumSlots records;
  int16_t slot = records.append_slot();
  loaded = LoadFitsSpectrum(records, slot, path, {});
  std::vector<int32_t> w;
  if (!loaded) return w;
  const SpectrumRecord& r = records.record(slot);
  for (int p = 1; p <= r.PixelCount; ++p) w.push_back(r.Wavelength(p, 1));
  return w;
}

TEST(DispersionWriteKilled, TheFileKeepsTheOldScaleOrTheWholeNewOne) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path file = dir / "lamp.fits";
  const std::string old_bytes = old_file();
  telk::testing::write_file(file, old_bytes);
  bool loaded = false;
  const std::vector<int32_t> old_scale = wavelengths_of(file, loaded);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(old_scale[1], 60001000);

  SpectrumSlots records;
  int16_t slot = records.append_slot();
  ASSERT_TRUE(LoadFitsSpectrum(records, slot, file, {}));
  std::vector<float> X, Y;
  for (double x : {1.0, 40.5, 77.0, 120.25, 166.0, 200.0}) {
    X.push_back(static_cast<float>(x));
    Y.push_back(static_cast<float>(6002.0 + 0.098 * x + 3e-5 * x * x));
  }
  auto fit = [&] {
    SpectrumSlots copy = records;
    int16_t degree = 2;
    FitOrderDispersionCurve(copy, slot, 1, static_cast<int32_t>(X.size()), X, Y, degree, true, 3.0f, {}, {});
  };

  // What the file holds after each interrupted write: whole FITS blocks read back by the loader, its scale named
  // "old" when it is the old one, else written out.
  auto snapshot = [&]() -> std::string {
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) % 2880 != 0 || ec) return "not whole FITS blocks";
    bool ok = false;
    const std::vector<int32_t> now = wavelengths_of(file, ok);
    if (!ok) return "not a spectrum the loader reads";
    if (now == old_scale) return "old";
    std::string text;
    for (int32_t w : now) text += std::to_string(w) + " ";
    return text;
  };
  const std::vector<std::string> seen =
      telk::testing::kill_trials([&] { telk::testing::write_file(file, old_bytes); }, fit, snapshot);
  if (seen.empty()) GTEST_SKIP() << "the child process cannot be traced here";
  ASSERT_GT(seen.size(), 2u);
  // The last run finished by itself: the new scale, 6002.098 A at pixel 1.
  const std::vector<int32_t> new_scale = wavelengths_of(file, loaded);
  ASSERT_TRUE(loaded);
  ASSERT_NE(new_scale, old_scale);
  EXPECT_NEAR(new_scale[0], 60020980, 2);
  int kept_old = 0;
  for (std::size_t n = 0; n + 1 < seen.size(); ++n) {
    SCOPED_TRACE(::testing::Message() << "killed at call " << n + 1 << " of " << seen.size() - 1);
    if (seen[n] == "old") {
      ++kept_old;
    } else {
      EXPECT_EQ(seen[n], seen.back()) << "neither the old scale nor the new one";
    }
  }
  RecordProperty("interrupted_writes", std::to_string(seen.size() - 1) + " old " + std::to_string(kept_old));
  EXPECT_GT(kept_old, 0);
}

}  // namespace
}  // namespace telk::specbench
