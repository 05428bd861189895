// The PeakFit window's headless logic: the peak table and its grid (deletion, sorting, vary toggles and edits that
// reach the peak numbered in column 0), the first fit, the parabola of Gauss+Parabola, the peak limit, failed fits
// that leave everything as it was, the line-list loader, the curves table and the clipboard texts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/number_text.hpp"
#include "numlib/include/profile_fit.h"
#include "specbench/lines/tests/peak_fit_fixtures.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using namespace peak_fit_fixtures;

std::vector<double> Centres(const PeakFitModel& m) {
  std::vector<double> c;
  for (const Peak& p : m.peaks) c.push_back(p.centre);
  return c;
}

// Three separated Gaussians at 5001, 5002.5, 5004 A with depths 0.5, 0.3, 0.6 (the third drawn first).
struct ThreePeaks : Bench {
  ThreePeaks() : Bench(Blend("GAUSS", {{0.5, 5001.0, 0.1, 0}, {0.3, 5002.5, 0.12, 0}, {0.6, 5004.0, 0.1, 0}}, 500, 3)) {
    window->load();
    drag(5004.0, 0.6, 0.1);
    drag(5001.0, 0.5, 0.1);
    drag(5002.5, 0.3, 0.12);
  }
};

TEST(PeakTable, DelPeakMovesTheLastPeakIntoTheSlotAndSortsByCentre) {
  PeakFitModel m;
  for (double c : {1.0, 2.0, 3.0, 4.0, 5.0}) {
    m.drag_centre = c;
    m.drag_amplitude = c / 10;
    m.drag_half_width = 0.1;
    ASSERT_TRUE(AddPeak(m, {}));
  }
  DelPeak(m, 2);
  EXPECT_EQ(Centres(m), (std::vector<double>{1, 3, 4, 5}));
  EXPECT_EQ(m.selected_peak, 4);
  EXPECT_DOUBLE_EQ(m.peaks[3].amplitude, 0.5);  // every value moved with its peak
  DelPeak(m, 0);
  EXPECT_EQ(m.count(), 0);
}

TEST(PeakTable, TheHundredthPeakIsAcceptedTheHundredAndFirstRefused) {
  Bench b(Blend("GAUSS", {}, 1000, 1));
  b.window->load();
  for (int k = 0; k < 100; ++k) b.drag(5000.5 + 0.05 * k, 0.2, 0.05);
  EXPECT_EQ(b.window->model().count(), 100);
  EXPECT_TRUE(b.dialogs.records().empty());
  b.dialogs.answer(platform::Answer::OK);
  b.drag(5001.0, 0.2, 0.05);
  EXPECT_EQ(b.window->model().count(), 100);
  EXPECT_EQ(b.dialogs.texts(), (std::vector<std::string>{"Peaks limit is 100. Sorry"}));
  EXPECT_EQ(b.window->grid().size(), 101u);
}

TEST(PeakTable, DragCloserThanAHundredthOrOnTheContinuumDrawsNothing) {
  Bench b(Blend("GAUSS", {}, 1000, 1));
  b.window->load();
  b.window->mouse_move(1, 5001.0, 0.5);
  b.window->mouse_move(1, 5001.005, 0.5);
  EXPECT_TRUE(b.window->drag_curve().empty());
  b.window->mouse_move(1, 5001.2, 1.0);
  EXPECT_TRUE(b.window->drag_curve().empty());
  b.window->mouse_up(5001.2, 1.0);
  EXPECT_EQ(b.window->model().count(), 0);
  // A drawn drag reads out the profile: A, x0, FWHM and 1000 x A w sqrt(pi/ln 2) = 0.5 x 0.2 x 2128.934 mA.
  b.window->mouse_move(1, 5001.0, 0.5);
  b.window->mouse_move(1, 5001.2, 0.5);
  EXPECT_EQ(b.window->status1(), "A= 0.500  x0= 5001.000 FWHM=  0.400  EW= 212.89 mA");
}

