// Tests of the aperture normalisation: the values against a hand computation, the file against astropy and
// fitsverify, the whole command with a scripted mask choice.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "imagebench/extraction/aperture_normalisation.hpp"
#include "imagebench/orders/mask_file_writer.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::card;
using telk::testing::read_file;
using telk::testing::ScratchDir;

// Builds a table whose orders have the same limits in every column. Limits 3 and 5 are the lower
// and upper edge and 4 the middle between them; the other limits are not set here.
orders::ApertureTable flat_orders(int columns, const std::vector<std::pair<float, float>>& apertures) {
  orders::ApertureTable t;
  t.limits.resize(static_cast<std::size_t>(columns), apertures.size(), 7);
  for (int o = 1; o <= static_cast<int>(apertures.size()); ++o)
    for (int c = 1; c <= columns; ++c) {
      // Orders count from 1 in the table but from 0 in the vector, hence o - 1.
      const auto [lo, hi] = apertures[static_cast<std::size_t>(o - 1)];
      t.at(c, o, 3) = lo;
      t.at(c, o, 4) = (lo + hi) / 2;
      t.at(c, o, 5) = hi;
    }
  return t;
}

// A pixel's value is its row number, so the expected means are sums of consecutive integers and a
// result shows which row it came from.
Matrix<float> rows_image(int cols, int rows) {
  Matrix<float> m(static_cast<std::size_t>(cols), static_cast<std::size_t>(rows));
  for (int c = 1; c <= cols; ++c)
    for (int r = 1; r <= rows; ++r) m(static_cast<std::size_t>(c), static_cast<std::size_t>(r)) = static_cast<float>(r);
  return m;
}

TEST(NormalizeApertures, OutsideBecomesOneAndTheAperturesTheirMean) {
  const Matrix<float> image = rows_image(20, 200);
  // The fractional edges pin the rounding to whole rows: 100.4 and 120.6 must give 100 and 121,
  // and the halves 139.5, 150.5 and 161.5 must go to the even neighbour.
  const auto table = flat_orders(20, {{100.4f, 120.6f}, {139.5f, 150.5f}, {161.5f, 170.0f}});
  auto n = NormalizeApertures(image, table);
  ASSERT_TRUE(n.ok()) << n.message();
  auto at = [&](int c, int r) { return (*n)(static_cast<std::size_t>(c), static_cast<std::size_t>(r)); };
  // Order 1: rows 100..121; rows 100 and 121 were set to 1 first, rows 101..120 keep their row number.
  const double mean1 = (2.0 + (101.0 + 120.0) * 20.0 / 2.0) / 22.0;
  // The mean of order 1 is 2212 / 22 = 100.545. The edge rows held 1 when it was taken, so they
  // end at 1 / 100.545 and not at 100 / 100.545; row 110 ends near 1.094.
  EXPECT_FLOAT_EQ(at(7, 100), static_cast<float>(1.0 / mean1));
  EXPECT_FLOAT_EQ(at(7, 121), static_cast<float>(1.0 / mean1));
  EXPECT_FLOAT_EQ(at(7, 110), static_cast<float>(110.0 / mean1));
  EXPECT_FLOAT_EQ(at(1, 50), 1.0f);
  EXPECT_FLOAT_EQ(at(1, 130), 1.0f);
  // 139.5 rounds to 140, 150.5 to 150, 161.5 to 162: rows 140 and 150 of order 2 held 1 before its mean.
  const double mean2 = (2.0 + (141.0 + 149.0) * 9.0 / 2.0) / 11.0;
  EXPECT_FLOAT_EQ(at(3, 145), static_cast<float>(145.0 / mean2));
  // Rows 139 and 161 lie one row outside orders 2 and 3. Had 139.5 or 161.5 been rounded down,
  // they would have been divided by a mean and no longer be 1.
  EXPECT_FLOAT_EQ(at(3, 139), 1.0f);
  EXPECT_FLOAT_EQ(at(3, 161), 1.0f);
  EXPECT_FLOAT_EQ(at(3, 200), 1.0f);

  // An order outside the image: refused, naming it.
  const auto outside = flat_orders(20, {{100, 110}, {300, 310}});
  // The image has 200 rows, so order 2 at 300..310 lies wholly beyond it, while order 1 is usable.
  // The message must therefore name the second order.
  auto refused = NormalizeApertures(image, outside);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "order 2: its aperture holds no pixel of the image");
  // A mean of zero: the edge rows hold 1 each, row 101 cancels them.
  Matrix<float> dark(20, 200, 0.0f);
  // Rows 102..109 are 0, so the aperture sums to 1 - 2 + 1 = 0 and a division by its mean would be
  // undefined.
  for (std::size_t c = 1; c <= 20; ++c) dark(c, 101) = -2.0f;
  EXPECT_EQ(NormalizeApertures(dark, flat_orders(20, {{100, 110}})).message(),
            "order 1: the mean of its aperture is 0");
}

