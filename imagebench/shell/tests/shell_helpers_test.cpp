#include "imagebench/shell/shell_helpers.hpp"

#include <gtest/gtest.h>

#include "platform/gui/canvas.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;
using Words = std::vector<std::string>;

TEST(ShellHelpers, SplitIntoWordsStopsAtTheLimit) {
  EXPECT_EQ(SplitIntoWords("  a\tb   c d", 3), (Words{"a", "b", "c"}));
  EXPECT_EQ(SplitIntoWords("  a\tb   c d", 10), (Words{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitIntoWords("", 10), Words{});
}

TEST(ShellHelpers, SplitDateTimeTextSeparators) {
  EXPECT_EQ(SplitDateTimeText("2009-10-23T04:05:06", 10), (Words{"2009", "10", "23", "04", "05", "06"}));
  EXPECT_EQ(SplitDateTimeText("23/10/2009 4:05", 10), (Words{"23", "10", "2009", "4", "05"}));
  EXPECT_EQ(SplitDateTimeText("2009-10-23_04:05", 10), (Words{"2009", "10", "23", "04", "05"}));
  EXPECT_EQ(SplitDateTimeText("2009-10-23t04", 10), (Words{"2009", "10", "23t04"}));
  EXPECT_EQ(SplitDateTimeText("2009-10-23T04:05:06", 3), (Words{"2009", "10", "23"}));
}

TEST(ShellHelpers, CutAtNullAndExistence) {
  EXPECT_EQ(CutAtNull(std::string("abc\0def", 7)), "abc");
  EXPECT_EQ(CutAtNull(std::string("\0abc", 4)), "");
  EXPECT_EQ(CutAtNull("abc"), "abc");
  ScratchDir dir;
  write_file(dir / "a.fits", "x");
  const std::string folder = dir.path().string();
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_TRUE(FolderExists(folder + "/"));
  EXPECT_TRUE(FolderExists(folder + "/a.fits"));  // a file of the name counts
  EXPECT_FALSE(FolderExists("/"));                // one character
  EXPECT_FALSE(FolderExists(folder + "/none"));
  EXPECT_TRUE(FileExists(folder + "/a.fits"));
  EXPECT_TRUE(FileExists(folder + "/*.FITS"));
  EXPECT_FALSE(FileExists(folder));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace telk::imagebench
