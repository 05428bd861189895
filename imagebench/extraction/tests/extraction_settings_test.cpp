// Tests of ApplyParams: the order of its checks, its messages, its clamps and the keys it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagebench/extraction/extraction_settings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

// Stands in for the window around ApplyParams: the hooks only count their calls or record the
// text. They capture this, so a Harness must stay where it was built and not be copied or moved.
struct Harness {
  telk::testing::ScratchDir dir;
  std::string mask_path;
  std::vector<std::string> messages;  // "title|text"
  int chooser_runs = 0;
  int processing_views = 0;
  int saves = 0;
  ApplyHooks hooks;

  Harness() {
    // By default the chooser counts its run and leaves mask_path as it was, like a user who picks
    // nothing.
    hooks.choose_fixed_mask = [this] { ++chooser_runs; };
    hooks.current_mask_path = [this] { return mask_path; };
    hooks.message = [this](const std::string& text, const std::string& title) {
      // Title and text are joined by a bar, so a message without a title begins with the bar.
      messages.push_back(title + "|" + text);
    };
    hooks.enter_processing_view = [this] { ++processing_views; };
    hooks.save_workbench_settings = [this] {
      ++saves;
      return Result::success();
    };
  }
  std::filesystem::path ini() const { return dir / "telk.ini"; }
};

// One form or setting that must be refused, with the image size its limits are worked out from.
// The edit is a plain function pointer, so the lambdas in the table cannot capture anything.
struct RefusalCase {
  const char* name;
  void (*edit)(ExtractionForm&, ExtractionSettings&);
  int naxis1, naxis2;
  const char* expected;  // "title|text"
};


