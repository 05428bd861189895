// The spectrum window's menu shortcuts on the real program (both builds): each item carries the shortcut its
// command has, a press of it runs the item from the keyboard, the sub-window frame's Ctrl+W no longer closes the
// window, and a key the current mode owns goes to the mode in that mode only.
#include <gtest/gtest.h>

#include <string>

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>

#include "specbench/app/tests/program_window.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {
namespace {

// Every shortcut of the spectrum window's menus, by the command that has it.
struct Shortcut {
  const char* menu;     // the menu path of the item, as the menus show it
  const char* item;     // the item's object name
  const char* caption;  // as the menu shows it
  const char* keys;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool classic;  // telk20t has the item too
};
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Shortcut kShortcuts[] = {
    {"Mode", "LineConnect", "Line Connect (Histogram if not)", "Ctrl+H", Qt::Key_H, kCtrl, true},
    {"Options", "LargeCross", "Large Cross", "Ctrl+X", Qt::Key_X, kCtrl, true},
    {"Options", "SameRange", "All windows to the same range", "Ctrl+A", Qt::Key_A, kCtrl, true},
    {"Curve", "RestoreOrder", "Restore current Order from disk", "Ctrl+R", Qt::Key_R, kCtrl, true},
    {"Help", "SpectrumInfo", "&Some info about this stuff...", "Ctrl+F", Qt::Key_F, kCtrl, true},
    {"Help", "AutoReplotIdentification", "AutoReplot Identification", "Ctrl+I", Qt::Key_I, kCtrl, true},
    {"Curve > Dispersion Curve Workshop", "mode:MAKEDISHAND", "Create It", "Ctrl+K", Qt::Key_K, kCtrl, true},
    {"Curve", "mode:MAKECONTINUUM", "Continuum Make", "Ctrl+M", Qt::Key_M, kCtrl, true},
    {"Curve", "mode:CONTI", "PolyLine Fit", "Ctrl+U", Qt::Key_U, kCtrl, false},
    {"Curve > Use Continuum", "UseContinuum", "Current Order", "Ctrl+C", Qt::Key_C, kCtrl, true},
    {"Curve > Set Divided", "SetDivided", "Current Order", "Ctrl+D", Qt::Key_D, kCtrl, true},
    {"Curve > Smoothing...", "ConvGauss", "Convolution with Gauss profile", "Ctrl+G", Qt::Key_G, kCtrl, true},
    {"Curve > Smoothing...", "SmoothFourier", "Using Fourier Filter", "F12", Qt::Key_F12, Qt::NoModifier, true},
    {"Curve > Smoothing...", "SmoothSavGol", "Interactively", "Ctrl+N", Qt::Key_N, kCtrl, true},
    {"Curve > Smoothing...", "mode:SMOOTHING", "MACRO: interactively", "Ctrl+J", Qt::Key_J, kCtrl, true},
    {"Curve", "mode:RMTELLUR", "Remove Telluric Lines", "Ctrl+P", Qt::Key_P, kCtrl, true},
    {"Curve", "menuCurveRemoveTeLinQUICK", "Quick R.T.L.", "Ctrl+T", Qt::Key_T, kCtrl, true},
    {"Curve", "menuInitQuickRTL", "initialize QuickRTL data", "Ctrl+Q", Qt::Key_Q, kCtrl, true},
    {"Curve > Linearize", "menuLinearizeCurrent", "Current Order", "Ctrl+L", Qt::Key_L, kCtrl, true},
    {"Curve > Bad pixels", "mode:CUTBAD", "Cut bad pixels", "Ctrl+B", Qt::Key_B, kCtrl, true},
    {"Curve > Bad pixels", "MenuCurveCutEdges", "Cut edges...", "Ctrl+E", Qt::Key_E, kCtrl, true},
    {"Curve > Merge with overlapping orders", "menuCurveMergeOrdersActual", "Current Order (Actual)", "Ctrl+S", Qt::Key_S, kCtrl, true},
    {"Curve > Merge with overlapping orders", "menuCurveMergeOrders", "Current Order (From Disc)", "Ctrl+Z", Qt::Key_Z, kCtrl, true},
    {"Curve > Masks & etc", "menuCurveTakedaEWlist", "Make EW list (Takeda)", "Shift+F7", Qt::Key_F7, Qt::ShiftModifier, true},
    {"Curve > Masks & etc", "mode:MAKESIMPLEMASK", "Make Simple Line Mask ", "Ctrl+O", Qt::Key_O, kCtrl, false},
    {"Calc", "mode:CALCEW", "Equivalent Width", "Ctrl+W", Qt::Key_W, kCtrl, true},
    {"Calc", "menuEWdatabase", "EW database", "Ctrl+F12", Qt::Key_F12, kCtrl, true},
    {"Calc", "mode:CALCRV", "Radial Velocity", "Ctrl+V", Qt::Key_V, kCtrl, true},
};

// The menu path of an item: its menus' titles from the menu bar down, joined by " > ", mnemonics and trailing
// blanks dropped (the bar's own untitled holder of the menus adds nothing).
std::string menu_path(const QAction* a) {
  std::string path;
  for (const QAction* at = a;;) {
    const QMenu* menu = nullptr;
    for (QObject* o : at->associatedObjects())
      if ((menu = qobject_cast<QMenu*>(o))) break;
    if (!menu) return path;
    QString title = menu->title().trimmed();
    title.replace("&&", QChar(0x1)).remove('&').replace(QChar(0x1), "&");
    if (!title.isEmpty()) path = path.empty() ? title.toStdString() : title.toStdString() + " > " + path;
    at = menu->menuAction();
  }
}

class SpectrumWindowShortcuts : public testing::ProgramWindow, public ::testing::WithParamInterface<Edition> {
 protected:
  SpectrumWindowWidget* open_spectrum() {
    const bool classic = GetParam() == Edition::Classic;
    return open({classic ? write_200("vega") : write_fits("vega.fits")});
  }
};

// Each item shows its shortcut, the window lists no other, and a press in plain viewing runs the item once; in
// telk20t the polyline tool and the simple mask are absent, so their keys run nothing.
TEST_P(SpectrumWindowShortcuts, EveryItemRunsFromItsShortcut) {
  start(GetParam(), platform::Answer::Cancel);
  // Tool windows the commands open modally are closed at once: the press, not the tool, is tested here.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  closer.start(20);
  const bool classic = GetParam() == Edition::Classic;
  SpectrumWindowWidget* w = open_spectrum();
  ASSERT_NE(w, nullptr);
  std::vector<std::string> listed;
  for (QAction* a : w->shortcut_items()) listed.push_back(a->shortcut().toString().toStdString() + " " +
                                                           a->objectName().toStdString());
  std::vector<std::string> expected;
  for (const Shortcut& s : kShortcuts) expected.push_back(std::string(s.keys) + " " + s.item);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);

