#include "platform/console.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// A pseudo-terminal pair whose far end shows what a program wrote to its terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    termios raw{};
    cfmakeraw(&raw);  // no translation of line ends, no echo
    if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) == 0) stream_ = ::fdopen(slave_, "r+");
  }
  ~PseudoTerminal() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return stream_ != nullptr; }
  std::FILE* terminal() const { return stream_; }
  // What arrives at the far end: `bytes` of it (the terminal hands what was written on in the background, so it
  // is waited for, up to a minute against a hang), and whatever more is there by then.
  std::string received(std::size_t bytes) {
    std::string text;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, text.size() < bytes ? 60000 : 0) > 0) {
      char buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  void type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), (ssize_t)text.size()); }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::FILE* stream_ = nullptr;
};

TEST(Console, WritesLinesWithTheirLineEnds) {
  ScratchDir dir;
  std::FILE* out = std::fopen((dir / "out").c_str(), "w+");
  ASSERT_NE(out, nullptr);
  Console console(stdin, out);
  console.write(" 12 files found");
  console.write_line_crlf("");
  console.write_line_crlf("Press enter to exit and close the window");
  console.write_line("plain");
  EXPECT_FALSE(console.set_title("baryfix * Telk Software"));  // a file is no terminal: no escape sequence
  std::fclose(out);
  EXPECT_EQ(read_file(dir / "out"), " 12 files found\r\nPress enter to exit and close the window\r\nplain\n");
}

TEST(Console, TitleGoesOnlyToATerminal) {
  PseudoTerminal pty;
  TELK_REQUIRE(pty.ok(), "missing here: a pseudo-terminal");
  Console console(pty.terminal(), pty.terminal());
  EXPECT_TRUE(console.output_is_terminal());
  EXPECT_TRUE(console.set_title("Stashup\a\033 * Telk Software"));
  const std::string title = "\033]0;Stashup * Telk Software\a";
  EXPECT_EQ(pty.received(title.size()), title);
}

TEST(Console, ReadsLinesWithoutLineEnds) {
  ScratchDir dir;
  write_file(dir / "in", "y\r\n\nlast line without end");
  std::FILE* in = std::fopen((dir / "in").c_str(), "r");
  ASSERT_NE(in, nullptr);
  Console console(in, stdout);
  EXPECT_FALSE(console.input_is_terminal());
  EXPECT_EQ(console.read_line(), "y");
  EXPECT_EQ(console.read_line(), "");
  EXPECT_EQ(console.read_line(), "last line without end");
  EXPECT_EQ(console.read_line(), std::nullopt);
  std::fclose(in);

  const std::string long_line(1000, 'k');  // far beyond the old 256-character buffer
  write_file(dir / "long", long_line + "\n");
  in = std::fopen((dir / "long").c_str(), "r");
  Console long_console(in, stdout);
  EXPECT_EQ(long_console.read_line(), long_line);
  std::fclose(in);
}

TEST(Console, WaitForEnterReadsOnlyFromATerminal) {
  ScratchDir dir;
  write_file(dir / "in", "first\nsecond\n");
  std::FILE* in = std::fopen((dir / "in").c_str(), "r");
  Console console(in, stdout);
  console.wait_for_enter();  // redirected input: returns at once and consumes nothing
  EXPECT_EQ(console.read_line(), "first");
  std::fclose(in);

  PseudoTerminal pty;
  TELK_REQUIRE(pty.ok(), "missing here: a pseudo-terminal");
  pty.type("typed\r\nnext\r\n");
  Console terminal(pty.terminal(), pty.terminal());
  EXPECT_TRUE(terminal.input_is_terminal());
  terminal.wait_for_enter();
  EXPECT_EQ(terminal.read_line(), "next");
}

}  // namespace
}  // namespace telk::platform
