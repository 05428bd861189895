// Every item of telk-fits' and telk20t's menus and popups reached as a user reaches it, in the program as it
// starts (start_telk_fits, the path run_telk_fits takes): the menu opened with a click on the menu bar, each
// submenu with a click on its item, the item clicked where its menu draws it, and what it did noted. A table per
// program gives each item's path and what it does; an item dropped from its menu, hidden, disabled or put under a
// disabled menu cannot be clicked and fails its row, and an item the menus show without a row fails too. Items with
// a shortcut are also run by their keys, pressed on the window as the keyboard delivers them, and must do the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <tuple>
#include <QTimer>
#include <QContextMenuEvent>

#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/tests/started_program.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/lines/widgets/peak_fit_window_widget.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "specbench/processing/tests/transfer_template.hpp"
#include "tools/testsupport/menu_paths.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::choose;
using telk::testing::shown_items;

// Where an item is: the menu bar of the main window, of the spectrum window or of Common window 1, or the popup of
// the spectrum window's plot (right button in its middle), after an item of its menu bar that sets the mode the
// popup is for. Rows read "<place>: <path>", with the places "Main", "Spectrum", "Common", "Popup" and
// "Popup after <menu path>". The "Window" menus list the open windows: the program has two, Common window 1 and
// the spectrum window.
using Row = telk::testing::MenuRow;  // the effect: see ProgramMenus::effect

