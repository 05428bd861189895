// The reader of the Log2 look-up table file "TELK.LGD".
#include <gtest/gtest.h>

#include "imagebench/image/image_view_state.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

// Writes small table files into a scratch directory and reads them back, checking that the result
// has kLog2TableEntries entries whether the file is complete, cut short or missing.
TEST(Log2Table, ReadsLittleEndianEntriesAndToleratesAShortFile) {
  telk::testing::ScratchDir dir;
  std::string bytes;
  for (int k = 1; k <= kLog2TableEntries; ++k) {
    bytes += static_cast<char>(k & 0xFF);
    bytes += static_cast<char>((k >> 8) & 0xFF);
  }
  telk::testing::write_file(dir / "TELK.LGD", bytes);
  const Log2Table full = read_log2_table(dir / "TELK.LGD");
  ASSERT_EQ(full.size(), static_cast<std::size_t>(kLog2TableEntries));
  EXPECT_EQ(full[0], 1);
  // Entry 300 is stored as bytes 2C 01, so swapped bytes would show here.
  EXPECT_EQ(full[299], 300);
  EXPECT_EQ(full[32766], 32767);

  // The explicit length keeps the embedded zero byte, which would otherwise end the string after
  // 05.
  telk::testing::write_file(dir / "short.lgd", std::string("\x05\x00\x06", 3));
  const Log2Table part = read_log2_table(dir / "short.lgd");
  ASSERT_EQ(part.size(), static_cast<std::size_t>(kLog2TableEntries));
  EXPECT_EQ(part[0], 5);
  // The lone byte 06 is half an entry and is dropped, leaving 0.
  EXPECT_EQ(part[1], 0);
  const Log2Table none = read_log2_table(dir / "missing.lgd");
  EXPECT_EQ(none, Log2Table(kLog2TableEntries, 0));
}

}  // namespace
}  // namespace telk::imagebench
