// Dividra on FITS files that other software wrote: astropy's kit (tables, compressed images, empty extensions,
// scaled extensions behind a primary with scaling cards, random groups, degenerate shapes), HST's WFPC2 test file as
// astropy ships it, and IRAF spectra. The pieces are judged by the peers: astropy reads their values and world
// coordinates, IRAF lists their wavelengths, fitsverify checks every file written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/dividra_runs.hpp"

namespace tt = telk::testing;
namespace fs = std::filesystem;
using telk::utilities::testing::dividra;
using telk::utilities::testing::lf_lines;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void expect_fitsverify_ok(const fs::path& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto v = tt::run({"fitsverify", "-q", name}, dir);
    EXPECT_NE(v.out.find("verification OK"), std::string::npos) << v.out << v.err;
  }
}

// The kit's files made once into a scratch folder; each test copies the ones it needs into its own folder.
class DividraForeign : public ::testing::Test {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PYTHON_MODULE("astropy");
    const tt::RunResult made = tt::make_foreign_fits(kit_.path());
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  void copy(const std::vector<std::string>& names, const fs::path& to) const {
    for (const std::string& name : names) fs::copy_file(kit_ / name, to / name);
  }
  tt::ScratchDir kit_;
};

// Every piece holds the values astropy reads from its extension, with the extension's own scaling: "pieces" maps each
// piece to its parent and extension number. Prints one line per piece: its name, "same" or what differs.
const char* const kSameValues = R"PY(
import sys, numpy as np
from astropy.io import fits
folder = sys.argv[1]
for item in sys.argv[2:]:
    piece, parent, ext = item.split(':')
    with fits.open(folder + '/' + parent) as p, fits.open(folder + '/' + piece) as q:
        a, b = p[int(ext)], q[0]
        same = (a.data.dtype == b.data.dtype and a.data.shape == b.data.shape and
                np.array_equal(a.data, b.data, equal_nan=True) and a.header.get('EXTNAME') == b.header.get('EXTNAME'))
        print(piece, 'same' if same else 'differs: %r %r %s %s' % (a.data.dtype, b.data.dtype, a.data.mean(), b.data.mean()))
)PY";

std::string same_lines(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& item : pieces) text += item.substr(0, item.find(':')) + " same\n";
  return text;
}

std::vector<std::string> with_folder(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), dir.string());
  return args;
}

// Image extensions are split with their own scaling cards (the primary's BZERO = 32768 describes no pixel of
// them); tables, compressed images and empty extensions are passed by, each named with its reason, and the split
// goes on; single images, header-only and random-groups files have no extensions. A file that yields nothing to
// write (a table or a compressed image only) says so and fails the run.
TEST_F(DividraForeign, ImageExtensionsKeepTheirValuesAndTheRestIsPassedBy) {
  TELK_REQUIRE_PEER("fitsverify");
  tt::ScratchDir dir;
  copy({"extensions.fits", "table.fits", "compressed.fits", "header_only.fits", "groups.fits", "one_pixel.fits"},
       dir.path());
  const auto r = dividra(dir.path(), {"*.fits"});
  const std::string folder = fs::canonical(dir.path()).string() + "/";
  const std::string compressed = " passed by: a tile-compressed image (a binary table of compressed tiles), which is "
                                 "not decompressed";
  EXPECT_EQ(r.out, lf_lines({folder + "compressed.fits: ", "compressed.fits ",
                             "     extension 1 COMPRESSED_IMAGE" + compressed,
                             "     nothing written: compressed.fits holds no image extension to split",
                             folder + "extensions.fits: ", "extensions.fits ", "     aextensions.fits 2880 16 20 10",
                             "     bextensions.fits 2880 16 20 10",
                             "     extension 3 NONE passed by: an image extension without data (NAXIS = 0)",
                             "     extension 4 BTAB passed by: a binary table, not an image",
                             "     extension 5 ATAB passed by: an ASCII table, not an image",
                             "     extension 6 COMP" + compressed, "     gextensions.fits 2880 -32 20 10",
                             folder + "groups.fits: ", "groups.fits no extensions found.",
                             folder + "header_only.fits: ", "header_only.fits no extensions found.",
                             folder + "one_pixel.fits: ", "one_pixel.fits no extensions found.",
                             folder + "table.fits: ", "table.fits ",
                             "     extension 1 BTAB passed by: a binary table, not an image",
                             "     nothing written: table.fits holds no image extension to split",
                             " 2 of 6 file(s) could not be handled completely."}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"aextensions.fits", "bextensions.fits", "compressed.fits", "extensions.fits",
                                      "gextensions.fits", "groups.fits", "header_only.fits", "one_pixel.fits",
                                      "table.fits"}));
  const std::vector<std::string> pieces = {"aextensions.fits:extensions.fits:1", "bextensions.fits:extensions.fits:2",
                                           "gextensions.fits:extensions.fits:7"};
  const auto same = tt::run_python(kSameValues, with_folder(dir.path(), pieces));
  EXPECT_EQ(same.out, same_lines(pieces)) << same.err;
  expect_fitsverify_ok(dir.path(), {"aextensions.fits", "bextensions.fits", "gextensions.fits"});

  // With KILL the parent stays: what was passed by lies in no file written.
  const auto kill = dividra(dir.path(), {"extensions.fits", "KILL"});
  EXPECT_NE(kill.out.find("     gextensions.fits 2880 -32 20 10\n     extensions.fits keeps 4 extension(s) that were "
                          "not split; not deleted\n"),
            std::string::npos) << kill.out;
  EXPECT_EQ(kill.exit_code, 0);
  EXPECT_TRUE(fs::exists(dir / "extensions.fits"));
}

