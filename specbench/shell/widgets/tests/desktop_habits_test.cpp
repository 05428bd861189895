// The spectrum workbench on a small desktop: stored placements come back inside a 1366x768 main window at a usable
// size, the Window menu brings a child into view, and Escape that closes a dialog does not reach the window below.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "platform/profile.hpp"
#include "specbench/app/continuum_smoothing_services.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::specbench {
namespace {

class DesktopHabits : public testing::ShownSpectrumWindow {
 protected:
  void SetUp() override {
    ShownSpectrumWindow::SetUp();
    main_window->resize(1366, 768);
    QApplication::processEvents();
  }
  void write_spectrum(const char* name) {
    telk::testing::write_file(dir / name,
                              telk::testing::float_image(200, 2, [](int k, int o) { return float(1.0 + 0.01 * k + o); },
                                                         {telk::testing::value_card("CRVAL1", "5000."),
                                                          telk::testing::value_card("CDELT1", "0.1"),
                                                          telk::testing::value_card("CRPIX1", "1."),
                                                          "OBJECT  = 'STAR'"}));
  }
  // A placement in [Windowing] as a 1600x1000 screen left it, in pixels.
  void store_placement(int left, int top, int width, int height) {
    platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
    ini.set("Windowing", "100Left", std::to_string(left * platform::kTwipsPerPixel));
    ini.set("Windowing", "100Top", std::to_string(top * platform::kTwipsPerPixel));
    ini.set("Windowing", "100Width", std::to_string(width * platform::kTwipsPerPixel));
    ini.set("Windowing", "100Height", std::to_string(height * platform::kTwipsPerPixel));
    ASSERT_TRUE(ini.save());
  }
  QRect visible() const { return main_window->mdi()->viewport()->rect(); }
  // Escape pressed in the modal dialog that `open` shows; its release then goes to `below`, as the window system
  // sends it to the window that has the keyboard once the dialog is gone. Returns whether a dialog was closed.
  bool escape_dialog(const std::function<void()>& open, QWidget* below) {
    bool closed = false;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dialog, &press);
      closed = !dialog->isVisible();
    });
    open();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(below, &release);
    QApplication::processEvents();
    return closed;
  }
};

TEST_F(DesktopHabits, StoredPlacementOffTheScreenComesBackInsideAtAUsableSize) {
  write_spectrum("a.fits");
  const struct {
    int left, top, width, height;
  } stored[] = {
      {1400, 900, 700, 500},  // right of and below a 1366x768 screen
      {30, 40, 120, 60},      // the size a cascade of many windows once left
      {-300, -200, 460, 260},
  };
  for (const auto& p : stored) {
    SCOPED_TRACE(::testing::Message() << p.left << "," << p.top << " " << p.width << "x" << p.height);
    store_placement(p.left, p.top, p.width, p.height);
    SpectrumWindowWidget* w = open_file(dir / "a.fits");
    ASSERT_NE(w, nullptr) << dialogs.transcript();
    QMdiSubWindow* sub = w->sub_window();
    EXPECT_TRUE(visible().contains(sub->geometry()))
        << sub->geometry().x() << "," << sub->geometry().y() << " " << sub->width() << "x" << sub->height();
    // The whole menu bar fits on one line.
    QMenuBar* bar = w->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_GE(bar->width(), bar->sizeHint().width());
    EXPECT_GE(sub->height(), 300);
    sub->close();
    QApplication::processEvents();
  }
}

