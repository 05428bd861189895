// Stashup: sorts the raw frames of an observing run into folders by the values of instrument keywords, and gives
// calibration frames a prefix that tells their kind.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/text_file.hpp"
#include "common/spectrum_pair.hpp"
#include "utilities/shared/console_frame.hpp"
#include "utilities/shared/file_moves.hpp"
#include "utilities/shared/header_cards.hpp"
#include "utilities/shared/header_routines.hpp"

namespace tu = telk::utilities;

namespace {

void print(tu::ConsoleIo& console, const std::string& line) { console.write(line + tu::kCrLf); }

const char* const kDefaultKeywords[] = {
    "HIERARCH ESO INS SLIT1 WID",  "HIERARCH ESO INS SLIT2 WID",  "HIERARCH ESO INS SLIT3 WID",
    "HIERARCH ESO INS FILT1 NAME", "HIERARCH ESO INS FILT2 NAME", "HIERARCH ESO INS FILT3 NAME",
    "HIERARCH ESO INS GRAT1 WLEN", "HIERARCH ESO INS GRAT2 WLEN", "HIERARCH ESO INS GRAT3 WLEN",
    "HIERARCH ESO INS MIRR1 NAME", "HIERARCH ESO INS MIRR2 NAME", "HIERARCH ESO INS MIRR3 NAME",
};

struct FileEntry {
  std::string name;
  std::string key;
  std::string prefix;
};

// The value of the first card that holds the keyword whole, through get_card_string_value (a long string whole);
// nothing when absent.
bool card_value(const std::vector<std::string>& cards, const std::string& keyword, std::string& value) {
  int n = tu::find_card(cards, 0, keyword);
  if (n == 0) return false;
  value = tu::get_card_string_value(cards, n);
  return true;
}

// OBJECT, else HIERARCH ESO OBS NAME: the first card of the keyword whose value is not empty.
std::string get_header_object_name(const std::vector<std::string>& cards) {
  for (const char* keyword : {"OBJECT", "HIERARCH ESO OBS NAME"}) {
    for (int n = tu::find_card(cards, 0, keyword); n != 0; n = tu::find_card(cards, 0, keyword, n + 1)) {
      std::string value = tu::get_card_string_value(cards, n);
      if (!value.empty()) return value;
    }
  }
  return {};
}

void get_calibration_prefix(const std::string& header_text, const std::vector<std::string>& keywords, std::string& key,
                            std::string& prefix) {
  const std::vector<std::string> cards = tu::cards_of_header_text(header_text);
  key.clear();
  prefix.clear();
  for (const std::string& keyword : keywords) {
    std::string value;
    if (!card_value(cards, keyword, value)) value = "***";
    if (keyword.find("MIRR") == std::string::npos) {
      key += value + " ";
    } else if (value == "SPHERE") {
      prefix = get_header_object_name(cards) == "LAMP,DFLAT" ? "ffd_" : "ff_";
    }
  }
  key = tu::trim(key);
  if (prefix.empty()) prefix = get_header_object_name(cards);
  static const std::pair<const char*, const char*> kCalibrations[] = {
      {"LAMP,DFLAT", "ffd_"}, {"LAMP,FLAT", "ff_"},     {"LAMP,ORDERDEF", "ord_"},
      {"BIAS", "bias_"},      {"LAMP,FMTCHK", "fmtchk"}, {"LAMP,WAVE", "thar_"},
  };
  for (const auto& [object, calibration] : kCalibrations) {
    if (prefix == object) {
      prefix = calibration;
      break;
    }
  }
}

bool is_naming_prefix(const std::string& prefix) {
  for (const char* p : {"ff_", "ffd_", "ord_", "bias_", "fmtchk", "thar_"}) {
    if (prefix == p) return true;
  }
  return false;
}

bool operator==(const FileEntry& a, const FileEntry& b) {
  return a.name == b.name && a.key == b.key && a.prefix == b.prefix;
}

// The files with the keys and prefixes their headers give (a file without a FITS header is "skip"); each name is
// printed as it is read when `console` is given.
std::vector<FileEntry> entries_of(const std::vector<std::string>& files, const std::vector<std::string>& keywords,
                                      tu::ConsoleIo* console) {
  std::vector<FileEntry> entries;
  for (const std::string& name : files) {
    FileEntry entry{name, "skip", ""};
    const int64_t length = tu::get_fits_header_length(name);
    if (console) print(*console, name);
    // Only the header is read: raw frames are large, and a run sorts hundreds of them.
    auto header = length >= 2880 ? tu::read_header_text(name, length) : std::nullopt;
    if (header) {
      get_calibration_prefix(*header, keywords, entry.key, entry.prefix);
      entry.prefix = tu::trim(entry.prefix);
      if (entry.prefix == "fmtchk") entry.key = "skip";
    } else if (console) {
      print(*console, "   is not a FITS file");
    }
    entries.push_back(entry);
  }
  return entries;
}

struct Move {
  std::string name;
  std::string folder;  // "" : renamed in the current folder
  std::string target;
};

// Where the files go: with several patterns each pattern's folder (named after its key, else DataNN by its
// place), and a calibration frame gets its prefix. `entries` are sorted by key; files already where their pattern
// puts them are left out.
std::vector<Move> moves_of(const std::vector<FileEntry>& entries, int patterns) {
  std::vector<Move> moves;
  int group = 0;
  std::string last;
  for (const auto& e : entries) {
    if (e.key == "skip") continue;
    if (e.key != last) {
      ++group;
      last = e.key;
    }
    std::string folder;
    if (patterns > 1) {
      folder = tu::folder_name_from_value(e.key);
      if (folder.empty()) folder = "Data" + std::to_string(group);
    }
    std::string target = e.name;
    if (is_naming_prefix(e.prefix) &&
        !telk::equals_ignore_case(std::string_view(e.name).substr(0, e.prefix.size()), e.prefix)) {
      target = e.prefix + e.name;
    }
    if (folder.empty() && target == e.name) continue;  // already where its pattern puts it
    moves.push_back({e.name, folder, target});
  }
  return moves;
}

std::vector<FileEntry> sorted_by_key(std::vector<FileEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FileEntry& a, const FileEntry& b) { return a.key < b.key; });
  return entries;
}

