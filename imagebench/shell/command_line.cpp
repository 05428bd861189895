/*
 * Turns a command text into words, and the words into a request for nothing, for help or for an
 * image. The words go to interpret_command_words, which returns early when there are none or the
 * first asks for help, so options are read only beside an image path. The functions keep no state
 * between calls; the caller passes in the folder and the current settings.
 */
#include "imagebench/shell/command_line.hpp"

#include <algorithm>
#include <cctype>

#include "common/number_text.hpp"
#include "platform/files.hpp"

namespace telk::imagebench {

std::vector<std::string> SplitCommandLine(std::string_view text, std::uint8_t limit) {
  std::vector<std::string> words;
  bool in_word = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      // Tested only where a new word starts, so the last word allowed is still read whole: with
      // limit 2, "ab cd ef" gives "ab" and "cd".
      if (words.size() == limit) break;
      words.emplace_back();
      in_word = true;
    }
    words.back().push_back(c);
  }
  return words;
}

std::string command_line_usage() {
  return "telk95 <file.fits> [NOSWAP|SWAP NOROT|ROT]\r\n"
         "\r\n"
         "Optional arguments:\r\n"
         "SWAP - swap bytes\r\n"
         "NOSWAP - no swap bytes\r\n"
         "ROT - rotate image by 90 deg";
}

std::string with_trailing_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: toupper is undefined for the negative values a plain char
  // can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

CommandLineRequest interpret_command_words(const std::vector<std::string>& words,
                                           const std::filesystem::path& current_folder,
                                           std::optional<bool> swap_setting, std::optional<bool> rotate_setting) {
  CommandLineRequest req;
  req.swap = swap_setting;
  req.rotate = rotate_setting;
  const std::string current = with_trailing_slash(current_folder.string());
  if (words.empty()) {
    req.data_folder = current;
    return req;
  }
  if (platform::is_workbench_help_word(words[0])) {
    req.kind = CommandLineRequest::Kind::help;
    return req;
  }
  req.kind = CommandLineRequest::Kind::image;
  std::string path(text::trim_blanks(words[0]));
  // Quotes go before the test for "/", because a leading quote would make an absolute path look
  // relative.
  if (!path.empty() && path.front() == '"') path.erase(0, 1);
  if (!path.empty() && path.back() == '"') path.pop_back();
  if (path.empty() || path.front() != '/') path = current + path;
  req.image_path = std::string(text::trim_blanks(path));
  req.data_folder = current;

  // Options sit at indexes 1 and 2, so a lone path leaves both settings as passed in.
  const std::size_t n = std::min<std::size_t>(words.size(), 3);
  auto has = [&](const char* option) {
    for (std::size_t i = 1; i < n; ++i)
      if (upper(words[i]) == option) return true;
    return false;
  };
  if (has("SWAP")) req.swap = true;
  if (has("ROT")) req.rotate = true;
  if (has("NOSWAP")) req.swap = false;
  if (has("NOROT")) req.rotate = false;
  return req;
}

}  // namespace telk::imagebench
