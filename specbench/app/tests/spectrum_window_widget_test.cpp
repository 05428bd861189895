// The spectrum window shown offscreen in the main window: how it comes into being from the command line, what it
// writes into the caption and the status bar, the Window menu, closing; and what a user sees of a real echelle
// spectrum (frame, curve, position bar, labels) on the grabbed picture. With TELK_KEEP_SCREENSHOT_DIR set, the
// pictures are saved there as PNGs.
#include "specbench/app/spectrum_window_widget.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <set>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScreen>
#include <QToolBar>
#include <QTimer>

#include "platform/gui/colours.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/processing/hand_marks.hpp"
#include "specbench/processing/line_centre.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/velocity/widgets/rv_scale_export_dialog.hpp"
#include "specbench/window/widgets/order_export_dialogs.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/iraf_echelle_frames.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::kStandardPalette;
using telk::testing::ScratchDir;

void keep(const QImage& image, const char* name) {
  if (const char* folder = std::getenv("TELK_KEEP_SCREENSHOT_DIR")) image.save(QString(folder) + "/" + name);
}

QRgb rgb(platform::Rgb c) { return qRgb(c.r, c.g, c.b); }

class SpectrumWindowShown : public ::testing::Test {
 protected:
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    dialogs.set_default_answer(platform::Answer::OK);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk-fits.ini");
    main().attach(state, records);
    main().resize(1400, 950);
    main().show();
    QApplication::processEvents();
  }
  void TearDown() override {
    settings.SilentMode = true;
    main().mdi()->closeAllSubWindows();
    QApplication::processEvents();
  }
  // The dispatcher as the program wires it.
  std::unique_ptr<CommandDispatcher> dispatcher() {
    return std::make_unique<CommandDispatcher>(
        state, settings, records, dialogs,
        DispatchServices{.start_program = {},
                         .open_spectrum_window = [this](int16_t slot) { return main().open_spectrum_window(slot); },
                         .yield = [] { QApplication::processEvents(); },
                         .open_200_in_dialog = {},
                         .open_common_window = {},
                         .place_project_window =
                             [this](int16_t slot, const WindowPlacement& p, bool has_size) {
                               main().place_project_window(slot, p, has_size);
                             }});
  }
  // Opens `path` as the command line does.
  int16_t open(const std::filesystem::path& path) {
    const int16_t slot = dispatcher()->OpenSpectrumFile(path);
    QApplication::processEvents();
    return slot;
  }

  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  std::unique_ptr<TelkFitsMainWindow> main_window;
  TelkFitsMainWindow& main() { return *main_window; }
};

std::string small_spectrum(int orders, int pixels, const std::string& object) {
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(pixels)),
       telk::testing::value_card("NAXIS2", std::to_string(orders)), "OBJECT  = '" + object + "'"});
  // Flux 1, 2, 3, ... (big-endian floats).
  for (int k = 0; k < orders * pixels; ++k) {
    const float v = static_cast<float>(k % pixels + 1);
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
  }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

TEST_F(SpectrumWindowShown, CommandLineOpensAWindowThatCountsItselfAndClosesWithItsQuestion) {
  telk::testing::write_file(dir / "vega.fits", small_spectrum(3, 50, "VEGA"));
  telk::testing::write_file(dir / "deneb.fits", small_spectrum(2, 40, "DENEB"));
  const int16_t a = open(dir / "vega.fits");
  const int16_t b = open(dir / "deneb.fits");
  ASSERT_EQ(a, 1);
  ASSERT_EQ(b, 2);
  EXPECT_EQ(state.OpenWindowCount, 2);  // raised once, in each window's load
  ASSERT_EQ(main().mdi()->subWindowList().size(), 2);
  SpectrumWindowWidget* w = main().spectrum_window(a);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->sub_window()->windowTitle().toStdString(), "vega.fits :");
  EXPECT_EQ(main().panel_text(3), "Order: 1 (2)");  // the last window loaded wrote it
  EXPECT_EQ(main().panel_text(7), "2: DENEB     ");
  // The window menu lists the children; the toolbar's smoothing stays disabled without its procedures.
  emit main().window_menu()->aboutToShow();
  ASSERT_EQ(main().window_menu()->actions().size(), 2);
  EXPECT_EQ(main().window_menu()->actions()[0]->text().toStdString(), "&1 vega.fits :");
  main().mdi()->setActiveSubWindow(w->sub_window());
  QApplication::processEvents();
  EXPECT_EQ(main().active_spectrum_window(), w);
  for (const char* key : {"Smooth3", "Smooth7"}) {
    QAction* button = main().findChild<QAction*>(key);
    ASSERT_NE(button, nullptr) << key;
    EXPECT_FALSE(button->isEnabled()) << key;
  }
  // "Restore Current Order" reads the active window's current order back from its file.
  QAction* restore = main().findChild<QAction*>("ReadCurOrder");
  ASSERT_NE(restore, nullptr);
  ASSERT_TRUE(restore->isEnabled());
  SpectrumRecord& vega = w->logic().record();
  vega.Flux(7, static_cast<std::size_t>(vega.CurrentOrder)) = -5.0f;
  restore->trigger();
  EXPECT_EQ(vega.Flux(7, static_cast<std::size_t>(vega.CurrentOrder)), 7.0f);
  // The items of absent procedures are shown but disabled.
  EXPECT_FALSE(w->action("mode:CUTBAD")->isEnabled());
  EXPECT_TRUE(w->action("mode:CUTBAD")->isVisible());
  EXPECT_TRUE(w->action("mode:CALCEW")->isEnabled());
  EXPECT_FALSE(w->action("Windows")->isEnabled());
  EXPECT_TRUE(w->action("About")->isEnabled());
  // The window's plot was drawn at its frame's outer height.
  EXPECT_TRUE(w->last_plot().geometry.drawn);
  EXPECT_EQ(w->last_plot().geometry.plot_height_px, w->outer_height_px() - 84);

  // "&About..." shows the About box without waiting; "Grid" toggles its check mark and redraws.
  w->action("About")->trigger();
  QApplication::processEvents();
  bool about = false;
  for (QWidget* top : QApplication::topLevelWidgets()) about |= top->isVisible() && top->windowTitle() == "About... ";
  EXPECT_TRUE(about);
  EXPECT_FALSE(state.ModalBusyFlag);
  w->action("Grid")->trigger();
  EXPECT_TRUE(w->logic().grid);
  EXPECT_TRUE(w->action("Grid")->isChecked());

  // A procedure waiting in the write frame: the frame is shown at the left end of the range, and Esc (released)
  // answers it "NO".
  std::string answer;
  ASSERT_TRUE(w->logic().modes().wait_write([&](const std::string& a) { answer = a; }));
  w->show_mode_state();
  EXPECT_TRUE(w->write_frame()->isVisibleTo(w));
  EXPECT_FALSE(w->question_frame()->isVisibleTo(w));
  QKeyEvent esc_down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &esc_down);
  QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &esc);
  EXPECT_EQ(answer, "NO");
  EXPECT_FALSE(w->write_frame()->isVisibleTo(w));
  EXPECT_EQ(records.record(a).WriteEwAnswer, "NO");

  // Its close box asks; No keeps it.
  dialogs.clear();
  dialogs.answer(platform::Answer::No);
  w->sub_window()->close();
  QApplication::processEvents();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"CLOSE THIS WINDOW: Are you sure ?"}));
  EXPECT_EQ(main().mdi()->subWindowList().size(), 2);
  EXPECT_TRUE(records.in_use(a));
  dialogs.answer(platform::Answer::Yes);
  w->sub_window()->close();
  QApplication::processEvents();
  EXPECT_EQ(main().mdi()->subWindowList().size(), 1);
  EXPECT_FALSE(records.in_use(a));
  EXPECT_EQ(state.OpenWindowCount, 1);
  // Its placement went into the settings file (twips).
  EXPECT_FALSE(platform::read_profile_string(dir / "telk-fits.ini", "Windowing", "100Width").empty());
}

