// The Gaussian equivalent-width estimate: the drag, the release's prompt, the recording in the result files and
// on the clipboard. The estimate is checked against the closed form of a Gaussian's area and against numpy's
// integral of the drawn curve; the texts are written out by hand from the numbers noted beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "platform/gui/clipboard.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/lines/gauss_ew_recording.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// A normalised order of 100 pixels of 0.05 A from 5000 A, divided by its continuum, shown whole.
SpectrumRecord DividedStarOrder(const std::string& path) {
  SpectrumRecord r = fixtures::OneOrder(std::vector<double>(100, 1.0), 5000.0, 0.05);
  r.FilePath = path;
  r.ObjectName = "HD 12345  ";
  r.DividedFlags[1] = -1;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 100;
  r.PlotYMin = -0.1;
  r.PlotYMax = 1.5;
  r.HjdObs = 2460000.5;
  return r;
}

// The drag from the core at pixel 50 to the half-depth point at pixel 53, flux 0.4: depth 0.6, half width
// 3 pixels = 0.15 A.
GaussBand Dragged(SpectrumRecord& r) {
  GaussBand band;
  GaussBandMove(r, nullptr, band, 50, 0.5);
  GaussBandMove(r, nullptr, band, 52, 0.3);
  GaussBandMove(r, nullptr, band, 53, 0.4);
  return band;
}

TEST(GaussEwRecording, EstimateIsTheGaussiansAreaAndNumpysIntegralOfTheDrawnCurve) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  SpectrumRecord r = DividedStarOrder("/nonexistent/star.fits");
  GaussBand band = Dragged(r);
  ASSERT_TRUE(band.drawn);
  std::optional<GaussPending> p = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(band.started || band.drawn);
  // depth x HWHM x sqrt(pi / ln 2) = 0.6 x 0.15 x 2.12893403886245 = 0.191604063...
  const double closed_form = 0.6 * 0.15 * std::sqrt(M_PI / std::log(2.0));
  EXPECT_NEAR(text::leading_number(p->text1), closed_form, 1e-6);
  EXPECT_EQ(p->text1, "   0.191604");
  EXPECT_NEAR(p->depth, 0.6, 1e-12);
  EXPECT_NEAR(p->half_width, 0.15, 1e-12);
  // The curve drawn over pixels 2..100 (element n for pixel 1 + n): numpy's trapezoid area of 1 - g.
  std::string curve;
  for (std::size_t n = 1; n < r.GaussEstimateCurve.size(); ++n)
    curve += " " + std::to_string(static_cast<double>(r.GaussEstimateCurve[n]));
  const auto run = telk::testing::run_python(
      "import sys, numpy as np\n"
      "g = np.array([float(v) for v in sys.argv[1].split()])\n"
      "print('%.12f' % np.trapezoid(1.0 - g, dx=0.05) if hasattr(np, 'trapezoid') else np.trapz(1.0 - g, dx=0.05))\n",
      {curve});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const double numpy_area = std::stod(run.out);
  EXPECT_NEAR(text::leading_number(p->text1) / numpy_area, 1.0, 1e-3);
  // Without a list: the centre (pixel 50 = 5002.45 A) rounded to 0.001, "####0.0000" in nine characters.
  EXPECT_EQ(p->label2, "5002.4500");
  EXPECT_FALSE(p->prev_next_visible);
  EXPECT_EQ(p->quality, "BEST!");
  EXPECT_EQ(r.QualityWord, "BEST!");
  EXPECT_EQ(p->record.cent_l, "5002.4500");
  EXPECT_EQ(p->record.grav_x, "50.00");
  // FWHM 0.3 A = 299792.458 x 0.3 / 5002.45 = 17.9787 km/s
  EXPECT_EQ(p->record.fwhm, "17.979");
}

