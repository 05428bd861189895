// Side files of equivalent-width measurements: their names beside the spectrum file and the binary result file
// (.ewR) of fixed 110-byte records behind a count and a title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace telk::specbench {

// The side file of a spectrum: the file name's extension replaced by `ext` ("ew", "ewR", "d20", "vld"), or
// "." + ext appended when the file name has none (a "." in a folder name does not count).
std::string EwSideFilePath(std::string_view spectrum_path, std::string_view ext);

// One record of the .ewR file: eleven text fields of 10 characters, left-justified and blank-padded (cut when
// longer). err, errOld and SN hold ten NUL bytes when the measurement did not fill them; the quality field holds
// the quality word followed by CR LF.
struct EwResultRecord {
  std::string ew, intensity, grav_w, grav_x, cent_l, fwhm, method, quality;
  std::optional<std::string> err, err_old, sn;
};

// The 110 bytes of a record.
std::string EwResultRecordBytes(const EwResultRecord& record);

// The title of the .ewR file (103 characters, CR LF follows it in the file).
extern const char* const kEwResultTitle;

// AppendEwResultRecord - adds a record to the .ewR file (created when missing) and rewrites its count in place.
// The stored count n is used when 1 <= n and 109 + 110 n <= file length; otherwise n is the number of whole
// records present (0 when the file is shorter than count and title, whose title is then written again). The new
// record goes to byte 109 + 110 n and the count becomes n + 1, so no counted record is ever overwritten.
// A `path` that is a spectrum or an FDS file (a spectrum named "star.ewR") is refused by name (pair_file_refusal)
// and keeps every byte.
Result AppendEwResultRecord(const std::string& path, const EwResultRecord& record);

}  // namespace telk::specbench
