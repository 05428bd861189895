// The command line of telk95: "telk95 <file.fits> [NOSWAP|SWAP NOROT|ROT]".
//
// Word 1 is the image to load or a help word ("HELP", "/HELP", "/H", "/?", any case); words 2 and 3 are options
// ("SWAP", "NOSWAP", "ROT", "NOROT", any case; other words are ignored). A fourth word is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telk::imagebench {

// SplitCommandLine - words of a command text
// Given:    text   the command text
//           limit  most words taken (the scan stops at the first character of word limit + 1)
// Returns:  the words; a blank or TAB ends a word, runs of them count as one, double quotes do not group.
std::vector<std::string> SplitCommandLine(std::string_view text, std::uint8_t limit = 10);

// The usage text of the help words (lines joined by CR LF).
std::string command_line_usage();

// What the command words ask for.
struct CommandLineRequest {
  enum class Kind { none, help, image } kind = Kind::none;
  std::string image_path;      // completed (Kind::image)
  std::string data_folder;     // the current folder with "/" appended (Kind::none and Kind::image)
  std::optional<bool> swap;    // byte-swap flag as the options leave it (unset: keep the setting)
  std::optional<bool> rotate;  // transpose flag likewise
};

// Interprets at most three words (argv[1..] of the program, or SplitCommandLine of a text).
// `current_folder` is the folder the program was started in.
//  - no word: Kind::none;
//  - a help word: Kind::help;
//  - otherwise word 1, trimmed of blanks and of one double quote at each end, is the image path; a path that is
//    not absolute gets the current folder in front. The options apply in the order SWAP, ROT, NOSWAP, NOROT, so
//    NOSWAP wins over SWAP and NOROT over ROT whatever their order.
CommandLineRequest interpret_command_words(const std::vector<std::string>& words,
                                           const std::filesystem::path& current_folder,
                                           std::optional<bool> swap_setting = std::nullopt,
                                           std::optional<bool> rotate_setting = std::nullopt);

// The folder text with "/" appended when it does not end in one.
std::string with_trailing_slash(std::string folder);

}  // namespace telk::imagebench