std::vector<std::string> item_texts(const QMenu* m) {
  std::vector<std::string> out;
  for (const QAction* a : m->actions()) out.push_back(a->text().toStdString());
  return out;
}

// The Common windows' items of an export menu followed by its clipboard item ("Whole Order", "seen Part" and
// "seen Part (in pixels)" have one).
std::vector<std::string> with_clipboard(const std::string& menu, std::vector<std::string> items) {
  if (menu == "Whole Order" || menu == "seen Part in Radial Velocity scale") items.push_back("ClipBoard");
  if (menu == "seen Part" || menu == "seen Part (in pixels)") items.push_back("Clipboard");
  return items;
}

TEST_F(SpectrumWindowShown, AddToMenusListTheCommonWindowsAndExportTheWholeOrder) {
  telk::testing::write_file(dir / "vega.fits", small_spectrum(3, 50, "VEGA"));
  SpectrumWindowWidget* lone = main().spectrum_window(open(dir / "vega.fits"));
  ASSERT_NE(lone, nullptr);
  for (const char* menu : kExportMenus) {
    ASSERT_NE(lone->export_menu(menu), nullptr) << menu;
    EXPECT_EQ(item_texts(lone->export_menu(menu)), with_clipboard(menu, {})) << menu;  // no Common window
  }
  CommonWindowHost& commons = main().common_windows();
  const int16_t c1 = commons.create(true);
  EXPECT_EQ(item_texts(lone->export_menu("Whole Order")), with_clipboard("Whole Order", {"01 Comm_1"}));

  telk::testing::write_file(dir / "deneb.fits", small_spectrum(2, 40, "DENEB"));
  const int16_t b = open(dir / "deneb.fits");
  SpectrumWindowWidget* w = main().spectrum_window(b);
  ASSERT_NE(w, nullptr);
  const int16_t c2 = commons.create(true);
  QApplication::processEvents();
  for (const char* menu : kExportMenus) {
    EXPECT_EQ(item_texts(w->export_menu(menu)), with_clipboard(menu, {"01 Comm_1", "02 Comm_2"})) << menu;
  }
  EXPECT_TRUE(w->export_menu("Whole Order")->actions()[1]->isEnabled());
  // The Gaussian estimate's and the hand profile's exports are the lines module's, joined in the same menus.
  EXPECT_TRUE(w->export_menu("Gaussian curve")->actions()[1]->isEnabled());
  EXPECT_TRUE(w->export_menu("hand profile")->actions()[1]->isEnabled());

  // "Whole Order" > "02 Comm_2": the question, the header, and the dataset in the second window only.
  dialogs.clear();
  dialogs.answer(platform::Answer::Yes);
  dialogs.answer_text("DENEB one");
  w->export_menu("Whole Order")->actions()[1]->trigger();
  QApplication::processEvents();
  EXPECT_EQ(dialogs.texts(),
            (std::vector<std::string>{"This Order is not normalized. Continue anyway?", "Enter Header:"}));
  EXPECT_EQ(commons.records().record(c1).DatasetCount, 0);
  const CommonWindowRecord& target = commons.records().record(c2);
  ASSERT_EQ(target.DatasetCount, 1);
  EXPECT_EQ(target.dataset(1).Header, "DENEB one");
  EXPECT_EQ(target.dataset(1).PointCount, 40);  // flux 1..40: no constant edge
  EXPECT_EQ(target.dataset(1).YData.back(), 40.0);
  EXPECT_EQ(target.XTitle, "Wavelength (A)");
  EXPECT_TRUE(commons.widget(c2)->logic().menus().Full);
}

