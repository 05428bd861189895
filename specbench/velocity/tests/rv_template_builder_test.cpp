// The velocity template builder: the grid, the Gaussian profile with its 1/e width, the table's editing rules,
// the refusals of a step or width that has no template, the dataset it adds, and the help topic.
#include "specbench/velocity/rv_template_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

// A builder with its surroundings in a scratch folder. The builder is declared last because it
// works on the members above it, which must exist before it and be destroyed after it.
struct Builder {
  tt::ScratchDir dir;
  CommonWindowRecord window;
  SpectrumSettings settings;
  platform::ScriptedDialogs dialogs;
  std::vector<std::vector<std::string>> started;
  RvTemplateBuilder b;

  // The program starter records the program name followed by its arguments and reports success, so
  // no help viewer is really started.
  Builder()
      : b(window, settings, dir / "telk-fits.ini", dialogs, dir.path(),
          [this](const std::string& program, const std::vector<std::string>& args) {
            std::vector<std::string> call{program};
            call.insert(call.end(), args.begin(), args.end());
            started.push_back(call);
            return std::error_code();
          }) {
    // Of the four lines only 5005.0 and 5007.5 lie within the range; 4999.0 and 5012 are there to
    // be left out. The view limits 5000.4 and 5010.5 widen to the whole numbers 5000 and 5011.
    tt::write_file(dir / "lines.lin", "5005.0 Fe I\n5007.5 Ni I\n4999.0 below\n5012 above\n");
    window.LabelFile = (dir / "lines.lin").string();
    window.ViewXMin = 5000.4;
    window.ViewXMax = 5010.5;
    settings.HeaderRows = 2;
    settings.Column_X_No = 1;
    settings.Column_Y_No = 3;
    dialogs.on_unanswered([](const platform::DialogRecord& d) {
      if (d.buttons != platform::MessageButtons::OK) ADD_FAILURE() << "unanswered: " << d.text;
    });
    // Loading comes after the view limits are set, because the start and end boxes are filled from
    // them.
    b.load();
  }
};

TEST(RvTemplateBuilder, BuildsGaussiansOnTheGridAndAddsTheDataset) {
  Builder t;
  EXPECT_EQ(t.b.start, "5000");
  EXPECT_EQ(t.b.end, "5011");
  t.b.load_lines();
  ASSERT_EQ(t.b.LinesToDo(), 2);
  EXPECT_EQ(t.b.lines_label(), "Lines: 2");
  EXPECT_EQ(t.b.rows()[0].number, "1");
  EXPECT_EQ(t.b.rows()[0].depth, ".5");
  EXPECT_EQ(t.b.rows()[0].type, "-1");
  // Only the line at 5005 stays; its width 1 is the full width at 1/e of the depth.
  t.b.key_up(46, false, false, 2);
  ASSERT_EQ(t.b.LinesToDo(), 1);
  t.b.end = "5010.5";
  t.dialogs.answer_text("Template_5000-5011");
  ASSERT_TRUE(t.b.create());
  // Creating rounds the typed end 5010.5 up to 5011 and writes it back into the box, so the box
  // shows the range really used.
  EXPECT_EQ(t.b.end, "5011");
  EXPECT_EQ(t.dialogs.records().back().text, "Enter Header:");
  EXPECT_EQ(t.dialogs.records().back().caption, "Add Dataset To Common Graph");
  EXPECT_EQ(t.dialogs.records().back().default_text, "Template_5000-5011");
  ASSERT_EQ(t.window.Datasets.size(), 1u);
  const CommonDataset& d = t.window.dataset(1);
  // Both ends belong to the grid: (5011 - 5000) / 0.1 + 1 = 111 points.
  ASSERT_EQ(d.PointCount, 111);
  ASSERT_EQ(d.XData.size(), 111u);
  EXPECT_DOUBLE_EQ(d.XData[0], 5000.0);
  EXPECT_NEAR(d.XData[110], 5011.0, 1e-9);
  EXPECT_NEAR(d.YData[50], 0.5, 1e-12);                   // X = 5005
  // With full width 1 the half width is 0.5, so a point 0.5 from the centre has exponent -(0.5 /
  // 0.5)^2 = -1 and the value 1 - 0.5 / e = 0.81606.
  EXPECT_NEAR(d.YData[45], 0.8160602794142788, 1e-12);    // X = 5004.5: 1 - 0.5 / e
  EXPECT_NEAR(d.YData[55], 0.8160602794142788, 1e-12);    // X = 5005.5
  // The first point lies 5 from the centre, which is ten half widths, hence the exponent -100.
  EXPECT_NEAR(d.YData[0], 1 - 0.5 * std::exp(-100.0), 1e-15);
  EXPECT_EQ(d.Header, "Template_5000-5011");
  EXPECT_EQ(d.FileName, "Template_5000-5011.txt");
  // The row and column numbers are copied from the settings made in the fixture, although this
  // dataset was computed and not read from a file.
  EXPECT_EQ(d.HeaderRows, 2);
  EXPECT_EQ(d.XColumn, 1);
  EXPECT_EQ(d.YColumn, 3);
  EXPECT_EQ(d.MultCoeff, 1.0);
  EXPECT_FALSE(d.Saved);
  EXPECT_EQ(t.window.ActiveDataset, 1);
  EXPECT_NEAR(t.window.XStep, 0.1, 1e-15);  // 10^round(log10(0.1 / 2)) = 10^round(-1.301)
  // A cancelled header adds nothing.
  t.dialogs.answer_cancel();
  EXPECT_FALSE(t.b.create());
  EXPECT_EQ(t.window.Datasets.size(), 1u);
}

