// frmKECKTBL "KECKTBL -> FITS": Keck text tables (one pixel a line, blank-separated columns after a few header
// lines) become single-row BITPIX -32 spectra with a linear wavelength scale, multispec cards or an FDS file; a
// table without wavelengths (first wavelength -1) becomes a pixel file and a ThAr file; on request all tables
// become the orders of one echelle spectrum ("ALL"). Every written wavelength spectrum gets a record in the
// workbench log "telk.log".
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/converters/bintable_dialog.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"

namespace telk::imagebench::converters {

// WriteLog - appends `"text","action","stamp"` CR LF to the log; a log above 1,000,000 bytes is first renamed to
// its own path + stamp (stamp: mm-dd-yyyyThh-mm-ss of `now`).
Result WriteLog(const std::filesystem::path& log, const std::string& text, const std::string& action, const std::tm& now);

// The 2880-byte header block of a Keck spectrum: n pixels, one row, OBJECT `tag` (or 'THAR'), HISTORY of `now`.
std::string KeckHeaderBlock(std::int32_t pixels, const std::string& tag, bool thar, const std::tm& now);

class KeckDialog {
 public:
  // `log` is "telk.log" beside the program; `now` gives the local time (tests fix it).
  KeckDialog(FitsModule& module, const ChosenFiles& chosen, std::filesystem::path log,
             std::function<std::tm()> now = {});

  struct FileRow {
    std::string path;
    std::int32_t lines = 0;  // "ALL rows"
  };
  const std::vector<FileRow>& files() const { return files_; }
  // "Make an Echelle Spectrum" can be chosen only when every table has as many lines as the first.
  bool echelle_enabled() const { return echelle_enabled_; }
  // A click on file row `row` (1-based): the file's whole text for the report box.
  std::string file_text(int row) const;

  std::string header_rows_text = "1";
  std::string wave_column_text = "5";
  std::string intensity_column_text = "6";
  std::string thar_column_text = "11";
  bool make_echelle = false;

  void run(const std::function<void(int done)>& progress = {});
  ConverterRunState state() const { return state_; }
  const std::string& cancel_caption() const { return cancel_caption_; }
  bool run_enabled() const { return state_ == ConverterRunState::Ready; }
  bool cancel_enabled() const { return state_ != ConverterRunState::Running; }
  const std::string& report() const { return report_; }

 private:
  struct Table;
  bool convert(int k, Table& table);
  void write_echelle(const std::vector<Table>& tables);

  FitsModule& module_;
  ChosenFiles chosen_;
  std::filesystem::path log_;
  std::function<std::tm()> now_;
  std::vector<FileRow> files_;
  bool echelle_enabled_ = true;
  ConverterRunState state_ = ConverterRunState::Ready;
  std::string cancel_caption_ = "Cancel";
  std::string report_;
  std::string last_header_;
  int failed_ = 0;
};

}  // namespace telk::imagebench::converters