TEST_F(SpectrumWindowShown, ExportDialogsDriveTheirLogic) {
  telk::testing::ensure_qt_application("specbench_widget_tests");
  SpectrumRecord s;
  s.ObjectName = "HD 1234   ";
  s.FilePath = "/data/star.fits";
  s.OrderCount = 30;
  OrderExportState state;
  AddToAllordersLogic orders(s, state);
  {
    AddToAllordersDialog d(orders);
    EXPECT_EQ(d.windowTitle().toStdString(), " Add Dataset(s) To Common Window");
    EXPECT_EQ(d.base_name()->text().toStdString(), "No_name");
    EXPECT_EQ(d.last_order()->text().toStdString(), "30");
    EXPECT_TRUE(d.object_name()->isChecked());
    d.file_name()->click();
    EXPECT_EQ(d.base_name()->text().toStdString(), "star.fits");
    d.base_name()->clear();
    EXPECT_FALSE(d.ok_button()->isEnabled());
    d.base_name()->setText("b");
    EXPECT_TRUE(d.ok_button()->isEnabled());
    d.first_order()->setText("40");
    d.last_order()->setText("0");
    d.in_pixels()->setChecked(true);
    d.ok_button()->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  EXPECT_EQ(state.ExportHeaderText, "b");
  EXPECT_EQ(state.ExportFirstOrder, 1);   // swapped, then 0 became 1
  EXPECT_EQ(state.ExportLastOrder, 30);   // and 40 the order count
  EXPECT_TRUE(state.ExportInPixels);
  {
    AddToAllordersDialog d(orders);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&d, &esc);  // Esc cancels as Cancel does
  }
  EXPECT_EQ(state.ExportHeaderText, "");

  s.StoredRvShift = 12.5;
  state.ExportHeaderText = "HD 1234 rv";
  state.ATRV_UseCorrection = "LSR";
  AddToInRVscaleLogic rv(s, state, false);
  {
    AddToInRVscaleDialog d(rv);
    EXPECT_EQ(d.windowTitle().toStdString(), " Add Dataset To Common Window:  Enter Header");
    EXPECT_EQ(d.whole_shift_label()->text().toStdString(), "Whole Rv shift  = 12.5 RefRVshift: ");
    EXPECT_TRUE(d.apply_lsr()->isChecked());
    EXPECT_FALSE(d.all_windows()->isVisibleTo(&d));
    d.apply_helio()->click();
    EXPECT_TRUE(d.apply_helio()->isChecked());
    EXPECT_FALSE(d.apply_lsr()->isChecked());
    d.header()->clear();
    EXPECT_FALSE(d.ok_button()->isEnabled());
    d.header()->setText("x");
    EXPECT_TRUE(d.ok_button()->isEnabled());
    d.ok_button()->click();
  }
  EXPECT_EQ(state.ATRV_UseCorrection, "HELIO");
  EXPECT_EQ(state.ExportHeaderText, "x");

  state.ExportHeaderText = "CopyToClipboard";
  AddToInRVscaleLogic clip(s, state, true);
  AddToInRVscaleDialog d(clip);
  EXPECT_FALSE(d.header()->isVisibleTo(&d));
  EXPECT_FALSE(d.cancel_button()->isVisibleTo(&d));
  EXPECT_TRUE(d.all_windows()->isVisibleTo(&d));
  d.reject();  // Esc: answered as OK, the word kept
  EXPECT_EQ(state.ExportHeaderText, "CopyToClipboard");
}

TEST_F(SpectrumWindowShown, ProjectWindowsTakeTheirStoredPlacement) {
  telk::testing::write_file(dir / "a.fits", small_spectrum(2, 30, "A"));
  telk::testing::write_file(dir / "b.fits", small_spectrum(2, 30, "B"));
  telk::testing::write_file(dir / "p.p20", "[100_files_Project]\r\nItems=2\r\n[Item1]\r\nFile=" + (dir / "a.fits").string() +
                                               "\r\nWinState=0\r\nWinLeft=150\r\nWinTop=300\r\nWinWidth=9000\r\n"
                                               "WinHeight=6000\r\n[Item2]\r\nFile=" + (dir / "b.fits").string() +
                                               "\r\nWinLeft=30\r\nWinTop=45\r\n");
  ASSERT_TRUE(dispatcher()->DispatchCommandLine(dir.path(), {"p.p20"}));
  QApplication::processEvents();
  SpectrumWindowWidget* a = main().spectrum_window(1);
  SpectrumWindowWidget* b = main().spectrum_window(2);
  ASSERT_TRUE(a && b) << dialogs.transcript();
  // A stored size below the one at which the menu bar is whole grows to that size.
  const QSize usable = a->sub_window()->minimumSize();
  EXPECT_EQ(a->sub_window()->geometry(), QRect(QPoint(10, 20), QSize(600, 400).expandedTo(usable)));
  // Without a stored size: half the screen.
  const QSize screen = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(b->sub_window()->geometry(),
            QRect(QPoint(2, 3), QSize(screen.width() / 2, screen.height() / 2).expandedTo(usable)));
  EXPECT_EQ(state.OpenWindowCount, 2);
  // The record keeps what the resize left, for the next project saved.
  EXPECT_EQ(records.record(1).WinWidth, std::max(600, usable.width()) * platform::kTwipsPerPixel);
}

// The echelle spectrum IRAF makes (tools/testsupport: mkechelle, mknoise, apall, sapertures; 50 orders of 4096
// pixels, OBJECT 'ECH TEST', a linear scale per order), copied with one pixel of order 1 raised above the order's
// maximum by astropy.
constexpr int kSpikePixel = 2222;
double w1_of(int order) { return telk::testing::iraf_ech_test_w1_A(order); }
double dw_of(int order) { return telk::testing::iraf_ech_test_dw_A(order); }

