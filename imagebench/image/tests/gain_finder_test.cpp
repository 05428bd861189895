// The gain finder: the numbers of a small box found by hand (numpy), the 105-character line, and the form's
// checks, frame cache and refusals on FITS files written here.
#include "imagebench/image/gain_finder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;

// A 3 x 3 frame whose box 1..2 x 1..2 holds the given four values (row 1 first) and 0 elsewhere.
Matrix<float> box_frame(float a, float b, float c, float d) {
  // Matrix indices start at 1 with the column first, so b lands at column 2, row 1. The zeros
  // around the box would shift the means if a pixel outside it were counted.
  Matrix<float> m(3, 3, 0.0f);
  m(1, 1) = a;
  m(2, 1) = b;
  m(1, 2) = c;
  m(2, 2) = d;
  return m;
}

TEST(ComputeGain, MeansDeviationsGainAndNoiseOfABox) {
  // The flat difference ff1 - ff2 is -1, 1, 3, 5 with mean 2, so its squared deviations add up to
  // 20. Divided by n - 1 = 3 that is 6.667, whose root is the 2.582 expected below. The bias
  // difference 0, 1, 0, 1 gives 1/3 in the same way.
  const Matrix<float> ff1 = box_frame(10, 12, 14, 16), ff2 = box_frame(11, 11, 11, 11);
  const Matrix<float> b1 = box_frame(1, 2, 1, 2), b2 = box_frame(1, 1, 1, 1);
  const GainResult r = ComputeGain(b1, b2, ff1, ff2, 1, 2, 1, 2);
  EXPECT_EQ(r.pixels, 4);
  EXPECT_TRUE(r.defined);
  EXPECT_NEAR(r.std_flat, 2.581988897471611, 1e-12);
  EXPECT_NEAR(r.std_bias, 0.5773502691896257, 1e-12);
  // Sum of the flat means less sum of the bias means, over the difference of the variances: (13 +
  // 11 - 1.5 - 1) / (20/3 - 1/3) = 21.5 / 6.333.
  EXPECT_NEAR(r.gain, 3.3947368421052633, 1e-12);
  // The gain times the bias deviation over the root of 2, since a difference of two frames carries
  // the noise of both: 3.3947 * 0.57735 / 1.41421.
  EXPECT_NEAR(r.ron, 1.3858955123641663, 1e-12);
  const std::string line = GainLine(r);
  EXPECT_EQ(line, "      1.386       3.395        4       1.500       1.000      13.000      11.000        .577       "
                  "2.582 ");
  EXPECT_EQ(line.size(), 105u);
  EXPECT_EQ(std::string(kGainHeading).size(), 106u);
}

TEST(ComputeGain, EqualVariancesGiveNoGainRatherThanInfinity) {
  // Two identical flats and two identical biases: both deviations 0.
  const Matrix<float> ff = box_frame(5, 6, 7, 8), b = box_frame(1, 1, 1, 1);
  const GainResult r = ComputeGain(b, b, ff, ff, 1, 2, 1, 2);
  // Exact comparison holds here because each pixel difference is exactly 0. The flat itself varies
  // from 5 to 8, so this also shows that the deviation is taken of the difference and not of one
  // frame.
  EXPECT_EQ(r.std_flat, 0.0);
  EXPECT_FALSE(r.defined);
  EXPECT_EQ(GainLine(r), "        n/a         n/a        4       1.000       1.000       6.500       6.500        .000"
                         "        .000 ");
}