// A run that writes nothing fails after the line that says why: an fpack file (its one extension compressed), and
// files without extensions; files that hold none of the run's failures but write nothing all the same.
TEST_F(DividraForeign, ARunThatWritesNothingFails) {
  tt::ScratchDir dir;
  copy({"tiles.fz", "one_pixel.fits", "header_only.fits"}, dir.path());
  const std::string folder = fs::canonical(dir.path()).string() + "/";
  auto r = dividra(dir.path(), {"tiles.fz"});
  EXPECT_EQ(r.out, lf_lines({folder + "tiles.fz: ", "tiles.fz ",
                             "     extension 1 COMPRESSED_IMAGE passed by: a tile-compressed image (a binary table of "
                             "compressed tiles), which is not decompressed",
                             "     nothing written: tiles.fz holds no image extension to split",
                             " 1 of 1 file(s) could not be handled completely."}));
  EXPECT_EQ(r.exit_code, 1);
  r = dividra(dir.path(), {"*.fits"});
  EXPECT_EQ(r.out, lf_lines({folder + "header_only.fits: ", "header_only.fits no extensions found.",
                             folder + "one_pixel.fits: ", "one_pixel.fits no extensions found.",
                             " No file written: no extension to split."}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"header_only.fits", "one_pixel.fits", "tiles.fz"}));
}

