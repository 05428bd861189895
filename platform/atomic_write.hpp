// Whole-file replacement through a temporary file in the same folder (private to platform/).
//
// A file written whole is first written to a fresh temporary file beside it, flushed to disk and only then renamed
// over the old name, so that a crash or a full disk never leaves a half-written file where the user's data was.
// The temporary file is removed when anything fails. The new file keeps the permission bits of the file it replaces;
// a new file gets 0666 less the umask, like any file the program creates. A symbolic link is followed, so the file
// it points at is replaced and the link stays.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace telk::platform::detail {

// Reads the whole of `file` into `bytes` (appending). Empty error code on success.
std::error_code read_whole_file(const std::filesystem::path& file, std::string& bytes);

// Writes `bytes` as the whole content of `file`. Returns an empty error code on success.
std::error_code write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// Copies the content of `from` into a temporary file beside `to` and renames it to `to` when complete. With
// `replace` false an existing `to` is left alone and std::errc::file_exists is returned.
std::error_code copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                                     bool replace);

// Renames `from` to `to` only when `to` does not exist (std::errc::file_exists otherwise); a plain POSIX rename
// would silently replace it. Uses renameat2(RENAME_NOREPLACE), or link and unlink where the file system lacks it.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace telk::platform::detail