TEST_F(SpectrumWindowShown, WhatAUserSeesOfAnEchelleSpectrum) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  const auto& iraf = telk::testing::iraf_echelle_spectrum();
  ASSERT_FALSE(iraf.path.empty()) << iraf.run.out << iraf.run.err;
  const std::filesystem::path fits = dir / "ech.ec.fits";
  const auto made = telk::testing::run_python(R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as h:
    d = h[0].data.copy()
    p = int(sys.argv[3]) - 1
    d[0, p] = 1.5 * d[0].max()
    fits.PrimaryHDU(d, h[0].header).writeto(sys.argv[2], overwrite=True)
)",
                                              {iraf.path.string(), fits.string(), std::to_string(kSpikePixel)});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  settings.StarNameInCaption = true;
  settings.Plot_Line_Connect_100 = true;
  const int16_t slot = open(fits);
  ASSERT_EQ(slot, 1) << dialogs.transcript();
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->sub_window()->windowTitle().toStdString(), "ECH TEST   (ech.ec.fits) :");
  // A client of 1000 x 560.
  QMdiSubWindow* sub = w->sub_window();
  const QSize extra = sub->size() - w->plot_view()->size();
  sub->resize(1000 + extra.width(), 560 + extra.height());
  QApplication::processEvents();
  ASSERT_EQ(w->plot_view()->size(), QSize(1000, 560));
  w->repaint_plot();
  QApplication::processEvents();

  auto look = [&](const char* png) {
    const QImage shot = w->plot_view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    keep(shot, png);
    if (const char* folder = std::getenv("TELK_KEEP_SCREENSHOT_DIR")) {
      sub->grab().save(QString(folder) + "/window_" + png);
    }
    return shot;
  };
  const SpectrumRecord& r = records.record(slot);

  // Expected rows and columns from the geometry, fed the frame height of the shown sub-window.
  SpectrumPlotOptions options;
  options.line_connected = true;
  SpectrumRecord copy = r;
  const SpectrumPlotGeometry g = SpectrumPlot::geometry(copy, sub->frameGeometry().height(), options);
  ASSERT_TRUE(g.drawn);
  const platform::Canvas& canvas = w->canvas();
  ASSERT_EQ(canvas.scale_left(), g.scale_left);
  auto col = [&](double x) { return static_cast<int>(std::floor(1000.0 * (x - g.scale_left) / (g.scale_right - g.scale_left) + 0.5)); };
  auto row = [&](double y) { return static_cast<int>(std::floor(560.0 * (g.scale_top - y) / (g.scale_top - g.scale_bottom) + 0.5)); };
  const int left = col(g.first), right = col(g.last), top = row(g.top), bottom = row(g.bottom);
  // The frame and the bar stand 4 screen pixels outside the flux range.
  const int frame_top = row(g.top + 4.0 * g.y_per_px), frame_bottom = row(g.bottom - 4.0 * g.y_per_px);
  SCOPED_TRACE("frame " + std::to_string(left) + ".." + std::to_string(right) + " x " + std::to_string(top) + ".." +
               std::to_string(bottom));
  EXPECT_EQ(g.plot_height_px, sub->frameGeometry().height() - 84);
  const QRgb grey = rgb(kStandardPalette[7]), cyan = rgb(kStandardPalette[11]), green = rgb(kStandardPalette[10]);

  const QImage shot = look("echelle_full.png");
  // Tick columns (the x labels stand at the ticks) are left out of the colour checks.
  std::set<int> ticks;
  for (const AxisLabel& l : w->last_plot().labels) {
    if (l.y < g.bottom || l.y > g.top) {
      for (int d = -1; d <= 1; ++d) ticks.insert(col(l.x) + d);
    }
  }
  // The light-grey frame: its left and right columns and its bottom row hold only frame, curve and tick pixels.
  int frame_grey = 0, frame_all = 0;
  for (int y = frame_top + 1; y < frame_bottom; ++y) {
    for (int x : {left, right}) {
      ++frame_all;
      const QRgb p = shot.pixel(x, y);
      frame_grey += p == grey;
      EXPECT_TRUE(p == grey || p == cyan) << x << "," << y;
    }
  }
  for (int x = left; x <= right; ++x) {
    if (ticks.count(x)) continue;
    ++frame_all;
    frame_grey += shot.pixel(x, frame_bottom) == grey;
  }
  EXPECT_GT(frame_grey, frame_all * 9 / 10);
  // The light-cyan curve in every column inside the frame, within the frame, its extremes on the top and bottom rows.
  int top_hits = 0, bottom_hits = 0;
  for (int x = left + 1; x < right; ++x) {
    if (ticks.count(x)) continue;
    int hits = 0;
    for (int y = 0; y < 560; ++y) {
      if (shot.pixel(x, y) != cyan) continue;
      ++hits;
      EXPECT_GE(y, top) << x;
      EXPECT_LE(y, bottom) << x;
      top_hits += y == top;
      bottom_hits += y == bottom;
    }
    EXPECT_GT(hits, 0) << "column " << x;
  }
  EXPECT_GT(top_hits, 0);
  EXPECT_GT(bottom_hits, 0);
  // The spike of one pixel reaches the top row at full view.
  const int spike = static_cast<int>(std::lround(1000.0 * (kSpikePixel - g.scale_left) / (g.scale_right - g.scale_left)));
  EXPECT_EQ(shot.pixel(spike, top), cyan);
  EXPECT_EQ(r.PlotYMax, static_cast<double>(r.Flux(kSpikePixel, 1)));
  // The light-green bar runs along the whole top edge at full view, except where the curve reaches the top.
  int bar = 0, bar_all = 0;
  for (int x = left; x < right; ++x) {
    if (ticks.count(x)) continue;
    const QRgb p = shot.pixel(x, frame_top);
    ++bar_all;
    bar += p == green;
    EXPECT_TRUE(p == green || p == cyan) << x;
  }
  EXPECT_GT(bar, bar_all * 9 / 10);
  // Labels: something drawn where each is anchored; the texts are the returned ones.
  const std::vector<AxisLabel>& labels = w->last_plot().labels;
  ASSERT_FALSE(labels.empty());
  int wavelength_labels = 0;
  for (const AxisLabel& l : labels) {
    const int x0 = col(l.x), y0 = row(l.y);
    bool ink = false;
    for (int y = std::max(0, y0 + 1); y < std::min(560, y0 + 12) && !ink; ++y) {
      for (int x = std::max(0, x0 + 2); x < std::min(1000, x0 + 30) && !ink; ++x) ink = shot.pixel(x, y) != qRgb(0, 0, 0);
    }
    EXPECT_TRUE(ink) << "label \"" << l.text << "\" at " << x0 << "," << y0;
    if (l.y > g.top) {
      // Wavelengths above the frame, "####0.000", of the tick's pixel on the file's own scale.
      ++wavelength_labels;
      char expected[32];
      std::snprintf(expected, sizeof expected, "%9.3f", w1_of(1) + dw_of(1) * (std::round(l.x) - 1));
      EXPECT_EQ(l.text, expected) << l.x;
    }
  }
  EXPECT_GT(wavelength_labels, 2);

  // Zoomed to pixels 1000..3000: the bar covers only x1..x2 of the frame's top.
  records.record(slot).ViewFirstPixel = 1000;
  records.record(slot).ViewLastPixel = 3000;
  w->repaint_plot();
  QApplication::processEvents();
  const QImage zoomed = look("echelle_zoomed.png");
  SpectrumRecord zcopy = records.record(slot);
  const SpectrumPlotGeometry z = SpectrumPlot::geometry(zcopy, sub->frameGeometry().height(), options);
  auto zcol = [&](double x) { return static_cast<int>(std::floor(1000.0 * (x - z.scale_left) / (z.scale_right - z.scale_left) + 0.5)); };
  const double zframe_top = z.top + 4.0 * z.y_per_px;  // the frame's top edge, 4 screen pixels above the range
  const int ztop = static_cast<int>(std::floor(560.0 * (z.scale_top - zframe_top) / (z.scale_top - z.scale_bottom) + 0.5));
  const int x1 = zcol(z.bar_x1), x2 = zcol(z.bar_x2);
  EXPECT_LT(zcol(z.first) + 50, x1);
  EXPECT_GT(zcol(z.last) - 50, x2);
  int inside = 0, outside = 0;
  for (int x = zcol(z.first); x <= zcol(z.last); ++x) {
    const bool green_here = zoomed.pixel(x, ztop) == green;
    if (x >= x1 && x < x2) inside += green_here;
    else outside += green_here;
  }
  EXPECT_GT(inside, (x2 - x1) * 8 / 10);
  EXPECT_EQ(outside, 0);
}