class ProgramMenus : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }
  // The program started as from a command line naming the spectrum file, in a folder that holds only that file.
  void start() {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    platform::set_beside_program_dir_override(dir.path());
    dialogs.clear();
    dialogs.set_default_answer(platform::Answer::OK);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    // Each row starts with an empty clipboard: what an item copies is seen whatever the row before copied.
    QGuiApplication::clipboard()->clear();
    const std::filesystem::path spectrum = write_spectrum();
    program = start_telk_fits(dialogs, edition_, dir.path(), dir.path(), {spectrum.filename().string()});
    program->settings.SilentMode = true;
    program->window->help_starter = [this](const std::string&, const std::vector<std::string>& args) {
      help_.push_back(args.empty() ? std::string() : args.front());
      return std::error_code();
    };
    // The file given opens in a window from the event loop (waited for up to 10 s, against a hang).
    (void)QTest::qWaitFor([this] { return program->window->active_spectrum_window() != nullptr; }, 10000);
  }
  void stop() { telk::specbench::testing::stop_started_program(program); }
  // Two orders of 200 pixels from 5000 A (telk20t's order 2 from 5005 A, half over order 1): a FITS file for
  // telk-fits, a .200 file with its wavelength file for telk20t. The flux is a sloped continuum with two absorption
  // lines (pixels 60 and 140) and noise, which every smoothing and restoring changes; telk-fits' has a NaN at pixel
  // 170 of order 2 (telk20t's integers have none).
  static double lines_and_noise(int k, int o) {
    const double noise = static_cast<double>((k * 7919 + o * 104729) % 23) - 11.0;
    return 1000.0 + k + noise - 500.0 * std::exp(-0.5 * std::pow((k - 60) / 2.5, 2)) -
           300.0 * std::exp(-0.5 * std::pow((k - 140) / 3.0, 2));
  }
  std::filesystem::path write_spectrum() {
    if (edition_ == Edition::Classic) {
      std::string bytes = telk::testing::header(
          {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "32"),
           telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", "200"),
           telk::testing::value_card("NAXIS2", "2"), "OBJECT  = 'VEGA'", "TELK-RVSHIFT = 0.0",
           "TELK-REFRVSHIFT = '0'"});
      std::string fds;
      for (int o = 1; o <= 2; ++o)
        for (int k = 1; k <= 200; ++k) {
          append_le_int32(bytes, static_cast<int32_t>(std::lround(10.0 * lines_and_noise(k, o))));
          append_le_int32(fds, 50000000 + 500 * (k - 1) + 50000 * (o - 1));  // order 2 from 5005 A
        }
      telk::testing::write_file(dir / "vega.200", bytes);
      telk::testing::write_file(dir / "vega.fds", fds);
      return dir / "vega.200";
    }
    std::vector<std::string> cards = {telk::testing::value_card("CRVAL1", "5000."),
                                      telk::testing::value_card("CDELT1", "0.05"),
                                      telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'VEGA'"};
    cards.insert(cards.end(), extra_cards_.begin(), extra_cards_.end());
    telk::testing::write_file(
        dir / "vega.fits",
        telk::testing::float_image(200, 2, [this](int k, int o) {
          if (flux_) return flux_(k);
          return k == 170 && o == 2 ? std::nanf("") : static_cast<float>(lines_and_noise(k, o));
        }, cards));
    return dir / "vega.fits";
  }

  // The program started afresh: its spectrum window active, Common window 1 behind it.
  SpectrumWindowWidget* fresh_window() {
    stop();
    start();
    SpectrumWindowWidget* w = program->window->active_spectrum_window();
    if (w) {
      program->window->mdi()->setActiveSubWindow(w->sub_window());
      program->window->activateWindow();
      w->setFocus();
      QApplication::processEvents();
    }
    return w;
  }

  QMenuBar* bar_of(QWidget* w) { return w ? w->findChild<QMenuBar*>() : nullptr; }

  // The user's steps that are not menu items (rows "Step: <name>"): empty when taken, else why not. `mode_set` is
  // told the popup place whose mode a step sets.
  bool keep_active_ = false;  // a step made another window the active one: the rows leave it so
  QPointer<SpectrumWindowWidget> menus_of_;  // the spectrum window whose menus the rows at "Spectrum" click
  std::string run_step(const std::string& name, SpectrumWindowWidget* w, std::string& mode_set) {
    CommonWindowWidget* common = program->window->common_windows().widget(1);
    QMdiSubWindow* common_sub = common ? qobject_cast<QMdiSubWindow*>(common->parentWidget()) : nullptr;
    const auto clicks = [&](std::initializer_list<double> xs, double y) {
      const platform::Canvas& c = w->canvas();
      for (double x : xs) {
        const QPoint at(static_cast<int>(c.to_px_x(x)), static_cast<int>(c.to_px_y(y)));
        QTest::mouseMove(w->plot_view(), at);
        QTest::mouseClick(w->plot_view(), Qt::LeftButton, Qt::NoModifier, at);
      }
      QApplication::processEvents();
    };
    if (name == "Common window 1 minimised and dragged" || name == "the spectrum window minimised and dragged") {
      // Minimised, then its icon dragged up from where the area puts icons: Arrange Icons puts it back.
      QMdiSubWindow* sub = name[0] == 'C' ? common_sub : w->sub_window();
      if (!sub) return "no Common window";
      sub->showMinimized();
      QApplication::processEvents();
      sub->move(sub->x() + 40, sub->y() - 60);
      if (name[0] == 't') keep_active_ = true;
    } else if (name == "marks files beside the spectrum") {
      // The marks a user has made before: dispersion marks (pixel, wavelength) on the two lines and between them,
      // continuum marks (pixel, level) at the order's ends and middle.
      const std::string file = edition_ == Edition::Classic ? "vega.200" : "vega.fits";
      const SpectrumSlots& spectra = program->records;
      const int16_t slot = w->logic().my100();
      const SpectrumRecord& r = w->logic().record();
      const auto lambda = [&r](int pixel) { return static_cast<float>(r.Wavelength(pixel, 1) / 10000.0); };
      const std::vector<float> dx{60, 100, 140}, dy{lambda(60), lambda(100), lambda(140)};
      if (Result e = WriteOrderMarksFile(dir / (file.substr(0, 5) + "dcm"), spectra, slot, 1, 3, dx, dy); !e)
        return e.message();
      const auto level = static_cast<float>(r.ContinuumLevel);
      const std::vector<float> cx{5, 100, 195}, cy{1.05f * level, level, 0.95f * level};
      if (Result e = WriteOrderMarksFile(dir / (file.substr(0, 5) + "ccm"), spectra, slot, 1, 3, cx, cy); !e)
        return e.message();
    } else if (name == "Common window 1 activated") {
      if (!common_sub) return "no Common window";
      program->window->mdi()->setActiveSubWindow(common_sub);
      keep_active_ = true;
    } else if (name == "a second spectrum window") {
      const std::string file = edition_ == Edition::Classic ? "vega.200" : "vega.fits";
      std::filesystem::copy_file(dir / file, dir / ("b" + file));
      if (edition_ == Edition::Classic) std::filesystem::copy_file(dir / "vega.fds", dir / "bvega.fds");
      std::string e;
      telk::testing::WindowWatch().run([&] {
        if (!program->window->open_spectrum_file || !program->window->open_spectrum_file(dir / ("b" + file)))
          e = "not opened";
      });
      if (!e.empty()) return e;
    } else if (name == "a header typed at the next question") {
      dialogs.answer_text("VEGA added");
    } else if (name == "a pixel of the spectrum made infinite") {
      // The data the popup's "Fix the  NaN error" repairs: an infinite pixel in memory. telk20t's spectrum holds
      // integers, which are never NaN, and Curve > Multiply by a Constant refuses a product a float cannot hold.
      w->logic().record().Flux(5, 1) = std::numeric_limits<float>::infinity();
    } else if (name == "the second spectrum window's menus used") {
      // The second spectrum window made the active one: the rows at "Spectrum" then click its menus.
      for (QMdiSubWindow* sub : program->window->mdi()->subWindowList())
        if (auto* other = dynamic_cast<SpectrumWindowWidget*>(sub->widget()); other && other != w) menus_of_ = other;
      if (!menus_of_) return "no second spectrum window";
      program->window->mdi()->setActiveSubWindow(menus_of_->sub_window());
      menus_of_->setFocus();
      keep_active_ = true;
    } else if (name == "a Gaussian estimate dragged on the line at pixel 60") {
      // The order marked as divided (the measurements of equivalent widths need it), the EW procedure started, and
      // its Gaussian estimate (key G, then a drag from the line's centre to its depth a half width aside).
      std::string e;
      telk::testing::WindowWatch().run([&] {
        e = choose(bar_of(w), "Curve > Set Divided > Current Order");
        if (e.empty()) e = choose(bar_of(w), "Calc > Equivalent Width");
      });
      if (!e.empty()) return e;
      mode_set = "Popup after Calc > Equivalent Width";
      w->setFocus();
      QTest::keyClick(w->plot_view(), Qt::Key_G);
      QApplication::processEvents();
      const platform::Canvas& c = w->canvas();
      const auto at = [&c](double x, double y) {
        return QPoint(static_cast<int>(c.to_px_x(x)), static_cast<int>(c.to_px_y(y)));
      };
      // telk20t's flux is ten times telk-fits'.
      const double y = edition_ == Edition::Classic ? 10.0 : 1.0;
      QTest::mouseMove(w->plot_view(), at(60.0, 900.0 * y));
      QTest::mousePress(w->plot_view(), Qt::LeftButton, Qt::NoModifier, at(60.0, 900.0 * y));
      QTest::mouseMove(w->plot_view(), at(61.0, 700.0 * y));
      QTest::mouseMove(w->plot_view(), at(63.0, 600.0 * y));
      QTest::mouseRelease(w->plot_view(), Qt::LeftButton, Qt::NoModifier, at(63.0, 600.0 * y));
    } else if (name == "a hand profile measured on the line at pixel 60") {
      // The order marked as divided, the EW procedure started and its manual measurement (key M): two clicks on
      // the continuum aside the line give the profile's range and its two end knots, key I a third knot at the
      // line's bottom, Approach the profile through them, measured once its question is answered with the green
      // button.
      std::string e;
      telk::testing::WindowWatch().run([&] {
        e = choose(bar_of(w), "Curve > Set Divided > Current Order");
        if (e.empty()) e = choose(bar_of(w), "Calc > Equivalent Width");
      });
      if (!e.empty()) return e;
      w->setFocus();
      QTest::keyClick(w->plot_view(), Qt::Key_M);
      const double y = edition_ == Edition::Classic ? 10.0 : 1.0;
      clicks({52.0, 68.0}, 1060.0 * y);
      const platform::Canvas& c = w->canvas();
      const QPoint bottom(static_cast<int>(c.to_px_x(60.0)), static_cast<int>(c.to_px_y(560.0 * y)));
      QTest::mouseMove(w->plot_view(), bottom);
      QTest::keyClick(w->plot_view(), Qt::Key_I);
      telk::testing::WindowWatch().run([&] { e = choose(bar_of(w), "Approach"); });
      if (!e.empty()) return e;
      auto* yes = w->question_frame()->findChild<QPushButton*>("Command1");
      if (!yes || !w->question_frame()->isVisible()) return "Approach asked nothing";
      QTest::mouseClick(yes, Qt::LeftButton);
      if (!w->logic().input().state().hand_profile_present) return "no hand profile";
    } else if (name == "a click at the plot's middle") {
      // Where the popup opens: a mark put there is the mark "at the cursor".
      const QPoint middle = w->plot_view()->rect().center();
      QTest::mouseMove(w->plot_view(), middle);
      QTest::mouseClick(w->plot_view(), Qt::LeftButton, Qt::NoModifier, middle);
    } else if (name == "bisector measured on the line at pixel 60") {
      std::string e;
      telk::testing::WindowWatch().run([&] { e = choose(bar_of(w), "Calc > Bisector"); });
      if (!e.empty()) return e;
      clicks({52.0, 68.0}, 1100.0);
      mode_set = "Popup after Calc > Bisector";
    } else {
      return "no step " + name;
    }
    QApplication::processEvents();
    return {};
  }

  // What can be seen of the program, before and after an item.
  struct Snapshot {
    std::size_t dialogs = 0, help = 0;
    std::string mode;
    int order = 0;
    std::size_t flux = 0, wavelengths = 0;
    std::vector<std::size_t> order_flux;  // each order's flux, when the rows name the orders an item changed
    std::vector<std::string> panels;
    int sub_windows = 0;
    std::string active;  // the active sub-window's caption
    std::size_t spectrum_picture = 0, common_picture = 0;
    std::map<std::string, std::filesystem::file_time_type> files;
    std::string clipboard;
    bool checked = false;
    bool running = true;
    // What the pictures and files do not show: the orders' divided and linearized flags, the marks, the shown range,
    // the window's options, REFSPEC, the array "Copy Array" keeps, the sub-windows' places.
    std::string divided, linearized, view, refspec, placement, continuum_marks;
    std::string arrangement;  // the sub-windows' places in words (see arrangement)
    std::map<std::string, std::string> options;  // by name, as the effect names them
    std::size_t marks = 0, work_flux = 0;
    std::size_t array_rows = 0, array = 0;
    // The other spectrum windows' shown ranges and the other Common windows' pictures.
    std::string other_views;
    std::size_t other_commons = 0;
  };
  template <typename T>
  static std::string listed(const std::vector<T>& v) {
    std::string out;
    for (std::size_t k = 1; k < v.size(); ++k) out += (k > 1 ? " " : "") + std::to_string(v[k]);
    return out;
  }
  static std::size_t picture_hash(const platform::Canvas& c) {
    const QImage& i = c.image();
    return qHashBits(i.constBits(), static_cast<std::size_t>(i.sizeInBytes()));
  }
  Snapshot snapshot(SpectrumWindowWidget* w, QAction* item) {
    Snapshot s;
    s.dialogs = dialogs.records().size();
    s.help = help_.size();
    s.running = program->window->isVisible();
    if (!s.running) return s;
    s.sub_windows = static_cast<int>(program->window->mdi()->subWindowList().size());
    if (QMdiSubWindow* sub = program->window->mdi()->activeSubWindow()) s.active = sub->windowTitle().toStdString();
    for (int panel = 1; panel <= 7; ++panel) s.panels.push_back(program->window->panel_text(panel));
    if (w) {
      const SpectrumRecord& r = w->logic().record();
      s.mode = r.Mode;
      s.order = r.CurrentOrder;
      s.flux = qHashBits(r.Flux.data(), r.Flux.size() * sizeof(float));
      if (orders_named_)
        for (int o = 1; o <= r.OrderCount; ++o)
          s.order_flux.push_back(qHashBits(&r.Flux(1, static_cast<std::size_t>(o)),
                                           static_cast<std::size_t>(r.PixelCount) * sizeof(float)));
      s.wavelengths = qHashBits(r.Wavelength.data(), r.Wavelength.size() * sizeof(int32_t));
      s.spectrum_picture = picture_hash(w->canvas());
      s.divided = listed(r.DividedFlags);
      s.linearized = listed(r.LinearizedFlags);
      s.marks = qHashBits(r.MarkX.data(), r.MarkX.size() * sizeof(float)) ^
                qHashBits(r.MarkY.data(), r.MarkY.size() * sizeof(float)) ^ static_cast<std::size_t>(r.MarkCount);
      s.work_flux = qHashBits(r.WorkFlux.data(), r.WorkFlux.size() * sizeof(float));
      char view[128];
      std::snprintf(view, sizeof view, "%g..%g", r.ViewFirstPixel, r.ViewLastPixel);
      s.view = view;
      const SpectrumWindow& l = w->logic();
      s.options["large cross"] = l.large_cross ? "on" : "off";
      s.options["same range"] = l.same_range_auto ? "on" : "off";
      s.options["velocity method"] = std::to_string(l.modes().work().rv_method);
      const ModeWorkState& m = l.modes().work();
      s.continuum_marks = std::to_string(m.cont_count) + " " +
                          std::to_string(qHashBits(m.cont_x.data(), m.cont_x.size() * sizeof(float)) ^
                                         qHashBits(m.cont_y.data(), m.cont_y.size() * sizeof(float)));
    }
    const RefspecRecord& ref = program->state.Refspec;
    if (ref.is_set()) s.refspec = "\"" + ref.Description + "\" (" + std::to_string(ref.held_points()) + " points)";
    s.array_rows = program->state.ArrayClipboard.rows();
    s.array = qHashBits(program->state.ArrayClipboard.flux.data(), s.array_rows * sizeof(float));
    for (QMdiSubWindow* sub : program->window->mdi()->subWindowList()) {
      const QRect g = sub->geometry();
      s.placement += std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) + "," +
                     std::to_string(g.height()) + (sub->isMinimized() ? "m" : "") + " ";
    }
    s.arrangement = arrangement(program->window->mdi());
    if (CommonWindowWidget* c = program->window->common_windows().widget(1)) {
      s.options["common large cross"] = c->logic().large_cross() ? "on" : "off";
      s.options["common grid"] = c->logic().draw_options().grid ? "on" : "off";
      s.options["common identifications replotted"] = c->logic().draw_options().auto_replot_labels ? "on" : "off";
    }
    if (CommonWindowWidget* c = program->window->common_windows().widget(1)) s.common_picture = picture_hash(c->picture());
    for (int16_t k = 2; k <= 9; ++k)
      if (CommonWindowWidget* c = program->window->common_windows().widget(k))
        s.other_commons ^= picture_hash(c->picture()) * static_cast<std::size_t>(k);
    for (QMdiSubWindow* sub : program->window->mdi()->subWindowList())
      if (auto* other = dynamic_cast<SpectrumWindowWidget*>(sub->widget()); other && other != w) {
        char view[128];
        std::snprintf(view, sizeof view, "%g..%g ", other->logic().record().ViewFirstPixel,
                      other->logic().record().ViewLastPixel);
        s.other_views += view;
      }
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) s.files[e.path().lexically_relative(dir.path()).string()] = e.last_write_time();
    s.clipboard = QGuiApplication::clipboard()->text().toStdString();
    s.checked = item && item->isChecked();
    return s;
  }
  // How the sub-windows lie in the area, in words: the open ones "side by side" (one row), "one above the other" (one
  // column), "cascaded" (each the same step right and down from the one
  // before) or else at their places ("x,y wxh"); the minimised ones "icons in a row along the bottom" when they lie
  // so, else at their places.
  static std::string arrangement(const QMdiArea* area) {
    std::vector<QRect> open, icons;
    for (QMdiSubWindow* sub : area->subWindowList()) (sub->isMinimized() ? icons : open).push_back(sub->geometry());
    const QRect room = area->viewport()->rect();
    const auto places = [](const std::vector<QRect>& rects) {
      std::string out;
      for (const QRect& g : rects)
        out += (out.empty() ? "" : " ") + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
               std::to_string(g.width()) + "x" + std::to_string(g.height());
      return out;
    };
    std::vector<std::string> words;
    const auto by_place = [](const QRect& a, const QRect& b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); };
    std::sort(open.begin(), open.end(), by_place);
    bool row = open.size() >= 2, column = open.size() >= 2, cascade = open.size() >= 2;
    for (std::size_t k = 1; k < open.size(); ++k) {
      const QRect &a = open[k - 1], &b = open[k];
      row = row && b.y() == a.y() && b.x() > a.x();
      column = column && b.x() == a.x() && b.y() > a.y();
      const QPoint step = b.topLeft() - a.topLeft();
      cascade = cascade && step.x() > 0 && step.y() > 0 && step == open[1].topLeft() - open[0].topLeft();
    }
    if (row) words.push_back("side by side");
    else if (column) words.push_back("one above the other");
    else if (cascade) words.push_back("cascaded");
    else if (!open.empty()) words.push_back("at " + places(open));
    std::sort(icons.begin(), icons.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    bool along_bottom = !icons.empty();
    for (std::size_t k = 0; k < icons.size(); ++k)
      along_bottom = along_bottom && icons[k].bottom() == room.bottom() && icons[k].x() == (k ? icons[k - 1].right() + 1 : 0);
    if (along_bottom) words.push_back("icons in a row along the bottom");
    else if (!icons.empty()) words.push_back("icons at " + places(icons));
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
  }
  // The scratch folder and the program's folder in a text, as "<dir>" and "<program>".
  std::string placeholders(std::string text) const {
    for (const auto& [folder, name] : {std::pair{dir.path().string(), "<dir>"},
                                       std::pair{platform::program_dir().string(), "<program>"}})
      for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), name);
    return text;
  }
  // What an item did, in a fixed order: the dialogs it showed (kind and first line of the text, or the caption of a
  // file dialog), the windows it opened, the mode it set, the sub-windows it opened or closed, a check mark it set or
  // took away, the pictures it drew anew, the files it wrote or removed, the clipboard, the help page, the end of
  // the program.
  std::string effect(const Snapshot& a, const Snapshot& b, const std::vector<std::string>& windows) {
    std::vector<std::string> parts;
    for (std::size_t k = a.dialogs; k < dialogs.records().size(); ++k) {
      const platform::DialogRecord& r = dialogs.records()[k];
      const std::string text = telk::testing::message_line(r.text.empty() ? r.caption : r.text);
      parts.push_back(std::string(platform::dialog_kind_name(r.kind)) + " \"" + text + "\"");
    }
    parts.insert(parts.end(), windows.begin(), windows.end());
    if (!b.running) {
      parts.push_back("program ends");
      return telk::testing::joined(parts);
    }
    if (a.mode != b.mode) parts.push_back("mode " + (b.mode.empty() ? std::string("(viewing)") : b.mode));
    if (b.active != a.active) parts.push_back("activates \"" + b.active + "\"");
    if (b.sub_windows != a.sub_windows)
      parts.push_back("sub-windows " + std::string(b.sub_windows > a.sub_windows ? "+" : "") +
                      std::to_string(b.sub_windows - a.sub_windows));
    if (a.checked != b.checked) parts.push_back(b.checked ? "checked" : "unchecked");
    if (b.order != a.order && b.order != 0) parts.push_back("order " + std::to_string(b.order));
    if (b.flux != a.flux && b.flux != 0) parts.push_back("flux changed");
    if (orders_named_ && b.flux != a.flux && b.flux != 0 && a.order_flux.size() == b.order_flux.size()) {
      std::string orders;
      for (std::size_t k = 0; k < b.order_flux.size(); ++k)
        if (a.order_flux[k] != b.order_flux[k]) orders += " " + std::to_string(k + 1);
      parts.push_back("orders changed:" + orders);
    }
    if (b.wavelengths != a.wavelengths && b.wavelengths != 0) parts.push_back("wavelengths changed");
    for (std::size_t k = 0; k < std::min(a.panels.size(), b.panels.size()); ++k)
      if (a.panels[k] != b.panels[k]) parts.push_back("panel " + std::to_string(k + 1) + " \"" + b.panels[k] + "\"");
    if (a.divided != b.divided && !b.divided.empty()) parts.push_back("divided flags " + b.divided);
    if (a.linearized != b.linearized && !b.linearized.empty()) parts.push_back("linearized flags " + b.linearized);
    if (a.marks != b.marks && b.marks != 0) parts.push_back("marks changed");
    if (a.work_flux != b.work_flux) parts.push_back("work flux changed");
    if (a.continuum_marks != b.continuum_marks && !b.continuum_marks.empty())
      parts.push_back("continuum marks " + b.continuum_marks.substr(0, b.continuum_marks.find(' ')));
    if (a.view != b.view && !b.view.empty()) parts.push_back("view " + b.view);
    for (const auto& [name, value] : b.options)
      if (a.options.count(name) && a.options.at(name) != value) parts.push_back(name + " " + value);
    if (a.refspec != b.refspec) parts.push_back("REFSPEC " + (b.refspec.empty() ? std::string("gone") : b.refspec));
    if (a.array_rows != b.array_rows || a.array != b.array)
      parts.push_back("array of " + std::to_string(b.array_rows) + " rows kept");
    if (a.placement != b.placement && b.sub_windows == a.sub_windows) parts.push_back("windows placed " + b.arrangement);
    if (a.spectrum_picture != b.spectrum_picture && b.spectrum_picture != 0) parts.push_back("spectrum drawn");
    if (a.common_picture != b.common_picture && b.common_picture != 0) parts.push_back("common drawn");
    if (a.other_commons != b.other_commons && b.other_commons != 0) parts.push_back("other common drawn");
    if (a.other_views != b.other_views && !b.other_views.empty()) parts.push_back("other views " + b.other_views);
    for (const auto& [name, time] : b.files) {
      const auto before = a.files.find(name);
      if (before == a.files.end()) parts.push_back("writes " + name);
      else if (before->second != time) parts.push_back("rewrites " + name);
    }
    for (const auto& [name, time] : a.files)
      if (!b.files.count(name)) parts.push_back("removes " + name);
    if (a.clipboard != b.clipboard) parts.push_back("clipboard");
    for (std::size_t k = a.help; k < help_.size(); ++k) parts.push_back("help " + help_[k].substr(help_[k].find('#')));
    return placeholders(parts.empty() ? "nothing" : telk::testing::joined(parts));
  }

  using Place = telk::testing::MenuPlace;
  static Place place_of(const std::string& row) { return telk::testing::place_of(row); }
  std::string open_place(const Place& p, SpectrumWindowWidget* w, QMenuBar*& bar, QMenu*& popup) {
    bar = nullptr;
    popup = nullptr;
    if (p.where == "Main") {
      bar = program->window->menuBar();
    } else if (p.where == "Spectrum") {
      bar = bar_of(menus_of_ ? menus_of_.data() : w);
    } else if (p.where == "Common") {
      CommonWindowWidget* c = program->window->common_windows().widget(1);
      if (!c) return "no Common window";
      program->window->mdi()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(c->parentWidget()));
      c->setFocus();
      QApplication::processEvents();
      bar = bar_of(c);
    } else if (p.where.rfind("Popup", 0) == 0) {
      if (p.where.size() > 5) {
        const std::string setup = p.where.substr(std::string("Popup after ").size());
        std::string e;
        telk::testing::WindowWatch().run([&] { e = choose(bar_of(w), setup); });
        if (!e.empty()) return "setting up: " + e;
      }
      popup = right_click(w);
      if (!popup) return "no popup";
    }
    return {};
  }
  QMenu* right_click(SpectrumWindowWidget* w) {
    telk::testing::close_menus();
    const QPoint middle = w->plot_view()->rect().center();
    QTest::mouseClick(w->plot_view(), Qt::RightButton, Qt::NoModifier, middle);
    QApplication::processEvents();
    const std::vector<QMenu*> open = telk::testing::open_menus();
    return open.empty() ? nullptr : open.back();
  }

  // Runs one row by the menus (or, with `keys`, by its shortcut pressed on the window): the effect, or what kept
  // the user from the item.
  std::string run(const std::string& row, bool by_keys = false, const char* after = nullptr,
                  QKeySequence* shortcut = nullptr) {
    SpectrumWindowWidget* w = fresh_window();
    if (!w) return "no spectrum window: " + dialogs.transcript();
    QMenuBar* bar = nullptr;
    QMenu* popup = nullptr;
    keep_active_ = false;
    menus_of_ = nullptr;
    std::string mode_set;  // the popup place whose mode the items before have set
    for (const std::string& before : telk::testing::after_items(after)) {
      const Place first = place_of(before);
      std::string e;
      if (first.where == "Step") {
        e = run_step(first.path, w, mode_set);
      } else {
        if (e = open_place(mode_set == first.where ? Place{"Popup", first.path} : first, w, bar, popup); e.empty())
          telk::testing::WindowWatch().run([&] { e = bar ? choose(bar, first.path) : choose(popup, first.path); });
        if (first.where.rfind("Popup after ", 0) == 0) mode_set = first.where;
        if (first.path == "Exit") mode_set.clear();
      }
      if (!e.empty()) return "unreachable first: " + e;
      if (!keep_active_) {
        // A window the item opened and closed (a text window) may have taken the activation with it.
        program->window->activateWindow();
        program->window->mdi()->setActiveSubWindow(w->sub_window());
        w->setFocus();
      }
      QApplication::processEvents();
    }
    const Place p = place_of(row);
    const std::vector<std::string> steps = telk::testing::split_path(p.path);
    if (p.where == "Step") {
      QPointer<SpectrumWindowWidget> alive = w;
      const Snapshot before = snapshot(w, nullptr);
      std::vector<std::string> windows;
      std::string e;
      windows = telk::testing::WindowWatch().run([&] { e = run_step(p.path, w, mode_set); });
      if (!e.empty()) return "unreachable: " + e;
      return effect(before, snapshot(alive, nullptr), windows);
    }
    // After an item of the same popup, the mode that popup is for is set already: the popup is opened again.
    const bool same_mode = mode_set == p.where;
    if (std::string e = open_place(same_mode ? Place{"Popup", p.path} : p, w, bar, popup); !e.empty())
      return "unreachable: " + e;
    QPointer<QAction> item = telk::testing::find_shown_item(bar ? bar->actions() : popup->actions(), steps);
    QPointer<SpectrumWindowWidget> alive = w;
    const Snapshot before = snapshot(w, item);
    telk::testing::WindowWatch watch;
    std::vector<std::string> windows;
    if (shortcut && item) *shortcut = item->shortcut();
    if (std::string e = telk::testing::run_item(watch, bar, popup, p.path, item, by_keys, nullptr, windows);
        !e.empty())
      return e;
    Snapshot now = snapshot(alive, alive ? item.data() : nullptr);
    // A popup deleted on closing takes its items with it: their check marks are not read then.
    if (!item) now.checked = before.checked;
    return effect(before, now, windows);
  }

  // Every item the program's menus and popups show now (the places of `table`), as rows.
  std::vector<std::string> shown_rows(const std::vector<Row>& table) {
    std::set<std::string> places;
    for (const Row& r : table) places.insert(place_of(r.item).where);
    places.insert("Spectrum");
    places.insert("Common");
    places.insert("Main");
    places.insert("Popup");
    for (const char* mode : {"Calc > Equivalent Width", "Calc > Radial Velocity", "Calc > Bisector",
                             "Curve > Continuum Make", "Curve > Dispersion Curve Workshop > Create It",
                             "Curve > PolyLine Fit", "Curve > Remove Telluric Lines",
                             "Curve > Masks & etc > Make Simple Line Mask", "Curve > Bad pixels > Cut bad pixels"})
      places.insert(std::string("Popup after ") + mode);
    std::vector<std::string> out;
    for (const std::string& where : places) {
      SpectrumWindowWidget* w = fresh_window();
      if (!w) return {"no spectrum window"};
      QMenuBar* bar = nullptr;
      QMenu* popup = nullptr;
      if (std::string e = open_place({where, ""}, w, bar, popup); !e.empty()) {
        continue;
      }
      const std::vector<std::string> items = bar ? telk::testing::offered_items(bar) : shown_items(popup);
      telk::testing::close_menus();
      for (const std::string& i : items) out.push_back(where + ": " + i);
    }
    return out;
  }

  // `every_item`: the table has a row for every item the menus show (else it holds some items' rows only).
  void check(const std::vector<Row>& table, bool every_item = true) {
    // The help page's opener is not found: the programs say so instead of starting it.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir.path().c_str(), 1);
    const std::vector<std::string> shown = every_item ? shown_rows(table) : std::vector<std::string>{};
    telk::testing::check_menu_table(
        table,
        [this](const std::string& item, bool by_keys, const char* after, QKeySequence* shortcut) {
          return run(item, by_keys, after, place_of(item).where.rfind("Popup", 0) == 0 ? nullptr : shortcut);
        },
        shown);
    setenv("PATH", path.c_str(), 1);
  }


  telk::testing::ScratchDir dir;
  // Message texts name the scratch folder "<dir>" before they are cut, wherever TMPDIR puts it.
  telk::testing::NamedFolders named_folders{{{dir.path().string(), "<dir>"}, {platform::program_dir().string(), "<program>"}}};
  platform::ScriptedDialogs dialogs;
  std::unique_ptr<TelkFitsProgram> program;
  Edition edition_ = Edition::Telk30;
  std::vector<std::string> extra_cards_;  // further cards of the telk-fits spectrum's header
  std::function<float(int pixel)> flux_;  // the telk-fits spectrum's flux, when not 1000 + pixel
  bool orders_named_ = false;  // effects name the orders whose flux an item changed ("orders changed: 1 2")
  std::vector<std::string> help_;
};