TEST(PeakGrid, TitleSortChangesTheDisplayOnlyAndDeleteKeyRemovesThePeakNumberedInColumnZero) {
  ThreePeaks b;
  const auto& g = b.window->grid();
  ASSERT_EQ(g.size(), 4u);
  // The table is in drawing order until a fit or deletion sorts it; rows show peaks 1..3.
  EXPECT_EQ(g[1][0], "1");
  EXPECT_EQ(g[1][1], "0.600");
  b.window->click_cell(0, 1);  // ascending amplitude: peaks 3 (0.3), 2 (0.5), 1 (0.6)
  EXPECT_EQ(g[1][0], "3");
  EXPECT_EQ(g[2][0], "2");
  EXPECT_EQ(g[3][0], "1");
  EXPECT_EQ(Centres(b.window->model()), (std::vector<double>{5004.0, 5001.0, 5002.5}));
  b.dialogs.answer(platform::Answer::No);
  b.window->key_up_cell(2, 4, 'D');
  EXPECT_EQ(b.window->model().count(), 3);
  b.dialogs.answer(platform::Answer::Yes);
  b.window->key_up_cell(2, 4, 0x2E);
  ASSERT_EQ(b.dialogs.records().size(), 2u);
  EXPECT_EQ(b.dialogs.records()[1].text, "Remove Dataset2");
  EXPECT_EQ(b.dialogs.records()[1].caption, " Set as active");
  EXPECT_EQ(b.dialogs.records()[1].default_button, 2);
  // Peak 2 (5001) gave its slot to peak 3 (5002.5); the sort then put the table in order of centre.
  EXPECT_EQ(Centres(b.window->model()), (std::vector<double>{5002.5, 5004.0}));
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[1][4], "5002.5000");
  EXPECT_EQ(g[2][4], "5004.0000");
}

TEST(PeakGrid, VaryToggleAfterATitleSortHoldsThePeakNumberedInColumnZero) {
  ThreePeaks b;
  b.window->click_cell(0, 1);           // row 1 now shows peak 3
  b.window->click_cell(1, 6);           // its centre's vary cell
  EXPECT_EQ(b.window->grid()[1][6], "0");
  EXPECT_EQ(b.window->model().peaks[2].vary_centre, 0);
  EXPECT_EQ(b.window->model().peaks[0].vary_centre, 1);
  const double held = b.window->model().peaks[2].centre;
  b.window->click_cell(0, 6);
  b.window->click_cell(1, 6);  // sorted by the vary column: row 1 shows peak 3 again; toggles it back and forth
  b.window->click_cell(1, 6);
  EXPECT_EQ(b.window->model().peaks[2].vary_centre, 0);
  ASSERT_TRUE(b.window->fit(true).applied);
  // The fit sorted by centre: peak 3 (5002.5) is now peak 2; its centre did not move, the others did.
  const PeakFitModel& m = b.window->model();
  EXPECT_EQ(m.peaks[1].centre, held);
  EXPECT_EQ(m.peaks[1].centre_error, 0.0);
  EXPECT_NE(m.peaks[0].centre, 5001.0);
  EXPECT_NE(m.peaks[2].centre, 5004.0);
}

TEST(PeakGrid, EditsReachTheNumberedPeakAndZeroOrCancelChangeNothing) {
  ThreePeaks b;
  b.window->click_cell(0, 1);  // row 2 shows peak 2
  b.dialogs.answer_text("2.0");
  b.window->click_cell(2, 7);
  ASSERT_EQ(b.dialogs.records().size(), 1u);
  EXPECT_EQ(b.dialogs.records()[0].text, "Change the value of peak2 col=7");
  EXPECT_EQ(b.dialogs.records()[0].caption, "Telk30: Peak Fit");
  EXPECT_EQ(b.dialogs.records()[0].default_text, "0.2000");
  EXPECT_EQ(b.window->model().peaks[1].half_width, 1.0);
  EXPECT_EQ(b.window->grid()[2][7], "2.0");
  b.dialogs.answer_text("0");
  b.window->click_cell(2, 1);
  b.dialogs.answer_cancel();
  b.window->click_cell(2, 4);
  EXPECT_EQ(b.window->model().peaks[1].amplitude, 0.5);
  EXPECT_EQ(b.window->model().peaks[1].centre, 5001.0);
  EXPECT_EQ(b.window->grid()[2][1], "0.500");
  // Error columns and the number column ask nothing.
  for (int col : {0, 2, 5, 8, 11}) b.window->click_cell(2, col);
  EXPECT_EQ(b.dialogs.records().size(), 3u);
}

