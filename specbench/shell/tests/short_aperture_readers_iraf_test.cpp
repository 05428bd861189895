// The readers of a wavelength scale beside the loader, on multispec images whose apertures are shorter than the
// image (IRAF's scopy and dispcor: apertures of 800, 1000 and 1200 pixels in an image 1200 wide): the pixels past an
// aperture's own length are no data for each of them. The telluric division divides nothing there (NaN), the chunk
// run finds no chunk there, the .200 transformation writes 0 there and names the short apertures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/telluric_division.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/convert200.hpp"
#include "specbench/files/image_transform.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/tests/loading_kit.hpp"
#include "specbench/shell/divide_dialog.hpp"
#include "specbench/velocity/chunk_run.hpp"
#include "specbench/velocity/tests/chunk_group_files.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
namespace tt = telk::testing;

constexpr int kReaderWidth = ShortApertureKit::kWidth, kReaderApertures = ShortApertureKit::kApertures;
constexpr const int* kReaderLength = ShortApertureKit::kLength;

// The kit, and aperture 1 (800 of 1200 pixels) alone, its padding not 0: lin.fits's line with 100 added to all of it
// (imarith), and log.fits's line, whose padding dispcor filled with the aperture's last value; with IRAF's
// wavelengths and values of every pixel.
struct ShortAperturesPaddedKit : ShortApertureKit {
  static tt::RunResult make(const fs::path& folder) {
    tt::RunResult made = ShortApertureKit::make(folder);
    if (made.exit_code == 0)
      made = tt::run_iraf(
          "imcopy lin.fits[*,1] one.fits verbose-\nimarith one.fits + 100 onep.fits verbose-\n"
          "imcopy log.fits[*,1] logone.fits verbose-\n"
          "listpixels onep.fits wcs=world formats=\"%.12g\" > onep.txt\n"
          "listpixels logone.fits wcs=world formats=\"%.12g\" > logone.txt\n"
          "listpixels lin.fits wcs=world formats=\"%.12g\" > lin.txt\n"
          "listpixels leg.fits wcs=world formats=\"%.12g\" > leg.txt\n"
          // Sections and binned copies: their logical pixels are not the physical ones of the entries' nw.
          "imcopy lin.fits[1:1200:2,*] bin.fits verbose-\nimcopy lin.fits[101:1200,*] sec.fits verbose-\n"
          "imcopy lin.fits[101:1200:2,*] secbin.fits verbose-\nimcopy lin.fits[1200:1,*] flip.fits verbose-\n"
          "imcopy leg.fits[1:1200:2,*] legbin.fits verbose-\n"
          "listpixels bin.fits wcs=world formats=\"%.12g\" > bin.txt\n"
          "listpixels sec.fits wcs=world formats=\"%.12g\" > sec.txt\n"
          "listpixels secbin.fits wcs=world formats=\"%.12g\" > secbin.txt\n"
          "listpixels flip.fits wcs=world formats=\"%.12g\" > flip.txt\n"
          "listpixels legbin.fits wcs=world formats=\"%.12g\" > legbin.txt\n",
          folder);
    return made;
  }
};

class ShortApertureReaders : public LoadingKitTest<ShortAperturesPaddedKit> {
 protected:
  void SetUp() override {
    LoadingKitTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* name : {"onep.fits", "logone.fits", "onep.txt", "logone.txt", "lin.txt", "leg.txt", "bin.txt",
                             "sec.txt", "secbin.txt", "flip.txt", "legbin.txt"})
      ASSERT_TRUE(fs::exists(kit_->path() / name)) << name << made_->out << made_->err;
  }
};

