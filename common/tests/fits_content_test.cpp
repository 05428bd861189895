// What a FITS file holds when its primary header gives no pixels: the cases astropy's files do not show (their
// texts are checked on astropy's files in the workbenches' foreign-file tests).
#include "common/fits_content.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/testsupport/foreign_fits.hpp"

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

// Every unit of every file astropy writes (the foreign kit and a random-groups file of several blocks), walked by
// the header sizes alone: where each header starts, the bytes of its data and what kind of unit it is must be
// astropy's own (its fileinfo, the `size` of each unit with compression left undone, and its class of unit).
TEST(FitsUnits, WalkedAsAstropyReadsThem) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  telk::testing::ScratchDir dir;
  ASSERT_EQ(telk::testing::make_foreign_fits(dir.path()).exit_code, 0);
  const telk::testing::RunResult listed = telk::testing::run_python(R"PY(
import sys, os, glob
import numpy as np
from astropy.io import fits
folder = sys.argv[1]
# 40 groups of 3 parameters and a 4 x 5 array (the groups' NAXIS2, NAXIS3), BITPIX -32: 5440 bytes of data.
data = np.arange(40 * 20, dtype=np.float32).reshape(40, 5, 4)
groups = fits.GroupData(data, parnames=['UU', 'VV', 'WW'], pardata=[np.ones(40)] * 3, bitpix=-32)
fits.GroupsHDU(groups).writeto(os.path.join(folder, 'groups_big.fits'), overwrite=True)
kinds = {'PrimaryHDU': 'primary', 'GroupsHDU': 'groups', 'ImageHDU': 'image', 'CompImageHDU': 'compressed',
         'BinTableHDU': 'bintable', 'TableHDU': 'table'}
for name in sorted(glob.glob(os.path.join(folder, '*.fits'))):
    with fits.open(name) as units, fits.open(name, disable_image_compression=True) as raw:
        for i, unit in enumerate(units):
            print(os.path.basename(name), i, units.fileinfo(i)['hdrLoc'], raw[i].size, kinds[type(unit).__name__])
)PY",
                                                                   {dir.path().string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::istringstream lines(listed.out);
  std::string name, kind;
  int index = 0, units = 0;
  int64_t at = 0, bytes = 0;
  int64_t next = 0;
  std::string previous;
  while (lines >> name >> index >> at >> bytes >> kind) {
    SCOPED_TRACE(name + " unit " + std::to_string(index));
    ++units;
    if (name != previous) next = 0;
    previous = name;
    EXPECT_EQ(next, at) << "where the header starts";
    const HeaderCards h = read_header(dir / name, at, {.require_simple = index == 0});
    ASSERT_TRUE(h.ok());
    const std::optional<int64_t> data = data_unit_bytes(h);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(*data, bytes);
    next = at + h.header_length() + round_up_to_block(*data);
    EXPECT_EQ(holds_random_groups(h), kind == "groups");
    if (index > 0) {
      const ExtensionKind want = kind == "image"        ? ExtensionKind::Image
                                 : kind == "compressed" ? ExtensionKind::CompressedImage
                                 : kind == "bintable"   ? ExtensionKind::BinaryTable
                                 : kind == "table"      ? ExtensionKind::AsciiTable
                                                        : ExtensionKind::Other;
      EXPECT_EQ(extension_kind(h), want);
    }
  }
  EXPECT_GE(units, 29);  // the kit's 28 units and the groups file
}

}  // namespace
}  // namespace telk::fits
