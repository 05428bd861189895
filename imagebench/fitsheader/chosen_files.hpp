// ChosenFiles: the files a group command collected in the file-group picker, with the main facts of each
// file's header, so that the tool that follows (converters, statistics, averaging, aperture workshop, batch
// extraction) need not read the headers again.
//
// The caller sets `job` (and, where it wants, `pattern`), runs the picker and then reads `files`: entry i of the
// group is files[i - 1]. Cancel leaves no file; a tool may drop files (the workshop's preparation drops those
// without an aperture database) by erasing them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace telk::imagebench {

// The job texts: the picker's caption, and what "Add Selected" takes.
inline constexpr std::string_view kJobBintable = "Select BINTABLE File(s) to Transform";
inline constexpr std::string_view kJobEspadons = "Select ESPADONS File(s) to Transform";
inline constexpr std::string_view kJobKeckTbl = "Select KECKTBL File(s) to Transform";
inline constexpr std::string_view kJobStatistics = "Select File(s) to get Statistic";
inline constexpr std::string_view kJobAverage = "Select Extracted Spectra to Average";
inline constexpr std::string_view kJobWorkshop = "Apertures Workshop: Select FITS files";
inline constexpr std::string_view kJobExtract = "Select File(s) to Extract";

// One chosen file.
struct ChosenFile {
  std::string path;                // full path
  std::string object;              // OBJECT ("NoName" without one; a .100 file's 10-character name, blanks kept;
                                   // empty for the KECKTBL job)
  std::int32_t header_length = 0;  // bytes before the data unit (14 for a .100 file; 0 for the KECKTBL job)
  std::int32_t naxis1 = 0;         // pixels along X (a .100 file: pixels per order)
  std::int16_t naxis2 = 0;         // rows (a .100 file: orders); the picker refuses files of more rows
  double bzero = 0.0;
  double bscale = 1.0;             // 1 wherever the header gives 0 or nothing
  double bitpix = 0.0;             // the integer BITPIX (16 for a .100 file)
};

struct ChosenFiles {
  std::string job;       // set by the caller; the picker's caption
  std::string pattern;   // the pattern the picker starts with; OK stores the picker's pattern box here
  std::vector<ChosenFile> files;

  int count() const { return static_cast<int>(files.size()); }
  // Entry i (1-based) of the group.
  const ChosenFile& entry(int i) const { return files.at(static_cast<std::size_t>(i - 1)); }
};

// Runs the file-group picker modally on `chosen` (its job and pattern set by the caller); when it returns,
// `chosen.files` holds the group (empty after Cancel).
using RunFilePicker = std::function<void(ChosenFiles& chosen)>;

}  // namespace telk::imagebench
