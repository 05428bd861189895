// Tests of the "Extraction options" window's logic: pages, rules between controls, boxes, labels, the mask and
// tilt choosers, and the buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagebench/extraction/extraction_options_model.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

struct Window {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ExtractionSettings settings;
  std::string mask_path = "/old/star.msk";
  int modes = 0;
  std::vector<ApplyOutcome> batches;
  ExtractionOptionsModel make(int naxis1 = 2048, int naxis2 = 4096) {
    ExtractionOptionsContext c;
    c.dialogs = &dialogs;
    c.settings = &settings;
    c.current_mask_path = &mask_path;
    c.image_path = (dir / "star.fits").string();
    c.naxis1 = naxis1;
    c.naxis2 = naxis2;
    c.ini_path = dir / "telk.ini";
    c.default_path = dir.path().string();
    c.enter_extraction_mode = [this] { ++modes; };
    c.save_settings = [] { return Result::success(); };
    c.run_batch = [this](const ApplyOutcome& o) { batches.push_back(o); };
    ExtractionOptionsModel m(c);
    m.load();
    return m;
  }
};

TEST(ExtractionOptionsModel, ExtractWaitsForEveryPageAndRunsTheBatch) {
  Window w;
  auto m = w.make();
  EXPECT_EQ(w.mask_path, "");  // the window clears the current mask path when it opens
  EXPECT_FALSE(m.controls().extract_enabled);
  m.extract();  // refused while disabled
  EXPECT_FALSE(m.controls().closed);
  m.choose_tab(3);
  EXPECT_FALSE(m.controls().extract_enabled);
  m.choose_tab(2);
  EXPECT_TRUE(m.controls().extract_enabled);
  m.extract();
  EXPECT_TRUE(m.controls().closed);
  EXPECT_FALSE(m.controls().apply_visible);
  EXPECT_TRUE(m.controls().processing_view);
  EXPECT_EQ(w.modes, 1);
  ASSERT_EQ(w.batches.size(), 1u);
  EXPECT_EQ(w.batches[0].ycut_spline_order, 3);
}

TEST(ExtractionOptionsModel, BoxesAndLabelsKeepTheirRanges) {
  Window w;
  auto m = w.make(1024, 1024);
  // The aperture box takes 0..999 (rounded halves to even); a number outside is refused with the range and the
  // box keeps its value.
  m.edit_aperture("998.5");
  EXPECT_EQ(m.form().aperture, "998");
  for (const char* typed : {"-3", "1234.6", "999.5", "99999999", "1e300"}) {
    SCOPED_TRACE(typed);
    m.edit_aperture(typed);
    ASSERT_FALSE(w.dialogs.records().empty());
    EXPECT_EQ(w.dialogs.records().back().text, "Aperture must be in range 0-999");
    EXPECT_EQ(m.form().aperture, "998");
  }
  m.edit_aperture("0");
  EXPECT_EQ(m.form().aperture, "0");
  m.edit_only_order("0");
  EXPECT_EQ(m.controls().only_order_text, "1");
  EXPECT_EQ(w.settings.OnlySaved, 1);
  m.edit_only_order("32767.9");
  EXPECT_EQ(w.settings.OnlySaved, 32767);
  m.edit_only_order("99999999");
  EXPECT_EQ(w.dialogs.records().back().text, "Order to save must be in range 1-32767");
  EXPECT_EQ(w.settings.OnlySaved, 32767);
  EXPECT_EQ(m.controls().only_order_text, "32767");
  const std::size_t shown = w.dialogs.records().size();

  // The right limit: 1024 typed gives 1; 1025 is refused with the range; Cancel changes nothing.
  w.dialogs.answer_text("1024");
  m.click_right_clip();
  EXPECT_EQ(m.form().right_clip, "1");
  EXPECT_EQ(w.dialogs.records().back().text,
            "Enter the right limit (NAXIS1) for the extracted spectrum. (must be <=1024)");
  w.dialogs.answer_text("1025");
  m.click_right_clip();
  EXPECT_EQ(w.dialogs.records().back().text, "The right limit must be in range 1-1024");
  w.dialogs.answer_text("99999999");
  m.click_right_clip();
  EXPECT_EQ(w.dialogs.records().back().text, "The right limit must be in range 1-1024");
  w.dialogs.answer_cancel();
  m.click_right_clip();
  EXPECT_EQ(w.dialogs.records().size(), shown + 6);  // three questions, two refusals, the cancelled question
  EXPECT_EQ(m.form().right_clip, "1");

  // ADU: Cancel counts as 0 and is refused; NOISE: Cancel sets 0.
  w.settings.NOISE = 4;
  w.dialogs.answer_cancel();
  m.click_adu();
  EXPECT_EQ(w.dialogs.records().back().text, "ADU can't be equal to or lower than zero");
  w.dialogs.answer_text("0.5");
  m.click_adu();
  EXPECT_EQ(w.settings.ADU, 0.5f);
  EXPECT_EQ(m.controls().adu_label, "ADU=.5");
  w.dialogs.answer_text("-1");
  m.click_noise();
  EXPECT_EQ(w.dialogs.records().back().text, "ERROR: noise value must be positive");
  EXPECT_EQ(w.settings.NOISE, 4.0f);
  w.dialogs.answer_cancel();
  m.click_noise();
  EXPECT_EQ(w.settings.NOISE, 0.0f);

  // A cuts distance beyond the image width is held at it, and the apply refuses it.
  m.edit_cuts_distance("1500");
  EXPECT_EQ(m.controls().cuts_distance_text, "1024");
  m.choose_tab(2);
  m.choose_tab(3);
  w.dialogs.set_default_answer(platform::Answer::OK);
  m.extract();
  EXPECT_EQ(w.dialogs.records().back().text, "ERROR: Distance between CUTS must be in range 5-100");
  EXPECT_EQ(w.dialogs.records().back().caption, "Procedure can't be continued...");
  EXPECT_TRUE(w.batches.empty());
  EXPECT_TRUE(m.controls().closed);
}

