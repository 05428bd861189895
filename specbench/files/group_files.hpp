// Group files of the spectrum workbench: the header summary that the file-group picker shows for every file, the
// table of a picked group that the batch jobs read, and the concatenation of two spectra into one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fits_header_info.hpp"
#include "common/result.hpp"
#include "specbench/files/edition.hpp"

namespace telk::specbench {

// The values the picker shows for one file.
struct GroupHeaderSummary {
  uint8_t valid = 0;          // 1: begins with SIMPLE, has END, NAXIS > 0 with NAXIS1 (and NAXIS2 for NAXIS > 1)
  int32_t header_length = 0;  // 0 for a file not beginning with "SIMPLE"
  int32_t naxis1 = 0;
  int32_t naxis2 = 0;         // 1 when NAXIS is 1
  uint8_t naxis3 = 0;         // in/out as the caller passes it; 0 becomes 1 when NAXIS is not 1
  std::string object;         // "NoName" when empty
  double exptime = 0.0;       // caller's value when absent (as the others below when the reading stopped early)
  int16_t bitpix = 0;
  double bscale = 1.0;        // 0 becomes 1
  double bzero = 0.0;
  double datamin = 0.0;
  double datamax = 0.0;
  double hjd_obs = 0.0;       // TELK-HJD-OBS
  double helio_correction = 0.0;  // TELK-HELIOCORRECTION
};

// ReadGroupHeaderSummary - the summary of `path` (no message of its own). Fields the header does not reach keep
// the values `summary` holds on entry: a missing BITPIX stops the reading, and so does a missing EXPTIME.
// Edition::Classic: telk20t reads neither EXPTIME nor the two TELK- values.
void ReadGroupHeaderSummary(GroupHeaderSummary& summary, const std::filesystem::path& path,
                            Edition edition = Edition::Telk30);

// One chosen file of a group with its summary.
struct GroupFileRow {
  std::string path;
  GroupHeaderSummary summary;
};

// The picked group (rows from 1 in the order of choosing; row 0 is not used, so `rows[k]` is row k).
struct GroupFileTable {
  std::vector<GroupFileRow> rows = std::vector<GroupFileRow>(1);
  int16_t count() const { return static_cast<int16_t>(rows.size() - 1); }
  void clear() { rows.assign(1, GroupFileRow{}); }
  const GroupFileRow& row(int k) const { return rows.at(static_cast<size_t>(k)); }
  void append(GroupFileRow r) { rows.push_back(std::move(r)); }
  void remove(int k) { rows.erase(rows.begin() + k); }
};

// SortGroupFileList - orders the rows by path.
void SortGroupFileList(GroupFileTable& table);

// ConcatenateFitsSpectra - the orders of `first` followed by those of `second`, as one spectrum of 32-bit floats
// written to `output` (which may be one of the inputs), with the first spectrum's header (NAXIS 2, BITPIX -32,
// NAXIS2 the sum) and the joined wavelength scale: WAT2 entries renumbered to follow on, or one FDS file named
// after the output ("<output up to its last period>fds") holding both FDS files' orders.
// Refused (nothing written; the message names the file): an input that is not a readable spectrum, BITPIX other
// than -32 and 16, pixel counts that differ, -32 inputs whose BSCALE/BZERO differ, data shorter than the header
// says, one input with an FDS file and the other with WAT2 cards (or none), a missing or short FDS file.
// BITPIX 16 values are converted with their BSCALE/BZERO into the output's scaling (that of the -32 input, or
// BSCALE 1 and BZERO 0 when neither is -32). The output (and the FDS file) is written whole through a temporary
// file and renamed into place; the data unit is padded to whole 2880-byte blocks.
// The pairs of the inputs and the output are held as one (PairRewrite of all three Together) from before the inputs
// are read to the last rename: a folder kept busy, or one that cannot be locked, refuses the join naming the file.
// Without FDS files, an FDS file that a spectrum the output replaces named beside it is kept aside ("<name>.fds.old",
// see write_output); `kept_fds`, when given, receives its new name (empty when nothing was kept).
Result ConcatenateFitsSpectra(const std::filesystem::path& first, const std::filesystem::path& second,
                              const std::filesystem::path& output, std::filesystem::path* kept_fds = nullptr);

}  // namespace telk::specbench