// HST's WFPC2 test file as astropy ships it: a primary with BZERO 32768 and four 16-bit extensions without scaling
// cards (IRAF's imstat of the first gives the mean 313.1).
TEST_F(DividraForeign, Wfpc2ExtensionsKeepTheirValues) {
  const fs::path wfpc2 = "/usr/lib/python3/dist-packages/astropy/io/fits/tests/data/test0.fits";
  TELK_REQUIRE(fs::exists(wfpc2), "missing here: astropy's test data (" << wfpc2.string() << ")");
  TELK_REQUIRE_PEER("fitsverify");
  tt::ScratchDir dir;
  fs::copy_file(wfpc2, dir / "test0.fits");
  const auto r = dividra(dir.path(), {"test0.fits"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  const std::vector<std::string> pieces = {"atest0.fits:test0.fits:1", "btest0.fits:test0.fits:2",
                                           "ctest0.fits:test0.fits:3", "dtest0.fits:test0.fits:4"};
  const auto same = tt::run_python(kSameValues, with_folder(dir.path(), pieces));
  EXPECT_EQ(same.out, same_lines(pieces)) << same.err;
  const auto mean = tt::run_python(
      "import sys\nfrom astropy.io import fits\nprint('%.3f' % fits.getdata(sys.argv[1] + '/atest0.fits').mean())\n",
      {dir.path().string()});
  EXPECT_EQ(mean.out, "313.138\n") << mean.err;
  expect_fitsverify_ok(dir.path(), {"atest0.fits", "btest0.fits", "ctest0.fits", "dtest0.fits"});
}

// The sections job on what holds no image says why, naming the file on the line before; a 1 x 1 image is cut; a
// section of a file with checksums does not carry the whole file's sums along.
TEST_F(DividraForeign, SectionsOfForeignFilesOrTheRealReasonWhyNot) {
  TELK_REQUIRE_PEER("fitsverify");
  tt::ScratchDir dir;
  copy({"groups.fits", "header_only.fits", "one_pixel.fits", "scaled8.fits", "table.fits", "zero_axis.fits",
        "checksum16.fits"},
       dir.path());
  tt::write_file(dir / "s.txt", "1 1 1 1\r\n");
  const auto r = dividra(dir.path(), {"*.fits", "s.txt"});
  const std::string folder = fs::canonical(dir.path()).string() + "/";
  EXPECT_EQ(r.out, lf_lines({folder + "checksum16.fits: ", "x01_checksum16.fits dx/dy=1 1", " section:1 1 1 1",
                             folder + "groups.fits: ",
                             " random groups (GROUPS = T, NAXIS1 = 0) are no image; no section written",
                             folder + "header_only.fits: ",
                             " the primary header describes no image (NAXIS = 0); no section written",
                             folder + "one_pixel.fits: ", "x01_one_pixel.fits dx/dy=1 1", " section:1 1 1 1",
                             folder + "scaled8.fits: ", "Bitpix=8 does not supported. ", folder + "table.fits: ",
                             " the primary header describes no image (NAXIS = 0); no section written",
                             folder + "zero_axis.fits: ",
                             " the image holds no pixels (NAXIS1 = 0, NAXIS2 = 5); no section written",
                             " 5 of 7 file(s) could not be handled completely."}));
  EXPECT_EQ(r.exit_code, 1);
  const auto values = tt::run_python(
      "import sys\nfrom astropy.io import fits\nfor n in sys.argv[2:]:\n"
      "    a, b = fits.getdata(sys.argv[1] + '/' + n), fits.getdata(sys.argv[1] + '/x01_' + n)\n"
      "    print(n, b.shape, b[0, 0] == a[0, 0])\n",
      {dir.path().string(), "checksum16.fits", "one_pixel.fits"});
  EXPECT_EQ(values.out, "checksum16.fits (1, 1) True\none_pixel.fits (1, 1) True\n") << values.err;
  expect_fitsverify_ok(dir.path(), {"x01_checksum16.fits", "x01_one_pixel.fits"});
}

// A section keeps the world coordinates of every pixel: the kit's image with a TAN projection and IRAF's LTV, checked
// with astropy.wcs pixel by pixel, and the shifted reference pixel and LTV equal to IRAF's.
TEST_F(DividraForeign, SectionOfAnImageKeepsEveryPixelsSkyPosition) {
  tt::ScratchDir dir;
  copy({"image_wcs.fits", "spectrum1d.fits"}, dir.path());
  tt::write_file(dir / "s.txt", "5 30 3 20\r\n");
  tt::write_file(dir / "s1.txt", "5 100 1 1\r\n");
  ASSERT_EQ(dividra(dir.path(), {"image_wcs.fits", "s.txt"}).exit_code, 0);
  ASSERT_EQ(dividra(dir.path(), {"spectrum1d.fits", "s1.txt"}).exit_code, 0);
  const auto check = tt::run_python(R"PY(
import sys, warnings, numpy as np
from astropy.io import fits
from astropy.wcs import WCS
warnings.simplefilter('ignore')
folder = sys.argv[1]
for name, dx, dy in (('image_wcs.fits', 4, 2), ('spectrum1d.fits', 4, 0)):
    a, b = fits.open(folder + '/' + name)[0], fits.open(folder + '/x01_' + name)[0]
    wa, wb = WCS(a.header), WCS(b.header)
    if b.header['NAXIS'] == 2:
        y, x = np.mgrid[0:b.header['NAXIS2'], 0:b.header['NAXIS1']]
        pa, pb = wa.all_pix2world(x + dx, y + dy, 0), wb.all_pix2world(x, y, 0)
        same_data = np.array_equal(a.data[dy:dy + b.data.shape[0], dx:dx + b.data.shape[1]], b.data)
    else:
        x = np.arange(b.header['NAXIS1'])
        pa, pb = wa.all_pix2world(x + dx, 0), wb.all_pix2world(x, 0)
        same_data = np.array_equal(a.data[dx:dx + b.data.shape[0]], b.data)
    worst = max(float(np.max(np.abs(p - q))) for p, q in zip(pa, pb))
    ltv = ' '.join('%g' % b.header['LTV%d' % i] for i in range(1, b.header['NAXIS'] + 1))
    crpix = ' '.join('%g' % b.header['CRPIX%d' % i] for i in range(1, b.header['NAXIS'] + 1))
    print(name, pb[0].size, 'first %.6f' % pb[0].flat[0], 'worst %g' % worst, 'data', same_data, 'CRPIX', crpix,
          'LTV', ltv)
)PY",
                                    {dir.path().string()});
  // The image: 26 x 18 pixels, CRPIX 30.5 20.5 and LTV -10 -5 moved by the cut (4, 2); its first pixel lies 25.5
  // pixels east of the reference, 150 + 25.5 x 0.0002 / cos(2.1965) degrees. The spectrum: 96 pixels from pixel 5,
  // which lies at 5000 + 4 x 0.977 A.
  EXPECT_EQ(check.out,
            "image_wcs.fits 468 first 150.005104 worst 0 data True CRPIX 26.5 18.5 LTV -14 -7\n"
            "spectrum1d.fits 96 first 5003.908000 worst 0 data True CRPIX -3 LTV -4\n")
      << check.err;
  TELK_REQUIRE_PEER("fitsverify");
  expect_fitsverify_ok(dir.path(), {"x01_image_wcs.fits", "x01_spectrum1d.fits"});
}

// IRAF spectra: a one-dimensional spectrum from mk1dspec and a three-aperture multispec image made from such spectra
// by scopy. Dividra's sections list, in IRAF's listpixels, the same wavelengths (and physical pixels) as the input's
// pixels they came from, and as IRAF's own imcopy of the same section.
TEST_F(DividraForeign, SectionsOfIrafSpectraKeepEveryPixelsWavelength) {
  TELK_REQUIRE_PEER("irafcl");
  tt::ScratchDir dir;
  const std::string spectrum =
      " output=\"\" ap=1 rv=0. z=no title=\"\" ncols=200 naps=1 header=\"\" continuum=1000. slope=0. temperature=0. "
      "fnu=no lines=\"\" nlines=5 profile=\"gaussian\" peak=-0.35 gfwhm=3.0 lfwhm=1.0 comments=no";
  const tt::RunResult made = tt::run_iraf(
      "noao\nartdata\n"
      "mk1dspec input=\"spec.fits\" wstart=5000. wend=5194.6 seed=1" + spectrum + "\n"
      "mk1dspec input=\"sp2.fits\" wstart=6000. wend=6100. seed=2" + spectrum + "\n"
      "mk1dspec input=\"sp3.fits\" wstart=7000. wend=7300. seed=3" + spectrum + "\n"
      "onedspec\n"
      "scopy \"spec.fits,sp2.fits,sp3.fits\" ms.fits format=multispec renumber=yes\n"
      "imcopy spec.fits[5:100] iraf_spec.fits\n"
      "imcopy ms.fits[5:100,2:3] iraf_ms.fits\n",
      dir.path());
  ASSERT_TRUE(fs::exists(dir / "iraf_ms.fits")) << made.out << made.err;
  tt::write_file(dir / "s1.txt", "5 100 1 1\r\n");
  tt::write_file(dir / "s2.txt", "5 100 2 3\r\n");
  ASSERT_EQ(dividra(dir.path(), {"spec.fits", "s1.txt"}).exit_code, 0);
  ASSERT_EQ(dividra(dir.path(), {"ms.fits", "s2.txt"}).exit_code, 0);
  std::string script;
  for (const char* wcs : {"world", "physical"}) {
    for (const char* name : {"x01_spec.fits", "iraf_spec.fits", "spec.fits[5:100]", "x01_ms.fits", "iraf_ms.fits",
                             "ms.fits[5:100,2:3]"}) {
      std::string out = std::string(name).substr(0, std::string(name).find('.')) + "_" + wcs + ".txt";
      script += "listpixels " + std::string(name) + " wcs=" + wcs + " formats=\"%.12g\" > " + out + "\n";
    }
  }
  const tt::RunResult listed = tt::run_iraf("noao\nonedspec\n" + script, dir.path());
  for (const char* wcs : {"world", "physical"}) {
    SCOPED_TRACE(wcs);
    const std::string suffix = std::string("_") + wcs + ".txt";
    const std::string spec = tt::read_file(dir / ("spec" + suffix));
    const std::string ms = tt::read_file(dir / ("ms" + suffix));
    // The input's own pixels 5..100 (and lines 2..3): what every pixel of a section must keep.
    ASSERT_EQ(std::count(spec.begin(), spec.end(), '\n'), 96) << spec << listed.out << listed.err;
    ASSERT_EQ(std::count(ms.begin(), ms.end(), '\n'), 192) << ms;
    EXPECT_EQ(tt::read_file(dir / ("x01_spec" + suffix)), spec);
    EXPECT_EQ(tt::read_file(dir / ("iraf_spec" + suffix)), spec);
    EXPECT_EQ(tt::read_file(dir / ("x01_ms" + suffix)), ms);
    EXPECT_EQ(tt::read_file(dir / ("iraf_ms" + suffix)), ms);
  }
  // mk1dspec's dispersion: 194.6 A over 199 pixels; pixel 5 lies 4 of them above 5000 A.
  const std::string world = tt::read_file(dir / "x01_spec_world.txt");
  EXPECT_EQ(world.substr(0, 14), "5003.91155779 ") << world.substr(0, 80);
  TELK_REQUIRE_PEER("fitsverify");
  expect_fitsverify_ok(dir.path(), {"x01_spec.fits"});
  // The multispec image has no CRVALn (IRAF writes none): fitsverify warns of it, and of nothing else, as it does
  // for IRAF's own section.
  auto findings = [&dir](const std::string& name) {
    std::istringstream lines(tt::run({"fitsverify", name}, dir.path()).out);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("*** ") || line.starts_with("**** ")) found += line + "\n";
    }
    return found;
  };
  EXPECT_EQ(findings("x01_ms.fits"), "*** Warning: Some CRVALi keywords appear to be missing; expected 2.\n"
                                     "**** Verification found 1 warning(s) and 0 error(s). ****\n");
  EXPECT_EQ(findings("iraf_ms.fits"), findings("x01_ms.fits"));
}

