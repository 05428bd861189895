// The group statistics and the gain finder judged by numpy (the same formulas, independently) and by IRAF
// (imstatistics with nclip=0; noao.obsutil.findgain with center=mean and nclip=0), on frames astropy writes.
#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/image/gain_finder.hpp"
#include "imagebench/image/group_frame_reader.hpp"
#include "imagebench/image/region_statistics.hpp"
#include "imagebench/shell/group_statistics.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::run_iraf;
using telk::testing::run_python;
using telk::testing::ScratchDir;

// Splits at white space. std::stod throws on a word that does not start with a number, which the
// gain test relies on to pass over IRAF's other output; it also stops quietly at trailing
// characters, so "3:" reads as 3.
std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (std::string w; in >> w;) v.push_back(std::stod(w));
  return v;
}

// Decimals printed in a number text ("20500.58" -> 2, "40000" -> 0).
int decimals(const std::string& t) {
  const auto p = t.find('.');
  return p == std::string::npos ? 0 : static_cast<int>(t.size() - p - 1);
}

class ImageToolPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    TELK_REQUIRE_PEER("irafcl");
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  }
  ScratchDir dir;
  // Must stay declared before fits: members are destroyed in reverse order, so the callback held
  // by fits can never write to a list that is already gone.
  std::vector<std::string> module_messages;
  FitsModule fits{[this](std::string_view t) { module_messages.emplace_back(t); }};
  platform::ScriptedDialogs dialogs;
};