// The saving, info and clipboard items of a shown window reach their logic: an ASCII table through "Save As ...",
// the info window, and the shown part on the system clipboard.
TEST_F(SpectrumWindowShown, SaveAsInfoAndClipboardItems) {
  telk::testing::write_file(dir / "vega.fits", small_spectrum(2, 5, "VEGA"));
  const int16_t slot = open(dir / "vega.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  dialogs.answer_path(dir / "vega.tab");
  w->action("SaveAs")->trigger();
  EXPECT_EQ(telk::testing::read_file(dir / "vega.tab"),
            "WIWI VEGA_______1(1.0000:5.0000)\r\n1.0000\t1.0000\r\n2.0000\t2.0000\r\n3.0000\t3.0000\r\n"
            "4.0000\t4.0000\r\n5.0000\t5.0000\r\n");
  w->action("SpectrumInfo")->trigger();
  QApplication::processEvents();
  std::string info;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle() == "Spectrum info...")
      if (auto* text = top->findChild<QTextEdit*>()) info = text->toPlainText().toStdString();
  EXPECT_EQ(info.substr(0, 19), "Object: VEGA      \n");
  EXPECT_NE(info.find("Current order info:      5 pixels\n"), std::string::npos) << info;
  QMenu* seen = w->export_menu("seen Part");
  ASSERT_NE(seen, nullptr);
  ASSERT_FALSE(seen->actions().isEmpty());
  QAction* copy = seen->actions().back();
  EXPECT_EQ(copy->text().toStdString(), "Clipboard");
  copy->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().substr(0, 25), "1.00000\t  1.0000000E+00\r\n");
}

// Keys and mouse on the IRAF echelle spectrum, sent as real events to the window and its plot.
TEST_F(SpectrumWindowShown, KeysAndMouseDriveTheEchelleSpectrum) {
  TELK_REQUIRE_PEER("irafcl");
  const auto& iraf = telk::testing::iraf_echelle_spectrum();
  ASSERT_FALSE(iraf.path.empty()) << iraf.run.out << iraf.run.err;
  settings.ZoomPercent = 5.0;
  const int16_t slot = open(iraf.path);
  ASSERT_EQ(slot, 1) << dialogs.transcript();
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  QMdiSubWindow* sub = w->sub_window();
  const QSize extra = sub->size() - w->plot_view()->size();
  sub->resize(1000 + extra.width(), 560 + extra.height());
  QApplication::processEvents();
  w->repaint_plot();
  const SpectrumRecord& r = records.record(slot);
  ASSERT_EQ(r.PixelCount, 4096);
  auto key = [&](int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, qt_key, mods);
    QKeyEvent release(QEvent::KeyRelease, qt_key, mods);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
  };
  auto mouse = [&](QEvent::Type type, double x_pixel, double y, Qt::MouseButton button, Qt::MouseButtons held) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x_pixel), c.to_px_y(y));
    QMouseEvent e(type, at, w->plot_view()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &e);
    QApplication::processEvents();
  };
  const double level = (r.PlotYMax + r.PlotYMin) / 2.0;

  // ">" (the period key) shows the next order whole.
  key(Qt::Key_Period);
  EXPECT_EQ(r.CurrentOrder, 2);
  EXPECT_EQ(main().panel_text(3), "Order: 2 (50)");
  key(Qt::Key_PageDown);
  EXPECT_EQ(r.CurrentOrder, 1);

  // Zoom item "3": pixels 1639..2663, the position bar over 40 .. 65 % of the top edge, ticks every 250 pixels.
  w->action("Zoom3")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(w->action("Zoom3")->text().toStdString(), "<3>");
  EXPECT_EQ(r.ViewFirstPixel, 1639.0);
  EXPECT_EQ(r.ViewLastPixel, 2663.0);
  const SpectrumPlotGeometry& g = w->last_plot().geometry;
  const double f1 = (g.bar_x1 - g.first) / (g.last - g.first), f2 = (g.bar_x2 - g.first) / (g.last - g.first);
  EXPECT_NEAR(f1, 0.40, 0.005);
  EXPECT_NEAR(f2, 0.65, 0.005);
  std::vector<std::string> pixel_labels;
  for (const AxisLabel& l : w->last_plot().labels) {
    // The pixel numbers stand at the frame's bottom edge (the word "Channel" below them).
    if (l.y == g.bottom - 4.0 * g.y_per_px && l.text != "Channel") pixel_labels.push_back(l.text);
  }
  EXPECT_EQ(pixel_labels, (std::vector<std::string>{"1750", "2000", "2250", "2500"}));

  // The cursor's wavelength in panel 2: IRAF's linear scale of order 1 at the cursor pixel.
  w->action("Full")->trigger();
  QApplication::processEvents();
  mouse(QEvent::MouseMove, 1234.0, level, Qt::NoButton, Qt::NoButton);
  const double cx = w->logic().input().state().cursor_x;
  EXPECT_NEAR(cx, 1234.0, 5.0);
  const std::string panel2 = main().panel_text(2);
  const double shown = std::stod(panel2.substr(0, panel2.find(' ')));
  EXPECT_NEAR(shown, w1_of(1) + (cx - 1.0) * dw_of(1), 0.0015) << panel2;
  EXPECT_NE(panel2.find(" A ("), std::string::npos);

  // Space at 5 %: 205 pixels about the cursor; Space again: the whole order.
  key(Qt::Key_Space);
  EXPECT_NEAR(r.ViewFirstPixel, cx - 102.0, 1e-9);
  EXPECT_EQ(r.ViewLastPixel - r.ViewFirstPixel + 1.0, 205.0);
  EXPECT_EQ(main().panel_text(6), "5");  // written by the last move, before the zoom
  key(Qt::Key_Space);
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
  EXPECT_EQ(r.ViewLastPixel, 4096.0);

  // FREE: two clicks 3000 pixels apart set the range and end the mode.
  w->action("Free")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(r.Mode, "FREE");
  EXPECT_FALSE(w->action("Next")->isEnabled());
  for (double x : {500.0, 3500.0}) {
    mouse(QEvent::MouseButtonPress, x, level, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, x, level, Qt::LeftButton, Qt::NoButton);
  }
  EXPECT_EQ(r.Mode, "");
  EXPECT_NEAR(r.ViewFirstPixel, 500.0, 3.0);
  EXPECT_NEAR(r.ViewLastPixel, 3500.0, 3.0);
  EXPECT_EQ(r.ViewFirstPixel, std::round(r.ViewFirstPixel));
  EXPECT_TRUE(w->action("Next")->isEnabled());

  // The large cross follows the cursor in invert mode; switched off it is erased and the picture is as before.
  w->repaint_plot();
  const QImage before = w->canvas().image().copy();
  w->action("LargeCross")->trigger();
  const double mid = (r.ViewFirstPixel + r.ViewLastPixel) / 2.0;
  mouse(QEvent::MouseMove, mid, level, Qt::NoButton, Qt::NoButton);
  mouse(QEvent::MouseMove, mid + 200.0, level * 1.01, Qt::NoButton, Qt::NoButton);
  const QImage crossed = w->canvas().image().copy();
  EXPECT_NE(crossed, before);
  const QImage shown_cross = w->plot_view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown_cross, crossed);
  w->action("LargeCross")->trigger();
  EXPECT_EQ(w->canvas().image(), before);

  // H shows the help box of plain viewing.
  dialogs.clear();
  key(Qt::Key_H);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text.substr(0, 22), "\r\n Tab - next order \r\n");
}

