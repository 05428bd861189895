// Inskeys: a TAB-separated table of the object and fourteen instrument keywords of every matching FITS file.
#include <iostream>
#include <string>
#include <vector>

#include "consoletools/toolkit/image_tools.hpp"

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
  if (argc < 2) {
    std::cout << " Inskeys  fitsfile" << '\n' << " EXAMPLE: Inskeys e12345.fits" << '\n';
    return 1;
  }
  const std::string pattern = argv[argc - 1];
  std::string title;
  for (const char* keyword : kKeywords) title += "\t" + title_of(keyword);
  title += "\t" + title_of(pattern.substr(0, 80));
  std::cout << title << '\n';

  for (const std::string& name : ct::search_pattern(pattern)) {
    ct::HeaderCards header = ct::read_header_cards(name);
    if (header.problem == ct::HeaderProblem::Missing || header.problem == ct::HeaderProblem::NotSimple) {
      std::cout << " File not found" << '\n';
      return 1;
    }
    const int n = static_cast<int>(header.cards.size());
    std::string row;
    for (const char* keyword : kKeywords) {
      std::string value;
      if (int k = ct::find_card(header.cards, keyword, 1, n))
        value = ct::card_value_text(header.cards[static_cast<size_t>(k - 1)]);
      value = std::string(ct::trim_right(value));
      row += "\t" + (value.empty() ? std::string("***") : value);
    }
    row += "\t" + std::string(ct::trim_right(name));
    std::cout << row << '\n';
  }
  return 0;
}
