/*
 * Reads the start of a file as raw bytes and converts it to display text in one pass, reporting an
 * empty path or an empty read through the dialogs.
 */
#include "specbench/shell/ascii_preview.hpp"

#include <fstream>

#include "platform/gui/dialogs.hpp"

namespace telk::specbench {

std::optional<std::string> PreviewAsciiFile(const std::filesystem::path& path, platform::Dialogs& dialogs) {
  if (path.empty()) {
    dialogs.message("ERROR: No File selected");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(kAsciiPreviewBytes, '\0');
  in.read(bytes.data(), kAsciiPreviewBytes);
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.empty()) {
    dialogs.message("File is empty");
    return std::nullopt;
  }
  std::string out;
  char previous = '\0';
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n' && previous != '\r') out += '\r';
    if (u < 0x80) {
      out += c;
    } else {  // Latin-1 to UTF-8
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
    previous = c;
  }
  return out;
}

}  // namespace telk::specbench