const std::vector<Row> kTelkFitsItems = {
    {"Common: File > New Common Window", "activates \"02 Comm_2[]\" | sub-windows +1 | other common drawn"},
    {"Common: File > Dataset Info...", "window Datasets info... | panel 4 \"\" | rewrites telk-fits.ini", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Load File(s) (ASCII-1set)", "window Select File(s) To Plot  | rewrites telk-fits.ini"},
    {"Common: File > Load *.INF", "open file \"Open INF file\""},
    {"Common: File > Make *.INF", "save file \"Save: VEGA.1\" | panel 4 \"\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Load *.TAB", "open file \"Open *.TAB file\""},
    {"Common: File > Make *.TAB > Rebinned (WIII)", "message \"Nothing produces nothing... :)\""},
    {"Common: File > Make *.TAB > Natural Wavelength (WIWI)", "message \"The window is empty.\""},
    {"Common: File > Load Project", "open file \"Open FITS project\""},
    {"Common: File > Load *.fits", "window Select a spectrum to load"},
    {"Common: File > Divide group of FITS files by FITS file", "window Select FITS file(s) to Divide by FITS file"},
    {"Common: File > Re-arrange Single-Order FITS file(s) to Multi-Orders", "window Select Single-order FITS file(s) for conversion to Multi-orders File(s)"},
    {"Common: File > Spectra Info Database...", "open file \"\" | message \"Database file must be selected!\""},
    {"Common: File > Delete Active dataset", "activates \"01 Comm_1[]\" | panel 3 \"Telk30\" | panel 4 \"\" | common drawn", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Print...", "message \"There is not installed Printer\" | window Print a Common window", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Save as BMP", "save file \"Create picture in BMP format\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Save Project", "save file \"Save FITS project\""},
    {"Common: File > Save active dataset as FITS and load it", "save file \"Save as binary (FITS) spectrum\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Concatenate FITS files", "open file \"Select a File with the FileNames list (Use Hdrpeek to make i...\""},
    // Swaps the active dataset with the next one: the window holds one.
    {"Common: File > Swap datasets", "nothing", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Swap datasets", "input \"TELK30\" | input \"TELK30\"", "Spectrum: AddTo > All windows > 01 Comm_1 then Spectrum: AddTo > All windows (pixels) > 01 Comm_1"},
    {"Common: File > Arithmetics...", "window Arithmetics | panel 4 \"\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Empty this window (Delete all Datasets)", "message \"Empty this window? Are you sure?\" | panel 4 \"\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Load *.SYN (*.GAU)", "open file \"Open Synthetic Spectrum\""},
    {"Common: File > prepare Project (Linear Polarization)", "window Arrange a Project files for Measurements of Linear Polarization"},
    {"Common: File > prepare Project (Circular Polarization)", "window Arrange a Project files for Measurements of Circular Polarization"},
    {"Common: File > Exit", "program ends"},
    {"Common: Options > Grid", "checked | common grid on"},
    {"Common: Options > Large Cross", "checked | common large cross on"},
    {"Common: Options > Default Settings", "window Options"},
    {"Common: Window > Windows...", "window Windows info... | rewrites telk-fits.ini"},
    // Gives the other Common windows this one's coordinates: there is no other (the next row makes one, with a
    // dataset of the spectrum).
    {"Common: Window > All Windows To the Same Coordinates", "nothing"},
    {"Common: Window > All Windows To the Same Coordinates", "panel 3 \"VEGA.1\" | panel 7 \"<dir>/vega.fits_1.txt\" | other common drawn", "Common: File > New Common Window then Spectrum: AddTo > All windows > 02 Comm_2"},
    {"Common: Window > Rename", "input \"Enter new window Title\""},
    {"Common: Window > Cascade", "windows placed cascaded"},
    {"Common: Window > Tile Horizontal", "windows placed one above the other | spectrum drawn | common drawn"},
    {"Common: Window > Tile Vertical", "windows placed side by side | spectrum drawn | common drawn"},
    // Arranges minimised windows: none is minimised.
    {"Common: Window > Arrange Icons", "nothing"},
    {"Common: Window > Arrange Icons", "windows placed at 0,0 320x240, icons in a row along the bottom", "Step: the spectrum window minimised and dragged"},
    {"Common: Help > Help...", "message \"No program to open the help file <program>/telk30.html was f...\""},
    {"Common: Help > About...", "window About... "},
    {"Common: Help > AutoReplot Identification", "unchecked | common identifications replotted off"},
    {"Common: Help > Load Identification", "open file \"Open Identification File\""},
    {"Common: Help > Filter Identification list ()", "input \"Enter Filtering text\""},
    {"Popup: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup: Set As REFSPEC", "REFSPEC \"<dir>/vega.fits : 1(1:200)\" (200 points)"},
    {"Popup: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup: Copy to ClipBoard", "clipboard"},
    {"Popup: Copy Array", "array of 200 rows kept"},
    {"Popup: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Spectrum: >"},
    {"Popup: Write Current Order", "rewrites vega.fits"},
    {"Popup: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup: Some info about this stuff...", "window Spectrum info..."},
    {"Popup: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk-fits.ini"},
    {"Popup: EW clipboard Options", "window Clipboard Options | rewrites telk-fits.ini | clipboard"},
    // No bisector has been measured (two clicks on a line do that).
    {"Popup after Calc > Bisector: Write Bisector in file", "nothing"},
    {"Popup after Calc > Bisector: Write Bisector in file", "writes vega.bi", "Step: bisector measured on the line at pixel 60"},
    // No bisector has been measured (two clicks on a line do that).
    {"Popup after Calc > Bisector: Copy Bisector to Clipboard", "nothing"},
    {"Popup after Calc > Bisector: Copy Bisector to Clipboard", "clipboard", "Step: bisector measured on the line at pixel 60"},
    {"Popup after Calc > Equivalent Width: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Calc > Equivalent Width: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Calc > Equivalent Width: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup after Calc > Equivalent Width: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup after Calc > Equivalent Width: Set As REFSPEC", "REFSPEC \"<dir>/vega.fits : 1(1:200)\" (200 points)"},
    {"Popup after Calc > Equivalent Width: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Calc > Equivalent Width: Copy to ClipBoard", "clipboard"},
    {"Popup after Calc > Equivalent Width: Copy Array", "array of 200 rows kept"},
    {"Popup after Calc > Equivalent Width: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Spectrum: >"},
    {"Popup after Calc > Equivalent Width: Write Current Order", "rewrites vega.fits"},
    {"Popup after Calc > Equivalent Width: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup after Calc > Equivalent Width: Some info about this stuff...", "window Spectrum info..."},
    {"Popup after Calc > Equivalent Width: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup after Calc > Equivalent Width: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk-fits.ini"},
    {"Popup after Calc > Equivalent Width: EW clipboard Options", "window Clipboard Options | rewrites telk-fits.ini | clipboard"},
    {"Popup after Calc > Radial Velocity: Mirror profile", "velocity method 1", "Popup after Calc > Radial Velocity: Gaussian"},
    {"Popup after Calc > Radial Velocity: Gaussian", "velocity method 3"},
    {"Popup after Calc > Radial Velocity: CCF with gaussian", "input \"Enter L0 (in AGSTROMS!\" | window Adjust FWHM | window CCF fit | rewrites telk-fits.ini"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Set As REFSPEC", "REFSPEC \"<dir>/vega.fits : 1(1:200)\" (200 points)"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Copy to ClipBoard", "clipboard"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Copy Array", "array of 200 rows kept"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Spectrum: >"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Write Current Order", "rewrites vega.fits"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Some info about this stuff...", "window Spectrum info..."},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup after Curve > Bad pixels > Cut bad pixels: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk-fits.ini"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: EW clipboard Options", "window Clipboard Options | rewrites telk-fits.ini | clipboard"},
    {"Popup after Curve > Continuum Make: Approach", "message \"Too few marks\""},
    {"Popup after Curve > Continuum Make: Initialize", "continuum marks 0 | spectrum drawn", "Popup after Curve > Continuum Make: Generate ContLevel marks"},
    {"Popup after Curve > Continuum Make: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Curve > Continuum Make: Copy Continuum to ClipBoard", "message \"Continuum is not calculated yet!\""},
    {"Popup after Curve > Continuum Make: Get Another Cont. Marks (1)", "input \"Get marks from Order #\""},
    {"Popup after Curve > Continuum Make: Get Another Cont. Marks (2)", "input \"Get marks from Order #\""},
    {"Popup after Curve > Continuum Make: Put Marks from Memory", "message \"0 marks generated\""},
    {"Popup after Curve > Continuum Make: Generate ContLevel marks", "continuum marks 2 | spectrum drawn"},
    // No pixel lies exactly at the continuum level (1) for a mark: the synthetic spectrum's rows show the marks.
    {"Popup after Curve > Continuum Make: Generate marks (SYNTH -> Memory)", "nothing", nullptr,
     "shown by TelkFitsSyntheticSpectrumReachesEveryItem"},
    // Clears the dispersion marks: there are none yet.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Initialize", "nothing"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Initialize", "marks changed | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Approach", "writes vega.dcm"},
    // Centres the dispersion marks one by one: there are none yet.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Fine Tune for All Repers", "nothing"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Fine Tune for All Repers", "mode MAKEDISHANDEXACT | activates \"VEGA       (vega.fits) :MAKEDISHANDEXACT\" | panel 7 \"Fine Tune DIS knots: Mark 1 of 3\" | view 49..71 | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Set Line Width (for Fine Tune)", "input \"Input Line Width (pixels)\" | message \"Incorrect LienWidth. Try again\""},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: AutoLoad from Another *.DCM", "open file \"Select a DCM/DIS file to apply\""},
    // Copies the order's wavelengths into the window's own store: the row of Paste Wavelength after it shows it.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Copy Wavelength", "nothing"},
    // Puts the copied wavelengths on the order: nothing has been copied.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Paste Wavelength", "nothing"},
    // The order's wavelengths copied, made vacuum ones outside the mode, and pasted back.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Paste Wavelength", "wavelengths changed", "Popup after Curve > Dispersion Curve Workshop > Create It: Copy Wavelength then Spectrum: Exit then Spectrum: Curve > Dispersion Curve Workshop > Air to Vacuum (Current Order)"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Set As REFSPEC", "REFSPEC \"<dir>/vega.fits : 1(1:200)\" (200 points)"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Copy to ClipBoard", "clipboard"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Copy Array", "array of 200 rows kept"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Spectrum: >"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Write Current Order", "rewrites vega.fits"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Some info about this stuff...", "window Spectrum info..."},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk-fits.ini"},
    {"Popup after Curve > Masks & etc > Make Simple Line Mask: EW clipboard Options", "window Clipboard Options | rewrites telk-fits.ini | clipboard"},
    {"Popup after Curve > Remove Telluric Lines: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Remove Telluric Lines: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Remove Telluric Lines: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup after Curve > Remove Telluric Lines: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup after Curve > Remove Telluric Lines: Set As REFSPEC", "REFSPEC \"<dir>/vega.fits : 1(1:200)\" (200 points)"},
    {"Popup after Curve > Remove Telluric Lines: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Curve > Remove Telluric Lines: Copy to ClipBoard", "clipboard"},
    {"Popup after Curve > Remove Telluric Lines: Copy Array", "array of 200 rows kept"},
    {"Popup after Curve > Remove Telluric Lines: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Spectrum: >"},
    {"Popup after Curve > Remove Telluric Lines: Write Current Order", "rewrites vega.fits"},
    {"Popup after Curve > Remove Telluric Lines: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup after Curve > Remove Telluric Lines: Some info about this stuff...", "window Spectrum info..."},
    {"Popup after Curve > Remove Telluric Lines: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup after Curve > Remove Telluric Lines: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk-fits.ini"},
    {"Popup after Curve > Remove Telluric Lines: EW clipboard Options", "window Clipboard Options | rewrites telk-fits.ini | clipboard"},
    {"Spectrum: Calc > Equivalent Width", "message \"Continuum not used\""},
    {"Spectrum: Calc > Radial Velocity", "mode CALCRV | activates \"VEGA       (vega.fits) :CALCRV\""},
    {"Spectrum: Calc > Bisector", "mode CALCBISECTOR | activates \"VEGA       (vega.fits) :CALCBISECTOR\""},
    {"Spectrum: Calc > EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk-fits.ini"},
    {"Spectrum: Calc > EW clipboard Options", "window Clipboard Options | rewrites telk-fits.ini | clipboard"},
    {"Spectrum: Calc > Spectroscopic parallax", "window Spectral parallax"},
    {"Spectrum: Calc > Calc. Column Density", "window Column Density Calculatior"},
    {"Spectrum: Calc > Flux Calibrate", "window   Calibrate Flux"},
    {"Spectrum: Calc > Mean Profile", "window Mean Profile"},
    {"Spectrum: Calc > Shift WaveScale for RV", "window Wavelength corrections (shifts)"},
    {"Spectrum: Calc > dRV (heliocentric)", "window  Calculate Heliocentric and LSR Corrections"},
    {"Spectrum: Calc > Energy Integral", "message \"IntegralEnergy (1 : 200)\""},
    {"Spectrum: Curve > Contnuum Info...", "message \"Continuum file is empty: <dir>/vega.ccm\""},
    {"Spectrum: Curve > Continuum Make", "mode MAKECONTINUUM | activates \"VEGA       (vega.fits) :MAKECONTINUUM\" | spectrum drawn"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Create It", "mode MAKEDISHAND | activates \"VEGA       (vega.fits) :MAKEDISHAND\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > Approach all Orders", "input \"Input degree of the approaching polynom \""},
    {"Spectrum: Curve > Dispersion Curve Workshop > Save current Wavelengths in FDS", "message \"<dir>/vega.fds is created\" | message \"Modify FITS header too? WARNING: WAT information will be los...\" | writes vega.fds | rewrites vega.fits"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Save current Wavelengths in WAVE", "message \"No WAT information present in current file. Try another one.\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > Load FDS", "open file \"Select a FDS file to load\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > *.DCM info...", "message \"Dispersion curve file is empty: <dir>/vega.dcm\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > All orders Wave Info...", "window Dispersion Curve info... | rewrites telk-fits.ini"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Global Fit  & Create FDS file", "message \"File <dir>/vega.txtis not valid\" | window Global  Fit"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Vacuum To Air (Current Order)", "wavelengths changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Air to Vacuum (Current Order)", "wavelengths changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Masks & etc > Make Mask (polarimetric)", "window Select a VALD file to load"},
    {"Spectrum: Curve > Masks & etc > Make Mask (Takeda)", "window Select a TKI file to load"},
    {"Spectrum: Curve > Masks & etc > Make EW list (Takeda)", "window Select a TKI file to load"},
    {"Spectrum: Curve > Masks & etc > Make Simple Line Mask", "window <dir>/vega.sel | mode MAKESIMPLEMASK | activates \"VEGA       (vega.fits) :MAKESIMPLEMASK\""},
    {"Spectrum: Curve > Masks & etc > Make CCF-chunks mask", "window <dir>/vega.ccfm | mode MAKECCFMASK | activates \"VEGA       (vega.fits) :MAKECCFMASK\""},
    {"Spectrum: Curve > Masks & etc > Calculate", "message \"ERROR: At least 4 spectra should be loaded\""},
    {"Spectrum: Curve > Masks & etc > Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Spectrum: Curve > Bad pixels > Cut bad pixels", "mode CUTBAD | activates \"VEGA       (vega.fits) :CUTBAD\""},
    {"Spectrum: Curve > Bad pixels > Cut edges...", "message \"Order 2: 1 of the 200 pixels 1..200 is NaN: the edges are cu...\" | flux changed"},
    {"Spectrum: Curve > Remove Telluric Lines", "window set DIVISOR spectrum"},
    {"Spectrum: Curve > Smoothing... > Convolution with Gauss profile", "message \"This order must be linearized at first\""},
    {"Spectrum: Curve > Smoothing... > Smooth by 3 points", "message \"Smoothing done (3 points)\" | flux changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Smoothing... > Smooth by 7 points", "message \"Smoothing done (7 points)\" | flux changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Smoothing... > Using Fourier Filter", "input \"Enter Windows width in pixels\" | message \"Wrong window width\""},
    {"Spectrum: Curve > Smoothing... > Median Filter", "input \"Median filter window width: (>2)\""},
    {"Spectrum: Curve > Smoothing... > Interactively", "window Smoothing Filters"},
    {"Spectrum: Curve > Smoothing... > MACRO: interactively", "mode SMOOTHING | activates \"VEGA       (vega.fits) :SMOOTHING\" | spectrum drawn"},
    {"Spectrum: Curve > Smoothing... > MACRO: Spline approach", "input \"Spline Degree: (>2)\""},
    {"Spectrum: Curve > PolyLine Fit", "window Continuum Normalization by a PolyLine | mode CONTI | work flux changed"},
    {"Spectrum: Curve > Continuum from REFSPEC > Current order", "message \"REFSPEC is not created\""},
    {"Spectrum: Curve > Continuum from REFSPEC > All Orders", "message \"REFSPEC is not created\""},
    {"Spectrum: Curve > Use Continuum > Current Order", "message \"File <dir>/vega.ccm not found\""},
    {"Spectrum: Curve > Use Continuum > All Orders", "message \"File <dir>/vega.ccm not found\""},
    // Applies each window's continuum file: this spectrum has none (Current Order says so).
    {"Spectrum: Curve > Use Continuum > All Windows", "nothing"},
    {"Spectrum: Curve > Use Continuum > All Windows", "flux changed | panel 4 \"not saved\" | divided flags -1 0 | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Spectrum: Curve > Use Continuum > Current Order", "flux changed | panel 4 \"not saved\" | divided flags -1 0 | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Spectrum: Curve > Set Divided > Current Order", "divided flags -1 0"},
    {"Spectrum: Curve > Set Divided > All Orders", "divided flags -1 -1"},
    {"Spectrum: Curve > Quick R.T.L.", "window set DIVISOR spectrum | writes vega.div"},
    {"Spectrum: Curve > initialize QuickRTL data", "message \"Set Divisor name, Ratio and Shift as NULL?\" | writes vega.div"},
    {"Spectrum: Curve > Divisor Info...", "message \"File <dir>/vega.div not found\""},
    {"Spectrum: Curve > Divide whole Spectrum > by another spectrum", "window set DIVISOR spectrum"},
    {"Spectrum: Curve > Divide whole Spectrum > by REFSPEC", "message \"REFSPEC is not created\""},
    {"Spectrum: Curve > Merge with overlapping orders > Current Order (Actual)", "message \"Orders from 1 to 2 are merged\" | flux changed | spectrum drawn"},
    {"Spectrum: Curve > Merge with overlapping orders > Process all orders (Actual)", "flux changed | spectrum drawn"},
    {"Spectrum: Curve > Merge with overlapping orders > Current Order (From Disc)", "message \"Orders from 1 to 2 are merged\" | flux changed | spectrum drawn"},
    {"Spectrum: Curve > Merge with overlapping orders > Process all orders (From Disc)", "flux changed | spectrum drawn"},
    {"Spectrum: Curve > Linearize > Current Order", "panel 4 \"not saved\" | linearized flags -1 0"},
    {"Spectrum: Curve > Linearize > Current Order", "panel 4 \"not saved\" | linearized flags -1 0", "Spectrum: 1"},
    {"Spectrum: Curve > Linearize > All orders", "panel 4 \"not saved\" | linearized flags -1 -1"},
    {"Spectrum: Curve > Flip All Orders", "message \"Save Result to Disk? \" | message \"Swap(& save!) Wavelength scale too ? \" | flux changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Multiply by a Constant", "input \"Enter a Constant to Multiply\""},
    {"Spectrum: Curve > Add a Constant (Whole Spectrum)", "input \"Enter a Constant to be added\""},
    {"Spectrum: Curve > Save As ...", "save file \"Enter file name to save\""},
    {"Spectrum: Curve > Write current Order", "rewrites vega.fits"},
    {"Spectrum: Curve > Write Whole Spectrum", "message \"WARNING: All orders are saved already. Nothing to be done.\""},
    {"Spectrum: Curve > Restore current Order from disk", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Spectrum: Curve > Restore Whole Spectrum", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Spectrum: AddTo > Whole Order > 01 Comm_1", "input \"Enter Header:\""},
    {"Spectrum: AddTo > Whole Order > ClipBoard", "clipboard"},
    {"Spectrum: AddTo > seen Part > 01 Comm_1", "input \"Enter Header:\""},
    {"Spectrum: AddTo > seen Part > Clipboard", "clipboard"},
    {"Spectrum: AddTo > seen Part (in pixels) > 01 Comm_1", "input \"Enter Header:\""},
    {"Spectrum: AddTo > seen Part (in pixels) > Clipboard", "clipboard"},
    {"Spectrum: AddTo > Selected orders... > 01 Comm_1", "window  Add Dataset(s) To Common Window"},
    {"Spectrum: AddTo > All windows > 01 Comm_1", "panel 3 \"VEGA.1\" | panel 4 \"\" | panel 7 \"<dir>/vega.fits_1.txt\" | common drawn"},
    {"Spectrum: AddTo > All windows (pixels) > 01 Comm_1", "panel 3 \"VEGA.1\" | panel 4 \"\" | panel 7 \"<dir>/vega.fits_1.txt\" | common drawn"},
    {"Spectrum: AddTo > seen Part in Radial Velocity scale > 01 Comm_1", "input \"Enter L0 (in AGSTROMS!\" | message \"L0: Wavelength is incorrect\""},
    {"Spectrum: AddTo > seen Part in Radial Velocity scale > ClipBoard", "input \"Enter L0 (in AGSTROMS!\" | message \"L0: Wavelength is incorrect\""},
    // No Gaussian has been fitted (the band drawn in the Gaussian EW mode does that).
    {"Spectrum: AddTo > Gaussian curve > 01 Comm_1", "nothing"},
    {"Spectrum: AddTo > Gaussian curve > 01 Comm_1", "input \"Enter Header:\"", "Step: a Gaussian estimate dragged on the line at pixel 60 then Spectrum: Exit"},
    // No profile has been measured by hand (the next row measures one: three knots, Approach and its question
    // answered).
    {"Spectrum: AddTo > hand profile > 01 Comm_1", "nothing"},
    {"Spectrum: AddTo > hand profile > 01 Comm_1", "input \"Enter Header:\" | panel 3 \"VEGA added\" | panel 4 \"\" | panel 5 \"\" | panel 7 \"<dir>/vega.fits_1.txt\" | common drawn", "Step: a hand profile measured on the line at pixel 60 then Step: a header typed at the next question"},
    {"Spectrum: Window > Windows...", "window Windows info... | rewrites telk-fits.ini"},
    {"Spectrum: Window > Cascade", "windows placed cascaded"},
    {"Spectrum: Window > Tile Horizontal", "windows placed one above the other | spectrum drawn | common drawn"},
    {"Spectrum: Window > Tile Vertical", "windows placed side by side | spectrum drawn | common drawn"},
    // Arranges minimised windows: none is minimised.
    {"Spectrum: Window > Arrange Icons", "nothing"},
    {"Spectrum: Window > Arrange Icons", "windows placed at 0,0 866x323, icons in a row along the bottom", "Step: Common window 1 minimised and dragged"},
    {"Spectrum: Options > Grid", "checked | spectrum drawn"},
    {"Spectrum: Options > Default Settings", "window Options"},
    {"Spectrum: Options > Edit FITS header", "window <dir>/vega.fits"},
    {"Spectrum: Options > Large Cross", "checked | large cross on"},
    // Gives the other spectrum windows this one's range: there is no other.
    {"Spectrum: Options > All windows to the same range", "nothing"},
    {"Spectrum: Options > All windows to the same range", "panel 7 \"2: <dir>/bvega.fits\" | other views 1..51 ", "Step: a second spectrum window then Spectrum: 1"},
    {"Spectrum: Options > Auto - All windows to the same range", "checked | same range on"},
    {"Spectrum: Help > About...", "window About... "},
    {"Spectrum: Help > Some info about this stuff...", "window Spectrum info..."},
    {"Spectrum: Help > Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Spectrum: Help > AutoReplot Identification", "checked | rewrites vega.fits"},
    {"Spectrum: Help > Filter Identification list ()", "input \"Enter Filtering text\""},
    {"Spectrum: Help > Load LineMarks  (ASCII) <-J  K->", "open file \"Select an Identification list to load\""},
    {"Spectrum: Help > Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    // telk-fits' Close ends a procedure and reads "Exit" while one runs (the row "Spectrum: Exit"); in the viewing
    // mode it has nothing to end.
    {"Spectrum: Close", "nothing"},
    {"Spectrum: Close", "mode (viewing) | work flux changed", "Spectrum: Curve > PolyLine Fit"},
    {"Spectrum: Exit", "mode (viewing) | activates \"VEGA       (vega.fits) :\" | rewrites telk-fits.ini", "Spectrum: Calc > Radial Velocity"},
    {"Spectrum: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Spectrum: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Spectrum: 1", "view 1..51 | spectrum drawn"},
    {"Spectrum: 2", "view 41..91 | spectrum drawn"},
    {"Spectrum: 3", "view 81..131 | spectrum drawn"},
    {"Spectrum: 4", "view 121..171 | spectrum drawn"},
    {"Spectrum: 5", "view 150..200 | spectrum drawn"},
    {"Spectrum: FULL", "view 1..200 | spectrum drawn", "Spectrum: 1"},
    {"Spectrum: FREE", "mode FREE | activates \"VEGA       (vega.fits) :FREE\""},
    {"Spectrum: Mode > AutoMax", "checked | spectrum drawn", "Spectrum: Mode > From 0"},
    {"Spectrum: Mode > From 0", "checked | spectrum drawn"},
    {"Spectrum: Mode > Line Connect (Histogram if not)", "unchecked | spectrum drawn"},
    {"Main: Window > 1 01 Comm_1[]", "activates \"01 Comm_1[]\" | panel 3 \"Telk30\" | panel 4 \"\""},
    // The spectrum window is the active one already (the next row makes the Common window active first).
    {"Main: Window > 2 VEGA       (vega.fits) :", "nothing"},
    {"Main: Window > 2 VEGA       (vega.fits) :", "activates \"VEGA       (vega.fits) :\" | panel 4 \"saved\"", "Step: Common window 1 activated"},
    {"Spectrum: Window > 1 01 Comm_1[]", "activates \"01 Comm_1[]\" | panel 3 \"Telk30\" | panel 4 \"\""},
    // The spectrum window is the active one already: the click that opens its own menu makes it so in any case.
    {"Spectrum: Window > 2 VEGA       (vega.fits) :", "nothing"},
    // Chosen in the menus of a second spectrum window, it brings this one forward.
    {"Spectrum: Window > 2 VEGA       (vega.fits) :", "activates \"VEGA       (vega.fits) :\" | panel 7 \"1: <dir>/vega.fits\"", "Step: a second spectrum window then Step: the second spectrum window's menus used"},
};

TEST_F(ProgramMenus, TelkFitsReachesEveryItem) {
  edition_ = Edition::Telk30;
  check(kTelkFitsItems);
}

// The items that take their marks from a synthetic spectrum, on one: its line-free pixels lie exactly at telk-fits'
// continuum level 1 and two absorption lines (pixels 56..64 and 136..144) interrupt them. Each run of continuum
// pixels that a line ends gets a mark in its middle: pixels 1..55 at 56 - 28 = 28, pixels 65..135 at 136 - 36 =
// 100; the run 145..200 reaches the order's end and gets none. (The rows' usual spectrum has no pixel at the
// level: the item does nothing there, as its row says.)
const std::vector<Row> kSyntheticSpectrumItems = {
    {"Popup after Curve > Continuum Make: Generate marks (SYNTH -> Memory)", "message \"2 marks generated\" | continuum marks 2 | spectrum drawn"},
    {"Popup after Curve > Continuum Make: Put Marks from Memory", "message \"2 marks generated\" | continuum marks 2 | spectrum drawn", "Popup after Curve > Continuum Make: Generate marks (SYNTH -> Memory) then Popup after Curve > Continuum Make: Initialize"},
};

TEST_F(ProgramMenus, TelkFitsSyntheticSpectrumReachesEveryItem) {
  edition_ = Edition::Telk30;
  flux_ = [](int k) {
    for (const int line : {60, 140})
      if (std::abs(k - line) <= 4) return static_cast<float>(1.0 - 0.5 * std::exp(-0.5 * std::pow((k - line) / 2.5, 2)));
    return 1.0f;
  };
  check(kSyntheticSpectrumItems, false);
}

// The two restoring items where they differ: both orders edited (smoothed by 3 points, order 1 first, then order 2,
// the current one), Restore current Order reads back order 2 alone and Restore Whole Spectrum both; with order 1
// edited alone and order 2 shown, Restore current Order has nothing to restore. Their usual rows (the current order
// edited alone) read alike.
const std::vector<Row> kRestoreItems = {
    {"Spectrum: Curve > Restore current Order from disk", "flux changed | orders changed: 2 | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points then Spectrum: > then Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Spectrum: Curve > Restore Whole Spectrum", "flux changed | orders changed: 1 2 | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points then Spectrum: > then Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Spectrum: Curve > Restore current Order from disk", "nothing", "Spectrum: Curve > Smoothing... > Smooth by 3 points then Spectrum: >"},
    {"Spectrum: Curve > Restore Whole Spectrum", "flux changed | orders changed: 1", "Spectrum: Curve > Smoothing... > Smooth by 3 points then Spectrum: >"},
};

TEST_F(ProgramMenus, TelkFitsRestoresTheOrdersEachRestoringItemNames) {
  edition_ = Edition::Telk30;
  orders_named_ = true;
  check(kRestoreItems, false);
}

TEST_F(ProgramMenus, Telk20tRestoresTheOrdersEachRestoringItemNames) {
  edition_ = Edition::Classic;
  orders_named_ = true;
  check(kRestoreItems, false);
}

const std::vector<Row> kTelk20tItems = {
    {"Common: File > New Common Window", "activates \"02 Comm_2[]\" | sub-windows +1 | other common drawn"},
    {"Common: File > Dataset Info...", "window Datasets info... | panel 4 \"\" | rewrites telk20t.ini", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Load File(s) (ASCII-1set)", "window Select File(s) To Plot  | rewrites telk20t.ini"},
    {"Common: File > Load *.INF", "open file \"Open INF file\""},
    {"Common: File > Make *.INF", "save file \"Save: VEGA.1\" | panel 4 \"\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Load *.TAB", "open file \"Open *.TAB file\""},
    {"Common: File > Make *.TAB > Rebinned (WIII)", "message \"Nothing produces nothing... :)\""},
    {"Common: File > Make *.TAB > Natural Wavelength (WIWI)", "message \"The window is empty.\""},
    {"Common: File > Load Project", "open file \"Open FITS project\""},
    {"Common: File > Load *.fits", "window  Load *.100(200)"},
    {"Common: File > Divide group of FITS files by FITS file", "window Select FITS file(s) to Divide by FITS file"},
    {"Common: File > Re-arrange Single-Order FITS file(s) to Multi-Orders", "window Select Single-order FITS file(s) for conversion to Multi-orders File(s)"},
    {"Common: File > Spectra Info Database...", "open file \"\" | message \"Database file must be selected!\""},
    {"Common: File > Delete Active dataset", "activates \"01 Comm_1[]\" | panel 3 \"Telk30\" | panel 4 \"\" | common drawn", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Print...", "message \"There is not installed Printer\" | window To print Common window...", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Save as BMP", "save file \"Create picture in BMP format\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Save Project", "save file \"Save FITS project\""},
    {"Common: File > Save active dataset as FITS and load it", "save file \"Save as binary (FITS) spectrum\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Concatenate FITS files", "open file \"Select a File with the FileNames list (Use Hdrpeek to make i...\""},
    // Swaps the active dataset with the next one: the window holds one.
    {"Common: File > Swap datasets", "nothing", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Swap datasets", "input \"TELK30\" | input \"TELK30\"", "Spectrum: AddTo > All windows > 01 Comm_1 then Spectrum: AddTo > All windows (pixels) > 01 Comm_1"},
    {"Common: File > Arithmetics...", "window Arithmetics | panel 4 \"\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Empty this window (Delete all Datasets)", "message \"Empty this window? Are you sure?\" | panel 4 \"\"", "Spectrum: AddTo > All windows > 01 Comm_1"},
    {"Common: File > Load *.SYN (*.GAU)", "open file \"Open Synthetic Spectrum\""},
    {"Common: File > prepare Project (Linear Polarization)", "window Arrange a Project files for Measurements of Linear Polarization"},
    {"Common: File > prepare Project (Circular Polarization)", "window Arrange a Project files for Measurements of Circular Polarization"},
    {"Common: File > Transform ASCII to 200 or FITS", "window Select ASCII File(s) To Transform "},
    {"Common: File > Merge two 200 files", "window  Merge two 200 files"},
    {"Common: File > Transform FITS files to 200...", "window Select FITS file(s) to Transform"},
    {"Common: File > Exit", "program ends"},
    {"Common: Options > Grid", "checked | common grid on"},
    {"Common: Options > Large Cross", "checked | common large cross on"},
    {"Common: Options > Default Settings", "window Options"},
    {"Common: Window > Windows...", "window Windows info... | rewrites telk20t.ini"},
    // Gives the other Common windows this one's coordinates: there is no other (the next row makes one, with a
    // dataset of the spectrum).
    {"Common: Window > All Windows To the Same Coordinates", "nothing"},
    {"Common: Window > All Windows To the Same Coordinates", "panel 3 \"VEGA.1\" | panel 7 \"<dir>/vega.200_1.txt\" | other common drawn", "Common: File > New Common Window then Spectrum: AddTo > All windows > 02 Comm_2"},
    {"Common: Window > Rename", "input \"Enter new window Title\""},
    {"Common: Window > Cascade", "windows placed cascaded"},
    {"Common: Window > Tile Horizontal", "windows placed one above the other | spectrum drawn | common drawn"},
    {"Common: Window > Tile Vertical", "windows placed side by side | spectrum drawn | common drawn"},
    // Arranges minimised windows: none is minimised.
    {"Common: Window > Arrange Icons", "nothing"},
    {"Common: Window > Arrange Icons", "windows placed at 0,0 320x240, icons in a row along the bottom", "Step: the spectrum window minimised and dragged"},
    {"Common: Help > Help...", "message \"No program to open the help file <program>/telk20t.html was ...\""},
    {"Common: Help > About...", "window About... "},
    {"Common: Help > AutoReplot Identification", "unchecked | common identifications replotted off"},
    {"Common: Help > Load Identification", "open file \"Open Identification File\""},
    {"Common: Help > Filter Identification list ()", "input \"Enter Filtering text\""},
    {"Popup: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup: Set As REFSPEC", "REFSPEC \"<dir>/vega.200 : 1(1:200)\" (200 points)"},
    {"Popup: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup: Copy to ClipBoard", "clipboard"},
    {"Popup: Copy Array", "array of 200 rows kept"},
    // telk20t's spectrum holds integers, which are never NaN; an infinite pixel (the next row) the item repairs.
    {"Popup: Fix the  NaN error", "nothing", "Spectrum: >"},
    {"Popup: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Step: a pixel of the spectrum made infinite"},
    // A setting that only the next Linearize reads.
    {"Popup: Allow Linearization of \"Seen Part\" only", "nothing"},
    {"Spectrum: Curve > Linearize > Current Order", "message \"Linearize seen fragment only?\" | panel 4 \"not saved\" | linearized flags -1 0", "Spectrum: 1 then Popup: Allow Linearization of \"Seen Part\" only"},
    {"Popup: Write Current Order", "message \"Cannot write Bitpix=32 data\" | message \"Order 1 was not written to <dir>/vega.200; it stays not save...\""},
    {"Popup: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup: Some info about this stuff...", "window Spectrum info..."},
    {"Popup: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk20t.ini"},
    {"Popup: EW clipboard Options", "window Clipboard Options | rewrites telk20t.ini | clipboard"},
    // No bisector has been measured (two clicks on a line do that).
    {"Popup after Calc > Bisector: Write Bisector in file", "nothing"},
    {"Popup after Calc > Bisector: Write Bisector in file", "writes vega.bi", "Step: bisector measured on the line at pixel 60"},
    // No bisector has been measured (two clicks on a line do that).
    {"Popup after Calc > Bisector: Copy Bisector to Clipboard", "nothing"},
    {"Popup after Calc > Bisector: Copy Bisector to Clipboard", "clipboard", "Step: bisector measured on the line at pixel 60"},
    {"Popup after Calc > Equivalent Width: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Calc > Equivalent Width: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Calc > Equivalent Width: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup after Calc > Equivalent Width: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup after Calc > Equivalent Width: Set As REFSPEC", "REFSPEC \"<dir>/vega.200 : 1(1:200)\" (200 points)"},
    {"Popup after Calc > Equivalent Width: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Calc > Equivalent Width: Copy to ClipBoard", "clipboard"},
    {"Popup after Calc > Equivalent Width: Copy Array", "array of 200 rows kept"},
    // telk20t's spectrum holds integers, which are never NaN; an infinite pixel (the next row) the item repairs.
    {"Popup after Calc > Equivalent Width: Fix the  NaN error", "nothing", "Spectrum: >"},
    {"Popup after Calc > Equivalent Width: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Step: a pixel of the spectrum made infinite"},
    // A setting that only the next Linearize reads.
    {"Popup after Calc > Equivalent Width: Allow Linearization of \"Seen Part\" only", "nothing"},
    {"Spectrum: Curve > Linearize > Current Order", "message \"Linearize seen fragment only?\" | panel 4 \"not saved\" | linearized flags -1 0", "Spectrum: 1 then Popup after Calc > Equivalent Width: Allow Linearization of \"Seen Part\" only"},
    {"Popup after Calc > Equivalent Width: Write Current Order", "message \"Cannot write Bitpix=32 data\" | message \"Order 1 was not written to <dir>/vega.200; it stays not save...\""},
    {"Popup after Calc > Equivalent Width: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup after Calc > Equivalent Width: Some info about this stuff...", "window Spectrum info..."},
    {"Popup after Calc > Equivalent Width: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup after Calc > Equivalent Width: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk20t.ini"},
    {"Popup after Calc > Equivalent Width: EW clipboard Options", "window Clipboard Options | rewrites telk20t.ini | clipboard"},
    {"Popup after Calc > Radial Velocity: Mirror profile", "velocity method 1", "Popup after Calc > Radial Velocity: Gaussian"},
    {"Popup after Calc > Radial Velocity: Gaussian", "velocity method 3"},
    {"Popup after Calc > Radial Velocity: CCF with gaussian", "input \"Enter L0 (in AGSTROMS!\" | window Adjust FWHM | window CCF fit | rewrites telk20t.ini"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Set As REFSPEC", "REFSPEC \"<dir>/vega.200 : 1(1:200)\" (200 points)"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Copy to ClipBoard", "clipboard"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Copy Array", "array of 200 rows kept"},
    // telk20t's spectrum holds integers, which are never NaN; an infinite pixel (the next row) the item repairs.
    {"Popup after Curve > Bad pixels > Cut bad pixels: Fix the  NaN error", "nothing", "Spectrum: >"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Step: a pixel of the spectrum made infinite"},
    // A setting that only the next Linearize reads.
    {"Popup after Curve > Bad pixels > Cut bad pixels: Allow Linearization of \"Seen Part\" only", "nothing"},
    {"Spectrum: Curve > Linearize > Current Order", "message \"Linearize seen fragment only?\" | panel 4 \"not saved\" | linearized flags -1 0", "Spectrum: 1 then Popup after Curve > Bad pixels > Cut bad pixels: Allow Linearization of \"Seen Part\" only then Spectrum: Exit"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Write Current Order", "message \"Cannot write Bitpix=32 data\" | message \"Order 1 was not written to <dir>/vega.200; it stays not save...\""},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Some info about this stuff...", "window Spectrum info..."},
    {"Popup after Curve > Bad pixels > Cut bad pixels: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup after Curve > Bad pixels > Cut bad pixels: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk20t.ini"},
    {"Popup after Curve > Bad pixels > Cut bad pixels: EW clipboard Options", "window Clipboard Options | rewrites telk20t.ini | clipboard"},
    {"Popup after Curve > Continuum Make: Approach", "message \"Too few marks\""},
    {"Popup after Curve > Continuum Make: Initialize", "continuum marks 0 | spectrum drawn", "Popup after Curve > Continuum Make: Generate ContLevel marks"},
    {"Popup after Curve > Continuum Make: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Curve > Continuum Make: Copy Continuum to ClipBoard", "message \"Continuum is not calculated yet!\""},
    {"Popup after Curve > Continuum Make: Get Another Cont. Marks (1)", "input \"Get marks from Order #\""},
    {"Popup after Curve > Continuum Make: Get Another Cont. Marks (2)", "input \"Get marks from Order #\""},
    {"Popup after Curve > Continuum Make: Put Marks from Memory", "message \"0 marks generated\""},
    {"Popup after Curve > Continuum Make: Generate ContLevel marks", "continuum marks 2 | spectrum drawn"},
    {"Popup after Curve > Continuum Make: Generate marks (SYNTH -> Memory)", "message \"1 marks generated\" | continuum marks 1 | spectrum drawn"},
    // Clears the dispersion marks: there are none yet.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Initialize", "nothing"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Initialize", "marks changed | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Approach", "writes vega.dcm"},
    // Centres the dispersion marks one by one: there are none yet.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Fine Tune for All Repers", "nothing"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Fine Tune for All Repers", "mode MAKEDISHANDEXACT | activates \"VEGA       (vega.200) :MAKEDISHANDEXACT\" | panel 7 \"Fine Tune DIS knots: Mark 1 of 3\" | view 49..71 | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Set Line Width (for Fine Tune)", "input \"Input Line Width (pixels)\" | message \"Incorrect LienWidth. Try again\""},
    {"Popup after Curve > Dispersion Curve Workshop > Create It: AutoLoad from Another *.DCM", "open file \"Select a DCM/DIS file to apply\""},
    // Copies the order's wavelengths into the window's own store: the row of Paste Wavelength after it shows it.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Copy Wavelength", "nothing"},
    // Puts the copied wavelengths on the order: nothing has been copied.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Paste Wavelength", "nothing"},
    // The order's wavelengths copied, made vacuum ones outside the mode, and pasted back.
    {"Popup after Curve > Dispersion Curve Workshop > Create It: Paste Wavelength", "wavelengths changed", "Popup after Curve > Dispersion Curve Workshop > Create It: Copy Wavelength then Spectrum: Exit then Spectrum: Curve > Dispersion Curve Workshop > Air to Vacuum (Current Order)"},
    {"Popup after Curve > Remove Telluric Lines: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Remove Telluric Lines: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Popup after Curve > Remove Telluric Lines: Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Popup after Curve > Remove Telluric Lines: Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Popup after Curve > Remove Telluric Lines: Set As REFSPEC", "REFSPEC \"<dir>/vega.200 : 1(1:200)\" (200 points)"},
    {"Popup after Curve > Remove Telluric Lines: Show REFSPEC( F6)", "spectrum drawn", "Popup: Set As REFSPEC"},
    {"Popup after Curve > Remove Telluric Lines: Copy to ClipBoard", "clipboard"},
    {"Popup after Curve > Remove Telluric Lines: Copy Array", "array of 200 rows kept"},
    // telk20t's spectrum holds integers, which are never NaN; an infinite pixel (the next row) the item repairs.
    {"Popup after Curve > Remove Telluric Lines: Fix the  NaN error", "nothing", "Spectrum: >"},
    {"Popup after Curve > Remove Telluric Lines: Fix the  NaN error", "message \"Corrupted data found and fixed.\" | flux changed | panel 4 \"not saved\" | spectrum drawn", "Step: a pixel of the spectrum made infinite"},
    // A setting that only the next Linearize reads.
    {"Popup after Curve > Remove Telluric Lines: Allow Linearization of \"Seen Part\" only", "nothing"},
    {"Spectrum: Curve > Linearize > Current Order", "message \"Linearize seen fragment only?\" | panel 4 \"not saved\" | linearized flags -1 0", "Spectrum: 1 then Popup after Curve > Remove Telluric Lines: Allow Linearization of \"Seen Part\" only"},
    {"Popup after Curve > Remove Telluric Lines: Write Current Order", "message \"Cannot write Bitpix=32 data\" | message \"Order 1 was not written to <dir>/vega.200; it stays not save...\""},
    {"Popup after Curve > Remove Telluric Lines: Restore Current Order from disc", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Popup after Curve > Remove Telluric Lines: Some info about this stuff...", "window Spectrum info..."},
    {"Popup after Curve > Remove Telluric Lines: Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Popup after Curve > Remove Telluric Lines: EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk20t.ini"},
    {"Popup after Curve > Remove Telluric Lines: EW clipboard Options", "window Clipboard Options | rewrites telk20t.ini | clipboard"},
    {"Spectrum: Calc > Equivalent Width", "message \"Continuum not used\""},
    {"Spectrum: Calc > Radial Velocity", "mode CALCRV | activates \"VEGA       (vega.200) :CALCRV\""},
    {"Spectrum: Calc > Bisector", "mode CALCBISECTOR | activates \"VEGA       (vega.200) :CALCBISECTOR\""},
    {"Spectrum: Calc > EW database", "window EW database: <dir>/NewDatabase.ewd | writes NewDatabase.ewd | rewrites telk20t.ini"},
    {"Spectrum: Calc > EW clipboard Options", "window Clipboard Options | rewrites telk20t.ini | clipboard"},
    {"Spectrum: Calc > Spectroscopic parallax", "window Spectral parallax"},
    {"Spectrum: Calc > Calc. Column Density", "window Column Density Calculatior"},
    {"Spectrum: Calc > Flux Calibrate", "window   Calibrate Flux"},
    {"Spectrum: Calc > Mean Profile", "window Mean Profile"},
    {"Spectrum: Calc > Shift WaveScale for RV", "window Wavelength corrections (shifts)"},
    {"Spectrum: Calc > dRV (heliocentric)", "window  Calculate Heliocentric and LSR Corrections"},
    {"Spectrum: Calc > Energy Integral", "message \"IntegralEnergy (1 : 200)\""},
    {"Spectrum: Curve > Contnuum Info...", "message \"Continuum file is empty: <dir>/vega.ccm\""},
    {"Spectrum: Curve > Continuum Make", "mode MAKECONTINUUM | activates \"VEGA       (vega.200) :MAKECONTINUUM\" | spectrum drawn"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Create It", "mode MAKEDISHAND | activates \"VEGA       (vega.200) :MAKEDISHAND\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > Approach all Orders", "input \"Input degree of the approaching polynom \""},
    {"Spectrum: Curve > Dispersion Curve Workshop > Save current Wavelengths in FDS", "message \"<dir>/vega.fds is created\" | message \"Modify FITS header too? WARNING: WAT information will be los...\" | rewrites vega.200 | rewrites vega.fds"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Save current Wavelengths in WAVE", "message \"No WAT information present in current file. Try another one.\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > Load FDS", "open file \"Select a FDS file to load\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > *.DCM info...", "message \"Dispersion curve file is empty: <dir>/vega.dcm\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > All orders Wave Info...", "window Dispersion Curve info... | rewrites telk20t.ini"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Global Fit  & Create FDS file", "message \"File <dir>/vega.txtis not valid\" | window Global  Fit"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Vacuum To Air (Current Order)", "wavelengths changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Air to Vacuum (Current Order)", "wavelengths changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Dispersion Curve Workshop > Create *.TXT from current *.DIS", "message \"Dispersion curve file is empty: <dir>/vega.dcm\""},
    {"Spectrum: Curve > Dispersion Curve Workshop > Edit *.TXT file", "message \"File <dir>/vega.txt not found\""},
    {"Spectrum: Curve > Masks & etc > Make Mask (polarimetric)", "window Select a VALD file to load"},
    {"Spectrum: Curve > Masks & etc > Make Mask (Takeda)", "window Select a TKI file to load"},
    {"Spectrum: Curve > Masks & etc > Make EW list (Takeda)", "window Select a TKI file to load"},
    {"Spectrum: Curve > Masks & etc > Calculate", "message \"ERROR: At least 4 spectra should be loaded\""},
    {"Spectrum: Curve > Masks & etc > Set LinesMask Line Width (km/s)", "message \"Total Line width set to 593 km/s \""},
    {"Spectrum: Curve > Bad pixels > Cut bad pixels", "mode CUTBAD | activates \"VEGA       (vega.200) :CUTBAD\""},
    {"Spectrum: Curve > Bad pixels > Cut edges...", "open file \"Select a CUT file to apply\""},
    {"Spectrum: Curve > Bad pixels > Auto", "window Cut noisy edges using Sigma-Clip"},
    {"Spectrum: Curve > Remove Telluric Lines", "window set DIVISOR spectrum"},
    {"Spectrum: Curve > Smoothing... > Convolution with Gauss profile", "message \"This order must be linearized at first\""},
    {"Spectrum: Curve > Smoothing... > Smooth by 3 points", "message \"Smoothing done (3 points)\" | flux changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Smoothing... > Smooth by 7 points", "message \"Smoothing done (7 points)\" | flux changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Smoothing... > Using Fourier Filter", "input \"Enter Windows width in pixels\" | message \"Wrong window width\""},
    {"Spectrum: Curve > Smoothing... > Median Filter", "input \"Median filter window width: (>2)\""},
    {"Spectrum: Curve > Smoothing... > Interactively", "window Smoothing Filters"},
    {"Spectrum: Curve > Smoothing... > MACRO: interactively", "mode SMOOTHING | activates \"VEGA       (vega.200) :SMOOTHING\" | spectrum drawn"},
    {"Spectrum: Curve > Smoothing... > MACRO: Spline approach", "input \"Spline Degree: (>2)\""},
    {"Spectrum: Curve > Continuum from REFSPEC > Current order", "message \"REFSPEC is not created\""},
    {"Spectrum: Curve > Continuum from REFSPEC > All Orders", "message \"REFSPEC is not created\""},
    {"Spectrum: Curve > Continuum - auto", "window  Automatic continuum normalization"},
    {"Spectrum: Curve > Use Continuum > Current Order", "message \"File <dir>/vega.ccm not found\""},
    {"Spectrum: Curve > Use Continuum > All Orders", "message \"File <dir>/vega.ccm not found\""},
    // Applies each window's continuum file: this spectrum has none (Current Order says so).
    {"Spectrum: Curve > Use Continuum > All Windows", "nothing"},
    {"Spectrum: Curve > Use Continuum > All Windows", "flux changed | panel 4 \"not saved\" | divided flags -1 0 | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Spectrum: Curve > Use Continuum > Current Order", "flux changed | panel 4 \"not saved\" | divided flags -1 0 | spectrum drawn", "Step: marks files beside the spectrum"},
    {"Spectrum: Curve > Set Divided > Current Order", "divided flags -1 0 | spectrum drawn"},
    {"Spectrum: Curve > Set Divided > All Orders", "divided flags -1 -1 | spectrum drawn"},
    {"Spectrum: Curve > Quick R.T.L.", "window set DIVISOR spectrum | writes vega.div"},
    {"Spectrum: Curve > initialize QuickRTL data", "message \"Set Divisor name, Ratio and Shift as NULL?\" | writes vega.div"},
    {"Spectrum: Curve > Divisor Info...", "message \"File <dir>/vega.div not found\""},
    {"Spectrum: Curve > Divide whole Spectrum > by another spectrum", "window set DIVISOR spectrum"},
    {"Spectrum: Curve > Divide whole Spectrum > by REFSPEC", "message \"REFSPEC is not created\""},
    {"Spectrum: Curve > Merge with overlapping orders > Current Order (Actual)", "message \"Orders from 1 to 2 are merged\" | flux changed | spectrum drawn"},
    {"Spectrum: Curve > Merge with overlapping orders > Process all orders (Actual)", "flux changed | spectrum drawn"},
    {"Spectrum: Curve > Merge with overlapping orders > Current Order (From Disc)", "message \"Orders from 1 to 2 are merged\" | flux changed | spectrum drawn"},
    {"Spectrum: Curve > Merge with overlapping orders > Process all orders (From Disc)", "flux changed | spectrum drawn"},
    {"Spectrum: Curve > Linearize > Current Order", "panel 4 \"not saved\" | linearized flags -1 0"},
    {"Spectrum: Curve > Linearize > Current Order", "panel 4 \"not saved\" | linearized flags -1 0", "Spectrum: 1"},
    {"Spectrum: Curve > Linearize > All orders", "panel 4 \"not saved\" | linearized flags -1 -1"},
    {"Spectrum: Curve > Flip All Orders", "message \"Save Result to Disk? \" | message \"Swap(& save!) Wavelength scale too ? \" | flux changed | panel 4 \"not saved\" | spectrum drawn"},
    {"Spectrum: Curve > Multiply by a Constant", "input \"Enter a Constant to Multiply\""},
    {"Spectrum: Curve > Add a Constant (Whole Spectrum)", "input \"Enter a Constant to be added\""},
    {"Spectrum: Curve > Save As ...", "save file \"Enter file name to save\""},
    {"Spectrum: Curve > Write current Order", "message \"Cannot write Bitpix=32 data\" | message \"Order 1 was not written to <dir>/vega.200; it stays not save...\""},
    {"Spectrum: Curve > Write Whole Spectrum", "message \"WARNING: All orders are saved already. Nothing to be done.\""},
    {"Spectrum: Curve > Restore current Order from disk", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Spectrum: Curve > Restore Whole Spectrum", "flux changed | panel 4 \"saved\" | spectrum drawn", "Spectrum: Curve > Smoothing... > Smooth by 3 points"},
    {"Spectrum: AddTo > Whole Order > 01 Comm_1", "input \"Enter Header:\""},
    {"Spectrum: AddTo > Whole Order > ClipBoard", "clipboard"},
    {"Spectrum: AddTo > seen Part > 01 Comm_1", "input \"Enter Header:\""},
    {"Spectrum: AddTo > seen Part > Clipboard", "clipboard"},
    {"Spectrum: AddTo > seen Part (in pixels) > 01 Comm_1", "input \"Enter Header:\""},
    {"Spectrum: AddTo > seen Part (in pixels) > Clipboard", "clipboard"},
    {"Spectrum: AddTo > Selected orders... > 01 Comm_1", "window  Add Dataset(s) To Common Window"},
    {"Spectrum: AddTo > All windows > 01 Comm_1", "panel 3 \"VEGA.1\" | panel 4 \"\" | panel 7 \"<dir>/vega.200_1.txt\" | common drawn"},
    {"Spectrum: AddTo > All windows (pixels) > 01 Comm_1", "panel 3 \"VEGA.1\" | panel 4 \"\" | panel 7 \"<dir>/vega.200_1.txt\" | common drawn"},
    {"Spectrum: AddTo > seen Part in Radial Velocity scale > 01 Comm_1", "input \"Enter L0 (in AGSTROMS!\" | message \"L0: Wavelength is incorrect\""},
    {"Spectrum: AddTo > seen Part in Radial Velocity scale > ClipBoard", "input \"Enter L0 (in AGSTROMS!\" | message \"L0: Wavelength is incorrect\""},
    // No Gaussian has been fitted (the band drawn in the Gaussian EW mode does that).
    {"Spectrum: AddTo > Gaussian curve > 01 Comm_1", "nothing"},
    {"Spectrum: AddTo > Gaussian curve > 01 Comm_1", "input \"Enter Header:\" | panel 3 \"VEGA added\" | panel 4 \"\" | panel 5 \"\" | panel 7 \"<dir>/vega.200_1.txt\" | common drawn", "Step: a Gaussian estimate dragged on the line at pixel 60 then Spectrum: Exit then Step: a header typed at the next question"},
    // No profile has been measured by hand (the next row measures one: three knots, Approach and its question
    // answered).
    {"Spectrum: AddTo > hand profile > 01 Comm_1", "nothing"},
    {"Spectrum: AddTo > hand profile > 01 Comm_1", "input \"Enter Header:\" | panel 3 \"VEGA added\" | panel 4 \"\" | panel 5 \"\" | panel 7 \"<dir>/vega.200_1.txt\" | common drawn", "Step: a hand profile measured on the line at pixel 60 then Step: a header typed at the next question"},
    {"Spectrum: Window > Windows...", "window Windows info... | rewrites telk20t.ini"},
    {"Spectrum: Window > Cascade", "windows placed cascaded"},
    {"Spectrum: Window > Tile Horizontal", "windows placed one above the other | spectrum drawn | common drawn"},
    {"Spectrum: Window > Tile Vertical", "windows placed side by side | spectrum drawn | common drawn"},
    // Arranges minimised windows: none is minimised.
    {"Spectrum: Window > Arrange Icons", "nothing"},
    {"Spectrum: Window > Arrange Icons", "windows placed at 0,0 866x323, icons in a row along the bottom", "Step: Common window 1 minimised and dragged"},
    {"Spectrum: Window > Save as BMP", "save file \"Enter BMP file name to save\""},
    {"Spectrum: Options > Grid", "checked | spectrum drawn"},
    {"Spectrum: Options > Default Settings", "window Options"},
    {"Spectrum: Options > Edit FITS header", "window <dir>/vega.200"},
    {"Spectrum: Options > Large Cross", "checked | large cross on"},
    // Gives the other spectrum windows this one's range: there is no other.
    {"Spectrum: Options > All windows to the same range", "nothing"},
    {"Spectrum: Options > All windows to the same range", "panel 7 \"2: <dir>/bvega.200\" | other views 1..51 ", "Step: a second spectrum window then Spectrum: 1"},
    {"Spectrum: Options > Auto - All windows to the same range", "checked | same range on"},
    {"Spectrum: Help > About...", "window About... "},
    {"Spectrum: Help > Some info about this stuff...", "window Spectrum info..."},
    {"Spectrum: Help > Load Identification (*.LIN file)", "window  Load *.LIN (the lines identification list)"},
    {"Spectrum: Help > AutoReplot Identification", "checked | rewrites vega.200"},
    {"Spectrum: Help > Filter Identification list ()", "input \"Enter Filtering text\""},
    {"Spectrum: Help > Load LineMarks  (ASCII) <-J  K->", "open file \"Select an Identification list to load\""},
    {"Spectrum: Help > Load *.SYN(*.GAU)", "open file \"Select a SYN/GAU/ROT file to apply\""},
    {"Spectrum: Close", "activates \"01 Comm_1[]\" | sub-windows -1 | panel 3 \"Telk30\" | panel 4 \"\" | rewrites telk20t.ini"},
    {"Spectrum: Exit", "mode (viewing) | activates \"VEGA       (vega.200) :\" | rewrites telk20t.ini", "Spectrum: Calc > Radial Velocity"},
    {"Spectrum: <", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Spectrum: >", "order 2 | panel 3 \"Order: 2 (2)\" | spectrum drawn"},
    {"Spectrum: 1", "view 1..51 | spectrum drawn"},
    {"Spectrum: 2", "view 41..91 | spectrum drawn"},
    {"Spectrum: 3", "view 81..131 | spectrum drawn"},
    {"Spectrum: 4", "view 121..171 | spectrum drawn"},
    {"Spectrum: 5", "view 150..200 | spectrum drawn"},
    {"Spectrum: FULL", "view 1..200 | spectrum drawn", "Spectrum: 1"},
    {"Spectrum: FREE", "mode FREE | activates \"VEGA       (vega.200) :FREE\""},
    {"Spectrum: Mode > AutoMax", "checked | spectrum drawn", "Spectrum: Mode > From 0"},
    {"Spectrum: Mode > From 0", "checked | spectrum drawn"},
    {"Spectrum: Mode > Line Connect (Histogram if not)", "unchecked | spectrum drawn"},
    {"Main: Window > 1 01 Comm_1[]", "activates \"01 Comm_1[]\" | panel 3 \"Telk30\" | panel 4 \"\""},
    // The spectrum window is the active one already (the next row makes the Common window active first).
    {"Main: Window > 2 VEGA       (vega.200) :", "nothing"},
    {"Main: Window > 2 VEGA       (vega.200) :", "activates \"VEGA       (vega.200) :\" | panel 4 \"saved\"", "Step: Common window 1 activated"},
    {"Spectrum: Window > 1 01 Comm_1[]", "activates \"01 Comm_1[]\" | panel 3 \"Telk30\" | panel 4 \"\""},
    // The spectrum window is the active one already: the click that opens its own menu makes it so in any case.
    {"Spectrum: Window > 2 VEGA       (vega.200) :", "nothing"},
    // Chosen in the menus of a second spectrum window, it brings this one forward.
    {"Spectrum: Window > 2 VEGA       (vega.200) :", "activates \"VEGA       (vega.200) :\" | panel 7 \"1: <dir>/vega.200\"", "Step: a second spectrum window then Step: the second spectrum window's menus used"},
};

TEST_F(ProgramMenus, Telk20tReachesEveryItem) {
  edition_ = Edition::Classic;
  check(kTelk20tItems);
}

// A window with a menu bar of its own, opened from telk-fits' spectrum window through its menus (`opening_`, a path
// of the spectrum window's menu bar). Rows read "<name>: <path>"; effects are those of the program's rows, the
// window's closing ("<name> closes") and the shape of its table among them. A modal window is worked on while it
// is up, a modeless one once the item has shown it.
class WindowMenus : public ProgramMenus {
 protected:
  std::string name_;
  std::string opening_;
  // The user's steps that open the window, when more than the item `opening_`: empty when taken, else why not.
  std::function<std::string(SpectrumWindowWidget*)> open_steps;
  // The user's steps in the opened window before each row, when the rows need them: empty when taken, else why not.
  std::function<std::string(QWidget*)> window_steps_;
  std::string title_;  // the start of the window's title, when it is not the name
  bool is_ours(QWidget* t) const {
    return t->isVisible() && t->windowTitle().startsWith(QString::fromStdString(title_.empty() ? name_ : title_)) &&
           t->findChild<QMenuBar*>();
  }
  // Opens the window in a freshly started program and runs `body` on it; empty when it did, else why not.
  std::string with_window(const std::function<void(QWidget*)>& body) {
    SpectrumWindowWidget* w = fresh_window();
    if (!w) return "no spectrum window";
    std::string e, steps_failed;
    bool done = false;
    const auto enter = [&](QWidget* t) {
      done = true;
      t->activateWindow();
      QApplication::processEvents();
      if (window_steps_) steps_failed = window_steps_(t);
      if (steps_failed.empty()) body(t);
    };
    const std::vector<std::string> shown = telk::testing::WindowWatch(true).run(
        [&] { e = open_steps ? open_steps(w) : choose(bar_of(w), opening_); },
        [&](QWidget* m) {
          if (done || !is_ours(m)) return false;
          enter(m);
          return false;
        });
    if (!e.empty()) return opening_ + ": " + e;
    if (!done)
      for (QWidget* t : QApplication::topLevelWidgets())
        if (!done && is_ours(t)) enter(t);
    if (!steps_failed.empty()) return "in the window: " + steps_failed;
    return done ? std::string() : "no " + name_ + " window: " + telk::testing::joined(shown);
  }
  // The rows and columns of the window's table, when it has one: "<rows> x <columns>".
  static std::string table_shape(QWidget* window) {
    const QTableView* t = window ? window->findChild<QTableView*>() : nullptr;
    if (!t || !t->model()) return {};
    return std::to_string(t->model()->rowCount()) + " x " + std::to_string(t->model()->columnCount());
  }
  // What the window itself shows of an item: its closing, its table's new shape, its picture drawn anew.
  std::function<std::size_t(QWidget*)> picture_of_;
  struct WindowState {
    std::string shape;
    std::size_t picture = 0;
    std::string cells, widths;  // the table's texts, row by row, and its columns' widths
    std::string text;           // the text of its text box
    std::string labels;         // the texts of its labels (status panels and the like)
    std::string boxes;          // which of its boxes are shown
    std::string current;        // the table's current cell, "row,column" from 1
    std::string caption;        // the window's title
    std::string items;          // which items of its menu bar are shown
    bool on_top = false;
  };
  WindowState window_state(QWidget* window) const {
    WindowState s;
    s.shape = table_shape(window);
    s.picture = window && picture_of_ ? picture_of_(window) : 0;
    if (const QTableView* t = window ? window->findChild<QTableView*>() : nullptr; t && t->model()) {
      for (int r = 0; r < t->model()->rowCount(); ++r)
        for (int c = 0; c < t->model()->columnCount(); ++c)
          s.cells += t->model()->index(r, c).data().toString().toStdString() + "\t";
      for (int c = 0; c < t->model()->columnCount(); ++c) s.widths += std::to_string(t->columnWidth(c)) + " ";
    }
    s.on_top = window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (const QTextEdit* t = window ? window->findChild<QTextEdit*>() : nullptr) s.text = t->toPlainText().toStdString();
    if (window)
      for (const QLabel* l : window->findChildren<QLabel*>()) s.labels += l->text().toStdString() + "\t";
    if (window)
      for (const QFrame* f : window->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) s.boxes += f->isVisible() ? "1" : "0";
    if (window) s.caption = window->windowTitle().toStdString();
    if (const QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr)
      for (const QAction* a : bar->actions()) s.items += a->isVisible() ? "1" : "0";
    if (const QTableView* t = window ? window->findChild<QTableView*>() : nullptr; t && t->currentIndex().isValid())
      s.current = std::to_string(t->currentIndex().row() + 1) + "," + std::to_string(t->currentIndex().column() + 1);
    return s;
  }
  // `by_popup`: the item was chosen in a popup, whose right button moves the current cell itself.
  void note_window(QWidget* window, const WindowState& before, std::vector<std::string>& windows,
                   bool by_popup = false) const {
    if (!window || !window->isVisible()) {
      windows.push_back(name_ + " closes");
      return;
    }
    const WindowState now = window_state(window);
    if (now.shape != before.shape) windows.push_back("table " + now.shape);
    else if (now.cells != before.cells) windows.push_back("cells changed");
    if (note_widths_ && now.shape == before.shape && now.widths != before.widths)
      windows.push_back("column widths changed");
    if (now.on_top != before.on_top) windows.push_back(now.on_top ? "on top" : "not on top");
    if (now.caption != before.caption) windows.push_back("caption \"" + now.caption + "\"");
    if (now.items != before.items) windows.push_back("menu items shown " + now.items);
    if (now.text != before.text) windows.push_back("text changed");
    if (note_labels_ && now.labels != before.labels) windows.push_back("labels changed");
    if (note_labels_ && now.boxes != before.boxes) windows.push_back("boxes shown " + now.boxes);
    if (note_labels_ && !by_popup && now.current != before.current) windows.push_back("current cell " + now.current);
    if (now.picture != before.picture) windows.push_back(name_ + " drawn");
  }
  std::string run_in(QWidget* opened, const std::string& row, bool by_keys, const char* after, QKeySequence* shortcut) {
    QPointer<QWidget> window = opened;
    QMenuBar* bar = window->findChild<QMenuBar*>();
    popup_ready_ = false;
    for (const std::string& step : telk::testing::after_items(after)) {
      const Place first = place_of(step);
      std::string e, walked;
      if (first.where == "Step") {
        e = run_window_step(window, first.path);
      } else if (first.where.rfind(name_ + " popup", 0) == 0) {
        // The popup works on what the window's setup gives it, once.
        if (!popup_ready_) e = set_up_popup(window);
        popup_ready_ = true;
        if (e.empty())
          telk::testing::WindowWatch().run([&] {
            e = with_popup(window, first.where, [&](QMenu* popup) { walked = choose(popup, first.path); });
          });
      } else {
        telk::testing::WindowWatch().run([&] { e = choose(bar, first.path); });
      }
      if (e.empty()) e = walked;
      if (!e.empty()) return "unreachable first: " + e;
      if (!window) return "unreachable first: the window closed";
    }
    const Place p = place_of(row);
    if (p.where.rfind(name_ + " popup", 0) == 0) return run_in_popup(window, p.where, p.path);
    if (p.where == "Step") {
      const Snapshot before = snapshot(program->window->active_spectrum_window(), nullptr);
      const WindowState window_before = window_state(window);
      std::string e;
      std::vector<std::string> windows = telk::testing::WindowWatch().run([&] { e = run_window_step(window, p.path); });
      if (!e.empty()) return "unreachable: " + e;
      note_window(window, window_before, windows);
      return effect(before, snapshot(program->window->active_spectrum_window(), nullptr), windows);
    }
    if (p.where != name_) return "unreachable: no place " + p.where;
    QPointer<QAction> item = telk::testing::find_shown_item(bar->actions(), telk::testing::split_path(p.path));
    if (shortcut && item) *shortcut = item->shortcut();
    SpectrumWindowWidget* w = program->window->active_spectrum_window();
    const Snapshot before = snapshot(w, item);
    const WindowState window_before = window_state(window);
    telk::testing::WindowWatch watch;
    std::vector<std::string> windows;
    if (std::string e = telk::testing::run_item(watch, bar, nullptr, p.path, item, by_keys, window, windows);
        !e.empty())
      return e;
    note_window(window, window_before, windows);
    return effect(before, snapshot(program->window->active_spectrum_window(), item.data()), windows);
  }
  // The popups of the right button in the window, by place: "<name> popup" and further places named in
  // `popup_places_` (all of them listed by check_window), after `popup_setup_` (paths of the window's menu bar,
  // chosen in turn) have given the window something to work on. `popup_at_` says where a place's popup opens (the
  // widget and the point in it); by default on the window's table, in its first row and second column, or in the
  // column N of a place "<name> popup on column N".
  std::vector<std::string> popup_setup_;
  std::vector<std::string> popup_places_;
  std::function<std::pair<QWidget*, QPoint>(QWidget* window, const std::string& where)> popup_at_;
  std::pair<QWidget*, QPoint> table_cell(QWidget* window, const std::string& where) const {
    QTableView* table = window->findChild<QTableView*>();
    if (!table || !table->model()) return {nullptr, {}};
    const std::string column_word = " on column ";
    const std::size_t at = where.find(column_word);
    const int column = at == std::string::npos ? 2 : std::stoi(where.substr(at + column_word.size()));
    return {table->viewport(), table->visualRect(table->model()->index(0, column - 1)).center()};
  }
  std::string with_popup(QWidget* window, const std::string& where, const std::function<void(QMenu*)>& walk) {
    const auto [area, at] = popup_at_ ? popup_at_(window, where) : table_cell(window, where);
    if (!area) return "nothing to right-click";
    const std::string e = telk::testing::with_popup(area, at, walk);
    return e.empty() ? e : e + " (" + table_shape(window) + " at " + std::to_string(at.x()) + "," +
                               std::to_string(at.y()) + ")";
  }
  // Texts typed into the table's cells after `popup_setup_`, by row and column (from 1): each typed as a user
  // types it (the cell's text changed), the edit box the window may open on the next cell closed afterwards.
  std::vector<std::tuple<int, int, std::string>> popup_cells_;
  bool note_widths_ = false;  // the columns' widths are the window's own items' work (not a fit's side effect)
  bool note_labels_ = false;  // the labels are the items' work (not the right button's, which some windows show)
  bool popup_ready_ = false;  // the items before the row have set the popup up already
  // The user's steps in the window that are not menu items (rows "Step: <name>"), from `window_step_`: empty when
  // taken, else why not.
  std::function<std::string(QWidget* window, const std::string& name)> window_step_;
  std::string run_window_step(QWidget* window, const std::string& name) {
    return window_step_ ? window_step_(window, name) : "no step " + name;
  }
  std::string set_up_popup(QWidget* window) {
    for (const std::string& path : popup_setup_) {
      std::string e;
      telk::testing::WindowWatch().run([&] { e = choose(window->findChild<QMenuBar*>(), path); });
      if (!e.empty()) return e;
    }
    if (auto* table = window->findChild<QTableWidget*>())
      for (const auto& [row, column, text] : popup_cells_) {
        QTableWidgetItem* cell = table->item(row - 1, column - 1);
        if (!cell) return "no cell " + std::to_string(row) + "," + std::to_string(column);
        telk::testing::WindowWatch().run([&] { cell->setText(QString::fromStdString(text)); });
        if (QWidget* editor = QApplication::focusWidget(); editor && editor != table && table->isAncestorOf(editor))
          QTest::keyClick(editor, Qt::Key_Escape);
        QApplication::processEvents();
      }
    return {};
  }
  std::string run_in_popup(QWidget* opened, const std::string& where, const std::string& path) {
    QPointer<QWidget> window = opened;
    if (!popup_ready_)
      if (std::string e = set_up_popup(window); !e.empty()) return "unreachable first: " + e;
    const Snapshot before = snapshot(program->window->active_spectrum_window(), nullptr);
    const WindowState window_before = window_state(window);
    std::string failed;
    std::string why;
    telk::testing::WindowWatch watch;
    std::vector<std::string> windows =
        watch.run([&] { why = with_popup(window, where, [&](QMenu* popup) { failed = choose(popup, path); }); });
    if (!why.empty()) return "unreachable: " + why;
    if (!failed.empty()) return "unreachable: " + failed;
    note_window(window, window_before, windows, true);
    return effect(before, snapshot(program->window->active_spectrum_window(), nullptr), windows);
  }
  void check_window(const std::vector<Row>& table) {
    std::vector<std::string> shown;
    const std::string why = with_window([&](QWidget* window) {
      for (const std::string& item : telk::testing::offered_items(window->findChild<QMenuBar*>()))
        shown.push_back(name_ + ": " + item);
      for (const std::string& where : popup_places_) {
        std::string e = set_up_popup(window);
        if (e.empty())
          e = with_popup(window, where, [&](QMenu* popup) {
            for (const std::string& item : shown_items(popup)) shown.push_back(where + ": " + item);
          });
        if (!e.empty()) shown.push_back(where + ": " + e);
      }
    });
    if (!why.empty()) shown.push_back("opening: " + why);
    telk::testing::check_window_table(
        table, shown, [this](const auto& body) { return with_window(body); },
        [this](QWidget* window, const std::string& item, bool by_keys, const char* after, QKeySequence* shortcut) {
          return run_in(window, item, by_keys, after, shortcut);
        });
  }
};

// The EW database window, opened by the spectrum window's Calc > EW database; its popup on a cell of the table that
// two rows and three columns (a line's group) have been added to.
class EwDatabaseMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "EW database";
    opening_ = "Calc > EW database";
    popup_setup_ = {"Edit&View > Add Row", "Edit&View > Add Row", "Edit&View > Add 3 Columns"};
    // Two lines in reverse order of their second and eighth columns, so that a sort moves them.
    note_widths_ = true;
    note_labels_ = true;
    popup_cells_ = {{1, 2, "Fe II 5018"}, {2, 2, "Ca I 4455"}, {1, 8, "125.5"}, {2, 8, "48.25"}};
    // Column 8 is the first of the three columns added.
    popup_places_ = {"EW database popup", "EW database popup on column 8"};
    window_step_ = [](QWidget* window, const std::string& name) -> std::string {
      auto* table = window->findChild<QTableWidget*>();
      if (!table) return "no table";
      if (name == "cell 1,2 typed") {
        // Typed as the rows' cells are typed; the window then moves to the next cell as its Enter mode says.
        QTableWidgetItem* cell = table->item(0, 1);
        if (!cell) return "no cell 1,2";
        cell->setText("Mg I 5172");
        if (QWidget* editor = QApplication::focusWidget(); editor && editor != table && table->isAncestorOf(editor))
          QTest::keyClick(editor, Qt::Key_Escape);
      } else if (name == "cells 1,1 to 1,3 selected") {
        // A click on the first and a click with Shift on the last.
        const QRect first = table->visualRect(table->model()->index(0, 0));
        const QRect last = table->visualRect(table->model()->index(0, 2));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, last.center());
        if (QWidget* editor = QApplication::focusWidget(); editor && editor != table && table->isAncestorOf(editor))
          QTest::keyClick(editor, Qt::Key_Escape);
      } else {
        return "no step " + name;
      }
      QApplication::processEvents();
      return {};
    };
  }
};

const std::vector<Row> kEwDatabaseItems = {
    // Starts an empty database: this one is empty already.
    {"EW database: File > New", "nothing"},
    {"EW database: File > New", "message \"EW data is not saved. Continue anyway?\" | table 0 x 7", "EW database: Edit&View > Add Row"},
    {"EW database: File > Open", "open file \"Select an Equivalent Widths Database File\""},
    {"EW database: File > Save", "message \"ERROR: No EW data in this Database.\""},
    {"EW database: File > Save As...", "save file \"Save the EW Database as...\""},
    {"EW database: File > Export > to ASCII", "save file \"Save the EW Database to ASCII file\""},
    // No cell is selected; the next row selects three.
    {"EW database: File > Export > Selection to Clipboard", "nothing"},
    {"EW database: File > Export > Selection to Clipboard", "clipboard", "EW database: Edit&View > Add Row then Step: cell 1,2 typed then Step: cells 1,1 to 1,3 selected"},
    {"EW database: File > Write Profile", "labels changed | checked"},
    {"EW database: File > Exit (no Save)", "EW database closes | rewrites telk-fits.ini"},
    {"EW database: File > Save & Exit", "message \"ERROR: No EW data in this Database.\" | EW database closes | rewrites telk-fits.ini"},
    {"EW database: Edit&View > Add 3 Columns", "table 0 x 10"},
    {"EW database: Edit&View > Add Row", "table 1 x 7"},
    // The mode the window starts in; chosen after DOWN it sets RIGHT again (the typed-cell rows below show where
    // the window goes).
    {"EW database: Edit&View > Enter Mode - RIGHT", "nothing"},
    {"EW database: Edit&View > Enter Mode - RIGHT", "checked", "EW database: Edit&View > Enter Mode - DOWN"},
    {"EW database: Edit&View > Enter Mode - DOWN", "checked"},
    // Where the window goes after a typed cell: right, or down after Enter Mode - DOWN, and right again after
    // Enter Mode - RIGHT.
    {"Step: cell 1,2 typed", "cells changed | column widths changed | current cell 1,3", "EW database: Edit&View > Add Row then EW database: Edit&View > Add Row"},
    {"Step: cell 1,2 typed", "cells changed | column widths changed | current cell 2,2", "EW database: Edit&View > Add Row then EW database: Edit&View > Add Row then EW database: Edit&View > Enter Mode - DOWN"},
    {"Step: cell 1,2 typed", "cells changed | column widths changed | current cell 1,3", "EW database: Edit&View > Add Row then EW database: Edit&View > Add Row then EW database: Edit&View > Enter Mode - DOWN then EW database: Edit&View > Enter Mode - RIGHT"},
    {"EW database: Edit&View > Adjust Columns Width", "column widths changed"},
    {"EW database: Edit&View > Always On Top", "on top | labels changed | checked"},
    {"EW database popup: Delete Row", "table 1 x 10"},
    {"EW database popup: Sort by This Column", "cells changed"},
    // Every typed cell has fitted the columns already; after Shrink it fits the column again.
    {"EW database popup: Adjust This Column Width", "nothing"},
    {"EW database popup: Adjust This Column Width", "column widths changed", "EW database popup: Shrink This Column Width"},
    {"EW database popup: Shrink This Column Width", "column widths changed"},
    {"EW database popup on column 8: Delete Row", "table 1 x 10"},
    {"EW database popup on column 8: Delete Columns  and  and", "table 2 x 7"},
    {"EW database popup on column 8: Sort by This Column", "cells changed"},
    // Every typed cell has fitted the columns already; after Shrink it fits the column again.
    {"EW database popup on column 8: Adjust This Column Width", "nothing"},
    {"EW database popup on column 8: Adjust This Column Width", "column widths changed", "EW database popup on column 8: Shrink This Column Width"},
    {"EW database popup on column 8: Shrink This Column Width", "column widths changed"},
};

TEST_F(EwDatabaseMenus, ReachesEveryItem) { check_window(kEwDatabaseItems); }

// The smoothing window, opened by the spectrum window's Curve > Smoothing... > Interactively.
class SmoothingMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "Smoothing Filters";
    opening_ = "Curve > Smoothing... > Interactively";
    note_labels_ = true;
  }
};

const std::vector<Row> kSmoothingItems = {
    // Savitzky-Golay is the filter the window starts with: chosen again it changes nothing.
    {"Smoothing Filters: Function > Savitzky-Golay", "nothing"},
    {"Smoothing Filters: Function > Savitzky-Golay", "boxes shown 1000 | checked", "Smoothing Filters: Function > Median"},
    {"Smoothing Filters: Function > Median", "boxes shown 0100 | checked"},
    {"Smoothing Filters: Function > Gaussian convolution", "message \"This order must be linearized at first\""},
    {"Smoothing Filters: Function > Fourier", "boxes shown 0001 | checked"},
};

TEST_F(SmoothingMenus, ReachesEveryItem) { check_window(kSmoothingItems); }

// The matching window of the marks taken from another spectrum ("Auto Load Dispersion Curve Marks"): Curve >
// Dispersion Curve Workshop > Create It, then the plot's popup: AutoLoad from Another *.DCM, the other spectrum's
// marks picked in the file dialog and its order 1 entered.
class AutoLoadMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "Auto Load Dispersion Curve Marks";
    opening_ = "Curve > Dispersion Curve Workshop > Create It | popup: AutoLoad from Another *.DCM";
    open_steps = [this](SpectrumWindowWidget* w) -> std::string {
      // The other spectrum: the same lamp lines as this one's, 7 pixels to the left, with its marks.
      const std::vector<double> lines{23, 41, 70, 88, 120, 139, 166, 181};
      std::vector<float> x, y;
      for (double c : lines) {
        x.push_back(static_cast<float>(c));
        y.push_back(static_cast<float>(5000.0 + c / 10.0));
      }
      std::filesystem::create_directory(dir / "other");
      const AutoLoadTemplate t = WriteTransferTemplate(
          dir / "other", 200, 2,
          [&lines](int k, int) {
            double v = 20.0;
            for (double c : lines) v += 1000.0 * std::exp(-0.5 * std::pow((k - c) / 1.6, 2));
            return static_cast<float>(v);
          },
          x, y);
      std::string e;
      telk::testing::WindowWatch().run([&] { e = choose(bar_of(w), "Curve > Dispersion Curve Workshop > Create It"); });
      if (!e.empty()) return e;
      QMenu* popup = right_click(w);
      if (!popup) return "no popup";
      dialogs.answer_path(t.marksPath);
      dialogs.answer_text("1");
      return choose(popup, "AutoLoad from Another *.DCM");
    };
  }
};

