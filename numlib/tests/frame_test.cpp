#include "numlib/include/telk95.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

TEST(Telk95Frame, TableHoldsEveryRoutineOnceWithItsWords) {
  int32_t count = 0;
  const Telk95Export* table = telk95_exports(&count);
  ASSERT_EQ(count, 63);
  std::set<std::string> names;
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
    EXPECT_GE(table[i].words, 1);
    EXPECT_LE(table[i].texts, table[i].words);
  }
  // Spot values of the byte counts the decorated names carry.
  struct Row { const char* name; int32_t words; };
  for (Row row : {Row{"CALCVA", 26}, Row{"UNIXFITSBODYIO_R4", 10}, Row{"CURVEFIT", 18}, Row{"RAN3", 1},
                  Row{"FINDGAIN1", 18}, Row{"VB06AD", 13}}) {
    SCOPED_TRACE(row.name);
    bool found = false;
    for (int32_t i = 0; i < count; ++i)
      if (std::string(table[i].name) == row.name) {
        found = true;
        EXPECT_EQ(table[i].words, row.words);
      }
    EXPECT_TRUE(found);
  }
}

TEST(Telk95Frame, DecoratedNamesNeedTheRightByteCount) {
  int32_t count = 0;
  const Telk95Export* table = telk95_exports(&count);
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(table[i].name);
    std::string plain = table[i].name;
    void* by_plain = telk95_lookup(plain.c_str());
    std::string decorated = "_" + plain + "@" + std::to_string(4 * table[i].words);
    EXPECT_EQ(telk95_lookup(decorated.c_str()), by_plain);
    std::string wrong = "_" + plain + "@" + std::to_string(4 * table[i].words + 4);
    EXPECT_EQ(telk95_lookup(wrong.c_str()), nullptr);
  }
  EXPECT_EQ(telk95_lookup("E02CAF"), nullptr);  // exported once, never part of the interface
  EXPECT_EQ(telk95_lookup("_CALCVA@"), nullptr);
  EXPECT_EQ(telk95_lookup("_CALCVA@104x"), nullptr);
  EXPECT_EQ(telk95_lookup("_CALCVA@-4"), nullptr);  // a negative byte count is a wrong one, not a missing one
  EXPECT_EQ(telk95_lookup("telk95_lookup"), nullptr);  // frame functions are not routines of the table
}

TEST(Telk95Frame, TextArgumentsUseTheirLengthWithoutTrailingBlanks) {
  EXPECT_EQ(telk95::text_argument("frame.fits   ", 13), "frame.fits");
  EXPECT_EQ(telk95::text_argument("frame.fitsXYZ", 10), "frame.fits");
  EXPECT_EQ(telk95::text_argument("abc", 0), "");
  // A NUL-terminated text in a buffer shorter than the length passed: read up to its NUL and no further (the
  // sanitizer build sees any byte read past the four allocated).
  std::unique_ptr<char[]> shortbuf(new char[4]{'S', 'A', 'O', '\0'});
  EXPECT_EQ(telk95::text_argument(shortbuf.get(), 40), "SAO");
}

TEST(Telk95Frame, FailureRecordKeepsTheFirstMessageUntilCleared) {
  telk95_clear_failure();
  EXPECT_EQ(telk95_failed(), 0);
  telk95::fail("cannot open a.fits");
  telk95::fail("later");
  EXPECT_EQ(telk95_failed(), 1);
  EXPECT_STREQ(telk95_failure_text(), "cannot open a.fits");
  telk95_clear_failure();
  EXPECT_EQ(telk95_failed(), 0);
  EXPECT_STREQ(telk95_failure_text(), "");
}

std::string* g_sink_text = nullptr;
TEST(Telk95Frame, DiagnosticsGoToTheInstalledSink) {
  std::string lines;
  g_sink_text = &lines;
  telk95_set_diagnostic_sink([](const char* line) { *g_sink_text += std::string(line) + "|"; });
  telk95::diagnostic("bad args in savgol");
  telk95_set_diagnostic_sink(nullptr);
  EXPECT_EQ(lines, "bad args in savgol|");
}

}  // namespace
