// The text side files of confirmed equivalent-width measurements: the .ew report, the .d20 block of a WIDTH or
// ERMAK1 list, the .vld line of a WIDTHNEW list, and the two Takeda records (.tkm mask, .obs EW list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// One line of the .ew report (CR LF included). `method7` is the seven-character method text ("DIRECT ",
// "BY_HAND", "FDIRECT", "GAUSS  "), followed by a blank and the quality word; `ew_pattern` is "####0.0000" ("###0.0000" for the Gaussian estimate). The
// caller rounds depth and EW as its method asks.
std::string EwReportLine(double depth, double lambda, double ew, double pixel, std::string_view method7,
                         std::string_view quality, std::string_view file_path, int16_t order,
                         std::string_view ew_pattern = "####0.0000");

// Appends a report line to `path`, writing the header (rule, title, rule) first when the file does not exist;
// `gauss_header` gives the Gaussian estimate's longer rules and the title's trailing blank.
Result AppendEwReportLine(const std::string& path, const std::string& line, bool gauss_header = false);

// The three-line .d20 block for record `record_bytes` (68 bytes of a WIDTH list, 80 of an ERMAK1 list) with the
// EW [A], the depth (rounded to 0.001 here), the method word and quality text, and the date "mm-dd-yyyy" and time
// "hh:mm" of the moment. The file name is the part of `file_path` after its last "/"; a name longer than 15
// characters is written as "~" and its last 14.
std::string D20Block(std::string_view record_bytes, double ew, double depth, std::string_view file_path,
                     int16_t order, std::string_view method, std::string_view quality, std::string_view date,
                     std::string_view time);

// The .vld header (three lines) and the line of a 122-byte WIDTHNEW record with the EW [A].
extern const char* const kVldHeader;
std::string VldLine(std::string_view record_bytes, double ew);
// Appends the line to the .vld file, the header first when the file is empty or missing.
Result AppendVldLine(const std::string& path, const std::string& line);

// The Takeda records of list line `line` (from 1): the mask record (.tkm) with the window's wavelengths and pixels,
// and the EW-list record (.obs) with the line's species code (ListCodes; for a list without codes "26.00" for
// "Fe 1" and "26.01" otherwise). Both end in CR LF; ew in A.
std::string TkmRecord(const SpectrumRecord& record, int32_t line, double ew, int16_t order, double lambda1,
                      double lambda2, int32_t x1, int32_t x2);
std::string ObsRecord(const SpectrumRecord& record, int32_t line, double ew);

// AppendEwToTakedaLists - the Takeda records of the list lines inside the measured window x1..x2 (rounded in
// place) of the current order: lines i (the first above lambda(x1)) to j (the last not above lambda(x2), the list's
// last line included) get "@" as their label. When the text window does not show the .obs file, the .obs record
// of line i is appended to `obs_path` and the .tkm records form the returned text; when it does, the .tkm records
// are appended to `tkm_path` and the .obs record is the text. Nothing (empty text) when the window is one pixel or
// no list line lies in it.
struct TakedaWrite {
  std::string text;
  Result written;
};
TakedaWrite AppendEwToTakedaLists(SpectrumRecord& record, double& x1, double& x2, const std::string& tkm_path,
                                  const std::string& obs_path, double ew, bool text_window_shows_obs);

}  // namespace telk::specbench