int run_stashup(tu::ConsoleRun& run) {
  tu::ConsoleIo& console = run.console;
  std::vector<std::string> args = tu::run_arguments(run, 10);
  if (args.empty()) {
    const std::string stars(78, '*');
    print(console, stars);
    print(console, " Stashup V.1.1 (2019) Program moves FITS files using selected keywords");
    print(console, stars);
    print(console, " Usage: Stashup *.fits ");
    return 1;
  }
  // The folder's pairs are held from before the files are listed and their headers read to the last move (a
  // replacement that a kill left waiting is settled first): a spectrum never leaves its waiting new pair behind
  // under its old name, no writer of a pair is between its two renames, a file renamed by another program before
  // the lock was had is found under its new name, and no file changes between the reading of its header and its
  // move. The question is asked without the lock (another program may go on meanwhile); the files are listed and
  // their headers read again under the pairs of the current folder and of every folder they go into, held as one
  // (a writer making a spectrum of the same name in a target folder is waited for, and its spectrum is never
  // replaced by the one moved), and the files are moved only as they were shown.
  auto pairs = std::make_unique<telk::PairRewrite>(".", telk::PairRewrite::WholeFolder{});
  // Files first: a run that finds none leaves the folder as it was (no keyword file written).
  std::vector<std::string> files = tu::files_of_run(run, tu::trim(args[0]));
  if (files.empty()) {
    tu::show_message(" No files found.");
    return 1;
  }
  const std::string keyword_file = "Stashup.keywords";
  std::vector<std::string> keywords;
  auto lines = telk::read_text_lines(keyword_file);
  if (lines && !lines->empty()) {
    for (const auto& line : *lines) {
      if (!tu::trim(line).empty() && keywords.size() < 255) keywords.push_back(line);
    }
    if (keywords.empty()) {
      console.write(" NO KEYWORDS FOUND. ERR1");
      return 1;
    }
    print(console, " Keywords are taken from the file. ");
  } else {
    keywords.assign(std::begin(kDefaultKeywords), std::end(kDefaultKeywords));
    if (telk::Result written = telk::write_text_lines(keyword_file, keywords); !written) {
      print(console, " " + written.message());
    }
  }

  auto refused = [&](const std::string& problem) {
    print(console, " No file moved: " + problem);
    for (const std::string& name : files) print(console, " " + name + " not moved");
    return 1;
  };
  if (!*pairs) return refused(pairs->problem());
  const std::vector<FileEntry> shown = entries_of(files, keywords, &console);
  std::string log;
  for (const FileEntry& entry : shown) log += entry.key + entry.prefix + entry.name + tu::kCrLf;
  if (telk::Result written = telk::write_file_atomically("Stashup.log", log); !written) {
    print(console, " " + written.message());
  }
  const std::vector<FileEntry> entries = sorted_by_key(shown);

  int patterns = 0;
  std::string last;
  for (const auto& e : entries) {
    if (e.key != "skip" && e.key != last) {
      ++patterns;
      last = e.key;
    }
  }
  print(console, std::to_string(patterns) + " pattern(s) found");
  if (patterns == 0) {
    // No file had a header to sort by: nothing moved, which the caller's script must see.
    print(console, " No file moved: no file gives a pattern of the keywords.");
    return 1;
  }
  // One pattern: the files stay in the current folder (a calibration frame gets its prefix), whose pairs are held.
  // Several: the files go into a folder per pattern, and the current folder is held together with all of those.
  const telk::PairRewrite* held = pairs.get();
  tu::MoverFolders folders;
  if (patterns > 1) {
    pairs.reset();
    print(console, "Move files to the separate directories (DataXX)? (y/n) ");
    const std::string answer = console.read_line();
    if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) return 0;
    std::vector<std::string> now;
    std::vector<FileEntry> read;
    folders = tu::hold_mover_folders([&] {
      now = tu::files_of_run(run, tu::trim(args[0]));
      read = entries_of(now, keywords, nullptr);
      std::vector<std::string> into;
      // Files changed since they were shown move nowhere: no folder is wanted, and any made for them is removed.
      if (now != files || read != shown) return into;
      for (const Move& m : moves_of(sorted_by_key(read), patterns)) into.push_back(m.folder);
      return into;
    });
    if (!folders) return refused(folders.problem);
    if (now != files || read != shown)
      return refused("the files changed while the question was open; run Stashup again.");
    held = folders.held.get();
  }

  int failures = 0;
  int moves = 0;
  for (const Move& m : moves_of(entries, patterns)) {
    if (telk::Result moved = tu::move_into_folder(*held, m.name, m.folder, m.target); !moved) {
      print(console, "   " + moved.message());
      ++failures;
    } else {
      ++moves;
    }
  }
  if (failures > 0) {
    print(console, " " + std::to_string(failures) + " file(s) could not be moved.");
    return 1;
  }
  if (moves == 0) {
    print(console, " No file moved: every file is already where its pattern puts it.");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return tu::run_console_tool(argc, argv, "Stashup", false, run_stashup, false, tu::FileRunAt::OnlyArgument); }