TEST(GaussEwRecording, BareReleaseRepeatsTheLastDragAndNothingBeforeAnyDragOrOnAnUndividedOrder) {
  SpectrumRecord r = DividedStarOrder("/nonexistent/star.fits");
  GaussBand band = Dragged(r);
  const std::optional<GaussPending> first = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(first.has_value());
  // A second release without a drag measures the last drag's points again and asks again.
  const std::optional<GaussPending> again = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->text1, first->text1);
  EXPECT_EQ(again->start_x, first->start_x);
  // Before any drag in the window: a press without a move (started, nothing drawn) or a bare release asks nothing.
  GaussBand fresh;
  EXPECT_FALSE(BeginGaussRecording(r, nullptr, fresh).has_value());
  GaussBandMove(r, nullptr, fresh, 40, 0.5);
  EXPECT_FALSE(BeginGaussRecording(r, nullptr, fresh).has_value());
  r.DividedFlags[1] = 0;
  band = Dragged(r);
  EXPECT_FALSE(BeginGaussRecording(r, nullptr, band).has_value());
  // Moves on the continuum level or outside the shown range are ignored.
  GaussBand idle;
  GaussBandMove(r, nullptr, idle, 50, 1.0);
  GaussBandMove(r, nullptr, idle, 100, 0.5);
  EXPECT_FALSE(idle.started);
}

TEST(GaussEwRecording, WriteRecordsTheEditedWidthInEveryFile) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "star.fits").string();
  SpectrumRecord r = DividedStarOrder(path);
  GaussBand band = Dragged(r);
  const std::optional<GaussPending> p = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(p.has_value());
  EwClipboardOptions milli;
  milli.milli_angstrom = true;
  platform::MemoryClipboard clipboard;
  r.SignalToNoise = 100.0f;
  // The user edited the width to 0.1234 A. S/N 100; rc = 1 - 0.6 = 0.4, int = 0.60000;
  // rect error 0.3 x 0.5 / 100 = 0.0015; Vollmann sqrt(1 + 1 / 0.4) |6 x 0.15 - 0.1234| / 100 = 0.01452886;
  // mean 0.00801443; Weff 299792.458 / 5002.45 x 0.1234 / 0.6 = 12.3254236, its error 0.1498 -> .1.
  const EwFinished f = FinishGaussRecording(r, *p, "YES", "  0.1234", milli, &clipboard);
  EXPECT_TRUE(f.message.empty()) << f.message;
  EXPECT_EQ(r.SignalToNoise, 100.0f);
  EXPECT_EQ(f.label1,
            "E.W.(5002.45)=   0.123400 A  +/-      0.014529 (     0.001500, 0.008014) A   with S/N= 100.0"
            " FWHM= .300 A (17.979 km/s ) int=0.60000    Weff=    12.325424+/-.1");
  EXPECT_EQ(f.label1_tip,
            " EWerr=Vollmann, rect, mean; int=line depth; Weff= EW/depth; gcW - grav.center; FWHMc - center of FWHM");
  const std::string rule(85, '-');
  EXPECT_EQ(telk::testing::read_file(dir / "star.ew"),
            rule + "\r\n  Intensity  Lambda(A)    E.W.(A)  Pixel  Method  Quality  FileName/order \r\n" + rule +
                "\r\n     0.600   5002.450      0.1234     50.000   GAUSS   BEST! " + path + "- 1 \r\n");
  const std::string ewr = telk::testing::read_file(dir / "star.ewR");
  ASSERT_EQ(ewr.size(), 219u);
  EXPECT_EQ(ewr.substr(109),
            "123.40    14.53     1.50      100.0     0.60000   5002.4500 50.00     5002.4500 17.979    GAUSS     "
            "BEST!\r\n   ");
  // The clipboard line in mA: 0.1234 A -> 123.40, the error 14.53.
  EXPECT_NE(clipboard.text().find("        123.40 ") , std::string::npos) << clipboard.text();
  EXPECT_NE(clipboard.text().find("         14.53 "), std::string::npos) << clipboard.text();
  EXPECT_EQ(clipboard.text(), f.clipboard);
  // A second estimate adds one line and one record of 110 bytes.
  band = Dragged(r);
  const std::optional<GaussPending> q = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(q.has_value());
  FinishGaussRecording(r, *q, "YES", q->text1, EwClipboardOptions{});
  EXPECT_EQ(telk::testing::read_file(dir / "star.ewR").size(), 329u);
}