// The dispersion workshop's windows open from the menu over the window's record: the global fit with the
// program's degrees and its buttons enabled only when marks exist, and the marks information window whose pick
// becomes the current order.
TEST_F(SpectrumWindowShown, DispersionWorkshopOpensTheGlobalFitAndTheMarksInfo) {
  telk::testing::write_file(dir / "lamp.fits", small_spectrum(3, 40, "LAMP"));
  const int16_t slot = open(dir / "lamp.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  settings.ByX = 4;
  settings.ByOrder = 6;
  // Runs `look` on the modal window the next action opens, then closes it.
  auto on_modal = [](std::function<void(QWidget*)> look) {
    QTimer::singleShot(0, [look = std::move(look)] {
      QWidget* modal = QApplication::activeModalWidget();
      look(modal);
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
  };
  struct Seen {
    std::string name, byX;
    bool fit = false, write = false;
  };
  auto global_fit = [&] {
    Seen seen;
    on_modal([&](QWidget* modal) {
      ASSERT_NE(modal, nullptr);
      seen.name = modal->objectName().toStdString();
      if (auto* g = dynamic_cast<GlobalFitWidget*>(modal)) {
        seen.byX = g->by_x()->text().toStdString();
        seen.fit = g->fit_button()->isEnabled();
        seen.write = g->write_button()->isEnabled();
      }
    });
    w->action("mnuMakeGlobalFDS")->trigger();
    return seen;
  };
  // No marks yet: the window opens with both buttons disabled.
  Seen none = global_fit();
  EXPECT_EQ(none.name, "Form1lsq");
  EXPECT_EQ(none.byX, "4");
  EXPECT_FALSE(none.fit);
  EXPECT_FALSE(none.write);
  // Marks in orders 1 and 3: the marks list file is written and the fit may run.
  const float x[] = {5.0f, 30.5f}, y[] = {5001.0f, 5030.5f};
  ASSERT_TRUE(WriteOrderMarksFile(dir / "lamp.dcm", records, slot, 1, 2, x, y));
  ASSERT_TRUE(WriteOrderMarksFile(dir / "lamp.dcm", records, slot, 3, 2, x, y));
  Seen marked = global_fit();
  EXPECT_EQ(marked.name, "Form1lsq");
  EXPECT_TRUE(marked.fit);
  EXPECT_TRUE(marked.write);
  EXPECT_EQ(telk::testing::read_file(dir / "lamp.txt"),
            "1,\"5\",\"5001\"\r\n1,\"30.5\",\"5030.5\"\r\n3,\"5\",\"5001\"\r\n3,\"30.5\",\"5030.5\"\r\n");
  EXPECT_EQ(settings.ByX, 4) << "the window left the program's degrees as they were";
  EXPECT_EQ(settings.ByOrder, 6);

  // *.DCM info: the picker shows one button per order; the pick becomes the current order.
  std::size_t buttons = 0;
  on_modal([&](QWidget* modal) {
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->objectName().toStdString(), "frmContInfo");
    if (auto* info = dynamic_cast<ContInfoWidget*>(modal)) {
      buttons = info->buttons().size();
      if (buttons == 3) info->buttons()[2]->click();
    }
  });
  w->action("menuCurveDisInfo")->trigger();
  EXPECT_EQ(buttons, 3u);
  EXPECT_EQ(records.record(slot).CurrentOrder, 3);
}

// The hand-marking keys of "MAKEDISHAND" on a lamp line: F puts the mark on the line centre that the line-centre
// routine finds over LineWidth pixels (and that is the true centre), I leaves it at the cursor; L opens
// FormLoadLinMarks over the loaded list.
TEST_F(SpectrumWindowShown, HandMarkingKeysPlaceMarksOnLineCentres) {
  constexpr int n = 200;
  constexpr double centre = 100.37;
  const std::string bytes = telk::testing::float_image(
      n, 1, [](int k, int) { return static_cast<float>(20.0 + 1000.0 * std::exp(-0.5 * std::pow((k - centre) / 1.6, 2))); },
      {"OBJECT  = 'LAMP'"});
  telk::testing::write_file(dir / "lamp.fits", bytes);
  settings.LineWidth = 11;
  const int16_t slot = open(dir / "lamp.fits");
  SpectrumWindowWidget* w = main().spectrum_window(slot);
  ASSERT_NE(w, nullptr);
  // The keys follow the record's mode word (entering the mode through its menu needs the marks reader service).
  SpectrumRecord& r = records.record(slot);
  r.Mode = "MAKEDISHAND";
  auto key = [&](int qt_key) {
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, qt_key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
  };
  auto move_to = [&](double x_pixel) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x_pixel), c.to_px_y((r.PlotYMax + r.PlotYMin) / 2.0));
    QMouseEvent e(QEvent::MouseMove, at, w->plot_view()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &e);
    QApplication::processEvents();
    return w->logic().input().state().cursor_x;
  };
  const int16_t before = r.MarkCount;
  const double cx = move_to(97.0);
  dialogs.answer_text("5100.5");
  key(Qt::Key_F);
  ASSERT_EQ(r.MarkCount, before + 1) << dialogs.transcript();
  const auto [a, b] = LineCentringWindow(cx, n, 11);
  float x1 = static_cast<float>(a), x2 = static_cast<float>(b);
  double level = 0.7;
  EXPECT_EQ(r.MarkX[static_cast<std::size_t>(r.MarkCount)], static_cast<float>(LocateEmissionLineCentre(r, x1, x2, level)));
  EXPECT_NEAR(r.MarkX[static_cast<std::size_t>(r.MarkCount)], centre, 0.1);
  EXPECT_EQ(r.MarkY[static_cast<std::size_t>(r.MarkCount)], 5100.5f);

  // I: the mark stays at the cursor.
  const double ix = move_to(150.0);
  dialogs.answer_text("5150");
  key(Qt::Key_I);
  ASSERT_EQ(r.MarkCount, before + 2) << dialogs.transcript();
  bool at_cursor = false;
  for (int16_t i = 1; i <= r.MarkCount; ++i)
    at_cursor = at_cursor || (r.MarkX[static_cast<std::size_t>(i)] == static_cast<float>(ix) &&
                              r.MarkY[static_cast<std::size_t>(i)] == 5150.0f);
  EXPECT_TRUE(at_cursor) << ix;

  // D: the mark nearest the cursor goes, the F mark stays.
  move_to(148.0);
  key(Qt::Key_D);
  ASSERT_EQ(r.MarkCount, before + 1);
  for (int16_t i = 1; i <= r.MarkCount; ++i) EXPECT_NE(r.MarkY[static_cast<std::size_t>(i)], 5150.0f) << i;

  // L with a line list loaded: FormLoadLinMarks, modal over the window.
  r.ListWavelengths = {5100.0};
  std::string opened;
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened = modal->objectName().toStdString();
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    }
  });
  key(Qt::Key_L);
  EXPECT_EQ(opened, "FormLoadLinMarks");
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// Two orders of 400 pixels (wavelength = pixel): order 1 a Gaussian absorption line of depth 0.5 at pixel 200
// (sigma 5 pixels) on a continuum of 1, order 2 flat at 2.
std::string line_spectrum() {
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", "400"),
       telk::testing::value_card("NAXIS2", "2"), "OBJECT  = 'LINE'"});
  for (int order = 1; order <= 2; ++order) {
    for (int p = 1; p <= 400; ++p) {
      const double d = (p - 200) / 5.0;
      const float v = order == 1 ? static_cast<float>(1.0 - 0.5 * std::exp(-0.5 * d * d)) : 2.0f;
      uint32_t u;
      std::memcpy(&u, &v, 4);
      for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
    }
  }
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

