// A Common-window dataset as a one-row FITS spectrum: the header block of a new spectrum, the data unit of the
// dataset's Y values, its wavelength scale (linear keywords, a fitted IRAF multispec polynomial, or an FDS file of
// the raw X values), and the command "Save active dataset as FITS and load it" that writes the file and opens it
// in a new spectrum window.
//
// Export file: one 2880-byte header block of 23 cards (SIMPLE, BITPIX -32, NAXIS 2, NAXIS1 n, NAXIS2 1, BSCALE,
// BZERO, OBJECT, the suite's TELK-RVSHIFT/TELK-REFRVSHIFT, HISTORY with the time of writing, DC-FLAG, RESVEL,
// VACUUM ('yes' for a dataset of vacuum wavelengths, else 'no'), DISPAXIS, APNUM1, CTYPE1 'LINEAR', CUNIT1, LTM1_1,
// WCSDIM 2, WAT0_001, WAT1_001, END), the n values as big-endian 32-bit floats, padded with zeros to a whole
// block. The dataset's X shift is applied nowhere.
//
// FDS file of an export: "<file up to its last period>.fds", n little-endian 32-bit integers, x(j) x 10000
// rounded half to even.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "common/result.hpp"
#include "common/spectrum_pair.hpp"
#include "specbench/backend/common_records.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// DatasetFitsHeader - the 2880-byte header block of the export of `dataset` written at `now`
// OBJECT holds the dataset's Header (its last 10 characters when longer) right-aligned in 10 characters, an
// apostrophe doubled as FITS strings need; a title that a header cannot hold (fits::is_header_text) is refused.
ResultOf<std::string> DatasetFitsHeader(const CommonDataset& dataset, const std::tm& now);

// WriteDatasetFitsFile - the header block and the data unit (YData, padded to a whole block) as the whole new
// content of `path` (an existing file is replaced only once the new one is complete), under `held`: the caller's
// PairRewrite of the spectrum `path` is or becomes (a write without it does not compile; a false one writes
// nothing and is the failure).
Result WriteDatasetFitsFile(const PairRewrite& held, const std::filesystem::path& path, const CommonDataset& dataset,
                            const std::tm& now);

// DatasetLinearStep - whether the X values step regularly: d = x(2) - x(1) as a 32-bit float, and every step
// x(j) - x(j - 1), rounded to a 32-bit float, equals d. Fewer than two points: false.
bool DatasetLinearStep(std::span<const double> x, float& step);

// The name of the export's FDS file: `path` with everything after the last period of its file name replaced by
// "fds" ("a.fits" -> "a.fds", "a" -> "a.fds").
std::filesystem::path DatasetFdsPath(const std::filesystem::path& path);

// DatasetFdsBytes - the FDS file of the n wavelengths of `x` [Angstrom]: whole 0.0001 Angstrom units (halves to
// even), 32-bit little-endian.
std::string DatasetFdsBytes(std::span<const double> x);

// AddLinearScaleCards - CRPIX1 1., DC-FLAG 0, CRVAL1 x(1) and CDELT1 = CD1_1 = step, the numbers as 32-bit floats
// in plain decimal text, under `held` (as WriteDatasetFitsFile).
Result AddLinearScaleCards(const PairRewrite& held, const std::filesystem::path& path, double first_x, float step);

// The proposed name of the export: the dataset's file name without a final ".txt", then ".tab", then ".dat"
// (any case, each tested once in that order).
std::string DatasetExportProposedName(const std::string& file_name);

// What the export command reaches besides the window's record.
struct DatasetExportServices {
  platform::Dialogs* dialogs = nullptr;
  std::string* default_dir = nullptr;  // [Path] DefaultDir, where the save dialog starts; set to the folder chosen
  std::function<void(const std::filesystem::path&, const std::string&)> log;  // AppendToLog(file, action)
  std::function<bool(const std::filesystem::path&)> open_spectrum;  // a new spectrum window of the file
  std::function<void(const std::string&)> fit_report;  // the report of each polynomial fit
  std::function<std::tm()> now;                        // local time; the wall clock when empty
};

// How the command ended.
enum class DatasetExportOutcome {
  Nothing,     // empty window, a dataset of fewer than two points, or Cancel in the save dialog
  Failed,      // a write failed (message shown); what was written until then stays
  NoScale,     // written and opened without a wavelength scale (the choice box closed without a button)
  Linear,      // linear keywords
  Polynomial,  // multispec cards of the accepted fit
  Fds,         // FDS file and TELK-FDS-FILE
};

struct DatasetExportResult {
  DatasetExportOutcome outcome = DatasetExportOutcome::Nothing;
  std::filesystem::path path;  // the file written
  bool opened = false;         // the spectrum window took it
};

// ExportActiveDatasetAsFits - "Save active dataset as FITS and load it"
// Asks for the file (title "Save as binary (FITS) spectrum"), writes it with the wavelength scale the X values
// allow or the user picks ("Accept Current Solution", "Try Another Degree", "Create FDS file"), logs the writes
// ("WRITE") and opens the file in a new spectrum window. A failed write is reported and ends the command.
DatasetExportResult ExportActiveDatasetAsFits(const CommonWindowRecord& window, const DatasetExportServices& services);

}  // namespace telk::specbench