TEST(PeakFitRun, FirstFitMovesOnlyTheCentresAndPutsThemBackTheNextFreesByTheVaryFlags) {
  ThreePeaks b;
  const std::vector<Peak> before = b.window->model().peaks;
  EXPECT_FALSE(b.window->residual_to_spectrum_enabled());
  const PeakFitOutcome first = b.window->fit(false);
  ASSERT_TRUE(first.applied) << first.status_text;
  const PeakFitModel& m = b.window->model();
  // Sorted by centre: drawn peaks 2, 3, 1.
  const std::vector<const Peak*> order{&before[1], &before[2], &before[0]};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(m.peaks[k].amplitude, order[k]->amplitude);
    EXPECT_EQ(m.peaks[k].half_width, order[k]->half_width);
    EXPECT_EQ(m.peaks[k].centre, static_cast<double>(static_cast<float>(order[k]->centre)));
    EXPECT_GT(m.peaks[k].centre_error, 0.0);
    EXPECT_EQ(m.peaks[k].amplitude_error, 0.0);
  }
  EXPECT_TRUE(m.first_fit_done);
  EXPECT_TRUE(b.window->residual_to_spectrum_enabled());
  // The grid still shows the start values: the status line says why and what to do.
  EXPECT_FALSE(first.moved);
  EXPECT_NE(b.window->status1().find("  The first Fit only tests the centres: the peaks keep their start values; "
                                     "Fit again to fit them"),
            std::string::npos)
      << b.window->status1();
  const PeakFitOutcome second = b.window->fit(false);
  ASSERT_TRUE(second.applied);
  EXPECT_TRUE(second.moved);
  EXPECT_NE(b.window->status1().find("  Right click: save the curves in a table, or the peaks info to the clipboard"),
            std::string::npos)
      << b.window->status1();
  EXPECT_NE(m.peaks[0].amplitude, before[1].amplitude);
  EXPECT_NEAR(m.peaks[0].amplitude, 0.5, 0.02);
  EXPECT_NEAR(m.peaks[2].centre, 5004.0, 0.005);
}

TEST(PeakFitRun, GaussParabolaKeepsItsParabolaInSlotOneThroughSortFitDeleteAndClearAll) {
  // On the velocity scale around L0 = 5002.75 A (x within +-180 km/s; in Angstrom the terms 1, x, x^2 of a parabola
  // near 5000 are too nearly dependent for any fit, which then stops as singular).
  const double c = 299792.458, l0 = 5002.75;
  const double v1 = c * (5001.5 - l0) / l0, v2 = c * (5004.0 - l0) / l0, w = c * 0.1 / l0;
  Bench b(Blend("GAUSS", {{0.4, 5001.5, 0.1, 0}, {0.3, 5004.0, 0.1, 0}}, 500, 4), 0, "CALCRVEXACT");
  b.shared.handover.l0 = l0;
  b.window->load();
  b.drag(v2, 0.3, w);
  b.window->choose_model("GAUSS_PARABOLA");
  EXPECT_EQ(b.window->caption(), "PeakFit GAUSS_PARABOLA");
  EXPECT_EQ(b.window->grid()[0][13], "L0");
  b.drag(v1, 0.4, w);
  PeakFitModel& m = b.window->model();
  ASSERT_EQ(m.count(), 3);
  EXPECT_EQ(m.peaks[0].centre, 1e-30);  // the parabola took slot 1
  ASSERT_TRUE(b.window->fit(true).applied) << b.window->status1();
  ASSERT_TRUE(b.window->fit(true).applied) << b.window->status1();
  EXPECT_NEAR(m.peaks[0].amplitude, 1.0, 0.01);  // the parabola at x = 0
  EXPECT_NEAR(m.peaks[1].centre, v1, 0.5);
  EXPECT_NEAR(m.peaks[1].amplitude, 0.4, 0.02);  // depths stay positive in the table
  EXPECT_NEAR(m.peaks[2].centre, v2, 0.5);
  // The Gaussians' areas in X units, without the factor 1000.
  EXPECT_NEAR(m.peaks[1].ew, 0.4 * w * std::sqrt(M_PI / std::log(2.0)), 0.2);
  // "Delete Peak" takes the Gaussian nearest the cursor and never the parabola, even when its "centre" (the
  // linear term, near 0) lies nearer.
  b.window->mouse_move(0, v1 + 30, 0.5);
  b.window->delete_peak_near_cursor();
  ASSERT_EQ(m.count(), 2);
  EXPECT_NEAR(m.peaks[1].centre, v2, 0.5);
  b.window->clear_all();
  ASSERT_EQ(m.count(), 1);
  EXPECT_EQ(b.window->grid().size(), 2u);
  b.window->delete_peak_near_cursor();
  EXPECT_EQ(m.count(), 1);
  b.window->choose_model("LORENTZ");
  EXPECT_EQ(m.count(), 0);
  EXPECT_EQ(b.window->grid().size(), 1u);
}

