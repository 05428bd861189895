// Whole-file replacement through a temporary file in the same folder (private to platform/).
//
// A file written whole is first written to a fresh temporary file beside it, flushed to disk and only then renamed
// over the old name, so that a crash or a full disk never leaves a half-written file where the user's data was.
// The temporary file is removed when anything fails. The new file keeps the permission bits of the file it replaces;
// a new file gets 0666 less the umask, like any file the program creates. A symbolic link is followed, so the file
// it points at is replaced and the link stays.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace telk::platform::detail {

// Writes `bytes` as the whole content of `file`. Returns an empty error code on success.
std::error_code write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// Copies the content of `from` into a temporary file beside `to` and renames it over `to` (replacing it).
std::error_code copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace telk::platform::detail
