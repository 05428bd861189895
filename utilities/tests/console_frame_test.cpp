// The command-line splitters and small text routines of the utilities' console frame.
#include "utilities/shared/console_frame.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"
#include "utilities/shared/header_routines.hpp"

namespace tu = telk::utilities;
using Args = std::vector<std::string>;

struct SplitCase {
  const char* line;
  int max_args;
  Args plain;   // get_command_line
  Args quoted;  // get_quoted_command_line
};

TEST(ConsoleFrame, SplitsCommandLines) {
  const SplitCase cases[] = {
      {"a,,b;  c", 10, {"a", "b", "c"}, {"a", "b", " ", " c"}},
      {"", 10, {}, {}},
      {" ,;\t,", 10, {}, {" "}},
      {"1 2 3 4 5 6 7 8 9 10 11 12", 10, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       {"1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", " 10"}},
      {"OBJECT \"HD 1234\" *.fits", 10, {"OBJECT", "\"HD", "1234\"", "*.fits"}, {"OBJECT", " HD 1234", " *.fits"}},
      {"a  b", 10, {"a", "b"}, {"a", " ", " b"}},
      {"\"HIERARCH ESO DPR TYPE\" FLAT *.fits", 10, {"\"HIERARCH", "ESO", "DPR", "TYPE\"", "FLAT", "*.fits"},
       {"HIERARCH ESO DPR TYPE", " FLAT", " *.fits"}},
      {"KEY \"A;B\" x", 10, {"KEY", "\"A", "B\"", "x"}, {"KEY", " AB", " x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(tu::get_command_line(c.line, c.max_args), c.plain);
    EXPECT_EQ(tu::get_quoted_command_line(c.line, c.max_args), c.quoted);
  }
}

TEST(ConsoleFrame, JoinsArgumentsIntoTheCommandLine) {
  EXPECT_EQ(tu::join_command_line({"*.fits", "sigdra"}, false), "*.fits sigdra");
  EXPECT_EQ(tu::join_command_line({"HIERARCH ESO DPR TYPE", "FLAT", "*.fits"}, true),
            "\"HIERARCH ESO DPR TYPE\" FLAT *.fits");
  // What Foldrun receives for a keyword with blanks splits back into the keyword.
  EXPECT_EQ(tu::get_quoted_command_line(tu::join_command_line({"OBJECT", "HD 1234", "*.fits"}, true), 10),
            (Args{"OBJECT", " HD 1234", " *.fits"}));
}

TEST(ConsoleFrame, CutAtNullAndSplitDateTime) {
  EXPECT_EQ(tu::cut_at_null(std::string("abc")), "abc");
  EXPECT_EQ(tu::cut_at_null(std::string("\0abc", 4)), "");
  EXPECT_EQ(tu::cut_at_null(std::string("ab\0c", 4)), "ab");
  EXPECT_EQ(tu::split_date_time("2020-01-15T23:59:58.5", 6), (Args{"2020", "01", "15", "23", "59", "58.5"}));
  EXPECT_EQ(tu::split_date_time("12:34", 3), (Args{"12", "34"}));
  EXPECT_EQ(tu::split_date_time("2020/02/28 10:00", 3), (Args{"2020", "02", "28"}));
  EXPECT_TRUE(tu::is_leap_year(2020));
  EXPECT_TRUE(tu::is_leap_year(2000));
  EXPECT_FALSE(tu::is_leap_year(1900));
  EXPECT_FALSE(tu::is_leap_year(2019));
}

TEST(ConsoleFrame, ReadsOneAnswerLine) {
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "in", "y\r\n\r\n" + std::string(300, 'x') + "\n");
  std::FILE* in = std::fopen((dir / "in").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  tu::ConsoleIo console(in, stdout);
  EXPECT_EQ(console.read_line(), "y");
  EXPECT_EQ(console.read_line(), "");
  EXPECT_EQ(console.read_line(), std::string(300, 'x'));  // a long line is taken whole
  EXPECT_EQ(console.read_line(), "");                     // end of input: no answer, no wait
  std::fclose(in);
}

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

// The terminal title is set only when standard output is a terminal: on a pseudo-terminal the output begins with
// the title sequence; redirected into a file (every other test) it never appears.
TEST(ConsoleFrame, TitleOnlyOnATerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave_name = ::ptsname(master);
  const std::string program = telk::testing::built_program("Nimblet").string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int slave = ::open(slave_name.c_str(), O_RDWR);
    int null = ::open("/dev/null", O_RDONLY);
    if (slave < 0 || null < 0) ::_exit(99);
    ::dup2(null, 0);
    ::dup2(slave, 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the usage
  // Everything the program wrote: the terminal hands it on in the background, and the far end reads an end (EIO)
  // once all of it has been read (waited for up to a minute, against a hang).
  std::string out;
  char buffer[4096];
  pollfd far_end{master, POLLIN, 0};
  while (::poll(&far_end, 1, 60000) > 0) {
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  ::close(master);
  EXPECT_EQ(out.substr(0, 31), "\033]0;Nimblet * Telk Software\a===");

  auto redirected = telk::testing::run({program});
  EXPECT_EQ(redirected.out.substr(0, 78), std::string(78, '='));
}