// The printed table is parsed back into numbers and held against two independent calculations on
// the same files, numpy for all 15 fields and imstatistics for four of them. Each tolerance
// follows from the decimals printed, so a wrong last digit fails.
TEST_F(ImageToolPeers, StatisticsLineAgreesWithNumpyAndImstatistics) {
  // Two 16-bit frames (BZERO 32768) and one of 32-bit floats, 200 x 150.
  auto made = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "rng = np.random.default_rng(5)\n"
      "for i, name in enumerate(['s1', 's2']):\n"
      "    d = rng.normal(20000 + 3000 * i, 400, (150, 200)).round().astype(np.int32)\n"
      "    h = fits.PrimaryHDU((d - 32768).astype('>i2'))\n"
      "    h.header['BZERO'] = 32768\n"
      "    h.header['BSCALE'] = 1\n"
      "    h.writeto(sys.argv[1] + '/' + name + '.fits', overwrite=True)\n"
      "d = (rng.gamma(2.0, 30.0, (150, 200)) - 10).astype('>f4')\n"
      "fits.PrimaryHDU(d).writeto(sys.argv[1] + '/s3.fits', overwrite=True)\n",
      {dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ChosenFiles chosen;
  for (const char* name : {"s1", "s2", "s3"}) {
    ChosenFile f;
    f.path = (dir / (std::string(name) + ".fits")).string();
    // numpy shapes are rows first, so the (150, 200) arrays written above are 200 wide and 150
    // high here.
    f.naxis1 = 200;
    f.naxis2 = 150;
    chosen.files.push_back(f);
  }
  GroupStatisticsForm form(chosen, fits, dialogs, true, false);
  // The order is x1, x2, y1, y2, both ends included: 180 columns by 120 rows, 21600 pixels. The
  // numpy slice and the IRAF sections below name the same rectangle and must change with it.
  form.corner_texts = {"11", "190", "21", "140"};
  // run() returns the number of files measured, so 3 means that none was skipped.
  ASSERT_EQ(form.run(), 3) << dialogs.transcript();

  // Our lines: 15 numbers each once the ":" between the places are read as blanks. (A total wider than its
  // field shifts the rest of its line, as it may.)
  std::vector<std::string> lines;
  std::vector<std::vector<double>> ours_all;
  {
    std::istringstream in(form.table);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Leaves just the lines of numbers: rectangle lines start with "[", file names with "/"
      // because the paths are absolute, rules with "-", and the column heading is known by its
      // "TotalSum".
      if (line.empty() || line[0] == '[' || line[0] == '/' || line[0] == '-' || line.find("TotalSum") != std::string::npos)
        continue;
      std::string spaced = line;
      // Without the blanks, two places printed with no space after the colon would form one word,
      // and std::stod would stop at the colon and lose the second number.
      std::replace(spaced.begin(), spaced.end(), ':', ' ');
      lines.push_back(line);
      ours_all.push_back(numbers(spaced));
    }
  }
  ASSERT_EQ(lines.size(), 3u) << form.table;
  EXPECT_EQ(lines[0].size(), 178u);

  auto numpy = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "for name in sys.argv[2:]:\n"
      "    p = fits.getdata(sys.argv[1] + '/' + name + '.fits').astype(np.float64)[20:140, 10:190]\n"
      "    n = p.size; s = p.sum(); m = s / n; d = p - m; v = (d * d).sum() / (n - 1); sd = np.sqrt(v)\n"
      "    imax = np.argmax(p); imin = np.argmin(p)\n"
      "    ys, xs = np.mgrid[21:141, 11:191]\n"
      "    print(repr(s), repr(p.flat[imax]), imax % 180 + 11, imax // 180 + 21, repr(m), repr(p.flat[imin]),\n"
      "          imin % 180 + 11, imin // 180 + 21, repr(sd), repr(np.abs(d).sum() / n), repr(v),\n"
      "          repr((d ** 3).sum() / (n * sd ** 3)), repr((d ** 4).sum() / (n * v * v) - 3),\n"
      "          repr((p * xs).sum() / s), repr((p * ys).sum() / s))\n",
      {dir.path().string(), "s1", "s2", "s3"});
  // numpy counts from 0 and leaves out the end, so [20:140, 10:190] is y 21 to 140 and x 11 to
  // 190. A flat index i in that cut is x = i % 180 + 11 and y = i / 180 + 21; index 181, for
  // example, is pixel (12, 22).
  ASSERT_EQ(numpy.exit_code, 0) << numpy.err;
  std::istringstream numpy_lines(numpy.out);
  // Decimals of each field in table order: total, maximum and its x and y, mean, minimum and its x
  // and y, standard deviation, mean absolute deviation, variance, skewness, kurtosis less 3, and
  // the flux-weighted x and y. The -1 marks the total, which gets a relative tolerance instead.
  // With 4 decimals a field may differ by half a unit of the last one, 0.00005.
  const int kDecimals[15] = {-1, 3, 0, 0, 4, 3, 0, 0, 4, 4, 4, 4, 4, 2, 2};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_EQ(ours_all[i].size(), 15u);
    std::string expected_line;
    std::getline(numpy_lines, expected_line);
    const std::vector<double> expected = numbers(expected_line);
    ASSERT_EQ(expected.size(), 15u);
    for (int k = 0; k < 15; ++k) {
      const double ours = ours_all[i][static_cast<std::size_t>(k)];
      // Exactly what numpy gives, to the digits the line prints (the total to 15 significant digits).
      const double tolerance =
          kDecimals[k] < 0 ? std::fabs(expected[k]) * 1e-14 : 0.5 * std::pow(10.0, -kDecimals[k]) + 1e-9;
      EXPECT_NEAR(ours, expected[k], tolerance) << "field " << k;
    }
  }

  // IRAF's imstatistics of the same section: npix, mean, stddev, min, max, to the digits it prints.
  auto iraf = run_iraf(
      "imstatistics (\"s1.fits[11:190,21:140],s2.fits[11:190,21:140],s3.fits[11:190,21:140]\", "
      "fields=\"npix,mean,stddev,min,max\", nclip=0, format=no)\n",
      dir.path());
  ASSERT_EQ(iraf.exit_code, 0) << iraf.out << iraf.err;
  std::vector<std::vector<std::string>> rows;
  {
    std::istringstream in(iraf.out);
    for (std::string l; std::getline(in, l);) {
      std::istringstream words(l);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      // IRAF may print other text around the results. A result row is known by its five words, the
      // first being the pixel count 180 * 120 = 21600, so this number depends on the rectangle.
      if (w.size() == 5 && w[0] == "21600") rows.push_back(w);
    }
  }
  ASSERT_EQ(rows.size(), 3u) << iraf.out;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    const std::vector<double>& v = ours_all[i];
    const double ours[4] = {v[4], v[8], v[5], v[1]};  // mean, stddev, min, max
    const int our_decimals[4] = {4, 4, 3, 3};
    for (int k = 0; k < 4; ++k) {
      // Word 0 is npix, already used to find the row, hence the k + 1.
      const std::string& t = rows[i][static_cast<std::size_t>(k + 1)];
      // Both sides are rounded, so the two half units add up: a mean that IRAF prints as
      // "20500.58" and the table with 4 decimals may differ by 0.005 + 0.00005.
      EXPECT_NEAR(ours[k], std::stod(t), 0.5 * std::pow(10.0, -decimals(t)) + 0.5 * std::pow(10.0, -our_decimals[k]))
          << "imstatistics field " << k + 1 << " " << t;
    }
  }
}

