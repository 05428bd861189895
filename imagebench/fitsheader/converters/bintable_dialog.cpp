// frmBINTABLE's logic: see bintable_dialog.hpp.
#include "imagebench/fitsheader/converters/bintable_dialog.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/fitsheader/converters/bintable_converter.hpp"
#include "imagebench/fitsheader/converters/converter_support.hpp"

namespace telk::imagebench::converters {

// Fills the window's file tree and column grid once from what the picker and the header reader
// found, then converts the chosen files in a single run. The run parses the boxes once; for each
// file it reads the header again, which refills the module's shared BintableLayout and
// PrimaryHeaderLength, checks the two columns against that layout and only then converts. Both
// must therefore be used before the next header is read. Refused files add a line to the report,
// and the state moves from Ready through Running to Done and never back.
BintableDialog::BintableDialog(FitsModule& module, const ChosenFiles& chosen) : module_(module), chosen_(chosen) {
  using text::general_text;
  for (const ChosenFile& f : chosen.files) {
    tree_.push_back({f.path,
                     {"Object: " + f.object, "H=" + general_text(f.header_length), "X=" + general_text(f.naxis1),
                      "Y=" + general_text(f.naxis2), "BITPIX=" + general_text(f.bitpix),
                      "BZERO=" + general_text(f.bzero), "BSCALE=" + general_text(f.bscale)}});
  }
  // The layout the header reader read last: that of the last file the picker examined.
  const BintableLayoutInfo& t = module.BintableLayout;
  // The other lists are indexed with the same k and have no bound of their own here, so the reader
  // must keep units, value_counts and type_codes as long as names.
  for (std::size_t k = 0; k < t.column_count && k < t.names.size(); ++k) {
    grid_.push_back({std::to_string(k + 1), t.names[k], t.units[k].empty() ? "n/a" : t.units[k],
                     std::to_string(t.value_counts[k]), std::to_string(t.type_codes[k])});
  }
}

void BintableDialog::run(const std::function<void(int)>& progress) {
  if (state_ != ConverterRunState::Ready) return;
  report_.clear();
  state_ = ConverterRunState::Running;
  cancel_caption_ = "Please Wait";
  const std::string prefix = prefix_text.empty() ? "a" : prefix_text;
  // Both ways out of the run go through here; a return without it would leave the state at
  // Running, where cancel_enabled() is false.
  auto finish = [&] {
    state_ = ConverterRunState::Done;
    cancel_caption_ = "Done";
  };
  const double factor = WavelengthFactorFromBox(factor_text, [this](std::string_view t) { module_.show_text(t); });
  const int wave = NumberFromBox(wave_column_text), intensity = NumberFromBox(intensity_column_text);
  // 0 is NumberFromBox's answer for a box without a usable number, and "0.4" rounds to it too. A
  // negative number gets past this test and is refused file by file by the "< 1" checks below.
  if (wave == 0 || intensity == 0) {
    module_.show_text("Wrong Wavelength or Intensity Column number");
    // The window is given back its Cancel button, so that it can be closed.
    finish();
    return;
  }
  int failed = 0;
  for (int i = 1; i <= chosen_.count(); ++i) {
    const std::string& path = chosen_.entry(i).path;
    int16_t ok = 0;
    int32_t header = 0, naxis1 = 0, naxis2 = 0;
    std::string object, date, time;
    int16_t bitpix = 0;
    double bscale = 1, bzero = 0, exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
    module_.ReadFitsHeaderInfo(ok, path, header, naxis1, naxis2, object, date, bitpix, bscale, bzero, exposure, time,
                               jd, crval1, cdelt1);
    const BintableLayoutInfo& t = module_.BintableLayout;
    std::string line;
    // The order of these tests matters: the value counts are indexed with wave - 1 and intensity -
    // 1, so both numbers must have passed their range checks first.
    if (t.found != "TRUE" || ok != -1) {
      line = path + " is not BINTABLE. Skipped.";
    } else if (wave > t.column_count || wave < 1) {
      // Without a wavelength column there is nothing to convert: the file is skipped after its line.
      line = path + " Probably RV instead of Wavelength";
    } else if (intensity > t.column_count || intensity < 1) {
      line = path + " skipped. Intensity column problem";
    } else if (t.value_counts[static_cast<std::size_t>(wave - 1)] !=
               t.value_counts[static_cast<std::size_t>(intensity - 1)]) {
      line = path + " skipped. The length of WAVELENGTH and INTENSITY columns is not the same.";
    } else {
      BintableRequest rq;
      rq.input = path;
      rq.data_start = header;
      rq.row_width = naxis1;
      rq.row_count = naxis2;
      rq.prefix = prefix;
      rq.wave_column = wave;
      rq.intensity_column = intensity;
      rq.object = object;
      rq.date = date;
      rq.make_table = make_table;
      rq.odd_even = odd_even;  // taken afresh for every file
      rq.factor = factor;
      BintableOutcome out = ConvertBintableFile(module_, rq, t, module_.PrimaryHeaderLength);
      if (!out.converted) line = out.skipped;
      // Taken whatever `converted` says, so a spectrum written before a later pass failed is still
      // listed.
      for (const auto& p : out.spectra) written_.push_back(p);
    }
    if (!line.empty()) {
      report_ += line + "\r\n";
      ++failed;
    }
    if (progress) progress(i);
  }
  // The first count covers the skipped files too: 5 chosen with 2 refused reports 5 done, then 2
  // skipped.
  report_ += std::to_string(chosen_.count()) + " file(s) done.\r\n";
  if (failed > 0) report_ += std::to_string(failed) + " file(s) skipped.\r\n";
  finish();
}

}  // namespace telk::imagebench::converters