const std::vector<Row> kAutoLoadItems = {
    // The whole order drawn anew, the match's shift and ratio in the caption.
    {"Auto Load Dispersion Curve Marks: FULL", "caption \"1 Auto Load Dispersion Curve Marks: S=0 R=-.00670220652406349\""},
    // Waits for the two clicks that give the range: the caption asks for them, FULL and FREE hide until then.
    {"Auto Load Dispersion Curve Marks: FREE", "caption \"FREE mode: point the limits to plot\" | menu items shown 0010"},
    // The item has no command.
    {"Auto Load Dispersion Curve Marks: Info", "nothing", nullptr, "the item has no command"},
};

TEST_F(AutoLoadMenus, ReachesEveryItem) { check_window(kAutoLoadItems); }

// The window's Close item stays hidden for as long as the window is open (the matching runs from its first moment
// to its last), so it has no row; a user ends the matching with the window's close box, which does what Close does:
// the present shift is accepted (the line-type question), the window closes and the hand-marking mode with it.
TEST_F(AutoLoadMenus, TheCloseBoxEndsTheMatchingAsCloseDoes) {
  std::string got;
  const std::string why = with_window([&](QWidget* window) {
    QPointer<QWidget> matching = window;
    QAction* close = matching->findChild<QAction*>("mnuClose");
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->isVisible());
    EXPECT_EQ(telk::testing::find_shown_item(matching->findChild<QMenuBar*>()->actions(), {"Close"}), nullptr);
    SpectrumWindowWidget* w = program->window->active_spectrum_window();
    ASSERT_NE(w, nullptr);
    const Snapshot before = snapshot(w, nullptr);
    std::vector<std::string> windows =
        telk::testing::WindowWatch().run([&] { matching->close(); });  // the close box's request
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!matching || !matching->isVisible()) windows.push_back(name_ + " closes");
    got = effect(before, snapshot(program->window->active_spectrum_window(), nullptr), windows);
  });
  ASSERT_EQ(why, "");
  EXPECT_EQ(got,
            "message \"Is the spectrum of Emission type?\" | message \"Continue for all orders?\" | message "
            "\"WARNING: Skip this order because there are marks in DCM.\" | Auto Load Dispersion Curve Marks closes | "
            "mode (viewing) | activates \"VEGA       (vega.fits) :\" | marks changed | writes vega.dcm");
}

