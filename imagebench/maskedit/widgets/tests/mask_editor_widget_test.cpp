// Offscreen smoke tests of the mask editor and nine-line tool windows: real widgets, real key events.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "common/spectrum_pair.hpp"
#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "imagebench/maskedit/widgets/mask_editor_widget.hpp"
#include "imagebench/maskedit/widgets/profile9_tool_widget.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

// The codes are those of the unshifted main keys, so a shifted digit has to give the code of its
// digit: Qt reports Shift+3 as NumberSign, which must still come out as 51.
TEST(MaskEditorKeyCodes, QtKeysToEditorCodes) {
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_A, false), 65);
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_Z, false), 90);
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_3, false), 51);
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_3, true), 0);  // keypad digits have no action
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_NumberSign, false), 51);  // Shift+3
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_Dollar, false), 52);      // Shift+4
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_Space, false), 32);
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_Delete, false), 46);
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_Left, false), 37);
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_Down, false), 40);
  EXPECT_EQ(MaskEditorKeyCode(Qt::Key_F4, false), 0);
  // The modifier bits add up: Shift 1 and Alt 4 give 5.
  EXPECT_EQ(MaskEditorModifiers(Qt::ShiftModifier | Qt::AltModifier), 5);
}

// Drives one editing session through real events: pointer and key move a limit, other keys must
// leave the table alone, and Finish saves the settings and closes. The window owns the logic,
// while the table, the dialogs and the finish counter stay in the fixture, where the effects are
// checked.
TEST(MaskEditorWidget, KeysChangeTheTableAndThePictureAndFinishWritesSettings) {
  telk::testing::ensure_qt_application("maskedit_widget_tests");
  EditorFixture f(400, 300, {60, 110, 160, 210}, 0.03);
  f.open();  // the fixture's logic, then handed to the window
  MaskEditorWidget w;
  // After the move f.editor is empty, so the logic is reached through w.logic() from here on.
  w.open(std::move(f.editor));
  QApplication::processEvents();
  MaskEditor& e = *w.logic();
  ASSERT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Edit Mask");
  // Column 200 is the middle of the 400-column image.
  EXPECT_EQ(w.label1()->text(), "CROSS CUT: X=200");
  EXPECT_EQ(w.panel(2)->text(), "SINGLE");
  EXPECT_EQ(w.panel(6)->text(), "CENTRAL");
  ASSERT_NE(w.action("Save as  IRAF-type mask"), nullptr);
  ASSERT_NE(w.action("Resize Apertures "), nullptr);
  EXPECT_TRUE(w.action("Resize Apertures ")->isEnabled());
  EXPECT_TRUE(w.action("Extract Spectral Order (Simple)")->isEnabled());
  EXPECT_EQ(w.action("Extract Spectral Order (Simple)")->shortcut(), QKeySequence("Ctrl+S"));

  // The pointer over the picture 5 rows below order 2's centre, then key 3: limit 3 of order 2 follows.
  e.state().ActiveOrder = 2;
  const float centre = f.table.at(200, 2, 4);
  // The plot's horizontal axis carries image rows, because the cut runs along a column; the
  // vertical position just has to lie inside the plot.
  const QPoint at(static_cast<int>(e.canvas().to_px_x(centre - 5)),
                  static_cast<int>(e.canvas().to_px_y((e.state().PlotYTop + e.state().PlotYBottom) / 2)));
  QTest::mouseMove(w.picture(), at);
  QApplication::processEvents();
  // The cast to whole pixels shifts the pointer slightly, so the offset d is taken from MouseX and
  // not assumed to be -5.
  ASSERT_NEAR(e.state().MouseX, centre - 5, 1.0);
  const float d = e.state().MouseX - centre;
  const QImage before = e.canvas().image();
  QTest::keyClick(&w, Qt::Key_3);
  // One key press at column 200 moves the limit along the whole order: the same offset d from the
  // centre is expected at the first and the last column.
  EXPECT_EQ(f.table.at(1, 2, 3), f.centre(2, 1) + d);
  EXPECT_EQ(f.table.at(400, 2, 3), f.centre(2, 400) + d);
  EXPECT_TRUE(e.state().Modified);
  EXPECT_FALSE(e.canvas().image() == before);
  // A keypad 5 does nothing; the main-keyboard Up moves the cross cut.
  const orders::ApertureTable kept = f.table;
  // The copy above was taken after key 3, so the comparison further down covers the keypad key, Up
  // and Ctrl+A together.
  QTest::keyClick(&w, Qt::Key_5, Qt::KeypadModifier);
  QTest::keyClick(&w, Qt::Key_Up);
  EXPECT_EQ(w.label1()->text(), "CROSS CUT: X=201");
  // Ctrl+A runs "Let "Edit ALL Orders"" and its release is not the key A.
  QTest::keyClick(&w, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(w.panel(2)->text(), "ALL");
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 7; ++j) EXPECT_EQ(f.table.at(100, k, j), kept.at(100, k, j));
  // The picture shows the profile and the glyphs: look at it.
  const QString shot = QString::fromStdString((f.dir / "mask_editor.png").string());
  // Asserted, because the size check below loads this file again.
  ASSERT_TRUE(w.grab().save(shot));
  w.grab().save("/tmp/x22_mask_editor.png");
  EXPECT_GT(QImage(shot).width(), 100);

  // Finish asks about the edits; Yes writes telk.ini and closes the window.
  f.dialogs.answer(platform::Answer::Yes);
  w.action("Finish")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.is_open());
  EXPECT_EQ(f.finished, 1);
  EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "Zoom", "<missing>"), "5");
  EXPECT_EQ(platform::read_profile_string(f.ini(), "Block4key", "Block4key", "<missing>"), "True");
  // The default "<missing>" comes back for an absent key, so any other text proves that the width
  // was written.
  EXPECT_NE(platform::read_profile_string(f.ini(), "MaskEditWindow", "Width", "<missing>"), "<missing>");
}