TEST(RvTemplateBuilder, TableEditingRules) {
  Builder t;
  t.b.load_lines();
  // Depth and width: an empty answer or 0 changes nothing; a number is stored in general form.
  t.dialogs.answer_text("0");
  // The columns used here count from 0 with the wavelength's row number outside them: 2 is the
  // depth and 3 the width, and both ask for a number.
  t.b.click_cell(1, 2);
  t.dialogs.answer_text("");
  t.b.click_cell(1, 3);
  EXPECT_EQ(t.b.rows()[0].depth, ".5");
  EXPECT_EQ(t.b.rows()[0].fwhm, "1");
  t.dialogs.answer_text("0.250");
  t.b.click_cell(1, 2);
  EXPECT_EQ(t.b.rows()[0].depth, ".25");
  EXPECT_EQ(t.dialogs.records().back().caption, "RV Template");
  // The type column asks nothing; a click flips -1 to 1.
  t.b.click_cell(2, 4);
  EXPECT_EQ(t.b.rows()[1].type, "1");
  // A title click sorts by that column.
  t.b.click_title(1);
  t.b.click_title(5);
  EXPECT_EQ(t.b.rows()[0].info.substr(0, 4), "Fe I");
  // "set" writes the boxes into every row.
  t.b.absorption = false;
  t.b.fwhm = "0.3";
  t.b.depth = "0.7";
  t.b.set_all();
  for (const TemplateTableRow& r : t.b.rows()) {
    EXPECT_EQ(r.type, "1");
    EXPECT_EQ(r.fwhm, "0.3");
    EXPECT_EQ(r.depth, "0.7");
  }
  // Deleting down to nothing leaves a blank row 1; "set" and "Create" then do nothing.
  t.b.key_up(68, true, false, 1);
  t.b.key_up(46, false, true, 1);  // Ctrl+Delete is no delete
  EXPECT_EQ(t.b.LinesToDo(), 1);
  t.b.key_up(46, false, false, 1);
  EXPECT_EQ(t.b.LinesToDo(), 0);
  EXPECT_EQ(t.b.lines_label(), "Lines: 0");
  // The blank row remains in rows(), so its size is 1 while LinesToDo() is 0. Only LinesToDo()
  // tells whether there is anything to build.
  ASSERT_EQ(t.b.rows().size(), 1u);
  EXPECT_EQ(t.b.rows()[0].wave, "");
  t.b.set_all();
  EXPECT_EQ(t.b.rows()[0].fwhm, "");
  EXPECT_FALSE(t.b.create());
  EXPECT_TRUE(t.window.Datasets.empty());
}

