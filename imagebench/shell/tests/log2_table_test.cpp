/*
 * Pins down the 16-colour logarithmic table in three forms: in memory, as the bytes of TELK.LGD,
 * and as read back by the loader. The generated table is the reference throughout, since both the
 * built file and a reloaded copy must equal it. Entry k, counted from zero, belongs to level k+1,
 * so 32767 levels of two bytes each make 65534 bytes.
 */
#include "imagebench/shell/log2_table.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Levels at the colour boundaries, worked out by hand: colour c starts at 2^(15c/16).
TEST(LgdTable, ColoursFollowTheLogarithmOfTheLevel) {
  struct Case { int level; int colour; };
  // Neighbouring levels straddle a threshold: colour 4 starts at 2^3.75, about 13.45, so 13 is
  // still colour 3 and 14 is colour 4. Colour 15 starts at about 17109.3, which separates 17109
  // from 17110.
  const Case cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 2}, {8, 3}, {13, 3}, {14, 4}, {25, 4}, {26, 5},
                        {1024, 10}, {16384, 14}, {17109, 14}, {17110, 15}, {32767, 15}};
  const LgdTable table = make_log2_table();
  ASSERT_EQ(table.size(), 32767u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(table[static_cast<std::size_t>(c.level - 1)], c.colour);
  }
  // Every one of the 16 colours is used, in rising order.
  for (std::size_t k = 1; k < table.size(); ++k) ASSERT_GE(table[k], table[k - 1]);
  EXPECT_EQ(table.front(), 0);
  EXPECT_EQ(table.back(), 15);
}

TEST(LgdTable, ShippedFileHasTheLayoutTheRendererReads) {
  // The file is taken from the build tree, so it has to exist there before this test runs.
  const std::string bytes = read_file(telk::testing::build_dir() / "bin" / "TELK.LGD");
  ASSERT_EQ(bytes.size(), 65534u);
  // Entry k at bytes 2k-1, 2k (1-based), low byte first.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2 * 1023]), 10);  // level 1024
  EXPECT_EQ(static_cast<unsigned char>(bytes[2 * 1023 + 1]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[65532]), 15);  // level 32767
  EXPECT_EQ(bytes, log2_table_bytes(make_log2_table()));
}

TEST(LgdTable, TelklgdNamesTheFolderElseTheProgramFolder) {
  EXPECT_EQ(log2_table_candidates("/opt/lgd", "/usr/bin", "/home/u/.config/telk"),
            std::vector<std::filesystem::path>{"/opt/lgd/TELK.LGD"});
  // An empty or null first argument counts as not given, and two equal folders give a single
  // candidate.
  EXPECT_EQ(log2_table_candidates("", "/usr/bin", "/usr/bin"), std::vector<std::filesystem::path>{"/usr/bin/TELK.LGD"});
  EXPECT_EQ(log2_table_candidates(nullptr, "/usr/bin", "/home/u/.config/telk"),
            (std::vector<std::filesystem::path>{"/usr/bin/TELK.LGD", "/home/u/.config/telk/TELK.LGD"}));
}

TEST(LgdTable, MissingOrShortFileLeavesZerosAndSaysWhy) {
  ScratchDir dir;
  const auto missing = load_log2_table({dir / "TELK.LGD"});
  EXPECT_FALSE(missing.complete);
  EXPECT_EQ(missing.problem, (dir / "TELK.LGD").string() + " not found");
  EXPECT_EQ(missing.table, LgdTable(32767, 0));
  EXPECT_NE(log2_table_warning(missing).find(missing.problem), std::string::npos);

  // The explicit length keeps the embedded zero byte, which would otherwise end the string. Two
  // whole entries come out, 0x0005 and 0x1234; the lone fifth byte makes no entry, so table[2]
  // stays zero.
  write_file(dir / "TELK.LGD", std::string("\x05\x00\x34\x12\x07", 5));
  const auto shorter = load_log2_table({dir / "TELK.LGD"});
  EXPECT_FALSE(shorter.complete);
  EXPECT_EQ(shorter.problem, (dir / "TELK.LGD").string() + " holds 5 of 65534 bytes");
  EXPECT_EQ(shorter.table[0], 5);
  EXPECT_EQ(shorter.table[1], 0x1234);
  EXPECT_EQ(shorter.table[2], 0);

  // The second place is taken when the first has no file.
  ScratchDir other;
  write_file(other / "TELK.LGD", log2_table_bytes(make_log2_table()));
  const auto found = load_log2_table({dir / "none" / "TELK.LGD", other / "TELK.LGD"});
  EXPECT_TRUE(found.complete);
  EXPECT_EQ(found.path, other / "TELK.LGD");
  EXPECT_EQ(found.table, make_log2_table());
}

}  // namespace
}  // namespace telk::imagebench