// A section of a spectrum whose wavelength axis is given by a table (CTYPE1 'WAVE-TAB', the table in a binary
// table extension) keeps the table: astropy.wcs reads the section's pixels at the wavelengths of the original's.
TEST_F(DividraForeign, SectionOfAWaveTabSpectrumKeepsItsTable) {
  tt::ScratchDir dir;
  const char* const make = R"PY(
import sys, os
import numpy as np
from astropy.io import fits
os.chdir(sys.argv[1])
n = 100
lam = 5000 + 0.5 * np.arange(n) + 1e-3 * np.arange(n) ** 2
h = fits.Header()
h['CTYPE1'] = 'WAVE-TAB'; h['CUNIT1'] = 'Angstrom'; h['CRPIX1'] = 1.0; h['CDELT1'] = 1.0; h['CRVAL1'] = 1.0
h['PS1_0'] = 'WCS-TAB'; h['PS1_1'] = 'COORDS'
column = fits.Column(name='COORDS', format='%dD' % n, dim='(1,%d)' % n, array=lam.reshape(1, n, 1))
fits.HDUList([fits.PrimaryHDU((1000 + np.arange(n)).astype('>f4'), h),
              fits.BinTableHDU.from_columns([column], name='WCS-TAB')]).writeto('wtab.fits')
)PY";
  const tt::RunResult made = tt::run_python(make, {dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  tt::write_file(dir / "cut.txt", "11 30 1 1\r\n");
  const tt::RunResult cut = dividra(dir.path(), {"wtab.fits", "cut.txt"});
  ASSERT_EQ(cut.exit_code, 0) << cut.out << cut.err;
  const tt::RunResult read = tt::run_python(R"PY(
import sys, os
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
os.chdir(sys.argv[1])
def world(name):
    with fits.open(name) as f:
        return WCS(f[0].header, fobj=f).all_pix2world(np.arange(f[0].header['NAXIS1']), 0)[0]
a, b = world('wtab.fits'), world('x01_wtab.fits')
print(len(b), np.max(np.abs(b - a[10:30])), end='')
)PY",
                                            {dir.path().string()});
  ASSERT_EQ(read.exit_code, 0) << read.err;
  EXPECT_EQ(read.out, "20 0.0");
  TELK_REQUIRE_PEER("fitsverify");
  expect_fitsverify_ok(dir.path(), {"x01_wtab.fits"});
}

}  // namespace

