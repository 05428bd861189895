// INF files: the description of one Common window (its caption and stacking step, and per dataset the file it
// comes from with the reading settings, its X shift and header). The data stay in the dataset files.
//
// The file: two quoted lines, then INI sections written through platform::Profile:
//   "This file is ONLY for using with TELK20T ver. 1.0.19+"
//   "DO NOT MODIFY THIS FILE !!!"
//   [INFO]    VERSION=TRUE, Caption, FILES, ShiftY, Date (mm-dd-yyyy), Time (hh:mm)
//   [ItemN]   DIR, File, ShiftX, HeaderTitle, HeaderRows, HeaderXcol, HeaderYcol, MultCoeff
// DIR is the dataset file's folder with its final "/", always written in full. A blank DIR (written by older
// programs for files in their current folder) is read as the INF file's own folder when the file lies there,
// else as the working folder. Files without VERSION=TRUE are read in the older sequential form: K, the stacking
// step, then K records (unused number, full path, X shift, header), comma or line separated, texts optionally
// quoted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/backend/common_records.hpp"

namespace telk::specbench {

// WriteInfFile - the INF file of window w, replacing `path` whole. A window without datasets: "The common window
// is too empty :)" and nothing is written. False when nothing was written (a write failure is shown).
bool WriteInfFile(const std::filesystem::path& path, const CommonWindowRecord& w, DatasetFileContext& ctx);

// How ReadInfFile ended.
enum class InfReadOutcome { Read, Cancelled, NotFound, NotValid };

// ReadInfFile - fills the dataset list of window n of `windows` from the INF file at `path`.
// With append_without_asking the file's datasets are appended to those the window holds and only the records are
// made (the caller reads the data). Otherwise, in a window holding datasets, "Append the selected dataset to the
// existing data?" decides (Yes appends, No replaces, Cancel ends), and the new datasets are read by
// ReadAsciiDataset: all of them when they replace, only the appended ones when appended; the first of them becomes
// active and the limits are recomputed. A non-empty Caption renames the window (made unique with "_").
// Failures: "File <path> not found" (nothing changes), "Not Valid *.INF file" (the window is emptied).
InfReadOutcome ReadInfFile(CommonWindowRecords& windows, int16_t n, const std::filesystem::path& path,
                           bool append_without_asking, DatasetFileContext& ctx);

// "Make *.INF": every unsaved dataset is first written to a two-column file of its own (dataset 1 through a save
// dialog, the others into DefaultINFDir under their own names, ".txt" becoming ".tab"; an existing file there is
// replaced only when the user agrees), then the INF file is chosen and written. `last_name` is the INF name
// chosen last in this window (in and out). Returns the INF path written, empty when the command ended without one.
std::filesystem::path MakeInfFile(CommonWindowRecord& w, std::string& last_name, DatasetFileContext& ctx);

}  // namespace telk::specbench