// A spectrum in pixels (a flat 500 a pixel, CTYPE1 'PIXEL') divided by the short apertures pixel by pixel: each
// pixel of an aperture's own length is 500 / divisor x the divisor's largest value; past it the quotient is NaN,
// not the flux scaled by the padding.
TEST_F(ShortApertureReaders, TelluricDivisionDividesNothingPastAnAperturesLength) {
  const fs::path divisor = copy("lin.fits", "divisor.fits");
  const int16_t own = load(divisor);
  ASSERT_NE(own, 0);
  // The divisor's flux as the loader reads it (taken before another slot is added).
  const Matrix<float> d = slots.record(own).Flux;
  double largest = 0;
  for (int k = 1; k <= kReaderApertures; ++k)
    for (int p = 1; p <= kReaderLength[k - 1]; ++p)
      largest = std::max(largest, static_cast<double>(d(static_cast<size_t>(p), static_cast<size_t>(k))));
  ASSERT_GT(largest, 0.0);

  const fs::path flat = dir.path() / "flat.fits";
  fixtures::WriteFloatFits(flat, kReaderWidth, kReaderApertures,
                           std::vector<float>(kReaderWidth * kReaderApertures, 500.0f), -32,
                           fixtures::Card("CTYPE1", "'PIXEL   '"));
  messages.clear();
  const int16_t slot = load(flat);
  ASSERT_NE(slot, 0);
  EXPECT_TRUE(messages.empty()) << messages[0];
  SpectrumRecord& r = slots.record(slot);
  r.DivisorPath = divisor.string();
  const Result divided = DivideWholeSpectrum(r, "WHOLE", false);
  ASSERT_TRUE(divided) << divided.message();
  for (int k = 1; k <= kReaderApertures; ++k) {
    SCOPED_TRACE(k);
    for (int p = 1; p <= kReaderWidth; ++p) {
      const float q = r.Flux(static_cast<size_t>(p), static_cast<size_t>(k));
      if (p > kReaderLength[k - 1]) {
        ASSERT_TRUE(std::isnan(q)) << p << " " << q;
        continue;
      }
      double v = d(static_cast<size_t>(p), static_cast<size_t>(k));
      if (v == 0.0) v = 1.0;
      ASSERT_NEAR(q, 500.0 / v * largest, 1e-4 * std::fabs(500.0 / v * largest)) << p;
    }
  }
}

// A chunk whose wavelengths lie only past aperture 1's own length (5450-5550 A: the aperture holds 5000-5400 A,
// its scale's function runs on to 5600 A over the padding) lies in no order: the run ends naming it, rather than
// measuring the padding.
TEST_F(ShortApertureReaders, ChunkRunFindsNoChunkPastAnAperturesLength) {
  ChunkRunInput in;
  for (const char* name : {"p1.fits", "p1_ThAr.fits", "p2.fits", "p2_ThAr.fits"})
    in.files.push_back(chunk_test::group_row(copy("lin.fits", name)));
  in.reference_pair = 1;
  in.spectra_mask_path = dir.path() / "night.ccfm";
  in.spectra_mask.lambda1 = {5450.0};
  in.spectra_mask.lambda2 = {5550.0};
  ChunkRun run(in);
  const Result r = run.run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), (dir.path() / "p1.fits").string() + " Bad chunck No.1 5450 - 5550");
}

