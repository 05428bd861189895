#include "utilities/shared/console_frame.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/file_names.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace telk::utilities {

void ConsoleIo::write(std::string_view text) {
  // Lines end in LF on the terminal and in pipes: a CR before it would reach cut, awk and grep as part of the text.
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  std::fwrite(lines.data(), 1, lines.size(), out_);
  std::fflush(out_);
}

std::string ConsoleIo::read_line() {
  platform::Console console(in_, out_);
  return console.read_line().value_or(std::string());
}

void show_message(std::string_view text) {
  std::cerr << text << '\n';
  std::cerr.flush();
}

std::string join_command_line(const std::vector<std::string>& arguments, bool quote_arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    const std::string& a = arguments[i];
    if (quote_arguments && a.find(' ') != std::string::npos) {
      line += '"' + a + '"';
    } else {
      line += a;
    }
  }
  return line;
}

namespace {

// Whether the last of `words` is Dividra's second argument (KILL or a sections file) rather than one more name of
// the files to split.
bool is_sections_argument(const std::vector<std::string>& words) {
  const std::string& word = words.back();
  if (upper_case(trim(word)) == "KILL") return true;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(word, ec)) return false;
  std::FILE* f = std::fopen(word.c_str(), "rb");
  if (f == nullptr) return false;
  char head[6] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got == 6 && std::string_view(head, 6) == "SIMPLE") return false;
  // A file named like another file before it (zz.fits after a.fits: empty, or cut short by a download) is one more
  // of the files a pattern was expanded into, however broken; a sections file is a text file of its own kind
  // (sections.txt, which "*" may list among the names too).
  const std::string extension = std::filesystem::path(word).extension().string();
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != word && std::filesystem::is_regular_file(words[i], ec) &&
        telk::equals_ignore_case(std::filesystem::path(words[i]).extension().string(), extension))
      return false;
  }
  return true;
}

// The run of names that starts at word `at`: that word and the words after it that name existing files, up to the
// last file. A shell lists the folders a pattern matches too ("*" gives FLAT HD1234 a.fits b.fits after a Foldrun),
// so a folder among the names belongs to the run; one after the last file (an object name that is also a folder's)
// does not.
platform::WordRun run_from(const std::vector<std::string>& words, std::size_t at) {
  platform::WordRun r = platform::run_forward(words, at, [](const std::string& word) {
    std::error_code ec;
    return std::filesystem::exists(word, ec);
  });
  std::error_code ec;
  while (r.count > 1 && !std::filesystem::is_regular_file(words[r.first + r.count - 1], ec)) --r.count;
  return r;
}

platform::WordRun file_run_of(const std::vector<std::string>& words, FileRunAt at) {
  switch (at) {
    case FileRunAt::None: break;
    case FileRunAt::First: return run_from(words, 0);
    case FileRunAt::OnlyArgument: return platform::run_to_end(words, 0);
    case FileRunAt::Last: return platform::run_backward(words, 1);
    case FileRunAt::FirstBeforeSectionsFile: {
      if (words.size() >= 2 && is_sections_argument(words)) {
        std::vector<std::string> inputs(words.begin(), words.end() - 1);
        return run_from(inputs, 0);
      }
      return run_from(words, 0);
    }
  }
  return platform::WordRun{0, words.empty() ? 0u : 1u};
}

}  // namespace

std::vector<std::string> files_of_run(const ConsoleRun& run, std::string_view pattern) {
  // Files elsewhere ("raw/*.fits") are not taken: the utilities name their outputs and folders after the bare
  // names, in the current folder. The user is told why, rather than only that no file was found.
  const auto elsewhere = [](std::string_view name) {
    show_message(" " + std::string(name) + ": not a file of the current folder; the utilities work on the files of "
                 "the folder they run in (change to that folder first)");
  };
  if (run.file_names.empty()) {
    if (pattern.find('/') != std::string_view::npos) elsewhere(pattern);
    return list_matching_files(pattern);
  }
  std::vector<std::string> names;
  std::error_code ec;
  bool told = false;
  for (const std::string& name : run.file_names) {
    if (name.find('/') != std::string::npos) {
      if (!told) elsewhere(name);
      told = true;
    } else if (std::filesystem::is_regular_file(name, ec)) {
      names.push_back(name);
    }
  }
  return names;
}