// Fits that stop: the table, the errors, the model curve and the grid stay as the last good fit left them; panel 1
// names the cause.
struct FailureCase {
  const char* name;
  bool nan_in_data;
};
class FailedFit : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedFit, LeavesEverythingAsItWas) {
  ThreePeaks b;
  ASSERT_TRUE(b.window->fit(true).applied);
  if (GetParam().nan_in_data) {
    const_cast<PeakFitData&>(b.window->data()).y[40] = std::nan("");
  } else {
    b.drag(5005.5, 0.2, 0.01);  // far in the red wing, a width of 0.2 points: its amplitude moves nothing
    b.window->model().peaks.back().centre = 5900.0;
    b.window->refill_grid();
  }
  const std::vector<Peak> peaks = b.window->model().peaks;
  const std::vector<double> curve = b.window->model().model_curve;
  const std::vector<PeakGridRow> grid = b.window->grid();
  const PeakFitOutcome out = b.window->fit(true);
  EXPECT_TRUE(out.ran);
  EXPECT_FALSE(out.applied);
  EXPECT_EQ(out.status, static_cast<int32_t>(telk95::FitStatus::singular));
  EXPECT_EQ(b.window->status1(), "singular system, fit stopped");
  const PeakFitModel& m = b.window->model();
  ASSERT_EQ(m.peaks.size(), peaks.size());
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    EXPECT_EQ(m.peaks[k].amplitude, peaks[k].amplitude);
    EXPECT_EQ(m.peaks[k].centre, peaks[k].centre);
    EXPECT_EQ(m.peaks[k].half_width, peaks[k].half_width);
    EXPECT_EQ(m.peaks[k].amplitude_error, peaks[k].amplitude_error);
    EXPECT_EQ(m.peaks[k].ew, peaks[k].ew);
  }
  EXPECT_EQ(m.model_curve, curve);
  EXPECT_EQ(b.window->grid(), grid);
}
const FailureCase kFailures[] = {{"PeakWithoutInfluence", false}, {"NotANumberInData", true}};
INSTANTIATE_TEST_SUITE_P(Stops, FailedFit, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeakFitRun, VelocityScaleShowsTheEwInMilliAngstromOnceWhateverTheRefills) {
  // A Gaussian of depth 0.4 and HWHM 0.1 A at 5003 A, seen on the velocity scale around L0 = 5003 A.
  Bench b(Blend("GAUSS", {{0.4, 5003.0, 0.1, 0}}, 1e6, 5), 0, "CALCRVEXACT");
  b.shared.handover.l0 = 5003.0;
  b.window->load();
  b.drag(0.0, 0.4, 6.0);
  ASSERT_TRUE(b.window->fit(true).applied);
  ASSERT_TRUE(b.window->fit(true).applied);
  const Peak& p = b.window->model().peaks[0];
  const double ew_ma = 1000 * p.amplitude * p.half_width * std::sqrt(M_PI / std::log(2.0)) * 5003.0 / 299792.458;
  EXPECT_NEAR(ew_ma, 1000 * 0.4 * 0.1 * std::sqrt(M_PI / std::log(2.0)), 0.05);
  for (int refill = 0; refill < 3; ++refill) {
    b.window->refill_grid();
    const std::string cell = b.window->grid()[1][15];
    EXPECT_NEAR(std::stod(cell.substr(0, cell.find("+/-"))), ew_ma, 0.006) << cell;
  }
  EXPECT_EQ(b.window->grid()[0][15], "E.W.(mA)");
  EXPECT_EQ(b.window->grid()[1][13], "5003.0000");
  EXPECT_EQ(b.window->plot_x_title(), "Radial velocity (km/s), L0 = 5003 S/N= 1000000");
  b.shared.handover.velocity_correction = 12.5;
  b.shared.handover.velocity_correction_kind = "HELIO";
  b.window->choose_model("COLDENS");
  EXPECT_EQ(b.window->plot_x_title(), "Heliocentric RV (km/s), L0 = 5003 RESVEL=0 km/s S/N= 1000000");
}

