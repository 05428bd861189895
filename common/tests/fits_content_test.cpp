// What a FITS file holds when its primary header gives no pixels: the cases astropy's files do not show (their
// texts are checked on astropy's files in the workbenches' foreign-file tests).
#include "common/fits_content.hpp"

#include <gtest/gtest.h>

#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::fits {
namespace {

using telk::testing::header;
using telk::testing::value_card;

std::string image_extension(int n1, int n2, const std::string& bitpix = "16") {
  std::string bytes = header({"XTENSION= 'IMAGE   '", value_card("BITPIX", bitpix), value_card("NAXIS", "2"),
                              value_card("NAXIS1", std::to_string(n1)), value_card("NAXIS2", std::to_string(n2)),
                              value_card("PCOUNT", "0"), value_card("GCOUNT", "1")});
  bytes.resize(bytes.size() + static_cast<size_t>((2 * n1 * n2 + 2879) / 2880 * 2880), '\0');
  return bytes;
}

TEST(DescribeMissingPrimaryImage, CasesBeyondTheKit) {
  telk::testing::ScratchDir dir;
  const std::string empty_primary =
      header({value_card("SIMPLE", "T"), value_card("BITPIX", "16"), value_card("NAXIS", "0"), value_card("EXTEND", "T")});
  std::string many = empty_primary;
  for (int k = 0; k < 22; ++k) many += image_extension(3, 2);
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"an image", header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
                           value_card("NAXIS1", "5")}) + std::string(2880, '\0'),
       ""},
      {"no NAXIS2 card", header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                 value_card("NAXIS1", "5")}),
       "NAXIS = 2 but no NAXIS2 card: the size of the array is unknown"},
      {"no NAXIS card", header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32")}),
       "the header has no NAXIS card: the size of the array is unknown"},
      {"third axis of no pixels", header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "3"),
                                          value_card("NAXIS1", "5"), value_card("NAXIS2", "2"), value_card("NAXIS3", "0")}),
       "NAXIS3 = 0: no pixels"},
      {"more extensions than are listed", many,
       "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 IMAGE 3 x 2, "
       "2 IMAGE 3 x 2, 3 IMAGE 3 x 2, 4 IMAGE 3 x 2, 5 IMAGE 3 x 2, 6 IMAGE 3 x 2, 7 IMAGE 3 x 2, 8 IMAGE 3 x 2, "
       "9 IMAGE 3 x 2, 10 IMAGE 3 x 2, 11 IMAGE 3 x 2, 12 IMAGE 3 x 2, 13 IMAGE 3 x 2, 14 IMAGE 3 x 2, "
       "15 IMAGE 3 x 2, 16 IMAGE 3 x 2, 17 IMAGE 3 x 2, 18 IMAGE 3 x 2, 19 IMAGE 3 x 2, 20 IMAGE 3 x 2, ..."},
      // An extension whose sizes cannot be a data unit ends the walk there: the ones before it are listed.
      {"a broken extension", empty_primary + image_extension(3, 2) + image_extension(3, 2, "12") + image_extension(3, 2),
       "no data in the primary header (NAXIS = 0); the data are in extensions, which are not read: 1 IMAGE 3 x 2, "
       "2 IMAGE 3 x 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telk::testing::write_file(dir / "f.fits", c.bytes);
    EXPECT_EQ(describe_missing_primary_image(dir / "f.fits", read_header(dir / "f.fits")), c.want);
  }
  // A file that is no FITS file is left to the reader's own message.
  telk::testing::write_file(dir / "g.fits", "not FITS");
  EXPECT_EQ(describe_missing_primary_image(dir / "g.fits", read_header(dir / "g.fits")), "");
}

}  // namespace
}  // namespace telk::fits
