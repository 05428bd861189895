// The spectrum workbench's readers of spectrum files on any bytes: Check100File, LoadFitsSpectrum (with an FDS file
// beside the spectrum, and the BITPIX 32 conversion), ReadFitsWavelengthScale over the header's WAT forms,
// JoinWat2Cards, and the .200 to FITS conversion. A load that fails leaves the record as it was; a converted file
// loads again as BITPIX -32.
// Input: a mode byte (bit 0: the file is "s.fits", else "s.200"; bit 1: wavenumbers; bits 2-3: JoinWat2Cards
// offset), two bytes of the spectrum file's length, the spectrum file, then the FDS file "s.fds".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/multispec_wcs.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/convert200.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_scale.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  const size_t length = static_cast<size_t>(in.byte()) << 8 | in.byte();
  const std::string_view rest = in.rest();
  const std::string_view spectrum = rest.substr(0, std::min(length, rest.size()));
  const std::string_view fds = rest.substr(spectrum.size());
  const bool fits_name = (mode & 1) != 0;
  const auto path = fuzz::scratch_file(fits_name ? "s.fits" : "s.200", spectrum);
  fuzz::scratch_file("s.fds", fds);
  std::vector<std::string> shown;
  const auto show = [&](std::string_view t) { shown.emplace_back(t); };

  int32_t header_length = 0, naxis1 = 0, naxis2 = 0;
  int16_t verdict = 0;
  std::string object;
  Check100File(path, header_length, object, naxis2, naxis1, verdict, show);
  if (verdict != 0) TELK_FUZZ_CHECK(naxis1 >= 2 && naxis2 >= 1 && header_length > 0);

  if (fits_name) {
    SpectrumSlots slots;
    slots.append_slot();
    int16_t slot = -1;
    SpectrumLoadContext context;
    context.show = show;
    if (LoadFitsSpectrum(slots, slot, path, context)) {
      const SpectrumRecord& r = slots.record(slot);
      TELK_FUZZ_CHECK(r.PixelCount >= 1 && r.OrderCount >= 1);
      // Every order's wavelengths, from whatever scale the header holds.
      if (r.PixelCount <= 4096) {
        std::vector<int32_t> scale(static_cast<size_t>(r.PixelCount));
        for (int16_t order = 1; order <= std::min<int16_t>(r.OrderCount, 4); ++order) {
          int16_t function_order = -1;
          const DataPixelRange data = DataPixels(
              ReadFitsWavelengthScale(scale, path, r.PixelCount, order, (mode & 2) != 0 ? 1 : 0, function_order),
              r.PixelCount);
          TELK_FUZZ_CHECK(data.count() <= r.PixelCount);
        }
      }
      // A converted BITPIX 32 file is a BITPIX -32 file now: it loads again without a second conversion.
      if (r.Bitpix == -32) {
        slots.append_slot();
        int16_t again = -1;
        shown.clear();
        TELK_FUZZ_CHECK(LoadFitsSpectrum(slots, again, path, context));
      }
    } else {
      TELK_FUZZ_CHECK(slots.record(1).PixelCount == 0 && slots.record(1).OrderCount == 0);
    }
  }
  if (header_length > 0 && naxis2 >= 1) {
    (void)fits::JoinWat2Cards(path, header_length, static_cast<int16_t>(std::min(naxis2, 32767)),
                              (mode >> 2) & 3);
  }
  // The .200 conversion, for the small spectra a fuzz input can describe.
  if (!fits_name && verdict != 0 && naxis1 <= 2048 && naxis2 <= 8) {
    platform::ScriptedDialogs dialogs;
    dialogs.on_unanswered([](const platform::DialogRecord&) {});  // every box takes its default
    Convert200Context context;
    context.dialogs = &dialogs;
    const auto fds_path = (mode & 2) != 0 ? fuzz::scratch_folder() / "s.fds" : std::filesystem::path();
    (void)Convert200ToFits(path, fds_path, naxis1, naxis2, context);
    std::error_code ec;
    std::filesystem::remove(fuzz::scratch_folder() / "s.fits", ec);
    std::filesystem::remove(fuzz::scratch_folder() / "s.fits.log", ec);
  }
  return 0;
}