class SpectrumWindowJoins : public SpectrumWindowShown {
 protected:
  SpectrumWindowWidget* open_line_spectrum() {
    telk::testing::write_file(dir / "line.fits", line_spectrum());
    const int16_t slot = open(dir / "line.fits");
    SpectrumWindowWidget* w = main().spectrum_window(slot);
    if (!w) return nullptr;
    QMdiSubWindow* sub = w->sub_window();
    const QSize extra = sub->size() - w->plot_view()->size();
    sub->resize(800 + extra.width(), 400 + extra.height());
    QApplication::processEvents();
    w->repaint_plot();
    return w;
  }
  void mouse(SpectrumWindowWidget* w, QEvent::Type type, double x_pixel, double y, Qt::MouseButton button,
             Qt::MouseButtons held) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x_pixel), c.to_px_y(y));
    QMouseEvent e(type, at, w->plot_view()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w->plot_view(), &e);
    QApplication::processEvents();
  }
  void key(SpectrumWindowWidget* w, int qt_key) {
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, qt_key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
  }
  // The popup a right click at pixel x opens (the newest one).
  QMenu* popup(SpectrumWindowWidget* w, double x, double y) {
    mouse(w, QEvent::MouseButtonPress, x, y, Qt::RightButton, Qt::RightButton);
    mouse(w, QEvent::MouseButtonRelease, x, y, Qt::RightButton, Qt::NoButton);
    const QList<QMenu*> menus = w->findChildren<QMenu*>("mnuPopup");
    return menus.isEmpty() ? nullptr : menus.back();
  }
  static QAction* item(QMenu* menu, const char* name) {
    for (QAction* a : menu->actions())
      if (a->objectName() == name) return a;
    return nullptr;
  }
  static int count_colour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
  }
};