// PeakFit (modal, worked on while it is up): Calc > Radial Velocity with L0 typed, two clicks on the plot around
// 5005 A (the exact velocity mode), then B; the corrections question before it is answered No. The spectrum's
// header gives the instrument's resolution (RESVEL, as PeakFit's Resolution box stores it), which the unconvolved
// curve needs; its order 1 has an absorption line there. The popup is the right button's in the middle of the plot.
class PeakFitMenus : public WindowMenus {
 protected:
  // Where the line lies on PeakFit's scale: -3 km/s from L0 = 5005 A, 9 km/s wide.
  double line_centre_ = -3.0, line_half_width_ = 9.0;
  void SetUp() override {
    name_ = "PeakFit";
    extra_cards_ = {telk::testing::value_card("RESVEL", "8.")};
    // An absorption line at pixel 100 (5004.95 A) on the ramp, for the fit to work on.
    flux_ = [](int k) { return static_cast<float>(1000 + k - 600 * std::exp(-0.5 * std::pow((k - 100) / 3.0, 2))); };
    popup_places_ = {"PeakFit popup"};
    popup_at_ = [](QWidget* window, const std::string&) -> std::pair<QWidget*, QPoint> {
      auto* peak_fit = dynamic_cast<PeakFitWindowWidget*>(window);
      if (!peak_fit) return {nullptr, {}};
      // The plot is the widget the logic's canvas fills.
      QWidget* plot = window->childAt(window->rect().center());
      return {plot, plot ? plot->rect().center() : QPoint()};
    };
    window_steps_ = [this](QWidget* window) -> std::string {
      // A peak drawn on the line with the left button: pressed at its centre and dragged sideways by its half
      // width at half the continuum's height.
      auto* peak_fit = dynamic_cast<PeakFitWindowWidget*>(window);
      if (!peak_fit) return "not PeakFit";
      QWidget* plot = window->childAt(window->rect().center());
      if (!plot) return "no plot";
      const platform::Canvas& c = peak_fit->canvas();
      const QPoint from(static_cast<int>(c.to_px_x(line_centre_)), static_cast<int>(c.to_px_y(0.5)));
      const QPoint to(static_cast<int>(c.to_px_x(line_centre_ + line_half_width_)), from.y());
      QTest::mouseMove(plot, from);
      QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, from);
      QTest::mouseMove(plot, from + QPoint(1, 0));
      QTest::mouseMove(plot, to);
      QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, to);
      QApplication::processEvents();
      const QTableView* grid = window->findChild<QTableView*>();
      if (!grid || grid->model()->rowCount() != 1) return "the drag drew no peak";
      return {};
    };
    picture_of_ = [](QWidget* window) -> std::size_t {
      auto* peak_fit = dynamic_cast<PeakFitWindowWidget*>(window);
      if (!peak_fit) return 0;
      const QImage& i = peak_fit->canvas().image();
      return qHashBits(i.constBits(), static_cast<std::size_t>(i.sizeInBytes()));
    };
    opening_ = "Calc > Radial Velocity | two clicks | B";
    open_steps = [this](SpectrumWindowWidget* w) -> std::string {
      dialogs.answer_text("5005");
      std::string e;
      telk::testing::WindowWatch().run([&] { e = choose(bar_of(w), "Calc > Radial Velocity"); });
      if (!e.empty()) return e;
      const platform::Canvas& c = w->canvas();
      for (double x : {90.0, 110.0}) {
        const QPoint at(static_cast<int>(c.to_px_x(x)), static_cast<int>(c.to_px_y(1100.0)));
        QTest::mouseMove(w->plot_view(), at);
        QTest::mouseClick(w->plot_view(), Qt::LeftButton, Qt::NoModifier, at);
      }
      if (w->logic().record().Mode != "CALCRVEXACT") return "mode " + w->logic().record().Mode;
      w->activateWindow();
      w->setFocus();
      QTest::keyClick(w, Qt::Key_B);
      return {};
    };
  }
};

