// Offscreen smoke test of the fit-and-save dialog: "Fit" shows the order buttons and the nine panels, an order
// button redraws them, "Save&Quit" writes the database; Ctrl+F opens the fit-marks window.
#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "imagebench/maskedit/widgets/mask_editor_widget.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

// Searches children at any depth for an exact caption and returns null when none matches. Hidden
// buttons are skipped, so a hit also shows that the button's frame is on the screen. Captions are
// compared raw: a button that reads "Save&Quit" has the text "Save&&Quit".
QPushButton* button(QWidget* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

// Walks through both fits in one window: first the fit of all orders up to the saved database,
// then the fit of a single order to its marks.
TEST(MaskFitsWidget, FitShowsTheOrdersAndSaveWritesTheDatabase) {
  telk::testing::ensure_qt_application("maskedit_widget_tests");
  EditorFixture f(400, 300, {60, 110, 160, 210}, 0.03);
  f.open();
  MaskEditorWidget w;
  w.resize(900, 600);
  w.open(std::move(f.editor));
  QApplication::processEvents();
  w.action("Save as  IRAF-type mask")->trigger();
  ASSERT_TRUE(w.frame1()->isVisible());
  QPushButton* fit = button(w.frame1(), "Fit");
  ASSERT_NE(fit, nullptr);
  ASSERT_TRUE(fit->isEnabled());
  QTest::mouseClick(fit, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(w.frame1()->isVisible());
  ASSERT_TRUE(w.frame_cmd()->isVisible());
  ASSERT_NE(button(w.frame_cmd(), "Save&&Quit"), nullptr);
  ASSERT_NE(button(w.frame_cmd(), "4"), nullptr);
  QTest::mouseClick(button(w.frame_cmd(), "3"), Qt::LeftButton);
  EXPECT_EQ(w.logic()->ui().fit_panel_shown, 3);
  w.grab().save("/tmp/x23_fit_display.png");
  // The answer must be waiting before the click, because the message appears while the click is
  // handled.
  f.dialogs.answer(platform::Answer::OK);
  QTest::mouseClick(button(w.frame_cmd(), "Save&&Quit"), Qt::LeftButton);
  const std::string db = orders::MakeApertureDatabasePath((f.dir / "star.fits").string());
  // Comparing the whole list also proves that no other message was shown.
  EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"DONE: Mask " + db + " saved"});
  EXPECT_FALSE(w.frame_cmd()->isVisible());
  EXPECT_TRUE(std::filesystem::exists(db));

  // Ctrl+F with three marks: the fit-marks window; its "Leave Procedure" ends the fit mode.
  MaskEditor& e = *w.logic();
  for (int i = 1; i <= 3; ++i) {
    // Three marks at columns 100, 200 and 300, each half a row above the trace of order 1.
    f.table.order_mark_x(static_cast<std::size_t>(i), 1) = 100.0F * static_cast<float>(i);
    f.table.order_mark_y(static_cast<std::size_t>(i), 1) = f.table.at(100 * i, 1, 4) + 0.5F;
  }
  // The counts are indexed from 0 and the mark matrices from 1, so element 0 belongs to order 1.
  f.table.order_mark_count[0] = 3;
  e.state().ActiveOrder = 1;
  w.action("Fit marks of the Active spectral order")->trigger();
  ASSERT_NE(w.fit_params_window(), nullptr);
  EXPECT_EQ(e.state().ToolMode, kModeFit);
  QTest::mouseClick(button(w.fit_params_window(), "Fit"), Qt::LeftButton);
  // After the fit the centre must lie 4 rows above limit 3.
  EXPECT_NEAR(f.table.at(200, 1, 4), f.table.at(200, 1, 3) + 4, 1e-4);
  EXPECT_TRUE(e.state().Modified);
  w.grab().save("/tmp/x23_fit_marks.png");
  QTest::mouseClick(button(w.fit_params_window(), "Leave Procedure"), Qt::LeftButton);
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
}

}  // namespace
}  // namespace telk::maskedit