// The sides differ, so a limit shows which one it comes from: X1 and X2 stop at a third of the
// width, 2048 / 3 = 682, and the left and right offsets at a third of the height, 4096 / 3 = 1365.
// The clips stop at half the width, 1024. The texts are compared character by character, including
// the height that ends the right offset's message.
const RefusalCase kRefusals[] = {
    {"DistanceBelow5", [](ExtractionForm&, ExtractionSettings& s) { s.DistBetweenYCuts = 4; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Distance between CUTS must be in range 5-100"},
    {"LeftOffset", [](ExtractionForm& f, ExtractionSettings&) { f.left_offset = "1366"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR in Backgroung Ycuts: Left Offset must be in range 0-1365"},
    {"RightOffset2000", [](ExtractionForm& f, ExtractionSettings&) { f.right_offset = "2000"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR in Backgroung Ycuts: Right Offset must be in range 0-1365 4096"},
    {"X1OneAboveAThird", [](ExtractionForm& f, ExtractionSettings&) { f.x1_offset = "683"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR in Backgroung Ycuts: X1 must be in range 0-682"},
    {"X2Negative", [](ExtractionForm& f, ExtractionSettings&) { f.x2_offset = "-1"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR in Backgroung Ycuts: X2 must be in range 0-682"},
    {"X1Beyond16Bits", [](ExtractionForm& f, ExtractionSettings&) { f.x1_offset = "70000"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR in Backgroung Ycuts: X1 must be in range 0-682"},
    {"SearchByY", [](ExtractionForm& f, ExtractionSettings&) { f.search_by_y = "100.5"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Search Zone must be in range 0-100"},
    {"SearchByX", [](ExtractionForm& f, ExtractionSettings&) { f.search_by_x = "-0.5"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Search Zone must be in range 0-100"},
    {"CenteringAllOrders",
     [](ExtractionForm& f, ExtractionSettings&) {
       f.centering = true;
       // The limit is 3 when all orders are extracted, so 4 is the first whole number refused.
       f.centering_aperture = "4";
     },
     2048, 4096, "|In a case of extracting all orders, CenteringAperture must be in range 1 - 3"},
    {"CenteringOnlySaved",
     [](ExtractionForm& f, ExtractionSettings&) {
       f.centering = true;
       f.only_order = true;
       // With only one order wanted the limit rises to 2048, and this is one above it.
       f.centering_aperture = "2049";
     },
     2048, 4096, "|In a case of ONLY-SAVED, CenteringAperture must be in range 1 - 2048"},
    // A number outside its field's range is refused with the range, never held at the nearer end.
    {"ApertureHuge", [](ExtractionForm& f, ExtractionSettings&) { f.aperture = "99999999"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Aperture must be in range 0-999"},
    {"ApertureRoundsAbove999", [](ExtractionForm& f, ExtractionSettings&) { f.aperture = "999.5"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Aperture must be in range 0-999"},
    {"ApertureNegative", [](ExtractionForm& f, ExtractionSettings&) { f.aperture = "-3"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Aperture must be in range 0-999"},
    {"XSplineOrderAbove19", [](ExtractionForm& f, ExtractionSettings&) { f.spline_deg_x = "25"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: X direction spline order must be in range 1-19"},
    {"XSplineOrderBelow1", [](ExtractionForm& f, ExtractionSettings&) { f.spline_deg_x = "0.5"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: X direction spline order must be in range 1-19"},
    {"XIterationsAbove10", [](ExtractionForm& f, ExtractionSettings&) { f.spline_deg_x_iters = "99999999"; }, 2048,
     4096, "Procedure can't be continued...|ERROR: X direction 3*SigmaClip Iters must be in range 1-10"},
    {"LeftClipAboveHalf", [](ExtractionForm& f, ExtractionSettings&) { f.left_clip = "5000"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Left clip must be in range 0-1024"},
    {"RightClipNegative", [](ExtractionForm& f, ExtractionSettings&) { f.right_clip = "-3"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Right clip must be in range 0-1024"},
    {"ChunkBeyond16Bits", [](ExtractionForm& f, ExtractionSettings&) { f.chunk_size = "99999999"; }, 2048, 4096,
     "Procedure can't be continued...|ERROR: Chunk Size must be in range 10-32767"},
};

class ApplyRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Each case starts from a default form and default settings and spoils one thing, so the defaults
// themselves must pass every check. A new default outside its range would break the whole table.
TEST_P(ApplyRefusal, ShowsItsMessageAndIsNotAccepted) {
  const RefusalCase& c = GetParam();
  Harness h;
  ExtractionForm form;
  ExtractionSettings s;
  c.edit(form, s);
  const ApplyOutcome out = ApplyParams(form, c.naxis1, c.naxis2, s, h.ini(), h.hooks);
  EXPECT_FALSE(out.accepted);
  // One message exactly: the first failed check ends the run, and later ones add nothing.
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0], c.expected);
  // The outcome carries the same title and text that the hook was shown, so a caller can use
  // either.
  EXPECT_EQ(out.title + "|" + out.message, c.expected);
  EXPECT_EQ(h.processing_views, 0);
  // The centring cases fail only after the ini keys are written, yet they do not reach this save
  // either.
  EXPECT_EQ(h.saves, 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, ApplyRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Values exactly on a limit are accepted. The chunk size and the sigma behave differently below
// their minimum: they are raised to it and the form's text is rewritten, with no message.
TEST(ApplyParams, EdgesOfTheRangesPassAndBoxesAreRaisedAndRewritten) {
  Harness h;
  ExtractionForm form;
  // 682 is 2048 / 3 without its fraction, the highest value allowed; the refusal table has 683.
  form.x1_offset = "682";
  form.x2_offset = "682";
  form.right_offset = "1365";
  form.left_clip = "1024";
  form.right_clip = "0";
  // Too small a chunk is raised to 10, while one too large for the range is refused, as the table
  // above shows.
  form.chunk_size = "5";
  form.clean_sigma = "2";
  form.spline_deg_x = "19";
  form.spline_deg_x_iters = "1";
  // A fraction is rounded before the range is checked. By the same rule 999.5 becomes 1000, which
  // is above 999 and is refused.
  form.aperture = "12.5";
  form.ycut_order = "1";
  // Text that is no number is not an error in this box; it ends as 1 iteration.
  form.ycut_iterations = "abc";
  form.output = OutputForm::OddEvenSeparately;
  form.search = SearchOption::Min;
  form.mask_type_label = "ANALIZATOR";
  ExtractionSettings s;
  const ApplyOutcome out = ApplyParams(form, 2048, 4096, s, h.ini(), h.hooks);
  ASSERT_TRUE(out.accepted) << out.message;
  EXPECT_TRUE(h.messages.empty());
  EXPECT_EQ(s.VertX1, 682);
  EXPECT_EQ(s.ClpX2, 1365);
  EXPECT_EQ(s.LeftClip, 1024);
  EXPECT_EQ(s.RightClip, 0);
  EXPECT_EQ(form.chunk_size, "10");
  EXPECT_EQ(s.CleanChunkSizeLimit, 10);
  EXPECT_EQ(form.clean_sigma, "2.5");
  EXPECT_EQ(s.Extraction_Clean_Sigma, 2.5);
  EXPECT_EQ(s.SplineDegX, 19);
  EXPECT_EQ(s.SplineDegXMaxIter, 1);
  EXPECT_EQ(s.Aperture, 12);  // halves to even
  // The Y-cut order and iterations come back in the outcome, and callers pass them on from there
  // to the extraction. An order of 1 is raised to 2.
  EXPECT_EQ(out.ycut_spline_order, 2);
  EXPECT_EQ(out.ycut_clip_iterations, 1);
  EXPECT_TRUE(s.SeparateOddEvenOrders);
  EXPECT_FALSE(s.MergeAllOrders);
  EXPECT_EQ(s.SearchMinMethod, "MIN");
  EXPECT_EQ(s.ExtractionMaskType, "ANALIZATOR");
  // An accepted form enters the processing view once and saves the workbench settings once.
  EXPECT_EQ(h.processing_views, 1);
  EXPECT_EQ(h.saves, 1);
}

// The 28 keys in their order, each in its text form, into a file that did not exist.
TEST(ApplyParams, WritesTheKeysInTheirOrderAndForms) {
  Harness h;
  ExtractionForm form;
  form.ycut_order = "4";
  form.ycut_iterations = "2";
  form.spline_deg_x = "1";
  // The iteration count keeps its fraction in the file, unlike the aperture, which is rounded to a
  // whole number.
  form.spline_deg_x_iters = "2.5";
  form.clean_cosmics = true;
  form.chunk_size = "150";
  form.clean_sigma = "3.5";
  form.ycut = YCutOption::SplineApprox;
  ExtractionSettings s;
  // These two are exact in binary, so no stray digits appear. ADU is written as .5, without the
  // leading zero that CenteringAperture keeps as 0.5.
  s.ADU = 0.5f;
  s.NOISE = 2.25f;
  // The form does not ask for centring here, so the setting's own value is what reaches the file.
  s.CenteringAperture = 0.5;
  s.Method = "OPTIMAL";
  ASSERT_TRUE(ApplyParams(form, 1024, 1024, s, h.ini(), h.hooks).accepted);
  // The whole file is compared, so a key added, moved or written in another form must be changed
  // here too. Lines end in CR LF, and the Y-cut order and iterations go into a section of their
  // own.
  EXPECT_EQ(telk::testing::read_file(h.ini()),
            "[MaskEditWindow]\r\nSplineDeg_L=4\r\nMaxIt=2\r\n"
            "[Extraction]\r\nCleanCosmRaysHits=True\r\nCleanChunkSizeLimit=150\r\nExtraction_Clean_Sigma=3.5\r\n"
            "Method=OPTIMAL\r\nSubstBack=YES\r\nMethodOfxFit=SPLINE3\r\nThArSuborder=False\r\n"
            "GraphicOutput=False\r\nSplineDegX=1\r\nSplineDegXMaxIter=2.5\r\nCenteringAperture=0.5\r\n"
            "Aperture=1\r\nADU=.5\r\nNOISE=2.25\r\nSaveBackgroundImage=False\r\nMethodOfyFit=SPLINEAPPROACH\r\n"
            "SearchMinByY=1\r\nSearchMinByX=0\r\nDistBetweenYCuts=10\r\nSeparateOddEvenOrders=False\r\n"
            "VertX1=1\r\nVertX2=0\r\nGapless=False\r\nClpX1=0\r\nClpX2=0\r\nFlipOrders=False\r\n");
}

TEST(ApplyParams, ACentringFailureComesAfterTheKeysWereWritten) {
  Harness h;
  ExtractionForm form;
  form.centering = true;
  form.centering_aperture = "4";
  ExtractionSettings s;
  EXPECT_FALSE(ApplyParams(form, 1024, 1024, s, h.ini(), h.hooks).accepted);
  // The refused value is already in the file and in the settings, so a refusal does not mean that
  // nothing has changed.
  EXPECT_NE(telk::testing::read_file(h.ini()).find("CenteringAperture=4\r\n"), std::string::npos);
  EXPECT_EQ(s.CenteringAperture, 4);
}

TEST(ApplyParams, TheFixedMaskChooserGetsThreeChances) {
  Harness h;
  ExtractionForm form;
  form.fixed_mask = true;
  ExtractionSettings s;
  const ApplyOutcome out = ApplyParams(form, 1024, 1024, s, h.ini(), h.hooks);
  EXPECT_FALSE(out.accepted);
  // The chooser is run again while there is still no mask path, and the third run without one ends
  // in the refusal.
  EXPECT_EQ(h.chooser_runs, 3);
  EXPECT_EQ(h.messages, (std::vector<std::string>{"|3 unsuccessful attempt done. Exit"}));
  // Unlike the centring check, this one comes before any key is written.
  EXPECT_FALSE(std::filesystem::exists(h.ini()));

  // A chooser that picks a mask on its second run ends the loop there.
  Harness picked;
  // This replaces the counting hook, so it has to count its runs itself. The path it sets is seen
  // through current_mask_path, and the third run is not made.
  picked.hooks.choose_fixed_mask = [&picked] {
    if (++picked.chooser_runs == 2) picked.mask_path = "/data/database/apstar";
  };
  ExtractionSettings s2;
  EXPECT_TRUE(ApplyParams(form, 1024, 1024, s2, picked.ini(), picked.hooks).accepted);
  EXPECT_EQ(picked.chooser_runs, 2);
  EXPECT_TRUE(s2.UseFixedMask);
  EXPECT_EQ(s2.FixedMaskPath, "/data/database/apstar");  // the window shows it again when it opens
}

}  // namespace
}  // namespace telk::extraction