TEST_F(DesktopHabits, CascadeKeepsAUsableSizeAndTheWindowMenuBringsAChildIntoView) {
  write_spectrum("a.fits");
  std::vector<SpectrumWindowWidget*> windows;
  for (int k = 0; k < 12; ++k) {
    windows.push_back(open_file(dir / "a.fits"));
    ASSERT_NE(windows.back(), nullptr);
  }
  main_window->mdi()->cascadeSubWindows();
  QApplication::processEvents();
  for (SpectrumWindowWidget* w : windows) {
    EXPECT_GE(w->sub_window()->width(), w->findChild<QMenuBar*>()->sizeHint().width());
    EXPECT_GE(w->sub_window()->height(), 300);
  }
  // A child moved off the visible area is listed in the Window menu; choosing it brings it back and activates it.
  QMdiSubWindow* lost = windows.front()->sub_window();
  lost->move(3000, 2000);
  QMenu* menu = main_window->window_menu();
  emit menu->aboutToShow();
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith("&1 ")) item = a;
  ASSERT_NE(item, nullptr);
  item->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(visible().contains(lost->geometry())) << lost->x() << "," << lost->y();
  EXPECT_EQ(main_window->mdi()->activeSubWindow(), lost);
  // A minimised one comes back in its normal state.
  lost->showMinimized();
  emit menu->aboutToShow();
  for (QAction* a : menu->actions())
    if (a->text().startsWith("&1 ")) a->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(lost->isMinimized());
}

TEST_F(DesktopHabits, EscapeClosesOnlyItsDialog) {
  write_spectrum("a.fits");
  SpectrumWindowWidget* w = open_file(dir / "a.fits");
  ASSERT_NE(w, nullptr);
  // A measuring procedure that Escape in the window itself would leave.
  SpectrumRecord& r = records.record(w->logic().my100());
  const struct {
    const char* name;
    std::function<void()> open;
  } dialogs_to_try[] = {
      {"Load FITS", [this] { main_window->open_spectra(""); }},
      {"CCF Chunks picker", [this] { main_window->pick_chunk_group(); }},
  };
  for (const auto& d : dialogs_to_try) {
    SCOPED_TRACE(d.name);
    r.Mode = "CALCEW";
    EXPECT_TRUE(escape_dialog(d.open, w));
    EXPECT_EQ(r.Mode, "CALCEW");
  }
  // Escape pressed and released in the window itself still leaves the procedure.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
  EXPECT_EQ(r.Mode, "");
}

TEST_F(DesktopHabits, EndAsksBeforeItDropsUnsavedOrders) {
  write_spectrum("a.fits");
  AttachContinuumSmoothingServices(*main_window, records, state, settings, dialogs, dir / "telk-fits.ini");
  SpectrumWindowWidget* w = open_file(dir / "a.fits");
  ASSERT_NE(w, nullptr);
  settings.SilentMode = false;
  QAction* end = nullptr;
  for (QAction* a : main_window->findChildren<QAction*>())
    if (a->objectName() == "EndProgram") end = a;
  ASSERT_NE(end, nullptr);
  // Nothing changed: the usual question.
  dialogs.clear();
  dialogs.answer(platform::Answer::No);
  end->trigger();
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "Are you sure?");
  // Smoothed by the toolbar: panel 4 says so at once, and End names the order before anything is lost.
  QAction* smooth = nullptr;
  for (QAction* a : main_window->findChildren<QAction*>())
    if (a->objectName() == "Smooth7") smooth = a;
  ASSERT_NE(smooth, nullptr);
  main_window->mdi()->setActiveSubWindow(w->sub_window());
  dialogs.clear();
  smooth->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();  // no box swallows the next clicks
  EXPECT_EQ(main_window->panel_text(4), "not saved");
  EXPECT_EQ(main_window->panel_text(7), "Smoothing done (7 points)");
  dialogs.answer(platform::Answer::No);
  end->trigger();
  QApplication::processEvents();
  ASSERT_EQ(dialogs.texts().size(), 1u);
  EXPECT_EQ(dialogs.texts()[0], "Not saved:\r\n" + (dir / "a.fits").string() +
                                    ": order 1\r\n\r\nEnd the program and lose these changes?");
  EXPECT_EQ(records.open_count(), 1);  // No: nothing closed
  EXPECT_TRUE(main_window->isVisible());
  dialogs.answer(platform::Answer::Yes);
  end->trigger();
  QApplication::processEvents();
  EXPECT_EQ(records.open_count(), 0);
}

}  // namespace
}  // namespace telk::specbench
