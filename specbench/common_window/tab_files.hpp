// TAB tables, VAP tables and the spectrum profile file of the Common window.
//
// A TAB table (text, CR LF lines) holds several datasets. Its first line is a tag word with captions (a leading
// "#" is dropped when the line is longer); the first three letters, upper-cased, give the form:
//   WIW form ("WIWI", caption pairs): every data row holds X and Y per dataset, or "--" "--" after a dataset's
//            last point;
//   WII form (anything else, and always a first line of two fields): every data row holds X and one Y per
//            dataset; "--" marks a grid point outside a dataset.
// Later lines beginning with "#" are comments; blank lines are skipped. A "--" field is no point: every dataset
// counts its own points. A table that cannot be read changes nothing in the window.
//
// A VAP table is a WII table whose comments begin with "!" or "#" and whose column count comes from the first
// line that is no comment.
//
// The spectrum profile file ("#WII Spectrum Profile") holds the shown pixels of a spectrum order with their flux
// and a hand-drawn line profile; it reads back as a WII table of the datasets "Spectrum" and "Profile".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// The file filter of the TAB dataset dialogs.
inline constexpr const char* kTabFileFilter = "All Files (*.*)|*.*|TAB Files(*.tab)|*.tab";

// ReadTabFile - replaces every dataset of w by those of the table (FileName the table's path, ShiftX 0, Header
// the caption, HeaderRows 1, XColumn 1, YColumn 2, MultCoeff the default MulKoe, Saved false); ShiftY 0, the first
// dataset active, limits recomputed. "Not Valid *.TAB file" and false when the table cannot be read.
bool ReadTabFile(CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx);

// ReadVapFile - as ReadTabFile for a VAP table; "Not Valid *.VAP file" on failure.
bool ReadVapFile(CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx);

// The caption of a dataset in a table's first line: Header trimmed, the text after its first ":" trimmed again,
// blanks replaced by "_"; a blank Header gives FileName after its last "/" the same way.
std::string TabCaption(const CommonDataset& d);

// WriteNaturalTabFile - "Natural Wavelength (WIWI)": the WIW table of every dataset's points (X + ShiftX in
// "0.00000", the last dataset "0.0000"; Y + ShiftY (i - 1) in "0.########E+000"), then "All Done".
bool WriteNaturalTabFile(const CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx);

// The rebinned curve of one dataset on the grid, for drawing over the window.
using RebinnedCurveSink = std::function<void(const std::vector<double>& x, const std::vector<float>& y)>;

// WriteRebinnedTabFile - "Rebinned (WIII)": asks the step (Cancel ends the command before the table is made; a
// step giving more than 32767 grid points or none is refused and asked again), rebins every dataset by the
// natural spline onto the grid of whole steps inside the shown X range and writes the WII table ("--" outside a
// dataset), then "All Done". The window's XStep stays as it was. `draw` (may be empty) receives each curve.
bool WriteRebinnedTabFile(CommonWindowRecord& w, const std::filesystem::path& path, DatasetFileContext& ctx,
                          const RebinnedCurveSink& draw = {});

// What the Common window remembers between its TAB commands.
struct TabFileMemory {
  std::string last_loaded;  // "Load *.TAB"
  std::string last_made;    // either "Make *.TAB" command
};

// "Load *.TAB": the open dialog, ReadTabFile, the log. `tab_folder` is the program's TAB folder (in and out).
// True when a table was read (the caller lays out and redraws the window).
bool LoadTabCommand(CommonWindowRecord& w, TabFileMemory& memory, std::string& tab_folder, DatasetFileContext& ctx);
// "Rebinned (WIII)" (rebinned true) and "Natural Wavelength (WIWI)": the save dialog, the writer, the log.
bool MakeTabCommand(CommonWindowRecord& w, bool rebinned, TabFileMemory& memory, DatasetFileContext& ctx,
                    const RebinnedCurveSink& draw = {});

// WriteSpectrumProfileFile - the "#WII Spectrum Profile" file of spectrum record r: its current order over the
// shown pixels, with `text1` (the write bar's text) on line 2 and the spectrum's path on line 3. `profile` holds
// pixel j in element j - 1; pixels up to `before` and from `after` on are set to the continuum level first (the
// caller's array changes). Ends with "All Done"; false when nothing was written.
bool WriteSpectrumProfileFile(const SpectrumRecord& r, const std::string& text1, const std::filesystem::path& path,
                              int32_t before, int32_t after, std::span<float> profile, DatasetFileContext& ctx);

}  // namespace telk::specbench