const std::vector<Row> kPeakFitItems = {
    // Gaussian is the function PeakFit starts with: chosen again it changes nothing; chosen after another it
    // draws the peaks anew.
    {"PeakFit: Function > Gaussian", "nothing"},
    {"PeakFit: Function > Gaussian", "caption \"PeakFit GAUSS\" | PeakFit drawn | checked", "PeakFit: Function > Lorentzian"},
    {"PeakFit: Function > Gauss+Parabola", "table 2 x 16 | caption \"PeakFit GAUSS_PARABOLA\" | checked"},
    {"PeakFit: Function > Lorentzian", "caption \"PeakFit LORENTZ\" | PeakFit drawn | checked"},
    {"PeakFit: Function > Voigt", "caption \"PeakFit VOIGT\" | PeakFit drawn | checked"},
    {"PeakFit: Function > Column Density", "cells changed | caption \"PeakFit COLDENS\" | PeakFit drawn | checked"},
    {"PeakFit: Fit", "cells changed | PeakFit drawn"},
    {"PeakFit: Clear_All", "table 0 x 16 | PeakFit drawn"},
    {"PeakFit: Quit", "PeakFit closes"},
    {"PeakFit: Additional > Show unconvolved curve", "checked"},
    // The unconvolved curve is the column-density model's.
    {"PeakFit: Additional > Show unconvolved curve", "PeakFit drawn | checked", "PeakFit: Function > Column Density"},
    {"PeakFit: Additional > Load *.LIN", "open file \"\""},
    // The item has no command, with a line list loaded or not.
    {"PeakFit: Additional > Create Peaks using LIN", "nothing", nullptr, "the item has no command"},
    // Only the check mark changes, with a line list loaded or not: PeakFit draws no identifications.
    {"PeakFit: Additional > Show Identification", "unchecked", nullptr,
     "PeakFit draws no identifications: the item changes only its check mark, which flips when disconnected too"},
    // Nothing is fitted yet (the next row fits first).
    {"PeakFit popup: Show Residual", "nothing"},
    {"PeakFit popup: Show Residual", "PeakFit drawn", "PeakFit: Fit"},
    {"PeakFit popup: Residual->Spectrum", "table 0 x 16 | PeakFit drawn", "PeakFit: Fit"},
    {"PeakFit popup: Fit", "cells changed | PeakFit drawn"},
    {"PeakFit popup: Save curves in a table", "save file \"Save results in table\""},
    {"PeakFit popup: Peaks info -> clipboard", "clipboard"},
    // Copies into PeakFit's own store: the row Paste Peaks after Copy Peaks shows it.
    {"PeakFit popup: Copy Peaks", "nothing"},
    // Nothing has been copied.
    {"PeakFit popup: Paste Peaks", "nothing"},
    {"PeakFit popup: Paste Peaks", "message \"All existing peaks will be lost. Continue anyway?\" | cells changed", "PeakFit popup: Copy Peaks"},
    {"PeakFit popup: Set oscillator strength", "input \"Enter oscillator strength\"", "PeakFit: Function > Column Density"},
    {"PeakFit popup: Delete Peak", "table 0 x 16 | PeakFit drawn"},
};