  for (const Shortcut& s : kShortcuts) {
    SCOPED_TRACE(std::string(s.menu) + " > " + s.caption + " (" + s.item + ") " + s.keys);
    close_spectrum_windows();
    ASSERT_TRUE(spectrum_windows().empty());
    w = open_spectrum();
    ASSERT_NE(w, nullptr);
    QAction* a = w->action(s.item);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text().toStdString(), s.caption);
    EXPECT_EQ(menu_path(a), s.menu);
    EXPECT_EQ(a->shortcut(), QKeySequence(s.keys));
    int runs = 0;
    QObject::connect(a, &QAction::triggered, [&runs] { ++runs; });
    press(s.key, s.modifiers);
    EXPECT_EQ(runs, classic && !s.classic ? 0 : 1);
  }
}

// Ctrl+W is "Equivalent Width": the window stays open, asks nothing about closing and measures; the frame's own
// Ctrl+W is gone. Where the Calc menu is disabled ("Cut bad pixels"), Ctrl+W does nothing.
TEST_P(SpectrumWindowShortcuts, CtrlWMeasuresAndNeverClosesTheWindow) {
  start(GetParam(), platform::Answer::No);
  SpectrumWindowWidget* w = open_spectrum();
  ASSERT_NE(w, nullptr);
  settings.SilentMode = false;
  for (QAction* frame_item : w->sub_window()->systemMenu()->actions())
    EXPECT_FALSE(frame_item->shortcuts().contains(QKeySequence("Ctrl+W"))) << frame_item->text().toStdString();
  w->logic().record().DividedFlags[1] = -1;
  const std::size_t before = dialogs.records().size();
  press(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(w->logic().record().Mode, "CALCEW");
  ASSERT_EQ(spectrum_windows().size(), 1u);
  for (std::size_t k = before; k < dialogs.records().size(); ++k)
    EXPECT_EQ(dialogs.records()[k].text.find("CLOSE THIS WINDOW"), std::string::npos);

  // Leave the measurement (answering Yes), enter "Cut bad pixels" by its key: Calc is disabled there.
  dialogs.answer(platform::Answer::Yes);
  press(Qt::Key_Escape);
  EXPECT_EQ(w->logic().record().Mode, "");
  press(Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(w->logic().record().Mode, "CUTBAD");
  press(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(w->logic().record().Mode, "CUTBAD");
  EXPECT_EQ(spectrum_windows().size(), 1u);
}

// Two windows: a shortcut acts on the window that has the focus, and on no other.
TEST_P(SpectrumWindowShortcuts, ShortcutActsOnTheFocusedWindowOnly) {
  start(GetParam());
  const bool classic = GetParam() == Edition::Classic;
  SpectrumWindowWidget* first = open({classic ? write_200("a") : write_fits("a.fits")});
  SpectrumWindowWidget* second = open({classic ? write_200("b") : write_fits("b.fits")});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  const bool a0 = first->action("LineConnect")->isChecked(), b0 = second->action("LineConnect")->isChecked();
  focus(first);
  press(Qt::Key_H, Qt::ControlModifier);
  EXPECT_NE(first->action("LineConnect")->isChecked(), a0);
  EXPECT_EQ(second->action("LineConnect")->isChecked(), b0);
}

INSTANTIATE_TEST_SUITE_P(Editions, SpectrumWindowShortcuts, ::testing::Values(Edition::Telk30, Edition::Classic),
                         [](const ::testing::TestParamInfo<Edition>& p) {
                           return p.param == Edition::Classic ? std::string("telk20t") : std::string("telkfits");
                         });

// telk-fits: in "Make Simple Line Mask " the F key is the mode's (fit a Gaussian), so Ctrl+F fits there instead of
// opening "Some info about this stuff..." of the Help menu, which it opens in plain viewing.
class ProgramShortcuts : public testing::ProgramWindow {};

TEST_F(ProgramShortcuts, ModeKeyWinsOverAShortcutInItsModeOnly) {
  start(Edition::Telk30);
  SpectrumWindowWidget* w = open({write_fits("vega.fits")});
  ASSERT_NE(w, nullptr);
  int info = 0;
  QObject::connect(w->action("SpectrumInfo"), &QAction::triggered, [&info] { ++info; });
  press(Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(w->logic().record().Mode, "MAKESIMPLEMASK");
  focus(w);
  const std::size_t before = dialogs.records().size();
  press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(info, 0);
  ASSERT_GT(dialogs.records().size(), before);
  EXPECT_EQ(dialogs.records().back().text, "Spectrum must be continuum normalized");
  press(Qt::Key_Escape);
  ASSERT_EQ(w->logic().record().Mode, "");
  press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(info, 1);
}

}  // namespace
}  // namespace telk::specbench