// The .200 transformation of the short apertures: the pixels of each aperture's own length are its flux, those
// past it 0 (scopy's zeros, dispcor's fill are no spectrum), and the log names the short apertures. Its FDS file
// holds IRAF's wavelengths of every pixel (listpixels): along the aperture's own length those of its scale, past
// it the one IRAF holds there (the scale at the aperture's edge, half a pixel past its end), not the function run
// on; the suite reads the pair back with each aperture's length and those wavelengths.
TEST_F(ShortApertureReaders, TransformationTo200WritesZeroAndIrafsWavelengthsPastAnAperturesLength) {
  for (const std::string name : {"lin", "leg"}) {
    SCOPED_TRACE(name);
    const fs::path file = copy(name + ".fits", name + ".fits");
    const int16_t slot = load(file);
    ASSERT_NE(slot, 0);
    const Matrix<float> flux = slots.record(slot).Flux;
    GroupFileTable files;
    files.append(chunk_test::group_row(file));
    ImageTransformOptions o;
    o.create_fds = true;
    platform::ScriptedDialogs dialogs;
    std::vector<std::string> log;
    ASSERT_EQ(TransformImagesTo200(files, o, dialogs, [&](const std::string& t) { log.push_back(t); }), 0);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        file.string() +
                            ": apertures shorter than the image; their other pixels are written as 0: order 1: 800 "
                            "of 1200 pixels, order 2: 1000 of 1200 pixels"),
              log.end());
    const std::string out = tt::read_file(file.string() + ".200");
    const size_t header = out.size() - 4u * kReaderWidth * kReaderApertures;
    ASSERT_EQ(header % 2880, 0u);
    for (int k = 1; k <= kReaderApertures; ++k) {
      SCOPED_TRACE(k);
      for (int p = 1; p <= kReaderWidth; ++p) {
        const int32_t v = le_int32_at(out.data() + header + 4u * static_cast<size_t>((k - 1) * kReaderWidth + p - 1));
        if (p > kReaderLength[k - 1]) {
          ASSERT_EQ(v, 0) << p;
          continue;
        }
        ASSERT_NEAR(v, flux(static_cast<size_t>(p), static_cast<size_t>(k)), 0.5) << p;
      }
    }
    // IRAF's wavelength of every pixel, line after line.
    std::vector<double> iraf;
    {
      std::istringstream lines(tt::read_file(kit_->path() / (name + ".txt")));
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        double world = 0;
        if (words >> world) iraf.push_back(world);
      }
    }
    ASSERT_EQ(iraf.size(), static_cast<size_t>(kReaderWidth * kReaderApertures));
    const std::string fds = tt::read_file(file.string() + ".fds");
    ASSERT_EQ(fds.size(), 4u * kReaderWidth * kReaderApertures);
    const auto fds_at = [&](int k, int p) {
      return le_int32_at(fds.data() + 4u * static_cast<size_t>((k - 1) * kReaderWidth + p - 1));
    };
    for (int k = 1; k <= kReaderApertures; ++k) {
      SCOPED_TRACE(k);
      double inside = 0, past = 0;
      for (int p = 1; p <= kReaderWidth; ++p) {
        const size_t at = static_cast<size_t>((k - 1) * kReaderWidth + p - 1);
        double& worst = p <= kReaderLength[k - 1] ? inside : past;
        worst = std::max(worst, std::fabs(fds_at(k, p) / 10000.0 - iraf[at]));
      }
      // The FDS file's integers of 1e-4 A, past the end too (the scale at nw + 0.5 itself): against 0.25 A
      // (half a pixel) for the end pixel's own wavelength and up to 200 A for the function run on.
      EXPECT_LE(inside, 0.5e-4 + 1e-9);
      EXPECT_LE(past, 0.5e-4 + 1e-9);
    }
    // The pair as the suite reads it (the open dialog's conversion of a .200 file with its FDS file): a clean fit
    // of each aperture's own pixels, whose entries keep their lengths, as slist reads them, and IRAF's wavelengths
    // along them.
    platform::ScriptedDialogs asked;
    asked.set_default_answer(platform::Answer::No);
    Convert200Context context;
    context.dialogs = &asked;
    const Convert200Outcome converted = Convert200ToFits(file.string() + ".200", file.string() + ".fds",
                                                         kReaderWidth, kReaderApertures, context);
    ASSERT_EQ(converted.status, Convert200Outcome::Status::Done) << converted.message << asked.transcript();
    EXPECT_EQ(asked.transcript().find("Wavelength solution problem"), std::string::npos) << asked.transcript();
    fs::copy_file(converted.fits_path, dir.path() / "back.fits", fs::copy_options::overwrite_existing);
    fs::remove(dir.path() / "back.sl");
    fs::remove(dir.path() / "back.txt");
    const tt::RunResult listed = tt::run_iraf(
        "noao\nonedspec\nslist back.fits apertures=\"\" long_header=no > back.sl\n"
        "listpixels back.fits wcs=world formats=\"%.12g\" > back.txt\n",
        dir.path());
    std::vector<int> lengths;
    std::vector<double> back;
    {
      std::istringstream lines(tt::read_file(dir.path() / "back.sl"));
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() >= 8) lengths.push_back(std::stoi(w[7]));
      }
      std::istringstream pixels(tt::read_file(dir.path() / "back.txt"));
      for (std::string line; std::getline(pixels, line);) {
        std::istringstream words(line);
        double world = 0;
        if (words >> world) back.push_back(world);
      }
    }
    EXPECT_EQ(lengths, (std::vector<int>{kReaderLength[0], kReaderLength[1], kReaderLength[2]}))
        << listed.out << listed.err;
    ASSERT_EQ(back.size(), iraf.size()) << listed.out << listed.err;
    for (int k = 1; k <= kReaderApertures; ++k) {
      double worst = 0;
      for (int p = 1; p <= kReaderLength[k - 1]; ++p) {
        const size_t at = static_cast<size_t>((k - 1) * kReaderWidth + p - 1);
        worst = std::max(worst, std::fabs(back[at] - iraf[at]));
      }
      EXPECT_LT(worst, 1e-3) << "aperture " << k;
    }
  }
}