// telk20t: the list entry and the .ew line, then the result text alone: no errors, no clipboard line, no .ewR.
TEST(GaussEwRecording, ClassicEndsWithTheResultTextAlone) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "star.fits").string();
  SpectrumRecord r = DividedStarOrder(path);
  r.SignalToNoise = 100.0f;
  GaussBand band = Dragged(r);
  const std::optional<GaussPending> p = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(p.has_value());
  platform::MemoryClipboard clipboard;
  const EwFinished f =
      FinishGaussRecording(r, *p, "YES", "  0.1234", EwClipboardOptions{}, &clipboard, {}, Edition::Classic);
  EXPECT_TRUE(f.message.empty()) << f.message;
  EXPECT_EQ(f.label1, "E.W.(5002.45)=   0.123400 A ");
  EXPECT_EQ(f.label1_tip, "");
  EXPECT_EQ(f.clipboard, "");
  EXPECT_EQ(clipboard.writes(), 0);
  const std::string rule(85, '-');
  EXPECT_EQ(telk::testing::read_file(dir / "star.ew"),
            rule + "\r\n  Intensity  Lambda(A)    E.W.(A)  Pixel  Method  Quality  FileName/order \r\n" + rule +
                "\r\n     0.600   5002.450      0.1234     50.000   GAUSS   BEST! " + path + "- 1 \r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "star.ewR"));
}

TEST(GaussEwRecording, EscWritesNothingButGivesTheTextsAndTheClipboardLine) {
  telk::testing::ScratchDir dir;
  SpectrumRecord r = DividedStarOrder((dir / "star.fits").string());
  GaussBand band = Dragged(r);
  const std::optional<GaussPending> p = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(p.has_value());
  platform::MemoryClipboard clipboard;
  const EwFinished f = FinishGaussRecording(r, *p, "NO", p->text1, EwClipboardOptions{}, &clipboard);
  EXPECT_FALSE(std::filesystem::exists(dir / "star.ew"));
  EXPECT_FALSE(std::filesystem::exists(dir / "star.ewR"));
  EXPECT_EQ(f.result_text, "E.W.(5002.45)=   0.191604 A ");
  EXPECT_EQ(clipboard.writes(), 1);
  EXPECT_FALSE(clipboard.text().empty());
}

TEST(GaussEwRecording, WithoutSignalToNoiseNoErrorIsInventedOrStored) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "star.fits").string();
  SpectrumRecord r = DividedStarOrder(path);
  GaussBand band = Dragged(r);
  const std::optional<GaussPending> p = BeginGaussRecording(r, nullptr, band);
  ASSERT_TRUE(p.has_value());
  platform::MemoryClipboard clipboard;
  EwClipboardOptions all;
  all.items.fill(true);
  const EwFinished f = FinishGaussRecording(r, *p, "YES", "  0.1234", all, &clipboard);
  EXPECT_TRUE(f.message.empty()) << f.message;
  EXPECT_EQ(r.SignalToNoise, 0.0f);
  EXPECT_EQ(f.ev, 0.0);
  EXPECT_EQ(f.er, 0.0);
  // No error piece; Weff's error is 0.
  EXPECT_EQ(f.label1,
            "E.W.(5002.45)=   0.123400 A  FWHM= .300 A (17.979 km/s ) int=0.60000    Weff=    12.325424+/-0");
  // err, errOld and SN left unfilled in the .ewR record (ten NUL bytes each, as the record keeps them).
  const std::string ewr = telk::testing::read_file(dir / "star.ewR");
  ASSERT_EQ(ewr.size(), 219u);
  EXPECT_EQ(ewr.substr(109),
            "123.40    " + std::string(30, '\0') + "0.60000   5002.4500 50.00     5002.4500 17.979    GAUSS     "
            "BEST!\r\n   ");
  // The clipboard's EWerr and SNR are zeros in their formats.
  EXPECT_NE(clipboard.text().find("      0.000000"), std::string::npos) << clipboard.text();
  EXPECT_NE(clipboard.text().find("   0.0"), std::string::npos) << clipboard.text();
}

}  // namespace
}  // namespace telk::specbench