// "Set As REFSPEC" in the main popup fills the program's one reference spectrum from the shown part; F6 then draws
// it in light green over the window.
TEST_F(SpectrumWindowJoins, SetAsRefspecThenF6DrawsTheReference) {
  SpectrumWindowWidget* w = open_line_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = w->logic().record();
  r.ViewFirstPixel = 100.0;
  r.ViewLastPixel = 299.0;
  w->repaint_plot();
  const double level = (r.PlotYMax + r.PlotYMin) / 2.0;
  QMenu* menu = popup(w, 150.0, level);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(item(menu, "SetAsRefspec"), nullptr);
  ASSERT_NE(item(menu, "ShowBand"), nullptr);
  EXPECT_FALSE(item(menu, "ShowBand")->isEnabled());  // one plane
  item(menu, "SetAsRefspec")->trigger();
  ASSERT_TRUE(state.Refspec.is_set());
  EXPECT_EQ(state.Refspec.PointCount, 200);
  EXPECT_EQ(state.Refspec.Description, r.FilePath + " : 1(100:299)");
  EXPECT_EQ(state.Refspec.Flux[101], r.Flux(200, 1));
  // F6 draws the reference along the curve in light green (the position bar is light green already).
  const QRgb green = rgb(kStandardPalette[10]);
  w->repaint_plot();
  const int before = count_colour(w->canvas().image(), green);
  key(w, Qt::Key_F6);
  const QImage shown = w->plot_view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(count_colour(shown, green), before + 300);  // the 200 points span the plot's width
}

// "Copy Array" enables "Paste Array" of this window; the paste moves the copied fluxes into the other order and
// marks it not saved. "Fix the  NaN error" and "Copy to ClipBoard" reach their commands.
TEST_F(SpectrumWindowJoins, ArrayClipboardAndRepairItems) {
  SpectrumWindowWidget* w = open_line_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = w->logic().record();
  const double level = (r.PlotYMax + r.PlotYMin) / 2.0;
  QMenu* menu = popup(w, 150.0, level);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(item(menu, "PasteArray")->isEnabled());
  r.ViewFirstPixel = 190.0;
  r.ViewLastPixel = 210.0;
  item(menu, "CopyArray")->trigger();
  EXPECT_EQ(state.ArrayClipboard.rows(), 21u);
  item(menu, "CopyClipboard")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().substr(0, 27), "190.00000\t  9.3233230E-01\r\n");
  w->logic().input().next_order();
  ASSERT_EQ(r.CurrentOrder, 2);
  r.SavedFlags[2] = -1;
  menu = popup(w, 150.0, 2.0);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(item(menu, "PasteArray")->isEnabled());
  item(menu, "PasteArray")->trigger();
  EXPECT_EQ(r.Flux(200, 2), r.Flux(200, 1));
  EXPECT_EQ(r.Flux(180, 2), 2.0f);
  EXPECT_EQ(r.SavedFlags[2], 0);
  r.Flux(5, 2) = std::numeric_limits<float>::quiet_NaN();
  menu = popup(w, 150.0, 2.0);
  item(menu, "FixNan")->trigger();
  EXPECT_EQ(r.Flux(5, 2), 2.0f);
}

// A line mark file loaded through "Load LineMarks" moves the view to the mark (the window's gotoLINEMARK).
TEST_F(SpectrumWindowJoins, LoadedLineMarksMoveTheView) {
  SpectrumWindowWidget* w = open_line_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  settings.ZoomPercent = 10.0;
  SpectrumRecord& r = w->logic().record();
  telk::testing::write_file(dir / "marks.txt", "250.0\r\n");
  dialogs.answer_path(dir / "marks.txt");
  w->action("LoadLineMarks")->trigger();
  QApplication::processEvents();
  EXPECT_LT(r.ViewFirstPixel, 250.0);
  EXPECT_GT(r.ViewLastPixel, 250.0);
  EXPECT_LT(r.ViewLastPixel - r.ViewFirstPixel, 100.0);
  EXPECT_NEAR(w->logic().input().state().cursor_x, 250.0, 1.0);
}

// A drag from the line core to the half-depth point and the release in "CALCEWGAUSS" show the write frame with the
// estimate; "write" appends the line to the .ew report.
TEST_F(SpectrumWindowJoins, GaussianDragAndReleaseWriteTheEstimate) {
  SpectrumWindowWidget* w = open_line_spectrum();
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  SpectrumRecord& r = w->logic().record();
  r.ViewFirstPixel = 150.0;
  r.ViewLastPixel = 250.0;
  r.DividedFlags[1] = -1;
  r.ContinuumLevel = 1.0;
  r.Mode = "CALCEWGAUSS";
  w->repaint_plot();
  ASSERT_LT(r.PlotYMin, 0.55);
  ASSERT_GT(r.PlotYMax, 0.55);
  // The half width at half depth of sigma 5 pixels: 5 sqrt(2 ln 2).
  const double hwhm = 5.0 * std::sqrt(2.0 * std::log(2.0));
  mouse(w, QEvent::MouseButtonPress, 200.0, 0.55, Qt::LeftButton, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, 200.0, 0.55, Qt::NoButton, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, 200.0 + hwhm, 0.55, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(w->write_frame()->isVisible());
  mouse(w, QEvent::MouseButtonRelease, 200.0 + hwhm, 0.55, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(w->write_frame()->isVisible());
  auto* value = w->write_frame()->findChild<QLineEdit*>("Text1");
  ASSERT_NE(value, nullptr);
  // EW = depth (0.45 at the drag's start) x HWHM x sqrt(pi / ln 2) with the cursor's pixel positions (wavelength = pixel).
  const double ew = 0.45 * std::fabs(w->canvas().from_px_x(w->canvas().to_px_x(200.0 + hwhm)) -
                                    w->canvas().from_px_x(w->canvas().to_px_x(200.0))) *
                    std::sqrt(M_PI / std::log(2.0));
  EXPECT_NEAR(std::stod(value->text().toStdString()), ew, 0.02 * ew) << value->text().toStdString();
  QPushButton* write = nullptr;
  for (QPushButton* b : w->write_frame()->findChildren<QPushButton*>())
    if (b->text() == "write") write = b;
  ASSERT_NE(write, nullptr);
  write->click();
  QApplication::processEvents();
  EXPECT_FALSE(w->write_frame()->isVisible());
  const std::string report = telk::testing::read_file(dir / "line.ew");
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.substr(0, 85), std::string(85, '-'));
  EXPECT_NE(report.find("GAUSS"), std::string::npos) << report;
  EXPECT_TRUE(std::filesystem::exists(dir / "line.ewR"));
  EXPECT_NE(QGuiApplication::clipboard()->text().toStdString(), "");
}

}  // namespace
}  // namespace telk::specbench
