// The preview of an ASCII file in the ASCII loader: its first 2500 bytes, each byte a Latin-1 character, line
// feeds without a carriage return shown as line breaks of their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

inline constexpr int kAsciiPreviewBytes = 2500;

// PreviewAsciiFile - the preview text (UTF-8, CR LF line ends) of `path`, or nothing after "ERROR: No File
// selected" (empty path) or "File is empty" (a file of length 0; also a missing one, which reads as empty).
std::optional<std::string> PreviewAsciiFile(const std::filesystem::path& path, platform::Dialogs& dialogs);

}  // namespace telk::specbench