// The expected gain follows from the simulated numbers. The flats lie near 500 + 40000 / 2 = 20500
// ADU, so the signal of both together is 2 * 20500 - 2 * 500 = 40000. The variance of the flat
// difference is about 20012.5 and that of the bias difference 12.5, and 40000 / 20000 gives 2.
TEST_F(ImageToolPeers, GainAgreesWithFindgainNumpyAndTheTrueGain) {
  // Gain 2 e-/ADU, read noise 5 e-, bias 500 ADU, flats of 40000 e- (Poisson), a fixed seed; 260 x 240 frames of
  // 32-bit floats, the box 200 x 200.
  auto made = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "rng = np.random.default_rng(11)\n"
      "g, ron, bias, level, shape = 2.0, 5.0, 500.0, 40000.0, (240, 260)\n"
      "for n in ('z1', 'z2'):\n"
      "    fits.writeto(sys.argv[1] + '/' + n + '.fits', (bias + rng.normal(0, ron / g, shape)).astype('>f4'))\n"
      "for n in ('f1', 'f2'):\n"
      "    e = rng.poisson(level, shape)\n"
      "    fits.writeto(sys.argv[1] + '/' + n + '.fits', (bias + e / g + rng.normal(0, ron / g, shape)).astype('>f4'))\n",
      {dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  LoadedImage image;
  image.path = dir / "f1.fits";
  image.naxis1 = 260;
  image.naxis2 = 240;
  GainFrameFiles files;
  GainFinderForm form(image, files, fits, dialogs);
  form.load(GainBox{21, 220, 11, 210});
  for (int k = 0; k < 4; ++k) {
    const char* names[4] = {"z1", "z2", "f1", "f2"};
    // The path has to be queued before choose_file asks for it. The slots are in the order bias 1,
    // bias 2, flat 1, flat 2, the same order in which ComputeGain takes the frames.
    dialogs.answer_path(dir / (std::string(names[k]) + ".fits"));
    form.choose_file(k);
  }
  ASSERT_TRUE(form.calculate()) << dialogs.transcript();
  // The numbers stand on the second line of the table, after the first CR LF. The cut at 105
  // characters keeps later text away from numbers(), which would throw on a word.
  const std::string line = form.table.substr(form.table.find("\r\n") + 2, 105);
  const std::vector<double> printed = numbers(line);
  ASSERT_EQ(printed.size(), 9u) << line;
  const double ron = printed[0], gain = printed[1];
  EXPECT_EQ(printed[2], 40000);

  // The unrounded numbers, from the same frames the form read.
  std::array<Matrix<float>, 4> frames;
  FitsImageReader reader;
  const char* names[4] = {"z1", "z2", "f1", "f2"};
  for (int k = 0; k < 4; ++k)
    ASSERT_EQ(ReadGroupFrame(fits, reader, dir / (std::string(names[k]) + ".fits"), true, false,
                             frames[static_cast<std::size_t>(k)])
                  .status,
              GroupFrameStatus::Read);
  // The form shows rounded values, so the calculation is repeated here on the frames themselves.
  // That lets the formulas be compared to a relative 1e-9, while the printed text is checked
  // separately to its three decimals.
  const GainResult r = ComputeGain(frames[0], frames[1], frames[2], frames[3], 21, 220, 11, 210);

  // numpy, the formulas on the frames as astropy reads them.
  auto numpy = run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "f = [fits.getdata(sys.argv[1] + '/' + n + '.fits').astype(np.float64)[10:210, 20:220] for n in ('z1', 'z2', 'f1', 'f2')]\n"
      "sb = (f[0] - f[1]).std(ddof=1); sf = (f[2] - f[3]).std(ddof=1)\n"
      "g = (f[2].mean() + f[3].mean() - f[0].mean() - f[1].mean()) / (sf * sf - sb * sb)\n"
      "print(repr(g), repr(g * sb / np.sqrt(2)), repr(sb), repr(sf), *[repr(x.mean()) for x in f])\n",
      {dir.path().string()});
  ASSERT_EQ(numpy.exit_code, 0) << numpy.err;
  // In the order printed: gain, read noise, the standard deviations of the bias and flat
  // differences, then the four means. ddof=1 divides by n - 1.
  const std::vector<double> np = numbers(numpy.out);
  ASSERT_EQ(np.size(), 8u);
  EXPECT_NEAR(r.gain, np[0], 1e-9 * np[0]);
  EXPECT_NEAR(r.ron, np[1], 1e-9 * np[1]);
  EXPECT_NEAR(r.std_bias, np[2], 1e-9 * np[2]);
  EXPECT_NEAR(r.std_flat, np[3], 1e-9 * np[3]);
  EXPECT_NEAR(gain, np[0], 0.0005 + 1e-9);
  EXPECT_NEAR(ron, np[1], 0.0005 + 1e-9);

  // IRAF: findgain (it rounds to two decimals), and imstatistics of the frames and of their differences.
  auto iraf = run_iraf(
      "imarith (\"f1\", \"-\", \"f2\", \"df\")\nimarith (\"z1\", \"-\", \"z2\", \"dz\")\n"
      "imstatistics (\"z1[21:220,11:210],z2[21:220,11:210],f1[21:220,11:210],f2[21:220,11:210],"
      "dz[21:220,11:210],df[21:220,11:210]\", fields=\"mean,stddev\", nclip=0, format=no)\n"
      "noao\nobsutil\n"
      "findgain (\"f1\", \"f2\", \"z1\", \"z2\", section=\"[21:220,11:210]\", center=\"mean\", nclip=0, "
      "verbose=no)\n",
      dir.path());
  ASSERT_EQ(iraf.exit_code, 0) << iraf.out << iraf.err;
  std::vector<std::vector<double>> pairs;
  {
    std::istringstream in(iraf.out);
    for (std::string l; std::getline(in, l);) {
      // The interpreter's prompt can share a line with a result, so everything up to the last "> "
      // is dropped first.
      const auto p = l.rfind("> ");
      std::vector<double> v;
      try {
        v = numbers(p == std::string::npos ? l : l.substr(p + 2));
      } catch (const std::exception&) {
        // A line with words in it holds no result pair.
        continue;
      }
      if (v.size() == 2) pairs.push_back(v);
    }
  }
  // Six rows from imstatistics, in the order z1, z2, f1, f2, dz, df, and then findgain's gain and
  // read noise. The indices below depend on this order, so a further IRAF command that prints two
  // numbers would shift them.
  ASSERT_EQ(pairs.size(), 7u) << iraf.out;
  const double means[4] = {r.mean_bias1, r.mean_bias2, r.mean_flat1, r.mean_flat2};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(means[k], pairs[static_cast<std::size_t>(k)][0], 1e-5 * means[k]) << k;
  EXPECT_NEAR(r.std_bias, pairs[4][1], 1e-5 * r.std_bias);
  EXPECT_NEAR(r.std_flat, pairs[5][1], 1e-5 * r.std_flat);
  // Half a unit of findgain's second decimal and of our third come to 0.0055, just inside 0.006.
  EXPECT_NEAR(gain, pairs[6][0], 0.006);
  // The read noise is the gain times the bias scatter over the square root of 2, so an error in
  // the gain reaches it multiplied by ron / gain. Near 5 and 2 that allows 0.015 + 0.006 = 0.021.
  EXPECT_NEAR(ron, pairs[6][1], 0.006 * ron / gain + 0.006);
  // The truth: 2 e-/ADU within 3 %.
  EXPECT_NEAR(gain, 2.0, 0.06);
  // These go into the test report as properties and decide nothing.
  RecordProperty("gain", std::to_string(r.gain));
  RecordProperty("findgain", std::to_string(pairs[6][0]));
}

}  // namespace
}  // namespace telk::imagebench
#endif
