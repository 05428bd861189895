// The activity log "telk-fits.log": one line per file opened by a dialog or written by a save command,
//   "<file>","OPEN","12-31-2024T23-59-07" (CR LF)
// renamed aside (its path with the time stamp appended) once it has grown beyond 1,000,000 bytes. And the
// converter of text files to CR LF or LF line ends.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "common/fits_header_info.hpp"

namespace telk::specbench {

inline constexpr const char* kLogFileName = "telk-fits.log";

// "MM-DD-YYYYTHH-MM-SS" of a local time.
std::string LogTimeStamp(const std::tm& local);

// AppendToLog - appends one record; a log above 1,000,000 bytes is first renamed to its path + the stamp (when that
// name is taken, the record still goes into the old log). A log that cannot be written never stops the caller:
// the return value only tells whether the record was written.
bool AppendToLog(const std::filesystem::path& log, const std::string& file, const std::string& action,
                 const std::tm& now);
bool AppendToLog(const std::filesystem::path& log, const std::string& file, const std::string& action);

// ConvertTextFileLineEnds - rewrites `source` into `target` with CR LF (mode != 0) or LF (mode 0) line ends
// LF, CR LF and CR each end a line; every line, the last one included, gets exactly one line end of the mode's
// style; an empty source gives an empty target. The target is replaced whole. With deleteFlag -1 the source is
// removed afterwards (not when the conversion failed). Failure: "Error: <cause>" CR LF "Number: <errno>".
void ConvertTextFileLineEnds(const std::filesystem::path& source, const std::filesystem::path& target, int mode,
                             int deleteFlag, const fits::MessageSink& show);

}  // namespace telk::specbench
