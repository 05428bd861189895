// ASCII column files of the Common window: the reader that fills datasets from their files, and the two writers
// that make a dataset's file (the two-column "WIWI" file written before the load dialog and before an INF file,
// and "Save Active dataset as ASCII file").
//
// An ASCII column file is a text file of lines: `HeaderRows` header lines, then data rows of fields separated by
// runs of blanks or TABs; field `XColumn` gives X (multiplied by `MultCoeff`), field `YColumn` gives Y. Lines with
// no field (blank lines) are not rows: the library's COUNTFILEROWS does not count them, and the readers skip them
// and read on until they have the counted rows. Lines end with CR LF when written.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// What the dataset file commands share: settings, dialogs, the activity log and the clock.
struct DatasetFileContext {
  DatasetFileContext(SpectrumSettings& s, platform::Dialogs& d) : settings(s), dialogs(d) {}
  SpectrumSettings& settings;
  platform::Dialogs& dialogs;
  std::filesystem::path log;             // the activity log; empty: nothing is logged
  std::filesystem::path working_folder;  // where blank INF folders fall back to
  bool batch_load = true;                // BatchLoadFlag: datasets loaded without the ASCII load dialog
  std::function<void(int done, int total)> progress;  // " READ done i of N" or the dialog's bar; may be empty
  std::function<std::tm()> clock;        // local time of writing; empty: the system clock

  std::tm now() const;
  void log_file(const std::filesystem::path& path, const std::string& action) const;
};

// The number format "0.########E+000": 6563.28 -> "6.56328E+003", 1 -> "1.E+000".
std::string ExpNumberText(double value);

// True when `name` ends in `tail` (ASCII letters compared without regard to case): the "ADP", "TAB" and "INF" rules.
bool NameEndsWith(const std::string& name, const std::string& tail);

// Lines of a text file without their line ends (LF or CR LF); nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadTextLines(const std::filesystem::path& path);
// A line that COUNTFILEROWS does not count: nothing but blanks, TABs, commas and CRs.
bool IsBlankRow(std::string_view line);
// The rows COUNTFILEROWS counts in a file; nothing when it cannot be read.
std::optional<int32_t> CountFileRows(const std::filesystem::path& path);

// ReadAsciiDataset - reads datasets first..DatasetCount of window w, each from its FileName, by the line-by-line
// path (settings.AutoCommaToDot) or the library's READASC2FILE. Fills HeaderRows (6 for a name ending in "ADP",
// 1 for "TAB"), MultCoeff (0 -> 1), Header, PointCount, XData, YData and Saved; widens the shown range (line path)
// and sets XStep to a power of ten; ListCount := DatasetCount. A dataset whose file fails is dropped after its
// message ("ERROR: File <name> not found", " Error <n> in ReadFromDisk"); the others stay. Datasets before
// `first` are neither read nor changed. Callers mark the active dataset and recompute the limits afterwards.
void ReadAsciiDataset(CommonWindowRecord& w, int first, DatasetFileContext& ctx);

// WriteWiwiFile - writes dataset d as a two-column file: "WIWI " + Header, then X TAB Y per point in
// "0.########E+000" (CR LF lines). A blank Header is written and kept as "Intensity"; a Header with a line break
// is cut before it, in the file and in the record. On success d is marked Saved with FileName = path and the
// reading settings of the file (1 header row, columns 1 and 2, multiplier 1); on failure d is unchanged.
Result WriteWiwiFile(CommonDataset& d, const std::filesystem::path& path);

// SaveUnsavedDatasets - before the ASCII load dialog, which rereads every dataset from its file: every unsaved
// dataset is written by WriteWiwiFile to a path chosen in a save dialog ("Save: " + Header); the chosen folder
// becomes DefaultDir and the file is logged "WRITE". False when the user cancelled or a file could not be written
// (the command then ends).
bool SaveUnsavedDatasets(CommonWindowRecord& w, DatasetFileContext& ctx);

// SaveActiveDatasetAsAscii - "Save Active dataset as ASCII file": HeaderRows lines "#" + Header, then X TAB Y of
// the active dataset (without its shifts) in "0.########E+000"; the dataset becomes Saved with FileName = path,
// XColumn 1, YColumn 2 and MultCoeff 1. `last_name` is the name chosen last in this window (in and out). False
// when nothing was written.
bool SaveActiveDatasetAsAscii(CommonWindowRecord& w, std::string& last_name, DatasetFileContext& ctx);

}  // namespace telk::specbench
