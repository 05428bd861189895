// The console of the command-line tools: the terminal they run in, through standard input and output.
//
// The utilities write their lines with CR LF, as their texts always had them; the other tools end lines with LF.
// The window title is set with the terminal's escape sequence, and only when the output is a terminal, so that a
// redirected output file never receives it. Waiting for Enter happens only when the input is a terminal: a tool run
// from a script or with its input redirected must never hang.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace telk::platform {

class Console {
 public:
  // Uses the given streams (tests pass files or a pseudo-terminal); by default standard input and output.
  explicit Console(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}

  // Writes `text` unchanged (nothing added) and flushes, so that output and prompts appear in order.
  void write(std::string_view text);
  // Writes `text` followed by LF.
  void write_line(std::string_view text);
  // Writes `text` followed by CR LF.
  void write_line_crlf(std::string_view text);

  // Sets the terminal's window title when the output is a terminal; returns whether it did. Control characters of
  // `title` are dropped, since they would end the escape sequence early.
  bool set_title(std::string_view title);

  // One line of input without its line end (LF or CR LF), of any length; nullopt at the end of the input.
  std::optional<std::string> read_line();

  // Waits until the user presses Enter (the line typed is dropped), only when the input is a terminal.
  void wait_for_enter();

  bool input_is_terminal() const;
  bool output_is_terminal() const;

 private:
  std::FILE* in_;
  std::FILE* out_;
};

// Whether standard input (output) is a terminal.
bool stdin_is_terminal();
bool stdout_is_terminal();

}  // namespace telk::platform