// The context points at local variables, so the effects of the tool's buttons can be read from
// them directly. They and the dialogs are declared before the window and therefore outlive it and
// its logic.
TEST(Profile9ToolWidget, AppAndClear) {
  telk::testing::ensure_qt_application("maskedit_widget_tests");
  telk::testing::ScratchDir dir;
  Matrix<float> image(50, 30, 1.0F);
  orders::MaskMarks marks;
  std::array<Profile9Group, 3> groups;
  std::int16_t aperture = 5;
  orders::GraphCurves curves;
  Profile9Context c;
  c.image = &image;
  c.marks = &marks;
  c.groups = &groups;
  c.aperture = &aperture;
  c.curves = &curves;
  FileVersion pos = read_file_version(dir / "Profile9.pos");
  c.pos_file = &pos;
  platform::ScriptedDialogs dialogs;
  Profile9ToolWidget w(nullptr);
  // Without an owner the window is not placed, so the status bar height does not matter.
  w.open(std::make_unique<Profile9Tool>(std::move(c), dialogs), 0);
  EXPECT_EQ(w.aperture_box()->text(), "5");
  EXPECT_EQ(w.marks_label()->text(), "Marks: 0");
  EXPECT_EQ(w.app_button()->toolTip(), "Approach");
  marks.append(5, 10);
  marks.append(25, 10);
  marks.append(45, 10);
  // The marks were appended behind the tool's back, so the label has to be told the new count.
  w.set_marks_label("Marks: 3");
  w.aperture_box()->setText("100");
  QTest::mouseClick(w.app_button(), Qt::LeftButton);
  // The box shows 101 after 100 was typed, so the logic's value has replaced the typed text.
  EXPECT_EQ(w.aperture_box()->text(), "101");
  EXPECT_EQ(curves.count, 1);
  EXPECT_EQ(groups[0].size(), 3U);
  QTest::mouseClick(w.clear_button(), Qt::LeftButton);
  EXPECT_EQ(w.marks_label()->text(), "Marks: 0");
  EXPECT_TRUE(groups[0].empty());
}

}  // namespace
}  // namespace telk::maskedit
