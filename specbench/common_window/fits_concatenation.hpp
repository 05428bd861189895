// "Concatenate FITS files": a list of spectra in the form of a header summary table, cut into groups by lines that
// name an output file, joined group by group into multi-order FITS files (a group of one file is copied), with a
// log beside the list.
//
// List: line 1 is the title line and is ignored. Every further line is split into fields at runs of blanks and
// TABs (at most 100). A line of two or more fields is a row; its last field is the file of a spectrum. A line of
// exactly one field closes the group of rows above it and names its output (".fits" appended unless the name ends
// in "fits", any case). Names are taken relative to the list's folder; a name starting with "/" is taken as it
// stands. Lines without a field are passed over.
//
// Log ("<list>.log", CR LF): "Spectra = <rows>", "Group   = <groups>", then per group either " copy <file> to
// <output>" or one line "<row> <file>" per row, a line with the output and an empty line. A failure adds a line
// "<output> Skipped: <cause>"; rows after the last name line are listed as skipped at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace telk::platform {
class Dialogs;
class Progress;
}  // namespace telk::platform

namespace telk::specbench {

struct ConcatenationGroup {
  int first_row = 0;  // rows counted from 1 over the whole list
  int last_row = 0;
  std::filesystem::path output;
};

struct ConcatenationList {
  std::vector<std::filesystem::path> rows;  // row k is rows[k - 1]
  std::vector<ConcatenationGroup> groups;
  int unclosed_rows = 0;                    // rows after the last name line (no output: not processed)
};

// ReadConcatenationList - the rows and groups of the list file; false when the file cannot be read.
bool ReadConcatenationList(const std::filesystem::path& list, ConcatenationList& out);

// What ConcatenateListedFiles did.
struct ConcatenationOutcome {
  bool read = false;        // the list could be read
  int groups = 0;
  int groups_failed = 0;    // groups whose output was not made completely
  int unclosed_rows = 0;    // rows after the last name line
  std::string log_text;     // what went into the log
  bool log_written = false;
};

// ConcatenateListedFiles - makes every group's output (copy, or ConcatenateFitsSpectra row after row) and writes
// the log; the progress advances one step per group. A failing group is noted in the log and the next one goes on.
ConcatenationOutcome ConcatenateListedFiles(const std::filesystem::path& list, platform::Progress* progress);

// The command: the open dialog ("Select a File with the FileNames list (Use Hdrpeek to make it)", starting in
// `current_folder`), ConcatenateListedFiles, and the closing message ("All Done. See <list>.log for details", or
// how many outputs failed).
void ConcatenateFitsFilesCommand(platform::Dialogs& dialogs, platform::Progress* progress,
                                 const std::filesystem::path& current_folder);

}  // namespace telk::specbench
