// General procedures of the image workbench that the shell and the tools share: splitting a line into words and a
// date or time into fields, cutting a text at NUL, existence tests, and drawing the percentage of a progress bar.
// (The scattered-light image name is in companion_paths.hpp; the file list by patterns is platform::list_files.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.hpp"
#include "platform/gui/progress_percent.hpp"

namespace telk::imagebench {

// SplitIntoWords - the words of a line, at most `limit`; a blank or TAB ends a word, runs of them count as one.
std::vector<std::string> SplitIntoWords(std::string_view line, std::int16_t limit);

// SplitDateTimeText - the fields of a date or time text, at most `limit`; the separators are "-", "/", blank, ":",
// "_" and the capital "T" ("2009-10-23T04:05:06" -> 2009 10 23 04 05 06).
std::vector<std::string> SplitDateTimeText(std::string_view text, std::int16_t limit);

// CutAtNull (common/file_names.hpp) and DrawProgressPercent (platform/gui/progress_percent.hpp) are shared with
// the spectrum workbench.
using ::telk::CutAtNull;
using ::telk::platform::DrawProgressPercent;

// FileExists - an existing plain file (wildcards in the name match); false for folders and the empty name.
bool FileExists(std::string_view name);
// FolderExists - a folder or a file of that name exists; one trailing "/" is ignored; false for a name of at most
// one character.
bool FolderExists(std::string_view name);


}  // namespace telk::imagebench