// Makes an image as if read from a 16-bit file. In memory it has 12 columns and 60 rows in both
// cases; `transpose` only swaps the axes that the header describes, which is how the file's
// orientation differs from the one held.
imagebench::LoadedImage loaded(const std::filesystem::path& path, bool transpose) {
  imagebench::LoadedImage img;
  img.path = path;
  img.file_name = path.filename().string();
  std::string h;
  for (const char* c : {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
                        transpose ? "NAXIS1  =                   60" : "NAXIS1  =                   12",
                        transpose ? "NAXIS2  =                   12" : "NAXIS2  =                   60",
                        "BZERO   =                32768", "BSCALE  =                    1", "BLANK   =                -32768",
                        "CHECKSUM= 'aAbBcCdD'", "DATASUM = '123'", "OBJECT  = 'Flat'", "END"})
    h += card(c);
  // FITS headers come in blocks of 2880 bytes, filled with blanks after END.
  h.resize(2880, ' ');
  img.header_copy = h;
  img.header_length = 2880;
  img.naxis1 = 12;
  img.naxis2 = 60;
  img.header_naxis1 = transpose ? 60 : 12;
  img.header_naxis2 = transpose ? 12 : 60;
  img.bitpix = 16;
  img.bzero = 32768;
  img.bscale = 1;
  img.transpose = transpose;
  img.pixels = Matrix<float>(12, 60);
  // The values depend on column and row in different ways, so exchanged axes or shifted rows would
  // not go unnoticed in the comparison.
  for (int c = 1; c <= 12; ++c)
    for (int r = 1; r <= 60; ++r)
      img.pixels(static_cast<std::size_t>(c), static_cast<std::size_t>(r)) =
          1000.0f + 10.0f * static_cast<float>(c) + static_cast<float>(r * r % 17);
  return img;
}

