// The frame the five console utilities share: the program entry that titles the terminal and runs a utility's main
// routine, the console output (every line carries its own CR LF), reading one answer line, the two command-line
// splitters and the listing of the files of the current folder that match a pattern.
//
// The command line: on this platform a program receives its arguments already separated. The utilities split a
// command line text, so the entry joins the arguments with one blank (run_console_tool); Foldrun's quote-aware
// splitter receives arguments that hold a blank inside double quotes, as they were typed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace telk::utilities {

// The console of one run: lines to standard output, answers from standard input. Tests point it at files.
class ConsoleIo {
 public:
  explicit ConsoleIo(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}
  // Writes the text with each "\r\n" written as "\n": nothing is added, so every line carries its own line end.
  void write(std::string_view text);
  // One typed line without its line end; the empty text at the end of the input (a run without a terminal never
  // waits for an answer that cannot come). A line of any length is taken whole.
  std::string read_line();
  std::FILE* out() const { return out_; }

 private:
  std::FILE* in_;
  std::FILE* out_;
};

// The message boxes of the header routines ("SIMPLE keyword ?", "Error in FITS header "): the utilities have no
// window, so the text goes to standard error, followed by a line end.
void show_message(std::string_view text);

// What a utility's main routine receives.
struct ConsoleRun {
  std::string command_line;  // the arguments joined by blanks
  ConsoleIo& console;
  // The names a shell expanded an unquoted file pattern into, when it was more than one (the command line holds
  // the first of them in the pattern's place); empty otherwise.
  std::vector<std::string> file_names = {};
  // The arguments as the program received them, such a run folded into its first name; empty when the run was
  // built from a command-line text alone (see run_arguments).
  std::vector<std::string> words = {};
};

// The arguments of a run, at most `max_args` of them. Each word is split as `get_command_line` splits a command
// line, except that a word that names an existing file, or is a pattern that matches files of the current folder,
// stays one argument however it is spelt: a file called "my star.fits" or "a,b.fits" is one name, never two words
// of the command. `quoted` (Foldrun, whose words the user groups by quoting): every word is one argument, so
// 'LAMP,FLAT' stays one value. Without `words` the command-line text is split (`quoted`: by
// `get_quoted_command_line`).
std::vector<std::string> run_arguments(const ConsoleRun& run, int max_args, bool quoted = false);

// Where a utility's file pattern stands among its arguments, so that the names a shell expanded it into can be
// folded back into that one argument (see platform::run_forward).
enum class FileRunAt {
  None,
  First,          // the first argument, followed by other words (baryfix, Nimblet)
  OnlyArgument,   // the first argument and all that follow are names (Stashup)
  Last,           // the last argument, after at least one keyword (Foldrun)
  FirstBeforeSectionsFile,  // first; a last argument that is KILL or a file not beginning "SIMPLE" is not a name
                            // (Dividra)
};

// The files a utility works on: the names of the expanded run when there is one (in the order given, plain files
// of the current folder only, as the pattern would find), else the matches of `pattern`.
std::vector<std::string> files_of_run(const ConsoleRun& run, std::string_view pattern);

// The program entry of every utility: sets the terminal title "<title> * Telk Software" when standard output is a
// terminal, runs `main_routine`, and, when `wait_for_enter` and standard input is a terminal, prints "Press enter to
// exit and close the window" with CR LF and reads one line. `quote_arguments` wraps every argument that holds a
// blank in double quotes before the arguments are joined (Foldrun). "--help" or "-h" runs the routine without
// arguments (its usage) and ends with 0. Returns the main routine's exit code.
int run_console_tool(int argc, char** argv, std::string_view title, bool wait_for_enter,
                     const std::function<int(ConsoleRun&)>& main_routine, bool quote_arguments = false,
                     FileRunAt file_run = FileRunAt::None);

// The arguments joined into one command line text (see run_console_tool).
std::string join_command_line(const std::vector<std::string>& arguments, bool quote_arguments);

// The part of the text before its first NUL character (the whole text when there is none).
std::string cut_at_null(std::string_view text);

// Splits `cmdline` at TAB, blank, ";" and "," (a run of them counts as one) into at most `max_args` arguments;
// the rest of the line after the last one that fits is ignored.
std::vector<std::string> get_command_line(std::string_view cmdline, int max_args);

// Foldrun's splitter: TAB, ";" and "," end a word and are dropped (inside quotes too); a double quote toggles
// quoting, ends the word and is dropped; a blank outside quotes ends the word and begins the next argument with
// itself (so every argument after the first begins with a blank, and callers trim); inside quotes a blank is an
// ordinary character and the quoted text continues the argument begun before the opening quote.
std::vector<std::string> get_quoted_command_line(std::string_view cmdline, int max_args);

// The bare names of the plain files of the current folder that match the pattern ("*" and "?", letter case
// ignored), sorted by name without regard to case. Folders never match. A pattern holding "/" finds nothing:
// the utilities work on the files of the current folder only.
std::vector<std::string> list_matching_files(std::string_view pattern);

// Text helpers of the utilities.
std::string upper_case(std::string_view text);
std::string trim(std::string_view text);  // blanks removed at both ends

inline constexpr const char* kCrLf = "\r\n";

}  // namespace telk::utilities