TEST(RvTemplateBuilder, RefusesStepsAndWidthsWithoutTemplate) {
  struct Case {
    const char* what;
    const char* step;
    const char* width;  // typed into "set" for every row
    const char* end;
    const char* message;
  };
  const Case cases[] = {
      {"reversed range", "0.1", "1", "4999", "ERROR: Wrong Wavelength range"},
      {"zero step", "0", "1", "5011", "ERROR: The step must be a number above 0 (box \"step\")."},
      {"negative step", "-0.1", "1", "5011", "ERROR: The step must be a number above 0 (box \"step\")."},
      {"tiny step", "1e-9", "1", "5011",
       "ERROR: The step is too small: the template would have more than 20000000 points (box \"step\")."},
      {"zero width", "0.1", "0", "5011", "ERROR: The width of line 1 (5005) must be above 0: \"0\""},
      {"width no number", "0.1", "wide", "5011", "ERROR: The width of line 1 (5005) must be above 0: \"wide\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder t;
    t.b.load_lines();
    t.b.fwhm = c.width;
    // The width is judged from the table rows, not from the box, so it has to be copied into them
    // after the lines are loaded; on an empty table "set" would do nothing.
    t.b.set_all();
    t.b.step = c.step;
    t.b.end = c.end;
    EXPECT_FALSE(t.b.create());
    EXPECT_EQ(t.dialogs.texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(t.window.Datasets.empty());
  }
}

TEST(RvTemplateBuilder, ListChoiceLoadRefusalAndHelp) {
  Builder t;
  t.window.LabelFile.clear();
  EXPECT_EQ(t.b.list_label(), "Click here to indicate LIN file");
  t.b.load_lines();
  EXPECT_EQ(t.dialogs.texts(), std::vector<std::string>{"LIN file should be indicated at first"});
  tt::write_file(t.dir / "other.lin", "5001 X\n");
  t.dialogs.answer_path(t.dir / "other.lin");
  t.b.choose_list();
  EXPECT_EQ(t.dialogs.records().back().filter, "All Files (*.*)|*.*|LIN Files(*.lin)|*.lin");
  // The filter index counts from 1, so 2 preselects the LIN entry.
  EXPECT_EQ(t.dialogs.records().back().filter_index, 2);
  EXPECT_EQ(t.window.LabelFile, (t.dir / "other.lin").string());
  // The folder of the chosen list is kept with a closing slash, both in the settings in memory and
  // in the ini file.
  EXPECT_EQ(t.settings.DefaultLINDir, t.dir.path().string() + "/");
  EXPECT_NE(tt::read_file(t.dir / "telk-fits.ini").find("DefaultLINDir=" + t.dir.path().string() + "/"),
            std::string::npos);
  // Cancelling the choice clears the list name; the earlier list is not kept.
  t.dialogs.answer_cancel();
  t.b.choose_list();
  EXPECT_EQ(t.window.LabelFile, "");

  tt::write_file(t.dir / "telk30.html", "<html></html>");
  t.b.help();
  ASSERT_EQ(t.started.size(), 1u);
  const std::string address = t.started[0].back();
  // The address is the last argument of the started program. Its final 24 characters are the page
  // and topic, the part that does not depend on the scratch folder.
  EXPECT_EQ(address.substr(address.size() - 24), "telk30.html#context-1062");

  // Closing must empty the mode, so that the window is no longer marked as building a template.
  t.window.Mode = "MAKERVTEMPLATE";
  EXPECT_EQ(t.b.close(), "Common: []");
  EXPECT_EQ(t.window.Mode, "");
}

}  // namespace
}  // namespace telk::specbench
