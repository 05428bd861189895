// The launcher telk: which workbench opens the files of a command line.
//
// One FITS file whose NAXIS2 exceeds 200 (a two-dimensional frame) goes to the image workbench telk95; every
// other single argument (a one-dimensional spectrum, an ASCII table, a wildcard pattern) and
// every list of several arguments goes to the spectrum workbench telk-fits. The workbenches are started from the
// launcher's own folder, with an argument vector and without waiting. A single name that does not exist starts
// nothing: the launcher says so and fails.
#pragma once

#include <string>
#include <vector>

namespace telk::launcher {

// The explanation shown for an empty command line (its lines joined by CR LF).
std::string explanation();
// The same for a terminal: lines joined by LF alone (a CR would reach grep and cut as part of the text).
std::string explanation_for_terminal();

// The launcher's splitter: comma, TAB, blank and the double quote separate (a run of them counts as one; the
// semicolon does not); at most `max_args` arguments, the rest of the line is dropped.
std::vector<std::string> split_arguments(const std::string& cmdline, size_t max_args = 100);

// NAXIS2 of a file as the launcher judges it.
struct HeaderCheck {
  bool usable = false;       // a header with NAXIS >= 1, NAXIS1 (and NAXIS2, NAXIS3 as NAXIS asks) before END
  long long naxis2 = 0;      // 1 for NAXIS = 1
  std::string message;       // "<name> END keyword ? <cards>" when the file begins with SIMPLE but has no END
  bool unreadable = false;   // the name exists but cannot be read (a folder, no permission)
};
HeaderCheck check_header(const std::string& file);

struct Decision {
  enum class Action { Explain, Start, Fail };
  Action action = Action::Explain;
  std::string program;                  // "telk95" or "telk-fits"
  std::vector<std::string> arguments;   // argument vector of the started program
  std::vector<std::string> messages;    // messages to show before starting (or the failure)
};

// Decides for the arguments the launcher received (argv[1] ...).
Decision decide(const std::vector<std::string>& arguments);

}  // namespace telk::launcher
