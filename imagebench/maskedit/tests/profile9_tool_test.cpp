// The nine-line profile tool: the aperture rule, the three traces, "Profile9.pos" and its reload.
#include <gtest/gtest.h>

#include "imagebench/maskedit/profile9_tool.hpp"
#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "imagebench/shell/tests/workbench_fixture.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::maskedit {
namespace {

struct ToolFixture {
  telk::testing::ScratchDir dir;
  Matrix<float> image{60, 40, 0.0F};
  orders::MaskMarks marks;
  std::array<Profile9Group, 3> groups;
  std::int16_t aperture = 3;
  orders::GraphCurves curves;
  orders::GraphViewState view;
  testing::FakeGraphHost host;
  platform::ScriptedDialogs dialogs;
  int traces_drawn = 0, redraws = 0;
  std::unique_ptr<Profile9Tool> tool;

  ToolFixture() {
    // Pixel (x, y) = 100 y + x: every sum tells which rows it took.
    for (int x = 1; x <= 60; ++x)
      for (int y = 1; y <= 40; ++y) image(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = 100.0F * y + x;
    Profile9Context c;
    c.image = &image;
    c.marks = &marks;
    c.groups = &groups;
    c.aperture = &aperture;
    c.curves = &curves;
    c.graph_view = &view;
    c.graph_host = &host;
    host.view = &view;
    c.pos_file = dir / "Profile9.pos";
    c.draw_trace = [this](const std::vector<float>&, int) { ++traces_drawn; };
    c.redraw_image_view = [this] { ++redraws; };
    tool = std::make_unique<Profile9Tool>(std::move(c), dialogs);
    tool->load();
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  }
  // Three marks on the straight row `row` (a parabola through them is that row).
  void trace_at(float row) {
    marks.mark_count = 0;
    marks.append(50, row);
    marks.append(10, row);
    marks.append(30, row);
  }
};

TEST(Profile9Tool, ApertureRule) {
  // A number outside 1..999 is refused with the range and the aperture in use (3) stays; an even whole number is
  // raised by one; a text without a number reads as 1.
  struct Case {
    const char* typed;
    int want;
    const char* refusal;
  };
  const Case cases[] = {{"100", 101, ""},  {"98", 99, ""}, {"999", 999, ""}, {"5", 5, ""}, {"x", 1, ""},
                        {"1000", 3, "Aperture must be in range 1-999"},
                        {"99999999", 3, "Aperture must be in range 1-999"},
                        {"0", 3, "Aperture must be in range 1-999"},
                        {"-7", 3, "Aperture must be in range 1-999"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ToolFixture f;
    if (*c.refusal) f.dialogs.answer(platform::Answer::OK);
    f.tool->aperture_text() = c.typed;
    f.tool->click_app();  // fewer than 3 marks: only the aperture changes
    EXPECT_EQ(f.aperture, c.want);
    EXPECT_EQ(f.tool->aperture_text(), std::to_string(c.want));
    EXPECT_EQ(f.dialogs.texts(), *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
    EXPECT_EQ(f.curves.count, 0);
  }
}

TEST(Profile9Tool, ThreeTracesFillTheGroupsAndTheNinePanels) {
  ToolFixture f;
  f.tool->aperture_text() = "3";
  for (float row : {10.0F, 20.4F, 38.6F}) {
    f.trace_at(row);
    f.tool->click_app();
  }
  EXPECT_EQ(f.curves.count, 3);
  EXPECT_EQ(f.tool->group_counter(), 0);
  EXPECT_EQ(f.marks.mark_count, 0);
  // Sorted by X and rounded halves to even.
  EXPECT_EQ(f.groups[1], (Profile9Group{{10, 20}, {30, 20}, {50, 20}}));
  // Aperture 3: rows round(t - 1)..round(t + 1); at 38.6 the rows 38..40.
  EXPECT_FLOAT_EQ(f.curves.value(7, 1), (900 + 1000 + 1100) + 3 * 7);
  EXPECT_FLOAT_EQ(f.curves.value(7, 3), (3800 + 3900 + 4000) + 3 * 7);
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(f.view.left(k), 1);
    EXPECT_EQ(f.view.right(k), 60);
  }
  EXPECT_EQ(f.traces_drawn, 3);
  EXPECT_EQ(f.host.shows, 1);  // the closed graph window opened by the first plot, once
  // Now App writes "Profile9.pos" whole (X in print form from column 1, Y from column 15) and redoes the three traces from it.
  f.tool->click_app();
  const std::string pos = telk::testing::read_file(f.dir / "Profile9.pos");
  EXPECT_EQ(pos,
            " 3 \r\n"
            " 10            10 \r\n 30            10 \r\n 50            10 \r\n"
            " 3 \r\n"
            " 10            20 \r\n 30            20 \r\n 50            20 \r\n"
            " 3 \r\n"
            " 10            39 \r\n 30            39 \r\n 50            39 \r\n");
  EXPECT_EQ(Profile9Tool::pos_file_text(f.groups), pos);  // each trace kept its own group
  EXPECT_EQ(f.curves.count, 6);
}

TEST(Profile9Tool, WrittenFileReloadsInTheMainWindow) {
  ToolFixture f;
  for (float row : {10.0F, 20.4F, 38.6F}) {
    f.trace_at(row);
    f.tool->click_app();
  }
  f.tool->click_app();  // all three stored: the file is written
  imagebench::testing::Workbench wb;
  std::filesystem::copy_file(f.dir / "Profile9.pos", wb.dir / "Profile9.pos");
  wb.dialogs.answer(platform::Answer::OK);
  ASSERT_TRUE(wb.window.run("menuExtractProfile9"));
  EXPECT_EQ(wb.dialogs.texts(), std::vector<std::string>{"Existing marks have been loaded..."});
  EXPECT_EQ(wb.window.data().profile9, f.groups);
}

TEST(Profile9Tool, ApertureOneAndRowsOutsideTheImage) {
  ToolFixture f;
  f.tool->aperture_text() = "1";
  f.trace_at(12.5F);
  f.tool->click_app();
  EXPECT_FLOAT_EQ(f.curves.value(30, 1), 1200 + 30);  // the single pixel at the rounded row (12)
  f.tool->aperture_text() = "9";
  f.trace_at(39);
  f.tool->click_app();
  // Rows 35..43: only 35..40 lie in the image.
  EXPECT_FLOAT_EQ(f.curves.value(2, 2), (3500 + 3600 + 3700 + 3800 + 3900 + 4000) + 6 * 2);
}

TEST(Profile9Tool, RefusalsAndClear) {
  ToolFixture f;
  f.marks.append(10, 5);
  f.marks.append(11, 25);
  f.marks.append(12, 35);  // spread more along Y than X
  f.dialogs.answer(platform::Answer::OK);
  f.tool->click_app();
  ASSERT_EQ(f.dialogs.records().size(), 1U);
  EXPECT_EQ(f.dialogs.records()[0].text, "MASK must be horizontal ");
  EXPECT_EQ(f.dialogs.records()[0].caption, "ERROR");
  EXPECT_EQ(f.curves.count, 0);
  // A stored set with a group of fewer than 3 marks: the file goes.
  telk::testing::write_file(f.dir / "Profile9.pos", "old");
  f.groups = {Profile9Group{{1, 2}, {3, 4}, {5, 6}}, Profile9Group{{1, 2}, {3, 4}}, Profile9Group{{1, 2}, {3, 4}, {5, 6}}};
  f.tool->click_app();
  EXPECT_FALSE(std::filesystem::exists(f.dir / "Profile9.pos"));
  EXPECT_EQ(f.curves.count, 1);  // the group before it was redone
  // "C" empties the marks and groups and starts a new set at group 1.
  f.tool->click_clear();
  EXPECT_EQ(f.tool->marks_label(), "Marks: 0");
  EXPECT_EQ(f.tool->group_counter(), 0);
  EXPECT_TRUE(f.groups[0].empty() && f.groups[1].empty() && f.groups[2].empty());
  EXPECT_EQ(f.redraws, 1);
  f.trace_at(15);
  f.tool->click_app();
  EXPECT_EQ(f.groups[0].size(), 3U);
}

}  // namespace
}  // namespace telk::maskedit