TEST(PeakFitRun, AFailedFirstFitLeavesNoModelCurve) {
  Bench b(Blend("GAUSS", {{0.4, 5003.0, 0.1, 0}}, 500, 6));
  b.window->load();
  EXPECT_EQ(b.window->plot_x_title(), "Wavelength (A) S/N= 500");
  b.drag(5005.5, 0.2, 0.01);
  b.window->model().peaks[0].centre = 5900.0;
  EXPECT_FALSE(b.window->fit(true).applied);
  EXPECT_EQ(b.window->model().model_curve.size(), 1u);
  EXPECT_FALSE(b.window->residual_to_spectrum_enabled());
}

TEST(PeakFitCommands, LoadLinLoadsTheChosenListAndCancelChangesNothing) {
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "new.lin", "5001.25 FeI\n5002.50 NiI\n");
  Bench b(Blend("GAUSS", {}, 100, 1));
  SpectrumRecord& r = b.spectra.record(b.shared.handover.slot);
  r.LineListFile = "/lists/old.lin";
  r.LineListType = "WIDTH";
  r.ListWavelengths = {4999.0};
  SpectrumSettings settings;
  b.window = std::make_unique<PeakFitWindow>(
      b.shared, PeakFitServices{&b.dialogs, &b.clipboard, &b.spectra, &settings, {}, {}, nullptr});
  b.window->load();
  b.dialogs.answer_cancel();
  b.window->load_line_list();
  EXPECT_EQ(r.LineListFile, "/lists/old.lin");
  EXPECT_EQ(r.LineListType, "WIDTH");
  EXPECT_EQ(r.ListWavelengths, std::vector<double>{4999.0});
  EXPECT_EQ(b.dialogs.records()[0].default_text, "old.lin");
  b.dialogs.answer_path(dir / "new.lin");
  b.window->load_line_list();
  EXPECT_EQ(r.LineListFile, (dir / "new.lin").string());
  EXPECT_EQ(r.LineListType, "SIMPLE");
  EXPECT_EQ(r.ListWavelengths, (std::vector<double>{5001.25, 5002.5}));
  EXPECT_EQ(r.ListSearchStart, -1);
  EXPECT_EQ(settings.DefaultLINDir, dir.path().string() + "/");
}

