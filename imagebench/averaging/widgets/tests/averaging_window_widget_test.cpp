/*
 * Smoke tests that put the averaging window and the list maker widgets over real logic objects
 * with scripted dialogs, then check what the controls show. The first test follows a whole run: it
 * writes small FITS spectra to a scratch folder, clicks the start button and drives the event loop
 * until the logic leaves the running state. The other two check the state right after showing, and
 * the last also clicks the make button with nothing chosen. Each test sets up the Qt application
 * first, since no widget can exist without it, and builds the logic before the widget that refers
 * to it.
 */
#include "imagebench/averaging/widgets/averaging_window_widget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include "imagebench/averaging/tests/averaging_fixtures.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "platform/gui/picture_file.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::imagebench::averaging {
namespace {

void ensure_app() { telk::testing::ensure_qt_application("averaging_widget_tests"); }

// Does nothing unless TELK_SCREENSHOTS names a folder, so ordinary runs write no pictures. The
// result of the save is not checked and cannot fail a test.
void save_screenshot(QWidget& w, const std::string& name) {
  const char* folder = std::getenv("TELK_SCREENSHOTS");
  if (folder == nullptr) return;
  w.grab().save(QString::fromStdString(std::string(folder) + "/" + name));
}

ChosenFiles chosen_of(const std::vector<std::string>& paths, const std::string& object) {
  ChosenFiles c;
  for (const std::string& p : paths) c.files.push_back({p, object, 5760, 30, 1, 0, 1, -32});
  return c;
}

TEST(AveragingWindowWidgetSmoke, GridModeRunsAndShowsTheLog) {
  ensure_app();
  telk::testing::ScratchDir dir;
  std::vector<std::string> paths;
  for (int i = 1; i <= 3; ++i) {
    // Three flat spectra of 30 pixels with the values 100, 200 and 300.
    std::vector<float> row(30, 100.0f * static_cast<float>(i));
    paths.push_back((dir / ("s" + std::to_string(i) + ".fits")).string());
    telk::testing::write_file(paths.back(), testing::fits_spectrum({row}, {testing::value_card("EXPTIME", "60.")}));
  }
  telk::testing::write_file(dir / "telk.ini", "");
  platform::Profile ini = platform::Profile::load(dir / "telk.ini");
  platform::ScriptedDialogs dialogs;
  FitsModule fits([](std::string_view) {});
  AveragingWindow logic(AveragingVariant::Current, chosen_of(paths, "Star"), ini, dialogs, fits);
  AveragingWindowWidget w(logic);
  // Must come before the visibility checks: isVisible() is false for every child while its window
  // is hidden.
  w.show();
  EXPECT_EQ(w.windowTitle(), "Average vectors");
  ASSERT_EQ(w.grid()->rowCount(), 3);
  EXPECT_EQ(w.grid()->horizontalHeaderItem(4)->text(), "File");
  EXPECT_EQ(w.grid()->item(0, 1)->text(), "Star");
  EXPECT_EQ(w.median_window_box()->text(), "21");
  EXPECT_TRUE(w.start_button()->isVisible());
  EXPECT_FALSE(w.cancel_button()->isVisible());
  save_screenshot(w, "averaging_grid_idle.png");
  w.start_button()->click();
  // Until the run ends (at most two minutes, against a hang).
  for (int i = 0; i < 24000 && logic.state() == RunState::Running; ++i) {
    // The run advances from the event loop, so without this call the state would stay Running
    // until the loop count is used up.
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  // Also catches the timeout, because the loop above then ends with the state still Running.
  EXPECT_EQ(logic.state(), RunState::Done);
  EXPECT_TRUE(w.log()->toPlainText().endsWith("+++ All Done +++\n"));
  EXPECT_TRUE(w.close_button()->isVisible());
  EXPECT_FALSE(w.start_button()->isVisible());
  EXPECT_TRUE(std::filesystem::exists(dir / "Star_ave3.fits"));
  save_screenshot(w, "averaging_grid_done.png");
}

TEST(AveragingWindowWidgetSmoke, ListModeShowsThePathAnd2022Controls) {
  ensure_app();
  platform::Profile ini;
  platform::ScriptedDialogs dialogs;
  FitsModule fits([](std::string_view) {});
  AveragingWindow logic(AveragingVariant::Window2022, chosen_of({"/data/a_files_to_average.txt"}, ""), ini, dialogs,
                        fits);
  AveragingWindowWidget w(logic);
  w.show();
  EXPECT_FALSE(w.grid()->isVisible());
  EXPECT_TRUE(w.log()->isVisible());
  EXPECT_EQ(w.log()->toPlainText(), "/data/a_files_to_average.txt");
  EXPECT_EQ(w.n_sigma_box()->toolTip(), "3 for Sp, 10 for ThAr");
  save_screenshot(w, "averaging_list_2022.png");
}

TEST(ListMakerWidgetSmoke, ShowsCaptionAndDefaults) {
  ensure_app();
  platform::Profile ini;
  platform::ScriptedDialogs dialogs;
  ListMakerWindow logic(dialogs, ini);
  ListMakerWidget w(logic);
  w.show();
  // Captions are compared character by character, the double space included, so a change of
  // wording in the widget has to be repeated here.
  EXPECT_EQ(w.windowTitle(), "Make  a List for Average&Clean Vectors procedure");
  EXPECT_EQ(w.label_button()->text(), "Click here to select a Hdrpeek' result file to be analised");
  save_screenshot(w, "list_maker.png");
  w.make_button()->click();  // nothing chosen: nothing happens
  EXPECT_FALSE(logic.closed());
  EXPECT_TRUE(dialogs.texts().empty());
}

}  // namespace
}  // namespace telk::imagebench::averaging