TEST(ExtractionOptionsModel, RulesBetweenControls) {
  Window w;
  w.settings.GraphicOutput = true;
  w.settings.MethodOfyFit = "SPLINE";
  auto m = w.make();
  EXPECT_EQ(m.form().ycut, YCutOption::Parabola);
  EXPECT_EQ(w.settings.MethodOfyFit, "POLY3");
  EXPECT_TRUE(m.controls().visualize);
  m.set_gapless(true);
  EXPECT_FALSE(m.controls().x_direction_frame_visible);
  EXPECT_FALSE(m.controls().visualize);
  EXPECT_FALSE(w.settings.GraphicOutput);
  EXPECT_FALSE(m.controls().cuts_enabled);
  m.set_gapless(false);
  EXPECT_TRUE(m.controls().x_direction_frame_visible);
  EXPECT_FALSE(m.controls().visualize);  // stays clear
  m.set_scattered_light_only(true);
  EXPECT_FALSE(m.controls().method_frames_visible);
  EXPECT_FALSE(m.controls().subtract_enabled);
  EXPECT_TRUE(m.form().subtract);
  m.set_subtract(false);
  EXPECT_FALSE(m.controls().y_cuts_frame_visible);
  EXPECT_FALSE(m.controls().scattered_only_enabled);
  m.set_x_method(XMethodOption::SplineInterp);
  EXPECT_FALSE(m.controls().x_iterations_visible);
  EXPECT_EQ(w.settings.MethodOfxFit, "SPLINEINTERPOL");
  m.set_process_group(true);
  EXPECT_EQ(w.settings.ExtractionScope, "GROUP");
}

TEST(ExtractionOptionsModel, TheOutputFormIsRestoredFromTheIniFile) {
  Window w;
  write_file(w.dir / "telk.ini", "[Extraction]\r\nSeparateOddEvenOrders=True\r\nCleanChunkSizeLimit=5\r\n"
                                 "Extraction_Clean_Sigma=2\r\nCleanCosmRaysHits=True\r\n");
  w.settings.MergeAllOrders = true;
  auto m = w.make();
  EXPECT_EQ(m.form().output, OutputForm::OddEvenSeparately);
  EXPECT_FALSE(w.settings.MergeAllOrders);
  EXPECT_EQ(m.form().chunk_size, "200");
  EXPECT_EQ(m.form().clean_sigma, "2.5");
  EXPECT_TRUE(m.form().clean_cosmics);
  EXPECT_TRUE(m.controls().clean_boxes_enabled);
}

TEST(ExtractionOptionsModel, TheFixedMaskIsSniffedByItsFirstItem) {
  Window w;
  std::filesystem::create_directories(w.dir / "database");
  write_file(w.dir / "pol.msk", "ANALIZATOR\r\n2\r\n");
  write_file(w.dir / "database/apstar", "# Sun 12:00 2026\nbegin\taperture star 1 1024. 50.\n");
  write_file(w.dir / "empty.msk", "");
  auto m = w.make();
  w.dialogs.answer_path(w.dir / "pol.msk");
  m.set_fixed_mask(true);
  EXPECT_EQ(w.dialogs.records().back().folder, (w.dir / "database").string() + "/");
  EXPECT_EQ(w.dialogs.records().back().filter, "All Files (*.*)|*.*|Mask Files(*.msk)|*.msk");
  EXPECT_EQ(m.form().mask_type_label, "ANALIZATOR");
  EXPECT_EQ(m.controls().iraf_label, " (TELK type)");
  EXPECT_TRUE(m.controls().aperture_enabled);
  EXPECT_EQ(w.mask_path, (w.dir / "pol.msk").string());

  w.dialogs.answer_path(w.dir / "database/apstar");
  m.set_mask_name();
  EXPECT_EQ(m.form().mask_type_label, "CENTRAL");
  EXPECT_EQ(m.controls().iraf_label, " (IRAF type)");
  EXPECT_FALSE(m.controls().aperture_enabled);
  EXPECT_TRUE(w.settings.MaskIsIraf);

  w.dialogs.answer_path(w.dir / "empty.msk");
  m.set_mask_name();
  EXPECT_EQ(w.dialogs.records().back().text, "Incorrect Mask file");
  EXPECT_FALSE(std::filesystem::exists(w.dir / "empty.msk"));
  EXPECT_EQ(w.mask_path, "");
  EXPECT_FALSE(m.form().fixed_mask);
  EXPECT_EQ(m.controls().caption, "Set Extraction options");
}