TEST(PeakFitCommands, CurvesTableBytesAndWriteFailureNamingTheFile) {
  telk::testing::ScratchDir dir;
  Bench b(fixtures::OneOrder({1.0, 1.0, 1.0}, 5000.0, 0.05));
  b.spectra.record(1).DividedFlags[1] = -1;
  b.window = std::make_unique<PeakFitWindow>(
      b.shared, PeakFitServices{&b.dialogs, &b.clipboard, &b.spectra, nullptr, {}, dir / "telk-fits.log", nullptr});
  b.window->load();
  b.window->save_curves_table();  // without peaks: nothing, not even the dialog
  EXPECT_TRUE(b.dialogs.records().empty());
  b.window->mouse_move(1, 5000.05, 0.5);
  b.window->mouse_move(1, 5000.10, 0.5);
  b.window->mouse_up(5000.10, 0.5);
  ASSERT_EQ(b.window->model().count(), 1);
  b.dialogs.answer_path(dir / "missing" / "blend.tab");
  b.dialogs.answer(platform::Answer::OK);
  b.window->save_curves_table();
  ASSERT_EQ(b.dialogs.records().size(), 2u);
  EXPECT_NE(b.dialogs.records()[1].text.find((dir / "missing" / "blend.tab").string()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "telk-fits.log"));
  b.dialogs.answer_path(dir / "blend.tab");
  b.window->save_curves_table();
  EXPECT_EQ(b.dialogs.records()[2].caption, "Save results in table");
  EXPECT_EQ(b.dialogs.records()[2].default_text, (dir / "missing" / "blend.tab").string());
  // Depth 0.5, HWHM 0.05 A at 5000.05 A: the peak's curve is 0.75, 0.5, 0.75; before a fit the residual is
  // 1 + Y - (1 - depth).
  EXPECT_EQ(telk::testing::read_file(dir / "blend.tab"),
            "#WIII   Sp     resid  GAUSS_1 \r\n"
            "5000.0000  1.0000  1.2500  0.7500   \r\n"
            "5000.0500  1.0000  1.5000  0.5000   \r\n"
            "5000.1000  1.0000  1.2500  0.7500   \r\n");
  EXPECT_NE(telk::testing::read_file(dir / "telk-fits.log").find((dir / "blend.tab").string()), std::string::npos);
  // Command2: |EW| (the drag's 0.5 x 0.05 x 2.1289 A until a fit) and 1000 x 4 w / S/N with S/N 100.
  b.window->ew_to_clipboard(false);
  EXPECT_EQ(b.clipboard.text(), "    0.05$\\pm$2.000E+00\r\n\r\n");
}

// The table named over an existing spectrum: it replaces the spectrum through the pair's write path, and an FDS file
// the spectrum names beside it is kept aside whole (star.fds.old), not left beside a text file; a spectrum naming no
// FDS file, or an FDS file that is not there, keeps nothing aside.
TEST(PeakFitCommands, CurvesTableOverASpectrumKeepsItsFdsFileAside) {
  for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
    telk::testing::ScratchDir dir;
    const telk::testing::SpectrumNamingFds star(dir.path(), c);
    Bench b(fixtures::OneOrder({1.0, 1.0, 1.0}, 5000.0, 0.05));
    b.spectra.record(1).DividedFlags[1] = -1;
    b.window = std::make_unique<PeakFitWindow>(
        b.shared, PeakFitServices{&b.dialogs, &b.clipboard, &b.spectra, nullptr, {}, {}, nullptr});
    b.window->load();
    b.window->mouse_move(1, 5000.05, 0.5);
    b.window->mouse_move(1, 5000.10, 0.5);
    b.window->mouse_up(5000.10, 0.5);
    ASSERT_EQ(b.window->model().count(), 1);
    b.dialogs.answer_path(star.spectrum());
    b.window->save_curves_table();
    EXPECT_EQ(telk::testing::read_file(star.spectrum()).rfind("#WIII   Sp     resid  GAUSS_1 \r\n", 0), 0u);
    star.expect_kept_aside("text file");
  }
}

TEST(PeakFitCommands, ApplyResamplesToVirtualPixelsAndZeroDoesNothing) {
  telk::testing::ScratchDir dir;
  Bench b(Blend("GAUSS", {{0.4, 5003.0, 0.1, 0}}, 1000, 2));
  int16_t program_vpix = 0;
  b.window = std::make_unique<PeakFitWindow>(
      b.shared, PeakFitServices{&b.dialogs, &b.clipboard, &b.spectra, nullptr, dir / "telk-fits.ini", {}, &program_vpix});
  b.window->load();
  ASSERT_EQ(b.window->data().size(), 120u);
  b.window->apply_virtual_pixels("0");
  EXPECT_EQ(b.window->data().size(), 120u);
  b.window->apply_virtual_pixels("3");
  EXPECT_EQ(b.window->data().size(), 477u);  // 119 intervals of 4 points, plus the last
  EXPECT_NEAR(b.window->data().x[4] - b.window->data().x[0], 0.05, 1e-9);
  EXPECT_EQ(program_vpix, 3);
  EXPECT_NE(telk::testing::read_file(dir / "telk-fits.ini").find("VirtualPix=3"), std::string::npos);
}


