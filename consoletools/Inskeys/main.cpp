// Inskeys: a TAB-separated table of the object and fourteen instrument keywords of every matching FITS file.
#include <iostream>
#include <string>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

namespace {

const char* const kKeywords[] = {
    "OBJECT",
    "HIERARCH ESO INS SLIT1 WID",  "HIERARCH ESO INS SLIT2 WID",  "HIERARCH ESO INS SLIT3 WID",
    "HIERARCH ESO INS FILT1 NAME", "HIERARCH ESO INS FILT2 NAME", "HIERARCH ESO INS FILT3 NAME",
    "HIERARCH ESO INS GRAT1 WLEN", "HIERARCH ESO INS GRAT2 WLEN", "HIERARCH ESO INS GRAT3 WLEN",
    "HIERARCH ESO INS MIRR1 NAME", "HIERARCH ESO INS MIRR2 NAME", "HIERARCH ESO INS MIRR3 NAME",
    "HIERARCH ESO OBS NAME",       "HIERARCH ESO DPR TYPE",
};

// Column title: characters 18 to 22 of the keyword's slot, trailing blanks removed.
std::string title_of(const std::string& slot) {
  if (slot.size() <= 17) return {};
  return std::string(ct::trim_right(slot.substr(17, 5)));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool help = telk::platform::asks_for_help(args);
  if (args.empty() || help) {
    std::cout << " Inskeys  fitsfile" << '\n' << " EXAMPLE: Inskeys e12345.fits" << '\n';
    return help ? 0 : 1;
  }
  // The file argument: a quoted pattern, or the names the shell expanded an unquoted one into.
  const std::vector<std::string> run = telk::platform::run_words(args, telk::platform::run_to_end(args, 0));
  std::string title;
  for (const char* keyword : kKeywords) title += "\t" + title_of(keyword);
  title += "\t" + title_of(run.front().substr(0, 80));
  std::cout << title << '\n';

  const std::vector<std::string> names = run.size() == 1 ? ct::search_pattern(run.front()) : run;
  if (names.empty()) {
    std::cerr << " File not found: " << run.front() << '\n';
    return 1;
  }
  for (const std::string& name : names) {
    // Read as one pair with its FDS file, as every reader of a spectrum does: the row shows the spectrum that goes
    // with its wavelengths.
    const telk::ReadSpectrumPair pair(name);
    if (!pair) {
      std::cerr << ' ' << pair.problem() << '\n';
      return 1;
    }
    if (std::string problem = ct::fits_file_problem(name); !problem.empty() && problem != "has no END card") {
      if (problem == "not found") std::cerr << " File not found: " << name << '\n';
      else std::cerr << " File " << name << ' ' << problem << '\n';
      return 1;
    }
    ct::HeaderCards header = ct::read_header_cards(name);
    const int n = static_cast<int>(header.cards.size());
    std::string row;
    for (const char* keyword : kKeywords) {
      std::string value;
      if (int k = ct::find_card(header.cards, keyword, 1, n))
        value = ct::table_value_text(header.cards[static_cast<size_t>(k - 1)]);
      value = std::string(ct::trim_right(value));
      row += "\t" + (value.empty() ? std::string("***") : value);
    }
    row += "\t" + std::string(ct::trim_right(name));
    std::cout << row << '\n';
  }
  return 0;
}
