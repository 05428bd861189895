/*
 * Checks how a start command line becomes a request. SplitCommandLine cuts the text into words,
 * and interpret_command_words turns words into a kind (help, image or none), a completed path, the
 * data folder and the swap and rotate flags. The tests hand ready-made words to the second
 * function, so a failure points at one of the two steps.
 */
#include "imagebench/shell/command_line.hpp"

#include <gtest/gtest.h>

namespace telk::imagebench {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, BlanksAndTabsSeparateQuotesDoNotGroup) {
  EXPECT_EQ(SplitCommandLine(""), Words{});
  EXPECT_EQ(SplitCommandLine("  \t "), Words{});
  // The number caps the words kept: the line has four, and with 3 the word d is dropped, not
  // joined to c.
  EXPECT_EQ(SplitCommandLine("  a\tb   c d", 3), (Words{"a", "b", "c"}));
  EXPECT_EQ(SplitCommandLine("  a\tb   c d"), (Words{"a", "b", "c", "d"}));
  // A quoted path with a blank falls into two words, each keeping its quote mark.
  EXPECT_EQ(SplitCommandLine("\"/obs/my file.fits\" swap", 3), (Words{"\"/obs/my", "file.fits\"", "swap"}));
}

TEST(CommandLine, HelpWordsInAnyCase) {
  for (const char* w : {"help", "HELP", "/help", "/h", "/H", "/?", "--help", "-h"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(interpret_command_words({w}, "/obs").kind, CommandLineRequest::Kind::help);
  }
  // Case is ignored for /h but not for -h or --help; these near misses are taken as image names.
  for (const char* w : {"helpme", "--HELP", "-H", "--help.fits"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(interpret_command_words({w}, "/obs").kind, CommandLineRequest::Kind::image);
  }
  EXPECT_EQ(command_line_usage(),
            "telk95 <file.fits> [NOSWAP|SWAP NOROT|ROT]\r\n\r\nOptional arguments:\r\nSWAP - swap bytes\r\n"
            "NOSWAP - no swap bytes\r\nROT - rotate image by 90 deg");
}

TEST(CommandLine, NoWordMeansNoImageAndTheCurrentFolder) {
  const auto r = interpret_command_words({}, "/obs");
  EXPECT_EQ(r.kind, CommandLineRequest::Kind::none);
  EXPECT_EQ(r.data_folder, "/obs/");
}

TEST(CommandLine, PathIsCompletedAndUnquoted) {
  struct Case { const char* word; const char* path; };
  const Case cases[] = {
      {"a.fits", "/obs/a.fits"},
      {"sub/a.fits", "/obs/sub/a.fits"},
      {"/data/a.fits", "/data/a.fits"},
      {"\"/data/a.fits\"", "/data/a.fits"},
      {"\"a.fits", "/obs/a.fits"},
      {" /data/a.fits ", "/data/a.fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto r = interpret_command_words({c.word}, "/obs/");
    EXPECT_EQ(r.kind, CommandLineRequest::Kind::image);
    EXPECT_EQ(r.image_path, c.path);
    EXPECT_EQ(r.data_folder, "/obs/");
  }
}

TEST(CommandLine, OptionsNoswapAndNorotWinWhateverTheOrder) {
  struct Case { Words words; bool swap_in, rot_in, swap, rot; };
  // swap_in and rot_in hold when no option speaks: foo and bar leave both true, while NOSWAP beats
  // SWAP from either side.
  const Case cases[] = {
      {{"a.fits"}, true, false, true, false},
      {{"a.fits", "swap", "rot"}, false, false, true, true},
      {{"a.fits", "NOSWAP", "SWAP"}, true, false, false, false},
      {{"a.fits", "SWAP", "NOSWAP"}, false, false, false, false},
      {{"a.fits", "rot", "norot"}, false, true, false, false},
      {{"a.fits", "foo", "bar"}, true, true, true, true},
      {{"a.fits", "foo", "bar", "NOSWAP"}, true, false, true, false},  // a fourth word is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const auto r = interpret_command_words(c.words, "/obs", c.swap_in, c.rot_in);
    EXPECT_EQ(r.swap, c.swap);
    EXPECT_EQ(r.rotate, c.rot);
  }
}

}  // namespace
}  // namespace telk::imagebench