// The .200 transformation of sections and binned copies of the short apertures (IRAF's imcopy: every second
// pixel, LTM1_1 0.5; the pixels from 101, LTV1 -100; both; the line reversed, LTM1_1 -1; and the Legendre scales
// binned), whose entries keep nw in the whole image's physical pixels. The FDS file holds IRAF's wavelength of
// every pixel (listpixels): the scale along each aperture's own pixels (those whose physical centre
// (l - LTV1) / LTM1_1 lies within 0.5 .. nw + 0.5), and past them the one IRAF holds there, the scale at physical
// pixel nw + 0.5 (in a binned copy a quarter of a pixel past the mean of the two logical pixels beside the edge).
// The .200 file's flux is 0 there.
TEST_F(ShortApertureReaders, TransformationTo200OfSectionsHoldsIrafsWavelengthsPastAnAperturesLength) {
  for (const std::string name : {"bin", "sec", "secbin", "flip", "legbin"}) {
    SCOPED_TRACE(name);
    const fs::path file = copy(name + ".fits", name + ".fits");
    const fits::HeaderCards h = fits::read_header(file);
    ASSERT_TRUE(h.ok());
    const int width = static_cast<int>(h.number("NAXIS1").value_or(0));
    const double ltv = h.number("LTV1").value_or(0.0), ltm = h.number("LTM1_1").value_or(1.0);
    ASSERT_GT(width, 0);
    std::vector<double> world;
    {
      std::istringstream lines(tt::read_file(kit_->path() / (name + ".txt")));
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        double w = 0;
        if (words >> w) world.push_back(w);
      }
    }
    ASSERT_EQ(world.size(), static_cast<size_t>(width * kReaderApertures));
    GroupFileTable files;
    files.append(chunk_test::group_row(file));
    ImageTransformOptions o;
    o.create_fds = true;
    platform::ScriptedDialogs dialogs;
    ASSERT_EQ(TransformImagesTo200(files, o, dialogs, [](const std::string&) {}), 0);
    const std::string out = tt::read_file(file.string() + ".200");
    const std::string fds = tt::read_file(file.string() + ".fds");
    ASSERT_EQ(fds.size(), 4u * static_cast<size_t>(width * kReaderApertures));
    ASSERT_GE(out.size(), fds.size());
    const size_t header = out.size() - fds.size();
    double inside = 0, past = 0;
    int padding = 0;
    for (int k = 1; k <= kReaderApertures; ++k) {
      for (int l = 1; l <= width; ++l) {
        const size_t at = static_cast<size_t>((k - 1) * width + l - 1);
        const double physical = (l - ltv) / ltm;
        const bool data = physical >= 0.5 && physical <= kReaderLength[k - 1] + 0.5;
        double& worst = data ? inside : past;
        worst = std::max(worst, std::fabs(le_int32_at(fds.data() + 4 * at) / 10000.0 - world[at]));
        if (!data) {
          ++padding;
          EXPECT_EQ(le_int32_at(out.data() + header + 4 * at), 0) << k << " " << l;
        }
      }
    }
    // Aperture 1 of 800 and aperture 2 of 1000 physical pixels in a line of 1200: a binned copy has 200 and 100
    // logical pixels past them, the others 400 and 200.
    EXPECT_EQ(padding, ltm == 0.5 ? 300 : 600);
    // IRAF's values to 12 digits against the FDS file's integers of 1e-4 A: the rounding alone, against 0.25 A
    // (a quarter of a binned copy's pixel) where the edge is taken between logical pixels, and 7.5e-5 A where
    // the mean of two rounded wavelengths is rounded again.
    EXPECT_LE(inside, 0.5e-4 + 1e-7);
    EXPECT_LE(past, 0.5e-4 + 1e-7);
  }
}

