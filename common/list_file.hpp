// Lists the user names (a file list "@list", a section file, a list of spectra): read whole, like
// read_text_lines, but refused when the path is not a regular file (a device such as /dev/zero, a pipe or a folder
// would be read without end or never answer) or when a line is longer than any file name can be (kListLineLimit
// bytes), before the rest is read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/result.hpp"

namespace telk {

inline constexpr std::size_t kListLineLimit = 4096;

// The bytes of such a list; std::errc::is_a_directory for a folder, std::errc::invalid_argument for any other path
// that is not a regular file, std::errc::filename_too_long for a line beyond the limit, the system's error when it
// cannot be read.
std::error_code read_list_bytes(const std::filesystem::path& path, std::string& bytes);

// Its lines; the message names the file: "/dev/zero is not a regular file", "list.txt: line 3 is longer than 4096
// characters", "cannot open list.txt: No such file or directory".
ResultOf<std::vector<std::string>> read_list_lines(const std::filesystem::path& path);

}  // namespace telk
