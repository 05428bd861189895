// The four field splitters share one rule; each has its separators.
#include "specbench/files/text_fields.hpp"

#include <gtest/gtest.h>

namespace telk::specbench {
namespace {

using Fields = std::vector<std::string>;

TEST(TextFields, SplittersAndLimits) {
  EXPECT_EQ(SplitBlankFields("  a \t bb   c ", 10), (Fields{"a", "bb", "c"}));
  EXPECT_EQ(SplitBlankFields("a b c d", 2), (Fields{"a", "b"}));  // the rest of the line is ignored
  EXPECT_EQ(SplitBlankFields("", 5), Fields{});
  EXPECT_EQ(SplitBlankFields("   ", 5), Fields{});
  EXPECT_EQ(SplitBlankFieldsCommaToDot("1,5 2,25\t3", 5), (Fields{"1.5", "2.25", "3"}));
  EXPECT_EQ(SplitDateTimeFields("2012-03-15T23:59:07", 10), (Fields{"2012", "03", "15", "23", "59", "07"}));
  EXPECT_EQ(SplitDateTimeFields("12/31/2024 t1", 10), (Fields{"12", "31", "2024", "t1"}));  // lower-case t stays
  // telk20t does not split at "T".
  EXPECT_EQ(SplitDateTimeFields("2012-03-15T23:59:07", 10, Edition::Classic), (Fields{"2012", "03", "15T23", "59", "07"}));
  EXPECT_EQ(SplitCommaFields("*.fits;*.fit,,a b", 10), (Fields{"*.fits", "*.fit", "a b"}));
}

}  // namespace
}  // namespace telk::specbench