// A FITS file of BITPIX -32 (or another BITPIX, with zero data) of the given sizes.
void write_frame(const std::filesystem::path& path, int n1, int n2, const std::vector<float>& values, int bitpix = -32) {
  using telk::testing::value_card;
  std::string bytes = telk::testing::header({"SIMPLE  =                    T", value_card("BITPIX", std::to_string(bitpix)),
                                             "NAXIS   =                    2", value_card("NAXIS1", std::to_string(n1)),
                                             value_card("NAXIS2", std::to_string(n2))});
  // The cast comes first so that the product is computed as size_t. A 3 x 3 frame takes 36 bytes
  // at BITPIX -32 and 9 at BITPIX 8.
  std::string data(static_cast<std::size_t>(n1) * n2 * (std::abs(bitpix) / 8), '\0');
  if (bitpix == -32)
    for (std::size_t k = 0; k < values.size(); ++k) {
      // FITS stores numbers big-endian; the swap assumes a little-endian host.
      const std::uint32_t u = __builtin_bswap32(std::bit_cast<std::uint32_t>(values[k]));
      std::memcpy(&data[4 * k], &u, 4);
    }
  // FITS data fills whole blocks of 2880 bytes: 36 bytes become (36 + 2879) / 2880 = 1 block.
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  telk::testing::write_file(path, bytes + data);
}

class GainForm : public ::testing::Test {
 protected:
  GainForm() {
    image.path = dir / "loaded.fits";
    image.naxis1 = 3;
    image.naxis2 = 3;
    const char* names[4] = {"b1", "b2", "f1", "f2"};
    // Column varies fastest, so the first two values of the first two rows form the box 1..2 x
    // 1..2. They repeat the numbers of the ComputeGain test, and the form must therefore produce
    // the same result line.
    const std::vector<float> values[4] = {{1, 2, 0, 1, 2, 0, 0, 0, 0},
                                          {1, 1, 0, 1, 1, 0, 0, 0, 0},
                                          {10, 12, 0, 14, 16, 0, 0, 0, 0},
                                          {11, 11, 0, 11, 11, 0, 0, 0, 0}};
    for (int k = 0; k < 4; ++k) {
      paths[k] = (dir / (std::string(names[k]) + ".fits")).string();
      write_frame(paths[k], 3, 3, values[k]);
    }
  }
  void choose_all(GainFinderForm& form) {
    for (int k = 0; k < 4; ++k) {
      // The answer is queued before the call because choose_file opens the dialog that takes it.
      dialogs.answer_path(paths[k]);
      form.choose_file(k);
    }
  }
  ScratchDir dir;
  LoadedImage image;
  // The form stores the chosen paths here, which lets a test check them from outside the form.
  GainFrameFiles files;
  FitsModule fits{[this](std::string_view t) { module_messages.emplace_back(t); }};
  std::vector<std::string> module_messages;
  platform::ScriptedDialogs dialogs;
  std::string paths[4];
};