// The natural cubic spline through the points of the first two columns of a listpixels file, lines 1 .. n (the
// aperture's own pixels), evaluated at the abscissae of the file argv[3]; before the first point and past the last
// the straight line that goes on with the spline's value and slope there. One value a line.
const char* const kNaturalSpline = R"(
import sys
import numpy as np
rows = np.loadtxt(sys.argv[1])
n = int(sys.argv[2])
x, y = rows[:n, 0], rows[:n, 1]
t = np.loadtxt(sys.argv[3])
h = np.diff(x)
A = np.zeros((n, n))
r = np.zeros(n)
A[0, 0] = A[n - 1, n - 1] = 1.0
for i in range(1, n - 1):
    A[i, i - 1], A[i, i], A[i, i + 1] = h[i - 1], 2.0 * (h[i - 1] + h[i]), h[i]
    r[i] = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1])
M = np.linalg.solve(A, r)
first_slope = (y[1] - y[0]) / h[0] - h[0] * (2.0 * M[0] + M[1]) / 6.0
last_slope = (y[n - 1] - y[n - 2]) / h[n - 2] + h[n - 2] * (M[n - 2] + 2.0 * M[n - 1]) / 6.0
out = []
for v in t:
    if v <= x[0]:
        out.append(y[0] + (v - x[0]) * first_slope)
    elif v > x[n - 1]:
        out.append(y[n - 1] + (v - x[n - 1]) * last_slope)
    else:
        j = int(np.searchsorted(x, v))
        a, b, hj = x[j - 1], x[j], x[j] - x[j - 1]
        out.append(M[j - 1] * (b - v) ** 3 / (6 * hj) + M[j] * (v - a) ** 3 / (6 * hj)
                   + (y[j - 1] / hj - M[j - 1] * hj / 6) * (b - v) + (y[j] / hj - M[j] * hj / 6) * (v - a))
with open(sys.argv[4], "w") as f:
    for v in out:
        f.write("%.9g\n" % v)
)";