TEST_F(PeakFitMenus, ReachesEveryItem) { check_window(kPeakFitItems); }

// PeakFit opened by B in the viewing mode, on the whole order in the wavelength scale (where its popup offers
// "Set L0 value"); the same spectrum and the same peak drawn on its line at 5004.95 A.
class PeakFitWavelengthMenus : public PeakFitMenus {
 protected:
  void SetUp() override {
    PeakFitMenus::SetUp();
    line_centre_ = 5004.95;
    line_half_width_ = 0.15;
    opening_ = "B";
    open_steps = [](SpectrumWindowWidget* w) -> std::string {
      w->activateWindow();
      w->setFocus();
      QTest::keyClick(w, Qt::Key_B);
      return {};
    };
  }
};

// Every item does there what it does in the velocity scale, and the popup offers "Set L0 value" too.
const std::vector<Row> kPeakFitWavelengthItems = [] {
  std::vector<Row> rows = kPeakFitItems;
  rows.push_back({"PeakFit popup: Set L0 value", "input \"Enter L0 (A)\""});
  return rows;
}();

TEST_F(PeakFitWavelengthMenus, ReachesEveryItem) { check_window(kPeakFitWavelengthItems); }

// The text window of a mask's lines (titled with its file's path), opened by Curve > Masks & etc > Make Simple Line
// Mask.
class MaskTextMenus : public WindowMenus {
 protected:
  void SetUp() override {
    name_ = "Mask text";
    title_ = (dir / "vega.sel").string();
    opening_ = "Curve > Masks & etc > Make Simple Line Mask";
    // Two lines of a mask typed into the window, the later wavelength first.
    window_steps_ = [](QWidget* window) -> std::string {
      auto* text = window->findChild<QTextEdit*>();
      if (!text) return "no text box";
      text->setFocus();
      for (const char* line : {"5018.440 5018.560", "4455.820 4455.960"}) {
        QTest::keyClicks(text, line);
        QTest::keyClick(text, Qt::Key_Return);
      }
      return {};
    };
  }
};

const std::vector<Row> kMaskTextItems = {
    {"Mask text: Window > Save", "save file \"Save Selected Lines mask file \""},
    {"Mask text: Window > Open", "open file \"Open a TXT file \""},
    {"Mask text: Window > Clear all...", "text changed"},
    {"Mask text: Window > Sort by first column", "text changed"},
    {"Mask text: Window > Always on top", "not on top | unchecked"},
    {"Mask text: Window > Close", "message \"Save the text ?\" | save file \"Save Selected Lines mask file \""},
};

TEST_F(MaskTextMenus, ReachesEveryItem) { check_window(kMaskTextItems); }

}  // namespace
}  // namespace telk::specbench