TEST(PeakFitCommands, PeaksInfoReportOnTheWavelengthScale) {
  Bench b(fixtures::OneOrder({1.0, 1.0, 1.0}, 5000.0, 0.05));
  SpectrumRecord& r = b.spectra.record(1);
  r.DividedFlags[1] = -1;
  r.FilePath = "/data/star.fits";
  r.ObjectName = "HD 12345";
  r.RvShiftInUse = 1.5;
  r.RefRvShift = "sky";
  r.SignalToNoise = 123.4f;
  r.HelioCorrection = -12.25;
  r.LsrCorrection = 3.5;
  r.StoredRvShift = 7;
  b.shared.handover.signal_to_noise = 100;
  b.window->load();
  b.window->mouse_move(1, 5000.05, 0.5);
  b.window->mouse_move(1, 5000.10, 0.5);
  b.window->mouse_up(5000.10, 0.5);
  // Depth 0.5, centre 5000.05, FWHM 0.1 A, the drag's EW 0.5 x 0.05 x 2.1289 = 0.0532 (no fit yet), its error
  // 1000 x 4 x 0.05 / 100 = 2; no L0, so no velocity.
  EXPECT_EQ(b.window->peaks_info_report(),
            "/data/star.fits\r\n"
            "HD 12345  \r\n"
            "GAUSS\r\n"
            "           L0 applied: 0\r\n"
            "   Shift for RV scale: 1.5\r\n"
            "              comment: sky\r\n"
            "                  S/N: 123.4\r\n"
            "Whole RV Shift applied for 100 spectrum before correction: 0\r\n"
            "HelioCentric Correction: -12.25\r\n"
            "         LSR Correction: 3.5\r\n"
            "Currently applied RV correction: -12.25\r\n"
            "      Amplitude              Center(A)                 FWHM(A)                "
            "EW(mA)                  RV(km/s)\r\n"
            "  0.500 +/- 0.000E+00  5000.0500 +/- 0.000E+00     0.1000 +/- 0.000E+00      0.05 +/- 2.000E+00   \r\n"
            "\r\n");
  b.window->peaks_info_to_clipboard();
  EXPECT_EQ(b.clipboard.text(), b.window->peaks_info_report());
}

TEST(PeakFitCommands, ResolutionGoesToTheFitsHeaderAsResvelAndANegativeAnswerChangesNothing) {
  telk::testing::ScratchDir dir;
  const std::filesystem::path fits = dir / "star.fits";
  fixtures::WriteFloatFits(fits, 3, 1, {1.0f, 1.0f, 1.0f});
  Bench b(fixtures::OneOrder({1.0, 1.0, 1.0}, 5000.0, 0.05), 0, "CALCRVEXACT");
  b.spectra.record(1).FilePath = fits.string();
  b.spectra.record(1).HeaderBytes = 2880;
  b.shared.handover.l0 = 5000.05;
  b.window->load();
  EXPECT_EQ(b.window->resolution_text(), "0.0");
  b.window->choose_model("COLDENS");
  EXPECT_TRUE(b.window->resolution_enabled());
  b.dialogs.answer_text("-3");
  b.window->edit_resolution();
  EXPECT_EQ(b.shared.handover.resolution, 0.0f);
  b.dialogs.answer_text("7.5");
  b.window->edit_resolution();
  EXPECT_EQ(b.dialogs.records()[1].caption, "TELK30: deblending");
  EXPECT_EQ(b.shared.handover.resolution, 7.5f);
  EXPECT_EQ(b.spectra.record(1).ResVel, 7.5);
  EXPECT_EQ(b.window->resolution_text(), "7.5");
  const std::string header = telk::testing::read_file(fits).substr(0, 2880);
  const std::size_t at = header.find("RESVEL  = ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text::leading_number(header.substr(at + 10, 20)), 7.5);
  EXPECT_EQ(b.window->plot_x_title(), "Radial velocity (km/s), L0 = 5000.05 RESVEL=7.5 km/s S/N= 0");
}

}  // namespace
}  // namespace telk::specbench
