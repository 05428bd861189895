/*
 * Carries text between the tools and two C streams that the class only borrows: it neither opens
 * nor closes them. Each write goes out with a flush, titles pass through write, and waiting for
 * Enter is a read_line whose result is dropped.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include <cstdlib>

namespace telk::platform {

void Console::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

void Console::write_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void Console::write_line_crlf(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputs("\r\n", out_);
  std::fflush(out_);
}

bool Console::set_title(std::string_view title) {
  if (!output_is_terminal()) return false;
  std::string sequence = "\033]0;";
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested as an unsigned byte, so the bytes of UTF-8 letters (0x80 and up) stay in the title;
    // as a signed char they would be negative and be dropped.
    if (byte >= 0x20 && byte != 0x7F) sequence += c;
  }
  sequence += '\a';
  write(sequence);
  return true;
}

std::optional<std::string> Console::read_line() {
  char* buffer = nullptr;
  std::size_t capacity = 0;
  const ssize_t length = ::getline(&buffer, &capacity, in_);
  if (length < 0) {
    // getline may have allocated the buffer even when it fails, so it is freed on this path too.
    std::free(buffer);
    return std::nullopt;
  }
  std::string line(buffer, static_cast<std::size_t>(length));
  std::free(buffer);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Console::wait_for_enter() {
  if (input_is_terminal()) read_line();
}

bool Console::input_is_terminal() const { return ::isatty(::fileno(in_)) == 1; }
bool Console::output_is_terminal() const { return ::isatty(::fileno(out_)) == 1; }

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace telk::platform
