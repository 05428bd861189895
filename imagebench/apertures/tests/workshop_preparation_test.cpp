// Tests of the workshop's data preparation: the cross-cut column, the files kept, the profiles and limits read,
// the "ns" database alternative and unreadable files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imagebench/apertures/workshop_preparation.hpp"
#include "tools/echelle_synth/synth_fits_writer.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

TEST(PrepareWorkshop, CrossCutColumn) {
  struct Case {
    const char* text;
    int columns;
    int column;
  };
  const Case cases[] = {{"CENTER", 2048, 1024}, {"CENTER", 2047, 1024}, {"0", 2048, 1024},  {"-5", 2048, 1024},
                        {"2048", 2048, 1024},   {"center", 2048, 1024}, {"abc", 2048, 1024}, {"100", 2048, 100},
                        {"100.5", 2048, 100},   {"101.5", 2048, 102},   {"2047", 2048, 2047}, {"CENTER", 2045, 1022}};
  for (const auto& c : cases) EXPECT_EQ(CrossCutColumn(c.text, c.columns), c.column) << c.text << " " << c.columns;
  EXPECT_EQ(PrepareCaption(3), "Prepare Data for 3 images");
}

// The dialog refuses a number outside the columns with the range; "CENTER" and texts without a number give the
// centre and pass.
TEST(PrepareWorkshop, CrossCutRefusal) {
  struct Case {
    const char* text;
    int columns;
    const char* refusal;
  };
  const Case cases[] = {{"CENTER", 2048, ""},
                        {"center", 2048, ""},
                        {"abc", 2048, ""},
                        {"1", 2048, ""},
                        {"2047", 2048, ""},
                        {"2047.5", 2048, "Crosscut position must be in range 1-2047"},
                        {"2048", 2048, "Crosscut position must be in range 1-2047"},
                        {"0", 2048, "Crosscut position must be in range 1-2047"},
                        {"-5", 2048, "Crosscut position must be in range 1-2047"},
                        {"99999999", 2048, "Crosscut position must be in range 1-2047"},
                        {"99999999", 10, "Crosscut position must be in range 1-9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.columns));
    EXPECT_EQ(CrossCutRefusal(c.text, c.columns), c.refusal);
  }
  imagebench::ChosenFiles chosen;
  chosen.files.resize(1);
  chosen.files[0].naxis1 = 300;
  chosen.files[0].naxis2 = 200;
  EXPECT_EQ(PreparedColumns(chosen, false), 300);
  EXPECT_EQ(PreparedColumns(chosen, true), 200);
}

// A -32 image of w x h pixels whose value at (x, y) is f(x, y); returns its chosen-file entry.
template <class F>
imagebench::ChosenFile write_image(const std::filesystem::path& path, int w, int h, F f) {
  std::vector<float> pixels;
  for (int y = 1; y <= h; ++y)
    for (int x = 1; x <= w; ++x) pixels.push_back(f(x, y));
  std::filesystem::create_directories(path.parent_path());
  write_file(path, synth::fits_image_bytes({synth::card_logical("SIMPLE", true), synth::card_integer("BITPIX", -32),
                                            synth::card_integer("NAXIS", 2), synth::card_integer("NAXIS1", w),
                                            synth::card_integer("NAXIS2", h)},
                                           -32, pixels));
  imagebench::ChosenFile c;
  c.path = path.string();
  c.object = "NoName";
  c.header_length = 2880;
  c.naxis1 = w;
  c.naxis2 = static_cast<std::int16_t>(h);
  c.bitpix = -32;
  return c;
}

std::string database(int n, const std::string& centre) {
  std::string s = "# 09:05 2026-12-13\n";
  for (int k = 1; k <= n; ++k)
    s += "begin\taperture x " + std::to_string(k) + " 10. " + centre + "\n\timage\tx\n\taperture\t1\n\tbeam\t1\n"
         "\tcenter\t10. " + centre + "\n\tlow\t-9. -2.\n\thigh\t10. 2.5\n\taxis\t2\n\tcurve\t5\n\t\t1.\n\t\t1.\n"
         "\t\t1.\n\t\t20.\n\t\t0.\n\n";
  return s;
}

TEST(PrepareWorkshop, KeepsFilesOfTheFirstSizeAndFolderAndReadsTheirApertures) {
  ScratchDir dir;
  auto value = [](int x, int y) { return float(x * 100 + y) - 500.0f; };
  imagebench::ChosenFiles chosen;
  chosen.files.push_back(write_image(dir / "a" / "one.fits", 20, 12, value));
  chosen.files.push_back(write_image(dir / "a" / "tall.fits", 20, 13, value));
  chosen.files.push_back(write_image(dir / "a" / "wide.fits", 21, 12, value));
  chosen.files.push_back(write_image(dir / "a" / "sub" / "two.fits", 20, 12, value));
  chosen.files.push_back(write_image(dir / "A" / "three.fits", 20, 12, value));  // another folder (case counts)
  chosen.files.push_back(write_image(dir / "a" / "nsobj.fits", 20, 12, value));
  chosen.files.push_back(write_image(dir / "a" / "broken.fits", 20, 12, value));
  std::filesystem::resize_file(dir / "a" / "broken.fits", 3000);  // data unit cut short
  std::filesystem::create_directories(dir / "a" / "database");
  std::filesystem::create_directories(dir / "apnsfolder");
  write_file(dir / "a" / "database" / "apone", database(2, "6.5"));
  write_file(dir / "a" / "database" / "apobj", database(3, "4.25"));
  write_file(dir / "apnsfolder" / "x", "");  // a folder named "apns..." is no database of any image

  WorkshopGroup group;
  PrepareChoices choices;
  choices.cross_cut_text = "7";
  const PrepareOutcome out = PrepareWorkshop(chosen, choices, group);
  EXPECT_EQ(out.count_at_load, 7);
  EXPECT_EQ(out.stage1_caption, "Stage 1: 5 out of 7 are selected");
  EXPECT_EQ(out.stage2_caption, "Stage 2: 4 out of 7 are selected");
  ASSERT_EQ(chosen.count(), 3);
  ASSERT_EQ(group.count(), 3);
  EXPECT_EQ(chosen.entry(1).path, (dir / "a" / "one.fits").string());
  EXPECT_EQ(chosen.entry(2).path, (dir / "a" / "sub" / "two.fits").string());
  EXPECT_EQ(chosen.entry(3).path, (dir / "a" / "nsobj.fits").string());
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_NE(out.messages[0].find("broken.fits"), std::string::npos);

  EXPECT_EQ(group.cross_cut_column, 7);
  const auto& one = group.image(1);
  ASSERT_EQ(one.profile_length(), 12);
  EXPECT_EQ(one.columns, 20);
  for (int y = 1; y <= 12; ++y) EXPECT_EQ(one.cross_cut[std::size_t(y - 1)], value(7, y));
  EXPECT_EQ(one.cross_cut_max, value(7, 12));
  EXPECT_EQ(group.cross_cut_max, value(7, 12));
  ASSERT_EQ(one.order_count, 2);
  EXPECT_FALSE(one.changed);
  EXPECT_FLOAT_EQ(one.L(2, 4, 20), 6.5f);
  // The record's edges -2 and 2.5 give the sum's first and last rows half a row inside them.
  EXPECT_FLOAT_EQ(one.L(2, 3, 1), 5.0f);
  EXPECT_FLOAT_EQ(one.L(1, 5, 11), 8.5f);
  EXPECT_EQ(group.image(2).order_count, 0);
  EXPECT_FALSE(group.image(2).changed);
  // "nsobj": the database of "obj" copied and used, the record marked changed.
  const auto& ns = group.image(3);
  EXPECT_EQ(ns.order_count, 3);
  EXPECT_TRUE(ns.changed);
  EXPECT_FLOAT_EQ(ns.L(3, 4, 5), 4.25f);
  EXPECT_EQ(read_file(dir / "a" / "database" / "apnsobj"), database(3, "4.25"));
}

TEST(PrepareWorkshop, RotatedProfilesNegativeValuesAndNoDatabaseFolderTrick) {
  ScratchDir dir;
  imagebench::ChosenFiles chosen;
  // 8 columns by 5 rows: rotated, the profile runs along the file's rows (length 8) and there are 5 columns.
  chosen.files.push_back(write_image(dir / "apnsx" / "img.fits", 8, 5, [](int x, int y) { return -float(x + 10 * y); }));
  // Another folder's database that the folder name "apnsx" must not pull in ("apnsx" -> "apx").
  std::filesystem::create_directories(dir / "apx" / "database");
  write_file(dir / "apx" / "database" / "apimg", database(1, "3."));
  WorkshopGroup group;
  PrepareChoices choices;
  choices.rotate = true;
  PrepareWorkshop(chosen, choices, group);
  ASSERT_EQ(group.count(), 1);
  const auto& r = group.image(1);
  EXPECT_EQ(r.profile_length(), 8);
  EXPECT_EQ(r.columns, 5);
  EXPECT_EQ(group.cross_cut_column, 2);  // 2.5 rounded half to even
  EXPECT_EQ(r.cross_cut[0], -(1.0f + 10.0f * 2));
  EXPECT_EQ(r.cross_cut_max, 0.0f);
  EXPECT_EQ(r.order_count, 0);
  EXPECT_FALSE(r.changed);
  EXPECT_TRUE(group.rotated);
}

}  // namespace
}  // namespace telk::apertures
