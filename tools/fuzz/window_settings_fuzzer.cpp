// The spectrum workbench's settings and masks on any bytes: telk-fits.ini as the program reads it (its settings,
// the cleaning, line-marks and CCF windows' keys, window places and column widths), the CCF chunk masks and the
// polarimetry masks. Settings read and written read the same again, and written twice give the same file; stored
// window measures are screen measures or nothing; a chunk mask gives as many first as second wavelengths; a
// polarimetry mask gives a report or a message, never rows with a field that is not a number.
// Input: a kind byte (0 settings, 1 chunk mask, 2 polarimetry mask), then the file.
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/profile.hpp"
#include "platform/screen_measure.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/cleaning_window.hpp"
#include "specbench/processing/line_list_marks.hpp"
#include "specbench/processing/polarimetry_windows.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/velocity/ccf_fit_window.hpp"
#include "specbench/velocity/ccf_fwhm_window.hpp"
#include "specbench/velocity/chunk_run.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

namespace {

// One beam of 40 pixels, 0.1 A apart from 5000 A, with a line at 5002 A.
SpectrumRecord beam(const std::string& path) {
  SpectrumRecord r;
  r.FilePath = path;
  r.OrderCount = 1;
  r.PixelCount = 40;
  r.ContinuumLevel = 1.0;
  r.Flux.resize(40, 1);
  r.Wavelength.resize(40, 1);
  for (int i = 1; i <= 40; ++i) {
    r.Wavelength(static_cast<size_t>(i), 1) = 50000000 + 1000 * (i - 1);
    r.Flux(static_cast<size_t>(i), 1) = i == 21 ? 0.5f : 1.0f;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 3;
  switch (kind) {
    case 0: {
      const auto ini = fuzz::scratch_file("telk-fits.ini", in.rest());
      const platform::Profile profile = platform::Profile::load(ini);
      for (const char* key : {"EWDatabase.Top", "EWDatabase.Width", "100Top", "100Width"}) {
        const auto v = platform::stored_screen_measure(profile, "Windowing", key);
        TELK_FUZZ_CHECK(!v || (*v >= -1000000 && *v <= 1000000));
      }
      (void)ReadCleanSettings(profile);
      (void)ReadLoadLinMarksSettings(ini);
      (void)ReadCcfFitPlacement(profile, 3000.0, 4000.0, 15000.0);
      (void)PlaceCcfFwhmWindow(profile, WindowPlace{100, 200, 300, 400}, 15000.0);
      SpectrumSettings s;
      if (!ReadSettings(s, ini)) break;
      const auto copy = fuzz::scratch_folder() / "copy.ini";
      std::error_code ec;
      std::filesystem::remove(copy, ec);
      if (!WriteSettings(s, copy)) break;
      const std::string first = fuzz::file_bytes(copy);
      SpectrumSettings again;
      TELK_FUZZ_CHECK(ReadSettings(again, copy).ok());
      TELK_FUZZ_CHECK(WriteSettings(again, copy).ok());
      TELK_FUZZ_CHECK(fuzz::file_bytes(copy) == first);
      break;
    }
    case 1: {
      const auto path = fuzz::scratch_file("chunks.ccfm", in.rest());
      ChunkMask mask;
      if (ReadChunkMaskFile(path, mask) != ChunkMaskStatus::Read) break;
      TELK_FUZZ_CHECK(mask.lambda1.size() == mask.lambda2.size());
      break;
    }
    default: {
      const auto path = fuzz::scratch_file("star.pol", in.rest());
      const SpectrumRecord a = beam("/d/a.fits"), b = beam("/d/b.fits"), c = beam("/d/c.fits"), d = beam("/d/d.fits");
      const FieldReport r = CalculateLongitudinalField({&a, &b, &c, &d}, path.string());
      for (const FieldRow& row : r.rows) TELK_FUZZ_CHECK(std::isfinite(row.b_l) && std::isfinite(row.l_mean));
      break;
    }
  }
  return 0;
}