// The file astropy reads equals the normalised image (to the float rounding of the kept BZERO), in the file's own
// orientation, and fitsverify finds it standard.
TEST(WriteNormalizedImage, AstropyReadsWhatIsHeld) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  // Both orientations must give the same pixels in memory terms, although the files' axes are
  // swapped.
  for (bool transpose : {false, true}) {
    SCOPED_TRACE(transpose);
    ScratchDir dir;
    imagebench::LoadedImage img = loaded(dir / "flat.fits", transpose);
    auto n = NormalizeApertures(img.pixels, flat_orders(12, {{10.4f, 20.6f}, {30, 40}}));
    ASSERT_TRUE(n.ok());
    const auto target = NormalizedImagePath(img.path);
    EXPECT_EQ(target, dir / "nflat.fits");
    ASSERT_TRUE(WriteNormalizedImage(img, *n, target).ok());
    const std::string bytes = read_file(target);
    EXPECT_EQ(bytes.size() % 2880, 0u);
    const auto cards = fits::parse_header(bytes);
    ASSERT_TRUE(cards.ok());
    EXPECT_EQ(cards.number("BITPIX"), -32.0);
    // BLANK is defined for integer data only and may not stay beside BITPIX -32. The old checksums
    // would no longer match the rewritten file.
    EXPECT_EQ(cards.find("BLANK"), 0);
    EXPECT_EQ(cards.find("CHECKSUM"), 0);
    EXPECT_EQ(cards.number("BZERO"), 32768.0);
    // The script prints the shape first, which astropy gives as rows then columns, so NAXIS2 comes
    // before NAXIS1. The values follow with the file's x running fastest, the order in which the
    // loops below read them.
    auto r = telk::testing::run_python(
        "import sys\nfrom astropy.io import fits\nd = fits.getdata(sys.argv[1])\n"
        "print(d.shape[0], d.shape[1])\nprint(' '.join(repr(float(v)) for v in d.ravel()))\n",
        {target.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream in(r.out);
    int ny = 0, nx = 0;
    in >> ny >> nx;
    EXPECT_EQ(nx, transpose ? 60 : 12);
    EXPECT_EQ(ny, transpose ? 12 : 60);
    for (int fy = 1; fy <= ny; ++fy)
      for (int fx = 1; fx <= nx; ++fx) {
        double v = 0;
        ASSERT_TRUE(in >> v);
        // In a transposed file a row of the file is a column in memory, so the indices trade
        // places.
        const int c = transpose ? fy : fx, row = transpose ? fx : fy;
        // The stored float is the value less the kept BZERO, so it lies near -32768 and its
        // rounding is far coarser than that of the value itself. The tolerance is about 0.0039,
        // one float step at 32768.
        ASSERT_NEAR(v, (*n)(static_cast<std::size_t>(c), static_cast<std::size_t>(row)), 32768 * 1.2e-7)
            << fx << "," << fy;
      }
    auto fv = telk::testing::run({"fitsverify", "-q", target.string()});
    EXPECT_EQ(fv.exit_code, 0) << fv.out << fv.err;
  }
}

TEST(RunApNormalize, ChoosesTheMaskNormalisesWritesAndEndsTheMode) {
  ScratchDir dir;
  imagebench::LoadedImage img = loaded(dir / "flat.fits", false);
  // Two level orders at rows 15 and 40, given by four points that span the 12 columns.
  orders::StoredOrder o1{{1, 4, 8, 12}, {15, 15, 15, 15}}, o2{{1, 4, 8, 12}, {40, 40, 40, 40}};
  ASSERT_TRUE(orders::WriteMaskFile((dir / "flat.msk").string(), "CENTRAL", {o1, o2}).ok());
  orders::ApertureTable table;
  ExtractionSettings settings;
  settings.Aperture = 6;
  platform::ScriptedDialogs dialogs;
  // The answer is queued before the run, since no user is there to choose the mask file.
  dialogs.answer_path(dir / "flat.msk");
  std::vector<std::string> modes;
  int replots = 0;
  ApNormalizeContext ctx;
  ctx.dialogs = &dialogs;
  ctx.image = &img;
  ctx.table = &table;
  ctx.settings = &settings;
  ctx.enter_mode = [&](std::string_view m) { modes.emplace_back(m); };
  ctx.clear_mode = [&] { modes.emplace_back("<empty>"); };
  ctx.replot = [&] { ++replots; };
  const Matrix<float> before = img.pixels;
  ASSERT_TRUE(RunApNormalize(ctx).ok());
  EXPECT_EQ(modes, (std::vector<std::string>{"APNORMALIZE", "<empty>"}));
  EXPECT_EQ(replots, 1);
  EXPECT_EQ(img.mask_path, dir / "flat.msk");
  EXPECT_EQ(table.order_count(), 2);
  EXPECT_TRUE(std::filesystem::exists(dir / "nflat.fits"));
  // This pixel held 1011 and lies in neither aperture, so it must now be 1.
  EXPECT_FLOAT_EQ(img.pixels(1, 1), 1.0f);
  // Aperture 6 around row 15: rows 12..18; their mean over all columns is 1 after the division.
  double sum = 0;
  int count = 0;
  // Takes in 12 columns by 7 rows, 84 pixels. Had the aperture been a row wider or narrower, the
  // mean over these rows would miss 1.
  for (int c = 1; c <= 12; ++c)
    for (int r = 12; r <= 18; ++r, ++count) sum += img.pixels(static_cast<std::size_t>(c), static_cast<std::size_t>(r));
  EXPECT_NEAR(sum / count, 1.0, 1e-6);
  ASSERT_EQ(dialogs.records().size(), 1u);
  // The file dialog must open in the image's own folder.
  EXPECT_EQ(dialogs.records()[0].folder, dir.path());

  // Cancel: the image stays, the mode is emptied all the same and the image is replotted.
  img.pixels = before;
  // The first run changed the pixels in place, so they were put back above; otherwise the check
  // after the cancel would compare against normalised values.
  dialogs.answer_cancel();
  modes.clear();
  ASSERT_TRUE(RunApNormalize(ctx).ok());
  // The mode name is missing here, so the mode is entered only once a mask has been chosen, while
  // clearing it happens on both paths. A cancel counts as success, not as a failure.
  EXPECT_EQ(modes, (std::vector<std::string>{"<empty>"}));
  EXPECT_EQ(replots, 2);
  EXPECT_EQ(img.pixels(3, 15), before(3, 15));
}

}  // namespace
}  // namespace telk::extraction
