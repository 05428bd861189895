// frmESPADONS's logic: see espadons_dialog.hpp.
#include "imagebench/fitsheader/converters/espadons_dialog.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/fitsheader/converters/converter_support.hpp"
#include "imagebench/fitsheader/converters/espadons_converter.hpp"

namespace telk::imagebench::converters {

// Besides filling the returned struct, the read leaves module.EspadonsTableInfo describing this
// file; the dialog reads that shared member right after each call, so no other header read may
// come between.
HeaderRead ReadHeaderFacts(FitsModule& module, const std::filesystem::path& path) {
  HeaderRead h;
  module.ReadFitsHeaderInfo(h.ok, path, h.header, h.naxis1, h.naxis2, h.object, h.date, h.bitpix, h.bscale, h.bzero,
                            h.exposure, h.time, h.jd, h.crval1, h.cdelt1);
  return h;
}

// Builds the file list once. Row 0 holds the titles, so the row index equals the 1-based number
// that entry() and columns_of() take.
EspadonsDialog::EspadonsDialog(FitsModule& module, const ChosenFiles& chosen) : module_(module), chosen_(chosen) {
  file_rows_.push_back({"N", "xsize", "ysize", "ON", "SNR", "File Name"});
  for (int i = 1; i <= chosen_.count(); ++i) {
    const ChosenFile& f = chosen_.entry(i);
    // The returned facts are dropped: the sizes come from the chosen entry, and only the refreshed
    // EspadonsTableInfo is needed.
    ReadHeaderFacts(module_, f.path);
    const EspadonsTableDescription& e = module_.EspadonsTableInfo;
    file_rows_.push_back({std::to_string(i), std::to_string(f.naxis1), std::to_string(f.naxis2),
                          std::to_string(e.order_count), std::to_string(e.signal_to_noise), f.path});
  }
}

std::vector<std::array<std::string, 2>> EspadonsDialog::columns_of(int row) {
  std::vector<std::array<std::string, 2>> out;
  // Row 0 is the title row, so it gives an empty list, as does a row past the last file.
  if (row < 1 || row > chosen_.count()) return out;
  // Read again because EspadonsTableInfo may still describe another file.
  ReadHeaderFacts(module_, chosen_.entry(row).path);
  const EspadonsTableDescription& e = module_.EspadonsTableInfo;
  for (std::size_t k = 0; k < e.column_count && k < e.names.size(); ++k) out.push_back({std::to_string(k + 1), e.names[k]});
  return out;
}

void EspadonsDialog::run(const std::function<void(int)>& progress) {
  // The state never goes back to Ready, so a dialog object runs once.
  if (state_ != ConverterRunState::Ready) return;
  report_.clear();
  state_ = ConverterRunState::Running;
  cancel_caption_ = "Please Wait";
  auto finish = [&] {
    state_ = ConverterRunState::Done;
    cancel_caption_ = "Done";
  };
  const std::string prefix = prefix_text.empty() ? "a" : prefix_text;
  const double factor = WavelengthFactorFromBox(factor_text, [this](std::string_view t) { module_.show_text(t); });
  const int wave = NumberFromBox(wave_column_text), intensity = NumberFromBox(intensity_column_text);
  // Checked before the loop, so no file is touched and the report stays empty; finish() still sets
  // Done, which enables the cancel button again.
  if (wave == 0 || intensity == 0) {
    module_.show_text("Wrong Wavelength or Intensity Column number");
    finish();
    return;
  }
  int failed = 0;
  for (int i = 1; i <= chosen_.count(); ++i) {
    const std::string& path = chosen_.entry(i).path;
    const HeaderRead h = ReadHeaderFacts(module_, path);
    const EspadonsTableDescription& e = module_.EspadonsTableInfo;
    std::string line;
    if (e.found != "TRUE") {
      line = path + " is not ESPADONS one. Skipped.";
    } else if (wave > h.naxis2 || wave < 1) {
      // Columns are stored as image rows, so naxis2 is the upper limit: with naxis2 = 4, column 5
      // ends here, and so does -1, which passed the zero check.
      line = path + " skipped. Wavelength column problem";
    } else if (intensity > h.naxis2 || intensity < 1) {
      line = path + " skipped. Intensity column problem";
    } else {
      EspadonsRequest rq;
      rq.input = path;
      rq.header_bytes = h.header;
      rq.prefix = prefix;
      rq.wave_column = wave;
      rq.intensity_column = intensity;
      rq.object = h.object;
      rq.date = h.date;
      rq.write_text = write_text;
      rq.factor = factor;
      // Copied because e refers to the module's shared member, and the converter is handed that
      // same module.
      const EspadonsTableDescription table = e;
      EspadonsOutcome out = ConvertEspadonsTable(module_, rq, table);
      if (!out.converted) line = out.skipped;
      else written_.push_back(out.output);
    }
    // An empty line means the file was converted.
    if (!line.empty()) {
      report_ += line + "\r\n";
      ++failed;
    }
    if (progress) progress(i);
  }
  // Counts skipped files too: 3 chosen with 1 skipped reports 3 done, then 1 skipped.
  report_ += std::to_string(chosen_.count()) + " file(s) done.\r\n";
  if (failed > 0) report_ += std::to_string(failed) + " file(s) skipped.\r\n";
  finish();
}

}  // namespace telk::imagebench::converters
