// Foldrun: moves the FITS files of the current folder into sub-folders named after the value of one keyword.
#include <string>
#include <vector>

#include "common/text_file.hpp"
#include "common/spectrum_pair.hpp"
#include "utilities/shared/console_frame.hpp"
#include "utilities/shared/file_moves.hpp"
#include "utilities/shared/header_cards.hpp"
#include "utilities/shared/header_routines.hpp"

namespace tu = telk::utilities;

namespace {

void print(tu::ConsoleIo& console, const std::string& line) { console.write(line + tu::kCrLf); }

// The value of a keyword in a header held as text: the first card that begins with the keyword followed by a
// blank or "=" (whole keywords only: see card_matches_keyword). "None" for an empty value, "" when absent.
std::string find_header_keyword_value(const std::string& keyword, const std::string& header_text) {
  const std::vector<std::string> cards = tu::cards_of_header_text(header_text);
  int n = tu::find_card(cards, 0, keyword);
  if (n == 0) return {};
  std::string value = tu::get_card_string_value(cards, n);  // a long string whole
  return value.empty() ? "None" : value;
}

int run_foldrun(tu::ConsoleRun& run) {
  std::vector<std::string> args = tu::run_arguments(run, 10, true);
  if (args.size() <= 1) {
    const std::string stars(78, '*');
    for (const std::string& line : {stars,
                                    std::string(" Foldrun V.2.0 * Program moves FITS files to new directories using keywords"),
                                    stars, std::string(" Usage: Foldrun *.fits "),
                                    std::string(" Example: Foldrun OBJECT *.fits "),
                                    std::string("          Foldrun OBJECT FLAT *.fits "),
                                    std::string("          Foldrun OBJECT FLAT* *.fits ")}) {
      print(run.console, line);
    }
    return 1;
  }
  const std::string key = args[0];
  const std::string value = args.size() == 3 ? tu::trim(args[1]) : std::string();
  const std::string pattern = tu::trim(args.back());
  // Spectra whose replacement with their FDS files a kill left waiting are settled (put in place) before the files
  // are listed, their headers read and any file of the folder moved, under the folder's pair lock kept meanwhile: a
  // spectrum never leaves its waiting new pair behind under its old name, no writer of a pair is between its two
  // renames, and the files moved are the ones the folder holds then (a file renamed by another program before the
  // lock was had is found under its new name, not missed under its old one).
  const telk::PairRewrite pairs(".", telk::PairRewrite::WholeFolder{});
  std::vector<std::string> files = tu::files_of_run(run, pattern);
  if (files.empty()) {
    tu::show_message(" No files found.");
    return 1;
  }
  if (args.size() == 3) {
    print(run.console, " Looking for [" + key + "] = " + " [" + value + "]");
  } else {
    print(run.console, " Looking for images with [" + key + "]");
  }
  int failures = 0;
  if (!pairs) {
    print(run.console, " No file moved: " + pairs.problem());
    for (const std::string& name : files) print(run.console, " " + name + " not moved");
    return 1;
  }
  for (const std::string& name : files) {
    const int64_t length = tu::get_fits_header_length(name);
    run.console.write(name);
    if (length < 2880) {
      print(run.console, "   is not a FITS file");
      continue;
    }
    // Only the header is read, however large the frame behind it.
    std::string header = tu::read_header_text(name, length).value_or(std::string());
    std::string v = find_header_keyword_value(key, header);
    print(run.console, "   " + v + " ");
    if (v.empty()) continue;
    v = tu::upper_case(v);
    std::string compared;
    if (!value.empty()) {
      std::string blanked = value;
      for (char& c : blanked) {
        if (c == '*') c = ' ';
      }
      compared = tu::upper_case(tu::trim(blanked));
      run.console.write("   " + compared + " vs " + v);
      const bool wildcard = value.find('*') != std::string::npos;
      const bool match = wildcard ? v.find(compared) != std::string::npos : v == compared;
      if (!match) {
        print(run.console, " do not move ");
        continue;
      }
      print(run.console, " move ");
    } else {
      compared = v;
      print(run.console, std::to_string(args.size()) + " " + key + " found.  Move " + " value=" + value);
    }
    const std::string folder = tu::folder_name_from_value(compared);
    print(run.console, " ->" + folder + "/");
    if (folder.empty()) continue;  // nothing usable in the value: the file stays where it is
    if (telk::Result moved = tu::move_into_folder(pairs, name, folder, name); !moved) {
      print(run.console, "   " + moved.message());
      ++failures;
    }
  }
  if (failures > 0) {
    print(run.console, " " + std::to_string(failures) + " file(s) could not be moved.");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return tu::run_console_tool(argc, argv, "Foldrun", false, run_foldrun, true, tu::FileRunAt::Last); }