// An apply takes the fixed mask over; the next opening (after another image was loaded, with its own mask path)
// shows the box checked with that mask, and Extract hands the batch that mask, not the image's own database. The
// tilt solution in use stays too. A cleared box, applied, opens clear.
TEST(ExtractionOptionsModel, AnAppliedFixedMaskAndTiltSolutionStayWhenTheWindowOpensAgain) {
  Window w;
  write_file(w.dir / "pol.msk", "ANALIZATOR\r\n2\r\n");
  write_file(w.dir / "a.tilt-fds", std::string(80, ' '));
  const std::string pol = (w.dir / "pol.msk").string();
  const std::string tilt = (w.dir / "a.tilt-fds").string();
  {
    auto m = w.make();
    w.dialogs.answer_path(w.dir / "pol.msk");
    m.set_fixed_mask(true);
    w.dialogs.answer_path(w.dir / "a.tilt-fds");
    m.set_tilt(true);
    m.apply();
    ASSERT_TRUE(w.settings.UseFixedMask);
  }
  w.mask_path = (w.dir / "other.msk").string();  // another image was loaded
  w.settings.ExtractionMaskType = "CENTRAL";      // and a mask read since then said so
  auto m = w.make();
  EXPECT_TRUE(m.form().fixed_mask);
  EXPECT_TRUE(m.controls().mask_path_visible);
  EXPECT_EQ(m.controls().mask_path_text, pol);
  EXPECT_EQ(w.mask_path, pol);
  EXPECT_EQ(m.form().mask_type_label, "ANALIZATOR");  // read again from the mask
  EXPECT_EQ(m.controls().iraf_label, " (TELK type)");
  EXPECT_TRUE(m.controls().tilt_checked);
  EXPECT_TRUE(m.controls().tilt_path_visible);
  EXPECT_EQ(m.controls().tilt_path_text, tilt);
  EXPECT_EQ(w.settings.TiltSolutionPath, tilt);
  m.choose_tab(2);
  m.choose_tab(3);
  m.extract();
  ASSERT_EQ(w.batches.size(), 1u);
  EXPECT_TRUE(w.settings.UseFixedMask);
  EXPECT_EQ(w.settings.FixedMaskPath, pol);
  EXPECT_EQ(w.mask_path, pol);  // what the batch uses as the fixed mask
  EXPECT_EQ(w.settings.ExtractionMaskType, "ANALIZATOR");
  // Cleared and applied: the next opening starts clear, with the current mask path emptied as before.
  {
    auto cleared = w.make();
    cleared.set_fixed_mask(false);
    cleared.set_tilt(false);
    cleared.apply();
  }
  auto again = w.make();
  EXPECT_FALSE(again.form().fixed_mask);
  EXPECT_FALSE(again.controls().mask_path_visible);
  EXPECT_EQ(w.mask_path, "");
  EXPECT_FALSE(again.controls().tilt_checked);
  EXPECT_EQ(w.settings.TiltSolutionPath, "");
}

TEST(ExtractionOptionsModel, TheTiltSolutionChooser) {
  Window w;
  auto m = w.make();
  std::filesystem::create_directories(w.dir / "tilts");
  write_file(w.dir / "tilts/a.tilt-fds", std::string(80, ' '));
  w.dialogs.answer_path(w.dir / "tilts/a.tilt-fds");
  m.set_tilt(true);
  EXPECT_EQ(w.dialogs.records().back().filter_index, 2);
  EXPECT_EQ(w.dialogs.records().back().folder, w.dir.path().string() + "/");
  EXPECT_EQ(w.settings.TiltSolutionPath, (w.dir / "tilts/a.tilt-fds").string());
  EXPECT_EQ(w.settings.DefaultTiltMaskPath, (w.dir / "tilts").string());
  m.set_tilt(false);
  EXPECT_EQ(w.settings.TiltSolutionPath, "");
  // The next chooser starts in the folder chosen last; Cancel keeps the box checked without a file.
  w.dialogs.answer_cancel();
  m.set_tilt(true);
  EXPECT_EQ(w.dialogs.records().back().folder, (w.dir / "tilts").string() + "/");
  EXPECT_TRUE(m.controls().tilt_checked);
  w.dialogs.answer_path(w.dir / "missing.tilt-fds");
  m.set_tilt_mask_name();
  EXPECT_EQ(w.dialogs.records().back().text, "Incorrect Tilt Solution file");
  EXPECT_FALSE(m.controls().tilt_checked);
}

}  // namespace
}  // namespace telk::extraction
