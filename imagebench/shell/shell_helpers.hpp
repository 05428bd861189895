// General procedures of the image workbench that the shell and the tools share: splitting a line into words and a
// date or time into fields, cutting a text at NUL, existence tests, and drawing the percentage of a progress bar.
// (The scattered-light image name is in companion_paths.hpp; the file list by patterns is platform::list_files.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.hpp"
#include "common/text_file.hpp"
#include "platform/gui/progress_percent.hpp"

namespace telk::imagebench {

// SplitIntoWords, SplitDateTimeText (common/text_file.hpp), CutAtNull (common/file_names.hpp) and
// DrawProgressPercent (platform/gui/progress_percent.hpp) are shared with the rest of the suite.
using ::telk::SplitDateTimeText;
using ::telk::SplitIntoWords;
using ::telk::CutAtNull;
using ::telk::platform::DrawProgressPercent;

// FileExists - an existing plain file (wildcards in the name match); false for folders and the empty name.
bool FileExists(std::string_view name);
// FolderExists - a folder or a file of that name exists; one trailing "/" is ignored; false for a name of at most
// one character.
bool FolderExists(std::string_view name);


}  // namespace telk::imagebench
