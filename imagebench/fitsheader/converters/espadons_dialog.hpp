// frmESPADONS "ESPADONS -> FITS": the chosen products (size, order count, signal-to-noise), the columns of the
// selected one, the conversion settings and RUN over every chosen file with a report of the skipped ones.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "imagebench/fitsheader/converters/bintable_dialog.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"

namespace telk::imagebench::converters {

class EspadonsDialog {
 public:
  EspadonsDialog(FitsModule& module, const ChosenFiles& chosen);

  // The file list: a header row "N", "xsize", "ysize", "ON", "SNR", "File Name" and one row per file.
  const std::vector<std::array<std::string, 6>>& file_rows() const { return file_rows_; }
  // FillTableBottom: the columns (number, name) of chosen file `row` (1-based).
  std::vector<std::array<std::string, 2>> columns_of(int row);

  std::string wave_column_text = "1";
  std::string intensity_column_text = "2";
  std::string factor_text = "10";
  std::string prefix_text = "a";
  bool write_text = false;

  void run(const std::function<void(int done)>& progress = {});
  ConverterRunState state() const { return state_; }
  const std::string& cancel_caption() const { return cancel_caption_; }
  bool run_enabled() const { return state_ == ConverterRunState::Ready; }
  bool cancel_enabled() const { return state_ != ConverterRunState::Running; }
  const std::string& report() const { return report_; }
  const std::vector<std::filesystem::path>& written() const { return written_; }

 private:
  FitsModule& module_;
  ChosenFiles chosen_;
  std::vector<std::array<std::string, 6>> file_rows_;
  ConverterRunState state_ = ConverterRunState::Ready;
  std::string cancel_caption_ = "Cancel";
  std::string report_;
  std::vector<std::filesystem::path> written_;
};

// The header facts of one file as the converters read them.
struct HeaderRead {
  int16_t ok = 0;
  int32_t header = 0, naxis1 = 0, naxis2 = 0;
  std::string object, date, time;
  int16_t bitpix = 0;
  double bscale = 1, bzero = 0, exposure = 0, jd = 0, crval1 = 0, cdelt1 = 0;
};
HeaderRead ReadHeaderFacts(FitsModule& module, const std::filesystem::path& path);

}  // namespace telk::imagebench::converters