namespace {

// Sections of three-dimensional images keep every plane: apall's four bands (spectrum, raw, background, sigma) of
// IRAF's echelle orders and astropy's cube hold, plane by plane, the columns and rows astropy reads in the section
// of the original; IRAF lists the section's wavelengths of every band as those of its own section of the original.
TEST(DividraThreeAxes, SectionsKeepEveryPlane) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  tt::ScratchDir dir;
  const tt::RunResult spectra = tt::make_foreign_spectra(dir.path());
  ASSERT_EQ(spectra.exit_code, 0) << spectra.out << spectra.err;
  const tt::RunResult kit = tt::make_foreign_fits(dir.path());
  ASSERT_EQ(kit.exit_code, 0) << kit.err;
  tt::write_file(dir / "band.txt", "11 200 2 3\r\n");
  tt::write_file(dir / "cube.txt", "5 50 3 37\r\n");
  ASSERT_EQ(dividra(dir.path(), {"band.fits", "band.txt"}).exit_code, 0);
  ASSERT_EQ(dividra(dir.path(), {"cube.fits", "cube.txt"}).exit_code, 0);
  const tt::RunResult compared = tt::run_python(R"PY(
import sys, numpy as np
from astropy.io import fits
folder = sys.argv[1]
for piece, parent, x1, x2, y1, y2 in (('x01_band.fits', 'band.fits', 11, 200, 2, 3),
                                      ('x01_cube.fits', 'cube.fits', 5, 50, 3, 37)):
    a = fits.getdata(folder + '/' + parent)[:, y1 - 1:y2, x1 - 1:x2]
    b = fits.getdata(folder + '/' + piece)
    print(piece, b.shape, 'same' if np.array_equal(a, b) else 'differs')
)PY",
                                                {dir.path().string()});
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  EXPECT_EQ(compared.out, "x01_band.fits (4, 2, 190) same\nx01_cube.fits (3, 35, 46) same\n");
  std::string script;
  for (const char* band : {"1", "4"}) {
    script += std::string("listpixels x01_band.fits[*,*,") + band + "] wcs=world formats=\"%.12g\" > ours" + band +
              ".txt\n";
    script += std::string("listpixels band.fits[11:200,2:3,") + band + "] wcs=world formats=\"%.12g\" > iraf" + band +
              ".txt\n";
  }
  const tt::RunResult listed = tt::run_iraf("noao\nonedspec\n" + script, dir.path());
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  for (const char* band : {"1", "4"}) {
    SCOPED_TRACE(band);
    const std::string ours = tt::read_file(dir / (std::string("ours") + band + ".txt"));
    EXPECT_EQ(ours.size() > 1000 ? ours : std::string("too short: ") + ours,
              tt::read_file(dir / (std::string("iraf") + band + ".txt")));
  }
  // IRAF's EPOCH and the added reference pixels without CRVALn of a multispec section are warnings; no errors.
  TELK_REQUIRE_PEER("fitsverify");
  for (const char* name : {"x01_band.fits", "x01_cube.fits"}) {
    const auto v = tt::run({"fitsverify", "-q", "-e", name}, dir.path());
    EXPECT_NE(v.out.find("verification OK"), std::string::npos) << name << v.out << v.err;
  }
}

}  // namespace
