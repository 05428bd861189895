// Item-by-item reading: whatever spacing the print form and other writers used, the items come back in order.
#include "common/input_items.hpp"

#include <gtest/gtest.h>

#include "common/number_text.hpp"

namespace telk::text {
namespace {

TEST(InputItems, MaskFileItemsAcrossLines) {
  // A mask as the workbench writes it: type, order count, then per order the mark count and label, then pairs.
  InputItemReader r("CENTRAL\r\n 2 \r\n 2             101 \r\n 10.5  20 , 30  -.5 \r\n 0             102 \r\n");
  EXPECT_EQ(r.next_text(), "CENTRAL");
  EXPECT_EQ(r.next_number(), 2.0);
  EXPECT_EQ(r.next_number(), 2.0);
  EXPECT_EQ(r.next_number(), 101.0);
  EXPECT_EQ(r.next_number(), 10.5);
  EXPECT_EQ(r.next_number(), 20.0);
  EXPECT_EQ(r.next_number(), 30.0);
  EXPECT_EQ(r.next_number(), -0.5);
  EXPECT_EQ(r.next_number(), 0.0);
  EXPECT_EQ(r.next_number(), 102.0);
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.next_number(), std::nullopt);
  EXPECT_EQ(r.next_text(), std::nullopt);
}

TEST(InputItems, ReadsBackWhatPrintLineWrote) {
  PrintLine line;
  line.add_zoned_integer(3).add_zoned(1023.5, FloatWidth::Single).add_zoned(-0.0123, FloatWidth::Single);
  InputItemReader r(line.text() + "\r\n");
  EXPECT_EQ(r.next_number(), 3.0);
  EXPECT_EQ(r.next_number(), 1023.5);
  EXPECT_EQ(r.next_number(), -0.0123);
  EXPECT_TRUE(r.at_end());
}

TEST(InputItems, CommasAndEmptyItems) {
  InputItemReader r("1,,2 , 3,\n4");
  EXPECT_EQ(r.next_number(), 1.0);
  EXPECT_EQ(r.next_number(), 0.0);  // the empty item between two commas
  EXPECT_EQ(r.next_number(), 2.0);
  EXPECT_EQ(r.next_number(), 3.0);
  EXPECT_EQ(r.next_number(), 4.0);
  EXPECT_TRUE(r.at_end());
}

TEST(InputItems, TextItems) {
  InputItemReader r("  two words  , \"quoted, with comma\" ,last\r\n# Sun 13 Dec\n");
  EXPECT_EQ(r.next_text(), "two words");
  EXPECT_EQ(r.next_text(), "quoted, with comma");
  EXPECT_EQ(r.next_text(), "last");
  EXPECT_EQ(r.line_number(), 1u);
  EXPECT_EQ(r.next_text(), "# Sun 13 Dec");
  EXPECT_EQ(r.line_number(), 2u);
  EXPECT_TRUE(r.at_end());
}

TEST(InputItems, NonNumericItemReadsZero) {
  InputItemReader r("abc 12x 1E+30");
  EXPECT_EQ(r.next_number(), 0.0);
  EXPECT_EQ(r.next_number(), 12.0);
  EXPECT_EQ(r.next_number(), 1e30);
}

TEST(InputItems, EmptyAndBlankTexts) {
  InputItemReader empty("");
  EXPECT_TRUE(empty.at_end());
  EXPECT_EQ(empty.next_number(), std::nullopt);
  InputItemReader blank(" \r\n\t\n");
  EXPECT_TRUE(blank.at_end());
  EXPECT_EQ(blank.next_text(), std::nullopt);
}

}  // namespace
}  // namespace telk::text
