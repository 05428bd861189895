// Smoke tests of the two dialogs offscreen: "Prepare Data" runs the preparation, the fit-marks window passes its
// commands to the observing editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>

#include "imagebench/apertures/widgets/fit_params_widget.hpp"
#include "imagebench/apertures/widgets/prepare_data_widget.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/echelle_synth/synth_fits_writer.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

void ensure_app() { telk::testing::ensure_qt_application("apertures_widget_tests"); }

void save_screenshot(QWidget& w, const std::string& name) {
  const char* folder = std::getenv("TELK_SCREENSHOTS");
  if (folder == nullptr) return;
  w.grab().save(QString::fromStdString(std::string(folder) + "/" + name));
}

imagebench::ChosenFile image(const std::filesystem::path& path, int w, int h) {
  std::vector<float> data(static_cast<std::size_t>(w * h), 5.0f);
  telk::testing::write_file(path, synth::fits_image_bytes({synth::card_logical("SIMPLE", true),
                                                           synth::card_integer("BITPIX", -32),
                                                           synth::card_integer("NAXIS", 2),
                                                           synth::card_integer("NAXIS1", w),
                                                           synth::card_integer("NAXIS2", h)},
                                                          -32, data));
  return {path.string(), "NoName", 2880, w, static_cast<std::int16_t>(h), 0.0, 1.0, -32.0};
}

TEST(PrepareDataDialog, OkPreparesAndCancelEmptiesTheList) {
  ensure_app();
  telk::testing::ScratchDir dir;
  imagebench::ChosenFiles chosen;
  chosen.files.push_back(image(dir / "a.fits", 10, 8));
  chosen.files.push_back(image(dir / "b.fits", 10, 8));
  chosen.files.push_back(image(dir / "c.fits", 10, 8));
  std::filesystem::resize_file(dir / "c.fits", 100);
  WorkshopGroup group;
  platform::ScriptedDialogs dialogs;
  dialogs.answer(platform::Answer::OK);
  PrepareDataDialog dialog(chosen, group, true, false, &dialogs);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Prepare Data for 3 images");
  EXPECT_TRUE(dialog.native_fits_box()->isChecked());
  EXPECT_FALSE(dialog.rotate_box()->isChecked());
  EXPECT_EQ(dialog.cross_cut_box()->text().toStdString(), "CENTER");
  dialog.show();
  save_screenshot(dialog, "prepare_data.png");
  dialog.cross_cut_box()->setText("3");
  dialog.ok_button()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(chosen.count(), 2);
  EXPECT_EQ(group.count(), 2);
  EXPECT_EQ(group.cross_cut_column, 3);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_NE(dialogs.records()[0].text.find("c.fits"), std::string::npos);

  imagebench::ChosenFiles again;
  again.files.push_back(image(dir / "a.fits", 10, 8));
  PrepareDataDialog cancelled(again, group, false, true, nullptr);
  EXPECT_TRUE(cancelled.rotate_box()->isChecked());
  cancelled.cancel_button()->click();
  EXPECT_EQ(again.count(), 0);
}

TEST(FitParamsWindow, CommandsReachTheEditor) {
  ensure_app();
  QWidget editor;
  editor.setGeometry(200, 300, 600, 400);
  FitMarksControl control(3, true);
  int fits = 0, leaves = 0;
  control.on_fit = [&] { ++fits; };
  control.on_leave = [&] { ++leaves; };
  auto* window = new FitParamsWindow(control, &editor);
  EXPECT_EQ(window->windowTitle().toStdString(), "Fit Marks (Deg=2 - linear fit)");
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ((window->windowFlags() & Qt::Tool), Qt::Tool);
  EXPECT_EQ(window->degree_box()->text().toStdString(), "3");
  EXPECT_TRUE(window->residual_box()->isChecked());
  window->show();
  save_screenshot(*window, "fit_params.png");
  window->degree_box()->setText("-3");
  window->fit_button()->click();
  EXPECT_EQ(window->degree_box()->text().toStdString(), "1");
  window->degree_box()->setText("2.5");
  window->fit_button()->click();
  window->fit_button()->click();
  EXPECT_EQ(control.degree(), 2);
  EXPECT_EQ(fits, 3);
  window->residual_box()->setChecked(false);
  EXPECT_FALSE(control.residual());
  window->leave_button()->click();
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(control.last_command(), FitMarksCommand::Leave);
}

}  // namespace
}  // namespace telk::apertures