namespace {

// Whether a word is a file name, or a pattern of file names, that must not be cut at its blanks or commas.
bool names_files(const std::string& word) {
  if (word.find_first_of(" \t;,\"") == std::string::npos) return false;
  std::error_code ec;
  if (std::filesystem::is_regular_file(word, ec)) return true;
  return word.find_first_of("*?") != std::string::npos && !list_matching_files(word).empty();
}

}  // namespace

std::vector<std::string> run_arguments(const ConsoleRun& run, int max_args, bool quoted) {
  if (run.words.empty())
    return quoted ? get_quoted_command_line(run.command_line, max_args) : get_command_line(run.command_line, max_args);
  std::vector<std::string> args;
  for (const std::string& word : run.words) {
    if (static_cast<int>(args.size()) >= max_args) break;
    // Foldrun's words are grouped by the shell's quoting already: "LAMP,FLAT" is one value, never two words.
    if (quoted || names_files(word)) {
      args.push_back(word);
      continue;
    }
    const std::vector<std::string> pieces = get_command_line(word, max_args);
    for (const std::string& piece : pieces) {
      if (static_cast<int>(args.size()) >= max_args) break;
      args.push_back(piece);
    }
  }
  return args;
}

int run_console_tool(int argc, char** argv, std::string_view title, bool wait_for_enter,
                     const std::function<int(ConsoleRun&)>& main_routine, bool quote_arguments, FileRunAt file_run) {
  platform::Console terminal;
  terminal.set_title(std::string(title) + " * Telk Software");
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  ConsoleIo console;
  if (platform::asks_for_help(arguments)) {
    ConsoleRun usage{std::string(), console};
    main_routine(usage);
    return 0;
  }
  std::vector<std::string> names;
  if (file_run != FileRunAt::None && !arguments.empty()) {
    const platform::WordRun r = file_run_of(arguments, file_run);
    if (r.count > 1) {
      names = platform::run_words(arguments, r);
      arguments = platform::fold_run(arguments, r);
    }
  }
  ConsoleRun run{join_command_line(arguments, quote_arguments), console, std::move(names), arguments};
  int code = main_routine(run);
  if (wait_for_enter && isatty(STDIN_FILENO)) {
    console.write(std::string("Press enter to exit and close the window") + kCrLf);
    console.read_line();
  }
  return code;
}

std::string cut_at_null(std::string_view text) { return CutAtNull(text); }

std::vector<std::string> get_command_line(std::string_view cmdline, int max_args) {
  std::vector<std::string> args;
  bool open = false;
  for (char c : cmdline) {
    if (c == '\t' || c == ' ' || c == ';' || c == ',') {
      open = false;
      continue;
    }
    if (!open) {
      if (static_cast<int>(args.size()) >= max_args) break;
      args.emplace_back();
      open = true;
    }
    args.back() += c;
  }
  return args;
}

std::vector<std::string> get_quoted_command_line(std::string_view cmdline, int max_args) {
  std::vector<std::string> args;
  bool open = false;
  bool quoted = false;
  for (char c : cmdline) {
    if (c == '\t' || c == ';' || c == ',') {
      open = false;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      open = false;
      continue;
    }
    if (c == ' ' && !quoted) open = false;  // the blank then begins the next argument
    if (!open) {
      if (static_cast<int>(args.size()) >= max_args && !(quoted && !args.empty())) break;
      if (!quoted || args.empty()) args.emplace_back();
      open = true;
    }
    args.back() += c;
  }
  return args;
}

std::vector<std::string> list_matching_files(std::string_view pattern) {
  if (pattern.empty() || pattern.find('/') != std::string_view::npos) return {};
  return platform::find_files({}, pattern);
}

std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string trim(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace telk::utilities
