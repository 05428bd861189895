/*
 * Checks the cut at the first null character and the file and folder tests, the latter against a
 * scratch folder that holds one file.
 */
#include "imagebench/shell/shell_helpers.hpp"

#include <gtest/gtest.h>

#include "platform/gui/canvas.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

TEST(ShellHelpers, CutAtNullAndExistence) {
  // The explicit length keeps the characters behind the null; built from the bare literal, the
  // string would end at "abc" already.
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
  // Matches a.fits, so a pattern is accepted and case is ignored.
  EXPECT_TRUE(FileExists(folder + "/*.FITS"));
  EXPECT_FALSE(FileExists(folder));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace telk::imagebench
