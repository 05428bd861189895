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

// What the header of one file says about its move.
struct Sorting {
  std::string name;
  bool fits = false;     // a FITS header was found
  std::string value;     // the keyword's value as found ("" when absent)
  std::string compared;  // the value compared (upper case; the one asked for, when one is)
  bool match = false;    // the value asked for matches (always, when none is asked for)
  std::string folder;    // the folder the file goes into ("" : it stays)
};

// The moves of `files` by their headers (only the headers are read, however large the frames behind them).
std::vector<Sorting> sortings_of(const std::vector<std::string>& files, const std::string& key,
                                 const std::string& value) {
  std::vector<Sorting> all;
  for (const std::string& name : files) {
    Sorting s;
    s.name = name;
    const int64_t length = tu::get_fits_header_length(name);
    s.fits = length >= 2880;
    if (s.fits) s.value = find_header_keyword_value(key, tu::read_header_text(name, length).value_or(std::string()));
    if (!s.value.empty()) {
      const std::string v = tu::upper_case(s.value);
      if (!value.empty()) {
        std::string blanked = value;
        for (char& c : blanked) {
          if (c == '*') c = ' ';
        }
        s.compared = tu::upper_case(tu::trim(blanked));
        const bool wildcard = value.find('*') != std::string::npos;
        s.match = wildcard ? v.find(s.compared) != std::string::npos : v == s.compared;
      } else {
        s.compared = v;
        s.match = true;
      }
      if (s.match) s.folder = tu::folder_name_from_value(s.compared);
    }
    all.push_back(s);
  }
  return all;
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
  // The files are listed and their headers read under the pairs of the current folder and of every folder they
  // go into, held as one and kept to the last move (spectra whose replacement a kill left waiting settled first):
  // a spectrum never leaves its waiting new pair behind under its old name, no writer of a pair is between its two
  // renames in either folder (one making a spectrum of the same name in the target folder is waited for, and its
  // spectrum is never replaced by the one moved), and the files moved are the ones the folder holds then (a file
  // renamed by another program before the lock was had is found under its new name, not missed under its old one).
  std::vector<std::string> files;
  std::vector<Sorting> sortings;
  const tu::MoverFolders pairs = tu::hold_mover_folders([&] {
    files = tu::files_of_run(run, pattern);
    sortings = sortings_of(files, key, value);
    std::vector<std::string> folders;
    for (const Sorting& s : sortings) folders.push_back(s.folder);
    return folders;
  });
  // Refused before anything was listed: the files are named all the same, as not moved.
  if (!pairs && files.empty()) files = tu::files_of_run(run, pattern);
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
    print(run.console, " No file moved: " + pairs.problem);
    for (const std::string& name : files) print(run.console, " " + name + " not moved");
    return 1;
  }
  for (const Sorting& s : sortings) {
    run.console.write(s.name);
    if (!s.fits) {
      print(run.console, "   is not a FITS file");
      continue;
    }
    print(run.console, "   " + s.value + " ");
    if (s.value.empty()) continue;
    if (!value.empty()) {
      run.console.write("   " + s.compared + " vs " + tu::upper_case(s.value));
      if (!s.match) {
        print(run.console, " do not move ");
        continue;
      }
      print(run.console, " move ");
    } else {
      print(run.console, std::to_string(args.size()) + " " + key + " found.  Move " + " value=" + value);
    }
    print(run.console, " ->" + s.folder + "/");
    if (s.folder.empty()) continue;  // nothing usable in the value: the file stays where it is
    if (telk::Result moved = tu::move_into_folder(*pairs.held, s.name, s.folder, s.name); !moved) {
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
