// Nimblet: shortens the names of the files of the current folder by removing given pieces of text.
#include <string>
#include <vector>

#include "common/file_names.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"
#include "utilities/shared/console_frame.hpp"

namespace tu = telk::utilities;

namespace {

void print(tu::ConsoleIo& console, const std::string& line) { console.write(line + tu::kCrLf); }

int run_nimblet(tu::ConsoleRun& run) {
  std::vector<std::string> args = tu::run_arguments(run, 10);
  // A single word that is neither a file nor a pattern is a name mistyped, not a request for the usage.
  if (args.size() == 1 && tu::trim(args[0]).find_first_of("*?/") == std::string::npos &&
      tu::files_of_run(run, tu::trim(args[0])).empty()) {
    tu::show_message(" " + tu::trim(args[0]) + ": no such file");
    return 1;
  }
  if (args.size() <= 1) {
    const std::string equals(78, '=');
    print(run.console, equals);
    print(run.console, " Nimblet V1.1 (2019) Program to shorten the filenames ");
    print(run.console, equals);
    print(run.console, "   Usage: Nimblet *.fits [SYM1 SYM2 ...]");
    print(run.console, " Example: Nimblet *.fits VES. %3A");
    return 1;
  }
  std::vector<std::string> files = tu::files_of_run(run, tu::trim(args[0]));
  if (files.empty()) {
    tu::show_message(" No files found.");
    return 1;
  }
  int failures = 0;
  // Spectra whose replacement with their FDS files a kill left waiting are settled (put in place) before any file
  // of the folder is renamed, under the folder's pair lock kept meanwhile: a spectrum never leaves its waiting new
  // pair behind under its old name, and no writer of a pair is between its two renames.
  const telk::PairRewrite pairs(".", telk::PairRewrite::WholeFolder{});
  if (!pairs) {
    print(run.console, " No file renamed: " + pairs.problem());
    for (const std::string& name : files) print(run.console, " " + name + " not renamed");
    return 1;
  }
  for (const std::string& name : files) {
    std::string shorter = name;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string piece = tu::trim(args[i]);
      if (piece.empty()) continue;
      for (size_t at = shorter.find(piece); at != std::string::npos; at = shorter.find(piece)) shorter.erase(at, piece.size());
    }
    if (shorter.empty() || telk::equals_ignore_case(shorter, name)) {
      print(run.console, name + ": nothing to be shortened ");
      continue;
    }
    print(run.console, name + " -> " + shorter);
    if (std::error_code error = telk::platform::rename_file(pairs, name, shorter)) {
      print(run.console, error == std::errc::file_exists ? "   " + shorter + " exists already; " + name + " not renamed"
                                                         : "   cannot rename " + name + ": " + error.message());
      ++failures;
    }
  }
  if (failures > 0) {
    print(run.console, " " + std::to_string(failures) + " file(s) could not be renamed.");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return tu::run_console_tool(argc, argv, "Nimblet", false, run_nimblet, false, tu::FileRunAt::First); }
