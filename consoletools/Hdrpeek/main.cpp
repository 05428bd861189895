// Hdrpeek: a TAB-separated table of chosen header keywords, one row per FITS file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "common/fits_long_string.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

namespace {

constexpr size_t kLineLimit = 3000;

// Lines of the table end in LF: cut, awk and sort see the values as they are, without a CR behind the last.
void print_line(std::string line) {
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  std::cout << ct::trim_right(line) << '\n';
}

struct Keyword {
  std::string name;
  bool rounded = false;  // written in parentheses: the value rounded to a whole number
};

Keyword parse_keyword(std::string argument) {
  Keyword k;
  std::string trimmed(ct::trim_right(argument));
  if (trimmed.size() >= 2 && trimmed.front() == '(' && trimmed.back() == ')') {
    k.name = trimmed.substr(1, trimmed.size() - 2);
    k.rounded = true;
  } else {
    k.name = trimmed;
  }
  return k;
}

// Returns the reason when the file is missing or not FITS.
std::string row_of(const std::string& name, const std::vector<Keyword>& keywords, std::string& row) {
  if (std::string problem = ct::fits_file_problem(name); !problem.empty() && problem != "has no END card")
    return problem;
  ct::HeaderCards header = ct::read_header_cards(name);
  const int n = static_cast<int>(header.cards.size());
  row.clear();
  for (const Keyword& keyword : keywords) {
    std::string value = "-";
    if (int k = ct::find_card(header.cards, keyword.name, 1, n)) {
      value = ct::table_value_text(header.cards[static_cast<size_t>(k - 1)]);
      // A string that goes on over CONTINUE cards is shown whole.
      if (const auto long_string = telk::fits::long_string_value(header.cards, static_cast<size_t>(k - 1));
          long_string && long_string->cards > 1) {
        value = long_string->text;
        for (char& ch : value)
          if (ch == '\t' || ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
      }
      if (keyword.rounded) {
        // The value is read as a single-precision number and rounded with halves away from zero; a number too
        // wide for its 12 columns fills them with asterisks instead of showing a clipped value. A value that is
        // no number (a name, a date) has nothing to round: "-", as for a missing keyword, never a made-up 0.
        const telk::text::LeadingNumber number = telk::text::parse_leading_number(value);
        float single = static_cast<float>(number.value);
        if (!number.found)
          value = "-";
        else
          value = ct::int_field(std::isfinite(single) ? telk::text::round_half_away(single) : INT64_MAX, 12);
      }
    }
    row += "\t" + value;
  }
  row += "\t" + name;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool help = telk::platform::asks_for_help(args);
  if (args.size() < 2 || help) {
    for (const char* line : {"Hdrpeek header-keyword_1...header_keyword_N fitsfile|@listOfFitsFiles",
                             "EXAMPLE1: Hdrpeek OBJECT NAXIS1 NAXIS2 DATE-OBS e12345.fits",
                             "EXAMPLE2: Hdrpeek OBJECT NAXIS1 NAXIS2 DATE-OBS @list",
                             "          Hdrpeek (SNR) *.fits    % () - round the value"})
      std::cout << ' ' << line << '\n';
    return help ? 0 : 1;
  }
  // An unquoted pattern arrives as the names the shell found: they are the file argument, taken from the end.
  const telk::platform::WordRun run = ct::names_backward(args, 1);
  const std::vector<std::string> names = telk::platform::run_words(args, run);
  args = telk::platform::fold_run(args, run);
  // A keyword is held in 80 characters; the file argument is a path of any length (folders included).
  for (size_t i = 0; i + 1 < args.size(); ++i) args[i].resize(std::min<size_t>(args[i].size(), 80));
  std::string title;
  for (const auto& a : args) title += "\t" + std::string(ct::trim_right(a));
  print_line(title);

  std::vector<Keyword> keywords;
  for (size_t i = 0; i + 1 < args.size(); ++i) keywords.push_back(parse_keyword(args[i]));
  ct::FileArgument files = ct::files_of_run(names);
  // Messages go to standard error, so that a table redirected into a file holds nothing but the table.
  int failures = 0;
  if (files.list_missing) {
    std::cerr << " >> Cannot read the list file " << args.back().substr(1) << '\n';
    ++failures;
  } else if (files.names.empty()) {
    std::cerr << " File not found: " << ct::trim_right(args.back()) << '\n';
    ++failures;
  }
  std::string row;
  for (const std::string& name : files.names) {
    // Read as one pair with its FDS file, as every reader of a spectrum does: the row shows the spectrum that goes
    // with its wavelengths.
    const telk::ReadSpectrumPair pair(name);
    if (!pair) {
      std::cerr << ' ' << pair.problem() << '\n';
      ++failures;
      continue;
    }
    if (std::string problem = row_of(name, keywords, row); !problem.empty()) {
      if (problem == "not found") std::cerr << " File not found: " << name << '\n';
      else std::cerr << " File " << name << ' ' << problem << '\n';
      ++failures;
      continue;
    }
    print_line(row);
  }
  return failures > 0 ? 1 : 0;
}