// The single-order resampling of the divide dialog onto a .wave grid, of aperture 1 alone (5000 .. 5400 A in its
// 800 pixels of a line of 1200) whose padding is not 0 (100 added by imarith; dispcor's fill with the last
// value). Grid order 1 runs from 5300 A to 5449.75 A, across the aperture's end; order 2 (5420 .. 5569.75 A) lies
// past it. Order 1 is the natural spline through IRAF's wavelengths and values of the aperture's own pixels, as
// numpy solves it, up to 5400 A and 0 past it; nothing of the padding reaches it; order 2 is 0, as an order
// beyond the spectrum.
TEST_F(ShortApertureReaders, SingleOrderResamplingReadsNoPadding) {
  constexpr int kGrid = 600;
  std::vector<float> grid;
  for (int o = 0; o < 2; ++o)
    for (int i = 0; i < kGrid; ++i) grid.push_back(static_cast<float>((o == 0 ? 5300.0 : 5420.0) + 0.25 * i));
  std::string bytes = tt::header({tt::value_card("SIMPLE", "T"), tt::value_card("BITPIX", "-32"),
                                  tt::value_card("NAXIS", "2"), tt::value_card("NAXIS1", std::to_string(kGrid)),
                                  tt::value_card("NAXIS2", "2"), "OBJECT  = 'completeFDSinfo_R4'",
                                  tt::value_card("BSCALE", "1.0"), tt::value_card("BZERO", "0.0")});
  for (float v : grid) tt::put_float(bytes, v);
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  const fs::path wave = dir.path() / "grid.wave";
  tt::write_file(wave, bytes);
  std::string abscissae;
  for (int i = 0; i < kGrid; ++i)
    abscissae += text::general_text(grid[static_cast<size_t>(i)], text::FloatWidth::Double) + "\n";
  tt::write_file(dir.path() / "grid.txt", abscissae);

  for (const std::string name : {"onep", "logone"}) {
    SCOPED_TRACE(name);
    const fs::path file = copy(name + ".fits", name + ".fits");
    const tt::RunResult spline =
        tt::run_python(kNaturalSpline, {(kit_->path() / (name + ".txt")).string(), "800",
                                        (dir.path() / "grid.txt").string(), (dir.path() / "expected.txt").string()});
    ASSERT_EQ(spline.exit_code, 0) << spline.out << spline.err;
    std::vector<double> expected;
    {
      std::istringstream in(tt::read_file(dir.path() / "expected.txt"));
      for (double v; in >> v;) expected.push_back(v);
    }
    ASSERT_EQ(expected.size(), static_cast<size_t>(kGrid));
    GroupFileTable table;
    GroupFileRow row{file.string(), {}};
    ReadGroupHeaderSummary(row.summary, file);
    table.append(row);
    platform::ScriptedDialogs dialogs;
    DivideDialogLogic logic(kSingleToMultiJob, table, dialogs, dir.path());
    logic.use_file(wave);
    logic.run();
    ASSERT_EQ(logic.failures(), 0) << logic.report();
    const fs::path out = dir.path() / (name + "_m.fits");
    const fits::HeaderCards h = fits::read_header(out);
    ASSERT_TRUE(h.ok());
    const std::string written = tt::read_file(out);
    const size_t H = static_cast<size_t>(h.header_length());
    ASSERT_GE(written.size(), H + 4u * 2 * kGrid);
    double worst = 0;
    int made_up = 0;  // values past the spectrum's end (in both orders)
    for (int i = 0; i < kGrid; ++i) {
      const float t = grid[static_cast<size_t>(i)];
      const float got = tt::get_float(written, H + 4u * static_cast<size_t>(i));
      // Past the spectrum's last wavelength nothing is made up: 0, as in an order beyond it.
      if (t > 5400.0f) {
        made_up += got != 0.0f ? 1 : 0;
        continue;
      }
      // Past the first 5 A, where the spline starts at the point before the grid rather than at pixel 1.
      if (t >= 5305.0f) worst = std::max(worst, std::fabs(got - expected[static_cast<size_t>(i)]));
    }
    // 32-bit wavelengths (a 5e-4 A step at 5400 A) and arithmetic: 0.02 of a count at worst on a continuum of
    // 1000 to 1100, against tens where the padding is interpolated.
    EXPECT_LT(worst, 0.1);
    for (int i = 0; i < kGrid; ++i) made_up += tt::get_float(written, H + 4u * static_cast<size_t>(kGrid + i)) != 0.0f;
    EXPECT_EQ(made_up, 0);
  }
}

}  // namespace
}  // namespace telk::specbench
