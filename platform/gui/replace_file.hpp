// Whole-file writes that never leave a half-written file in place of the old one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace telk::platform {

// Writes `bytes` as the whole new content of `target`: first into a temporary file in the target's folder,
// which is flushed to disk and then renamed over the target. An existing target keeps its permissions; it is
// untouched when anything fails, and the temporary file is removed then.
// Returns an empty text on success, else a message naming the file and the system's reason.
std::string replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

}  // namespace telk::platform