TEST_F(GainForm, ChecksInOrderThenCalculatesAndKeepsTheFramesUntilTheirFileChanges) {
  GainFinderForm form(image, files, fits, dialogs);
  form.load(GainBox{1, 2, 1, 2});
  EXPECT_EQ(form.corner_texts, (std::array<std::string, 4>{"1", "2", "1", "2"}));
  EXPECT_EQ(form.labels[0], "Click here to set the File Name of the BIAS1");
  EXPECT_EQ(form.table, std::string(kGainHeading) + "\r\n");

  // One column by two rows is refused as too small, while the three columns by one row used
  // further down are accepted.
  form.corner_texts = {"2", "2", "1", "2"};
  EXPECT_FALSE(form.calculate());
  form.corner_texts = {"4", "1", "1", "2"};  // swapped, then past the 3 columns
  EXPECT_FALSE(form.calculate());
  form.corner_texts = {"1", "2", "3", "5"};
  EXPECT_FALSE(form.calculate());
  // The reversed rows 2 and 1 are sorted and pass the box checks, so the calculation gets as far
  // as the files. With only BIAS1 chosen, BIAS2 is the first one missing.
  form.corner_texts = {"1", "2", "2", "1"};
  dialogs.answer_path(paths[0]);
  form.choose_file(kBias1);
  EXPECT_FALSE(form.calculate());
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Too small region", " Xsize bound exceeding 3",
                                                       " Ysize bound exceeding 3", "BIAS2 file is not set"}));
  EXPECT_EQ(form.labels[0], " BIAS1: " + paths[0]);
  // The file dialog: the FTS filter preselected.
  const auto file_dialog = std::find_if(dialogs.records().rbegin(), dialogs.records().rend(),
                                        [](const platform::DialogRecord& r) { return !r.filter.empty(); });
  ASSERT_NE(file_dialog, dialogs.records().rend());
  // The index counts from 1 over the pairs of description and pattern, so 2 is the FTS entry.
  EXPECT_EQ(file_dialog->filter_index, 2);
  EXPECT_EQ(file_dialog->filter, "All Files (*.*)|*.*|FTS Files(*.fts;*.fits)|*.fts;*.fits");

  choose_all(form);
  ASSERT_TRUE(form.calculate()) << dialogs.transcript();
  EXPECT_EQ(form.table, std::string(kGainHeading) + "\r\n" +
                            "      1.386       3.395        4       1.500       1.000      13.000      11.000        "
                            ".577       2.582 \r\n");
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(form.frame_read(k));

  // Another box reads no file again: the files can go.
  for (const auto& p : paths) std::filesystem::remove(p);
  form.corner_texts = {"1", "3", "1", "1"};
  EXPECT_TRUE(form.calculate());
  // The same path chosen again keeps the frame; another path reads that frame (and finds it gone).
  dialogs.answer_path(paths[2]);
  form.choose_file(kFlat1);
  EXPECT_TRUE(form.frame_read(kFlat1));
  dialogs.answer_path(dir / "elsewhere.fits");
  form.choose_file(kFlat1);
  EXPECT_FALSE(form.frame_read(kFlat1));
  dialogs.answer_cancel();
  form.choose_file(kFlat1);  // Cancel changes nothing
  EXPECT_EQ(files.paths[kFlat1], (dir / "elsewhere.fits").string());
  // Counted before the call so that the next check reads the first text this calculation adds.
  const std::size_t before = dialogs.texts().size();
  EXPECT_FALSE(form.calculate());
  EXPECT_EQ(dialogs.texts()[before], "FITS error with " + (dir / "elsewhere.fits").string());
  // The frames before it in the order are read again next time; the one after it stays.
  EXPECT_FALSE(form.frame_read(kBias1));
  EXPECT_FALSE(form.frame_read(kBias2));
  EXPECT_TRUE(form.frame_read(kFlat2));
  // Checked after a failed calculation: the error path too must leave the buttons enabled.
  EXPECT_TRUE(form.buttons_enabled);
}

TEST_F(GainForm, FramesOfAnotherSizeOrUnreadBitpixAreNamedAndNotUsed) {
  GainFinderForm form(image, files, fits, dialogs);
  form.load(GainBox{1, 2, 1, 2});
  choose_all(form);
  // Rewritten after it was chosen, yet the new size is noticed: frames are read by calculate, not
  // by choose_file.
  write_frame(paths[1], 4, 3, std::vector<float>(12, 1.0f));
  EXPECT_FALSE(form.calculate());
  EXPECT_EQ(dialogs.texts().back(),
            paths[1] + ": its image is 4 x 3, the loaded image 3 x 3; it is not used.");
  // The path stays the same, so this second message appears only if the refused 4 x 3 frame was
  // not kept as read.
  write_frame(paths[1], 3, 3, {}, 8);
  EXPECT_FALSE(form.calculate());
  EXPECT_EQ(dialogs.texts().back(), paths[1] + ": BITPIX=8 is not read (16, 32 and -32 only); it is not used.");
  // Neither refusal adds a row; the table still holds just its heading.
  EXPECT_EQ(form.table, std::string(kGainHeading) + "\r\n");
}

}  // namespace
}  // namespace telk::imagebench
