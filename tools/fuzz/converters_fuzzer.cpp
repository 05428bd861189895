// The converters of foreign spectra on any file, run as their windows run them: BINTABLE tables, ESPaDOnS
// column tables and Keck text tables. Every file is converted or reported as skipped; nothing ends the run.
// Input: a kind byte (0 BINTABLE, 1 ESPaDOnS, 2 Keck), a wavelength-column byte, an intensity-column byte, a
// flag byte (bit 0 odd/even split or text output, bit 1 table or echelle spectrum), then the file.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "imagebench/fitsheader/converters/bintable_dialog.hpp"
#include "imagebench/fitsheader/converters/espadons_dialog.hpp"
#include "imagebench/fitsheader/converters/keck_dialog.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::imagebench;
using namespace telk::imagebench::converters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 3;
  const std::string wave = std::to_string(in.byte() % 12), intensity = std::to_string(in.byte() % 12);
  const uint8_t flags = in.byte();
  const auto folder = fuzz::scratch_folder() / "conv";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  const auto path = folder / (kind == 2 ? "t.tbl" : "t.fits");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const std::string_view bytes = in.rest();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  FitsModule module([](std::string_view) {});
  module.now = [] {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mday = 13;
    return t;
  };
  ChosenFiles chosen;
  chosen.files.push_back({path.string(), "NoName", 0, 0, 0, 0.0, 1.0, 8.0});
  switch (kind) {
    case 0: {
      chosen.job = std::string(kJobBintable);
      BintableDialog d(module, chosen);
      d.wave_column_text = wave;
      d.intensity_column_text = intensity;
      d.odd_even = (flags & 1) != 0;
      d.make_table = (flags & 2) != 0;
      d.run();
      break;
    }
    case 1: {
      chosen.job = std::string(kJobEspadons);
      EspadonsDialog d(module, chosen);
      d.wave_column_text = wave;
      d.intensity_column_text = intensity;
      d.write_text = (flags & 1) != 0;
      d.run();
      break;
    }
    default: {
      chosen.job = std::string(kJobKeckTbl);
      KeckDialog d(module, chosen, folder / "telk.log", module.now);
      d.wave_column_text = wave;
      d.intensity_column_text = intensity;
      d.header_rows_text = std::to_string(flags % 4);
      d.make_echelle = (flags & 8) != 0 && d.echelle_enabled();
      d.run();
      break;
    }
  }
  return 0;
}
