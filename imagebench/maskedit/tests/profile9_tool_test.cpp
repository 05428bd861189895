// The nine-line profile tool: the aperture rule, the three traces, "Profile9.pos" and its reload.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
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
  FileVersion pos;  // Profile9.pos as the mode found it (none, unless a test says otherwise)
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
    pos = read_file_version(dir / "Profile9.pos");
    c.pos_file = &pos;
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
  f.pos = read_file_version(f.dir / "Profile9.pos");  // as the mode found it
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


// The three traces go to Profile9.pos only over the file the mode read: after another writer changed it since
// (another program's write, another process, other bytes in place at the same size and time, the file removed, a
// file made where none was) the write is refused by name and the file keeps the other writer's bytes; with nothing
// changed it is written, and written again for the next set.
TEST(Profile9Tool, WritesOnlyOverTheFileTheModeRead) {
  const std::string loaded = " 3 \r\n 10            12 \r\n 30            12 \r\n 50            12 \r\n"
                             " 3 \r\n 10            22 \r\n 30            22 \r\n 50            22 \r\n"
                             " 3 \r\n 10            32 \r\n 30            32 \r\n 50            32 \r\n";
  struct Change {
    const char* name;
    bool there_at_load;
    std::function<void(const std::filesystem::path& file)> make;
  };
  const std::vector<Change> changes = {
      {"nothing", true, {}},
      {"nothing, and no file at the load", false, {}},
      {"another program's write", true,
       [](const std::filesystem::path& file) { ASSERT_TRUE(write_file_atomically(file, " 3 \r\n 1 2 \r\n")); }},
      {"another process", true,
       [](const std::filesystem::path& file) {
         const auto r = telk::testing::run({"/bin/sh", "-c", "printf ' 3 \\r\\n' > \"$0\"", file.string()});
         ASSERT_EQ(r.exit_code, 0) << r.err;
       }},
      {"other bytes in place at the same size and time", true,
       [](const std::filesystem::path& file) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         std::FILE* out = std::fopen(file.c_str(), "r+b");
         ASSERT_NE(out, nullptr);
         ASSERT_EQ(std::fwrite("9", 1, 1, out), 1u);
         std::fclose(out);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       }},
      {"the file removed", true, [](const std::filesystem::path& file) { ASSERT_TRUE(std::filesystem::remove(file)); }},
      {"a file made where none was", false,
       [](const std::filesystem::path& file) { telk::testing::write_file(file, " 3 \r\n"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    ToolFixture f;
    const std::filesystem::path file = f.dir / "Profile9.pos";
    if (c.there_at_load) telk::testing::write_file(file, loaded);
    f.pos = read_file_version(file);  // as the mode found it
    for (float row : {10.0F, 20.4F, 38.6F}) {
      f.trace_at(row);
      f.tool->click_app();
    }
    if (c.make) c.make(file);
    if (::testing::Test::HasFatalFailure()) return;
    const bool there = std::filesystem::exists(file);
    const std::string before = there ? telk::testing::read_file(file) : std::string();
    if (c.make) f.dialogs.answer(platform::Answer::OK);
    f.tool->click_app();  // all three stored: the file is written
    if (!c.make) {
      EXPECT_TRUE(f.dialogs.texts().empty());
      EXPECT_EQ(telk::testing::read_file(file), Profile9Tool::pos_file_text(f.groups));
      // The version is what the write left: the next set is written too.
      f.tool->click_clear();
      for (float row : {11.0F, 21.0F, 31.0F}) {
        f.trace_at(row);
        f.tool->click_app();
      }
      f.tool->click_app();
      EXPECT_TRUE(f.dialogs.texts().empty());
      EXPECT_NE(telk::testing::read_file(file).find(" 10            31 \r\n"), std::string::npos);
      continue;
    }
    ASSERT_EQ(f.dialogs.texts().size(), 1u);
    EXPECT_EQ(f.dialogs.texts()[0], changed_on_disk_text(file.string()));
    EXPECT_EQ(std::filesystem::exists(file), there);
    if (there) {
      EXPECT_EQ(telk::testing::read_file(file), before);
    }
  }
}

}  // namespace
}  // namespace telk::maskedit
