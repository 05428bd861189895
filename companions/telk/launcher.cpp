/*
 * Turns a command line into a decision about which program to start, without starting it. decide()
 * joins the arguments, splits them again with split_arguments() and settles the cases that need no
 * look at a file: none, several, a wildcard. A single existing name goes to check_header(), which
 * fills in NAXIS2 when the header is usable, and the value is compared with 200. telk-fits is set
 * beforehand, so a readable file without a usable header stays with it.
 */
#include "companions/telk/launcher.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"

namespace telk::launcher {

std::string explanation() {
  return "TELK runs either TELK-FITS or TELK95 depending on the type of file to be loaded. \r\n"
         "\r\n"
         "ASCII FILES: it always runs TELK-FITS \r\n"
         " FITS-FILES: TELK95 runs when NAXIS2>200, otherwise it runs TELK-FITS ";
}

std::string explanation_for_terminal() {
  std::string text = explanation();
  std::erase(text, '\r');
  return text;
}

std::vector<std::string> split_arguments(const std::string& cmdline, size_t max_args) {
  std::vector<std::string> args;
  bool open = false;
  for (char c : cmdline) {
    if (c == ',' || c == '\t' || c == ' ' || c == '"') {
      open = false;
      continue;
    }
    if (!open) {
      // The limit is tested when a further argument begins, so the last one allowed is read to its
      // end: "1 2 3 4" with a limit of 3 gives 1, 2, 3 and stops at the 4.
      if (args.size() >= max_args) break;
      args.emplace_back();
      open = true;
    }
    args.back() += c;
  }
  return args;
}

namespace {

// The number of a card as the launcher reads it: apostrophes stay, so a quoted value reads 0.
long long card_whole_number(const std::string& card) {
  double value = fits::scan_card_number(card, fits::PlusSign::NotTaken).value;
  // Keeps the value within what a long long can hold, about 9.22e18 either way. Written as a
  // negation so that NaN, which fails both comparisons, also gives 0.
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  return text::round_half_even(value);
}

}  // namespace

HeaderCheck check_header(const std::string& file) {
  HeaderCheck check;
  fits::HeaderReadOptions options;
  options.end_ignore_case = true;
  fits::HeaderCards header = fits::read_header(file, 0, options);
  switch (header.status) {
    case fits::HeaderStatus::Ok:
      break;
    case fits::HeaderStatus::ReadError:
      check.unreadable = true;
      return check;
    case fits::HeaderStatus::NoEnd:
      check.message = file + " END keyword ? " + std::to_string(header.reads);
      return check;
    // The remaining states leave the result unusable and without a message, so decide() starts
    // telk-fits silently.
    default:
      return check;
  }
  // Looks a keyword up by name, so the order of the cards does not matter; false, with `out`
  // untouched, when it is absent.
  auto value_of = [&header](const char* keyword, long long& out) {
    int n = header.find(keyword);
    if (n == 0) return false;
    out = card_whole_number(header.card(n));
    return true;
  };
  long long naxis = 0, naxis1 = 0, naxis2 = 0, naxis3 = 0;
  if (!value_of("NAXIS", naxis) || naxis < 1 || !value_of("NAXIS1", naxis1)) return check;
  if (naxis == 1) {
    naxis2 = 1;
  } else {
    if (!value_of("NAXIS2", naxis2)) return check;
    // NAXIS3 has to be present for a cube, but its value plays no part in the decision.
    if (naxis == 3 && !value_of("NAXIS3", naxis3)) return check;
  }
  check.usable = true;
  check.naxis2 = naxis2;
  return check;
}

Decision decide(const std::vector<std::string>& arguments) {
  Decision decision;
  std::string cmdline;
  // Joining before splitting means that one argument with a blank in its name counts as two, and
  // quotes inside an argument are taken off.
  for (size_t i = 0; i < arguments.size(); ++i) cmdline += (i > 0 ? " " : "") + arguments[i];
  std::vector<std::string> args = split_arguments(cmdline);
  if (args.empty()) return decision;  // nothing to open: the explanation
  decision.action = Decision::Action::Start;
  decision.program = "telk-fits";
  if (args.size() >= 2) {
    // Several arguments go to telk-fits as the launcher received them.
    decision.arguments = arguments;
    return decision;
  }
  const std::string& arg = args.front();
  decision.arguments = {arg};
  // A pattern is passed on unexpanded. This has to come before the existence test, which would
  // look for a file of that literal name.
  if (arg.find_first_of("?*") != std::string::npos) return decision;
  // With an error code exists() does not throw; a path that cannot be examined counts as not
  // found.
  std::error_code missing;
  if (!std::filesystem::exists(arg, missing)) {
    // Nothing to open: a workbench started for it would only show an empty window.
    decision.action = Decision::Action::Fail;
    decision.messages.push_back("telk: cannot find " + arg);
    return decision;
  }
  HeaderCheck check = check_header(arg);
  if (check.unreadable) {
    decision.action = Decision::Action::Fail;
    decision.messages.push_back("telk: cannot read " + arg);
    return decision;
  }
  // A missing END is told to the user but does not stop the start.
  if (!check.message.empty()) decision.messages.push_back(check.message);
  // 201 rows go to telk95, 200 rows still to telk-fits.
  if (check.usable && check.naxis2 > 200) decision.program = "telk95";
  return decision;
}

}  // namespace telk::launcher
