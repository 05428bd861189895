// The road to an equivalent width in the real program: "Equivalent Width" on an order not divided by its continuum
// is refused with a text whose menu items all exist in the window's menu bar of that build, with the shortcuts it
// names, and the item it names for a normalised order makes the measurement possible; the help page's road names
// items of the menu bar too; the drag with Ctrl+Shift (which desktops leave alone, unlike Alt+drag) and with Alt
// measures a line against the continuum line drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "platform/files.hpp"
#include "specbench/app/tests/program_window.hpp"
#include "specbench/window/mode_machine.hpp"

namespace telk::specbench {
namespace {

std::string plain_caption(const QString& text) {
  QString t = text;
  t.remove('&');
  return t.trimmed().toStdString();
}

// The item of the window's menu bar at `path` ("Curve > Use Continuum > Current Order"), captions compared
// without their accelerator marks and outer blanks; null when there is none.
QAction* item_at(SpectrumWindowWidget* w, const std::vector<std::string>& path) {
  QList<QAction*> level;
  for (QMenuBar* bar : w->findChildren<QMenuBar*>()) level += bar->actions();
  QAction* found = nullptr;
  for (const std::string& caption : path) {
    found = nullptr;
    for (QAction* a : level) {
      if (!a->isSeparator() && plain_caption(a->text()) == caption) {
        found = a;
        break;
      }
    }
    if (!found) return nullptr;
    level = found->menu() ? found->menu()->actions() : QList<QAction*>{};
  }
  return found;
}

// The menu paths of a text ("A > B > C", the first caption one word, each ending at "(", ":", ",", ";", "." or the
// end of a line) with the keys in the parentheses that follow a path, if any.
struct NamedItem {
  std::vector<std::string> path;
  std::string keys;
};

std::vector<NamedItem> named_items(const std::string& text) {
  std::vector<NamedItem> items;
  std::size_t at = 0;
  while ((at = text.find(" > ", at)) != std::string::npos) {
    NamedItem item;
    const std::size_t word = text.find_last_of(" \n(", at - 1);
    item.path.push_back(text.substr(word + 1, at - word - 1));
    std::size_t end = at;
    while (text.compare(end, 3, " > ") == 0) {
      const std::size_t from = end + 3;
      end = text.find_first_of("(:,;.\r\n", from);
      const std::size_t next = text.find(" > ", from);
      if (next != std::string::npos && next < end) end = next;
      std::string caption = text.substr(from, end - from);
      while (!caption.empty() && caption.back() == ' ') caption.pop_back();
      item.path.push_back(caption);
      if (end == std::string::npos) break;
    }
    if (end != std::string::npos && text.compare(end, 1, "(") == 0) {
      item.keys = text.substr(end + 1, text.find(')', end) - end - 1);
    }
    items.push_back(item);
    at = end == std::string::npos ? text.size() : end;
  }
  return items;
}

std::string joined(const std::vector<std::string>& path) {
  std::string s;
  for (const std::string& p : path) s += (s.empty() ? "" : " > ") + p;
  return s;
}

// Every named item is an enabled, visible item (no submenu) of the window's menu bar, with the shortcut named;
// returns the paths.
std::vector<std::string> check_items(SpectrumWindowWidget* w, const std::vector<NamedItem>& items) {
  std::vector<std::string> paths;
  for (const NamedItem& item : items) {
    SCOPED_TRACE(joined(item.path));
    paths.push_back(joined(item.path));
    QAction* a = item_at(w, item.path);
    if (!a) {
      ADD_FAILURE() << "no such item";
      continue;
    }
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->menu(), nullptr) << "a submenu, not an item";
    if (!item.keys.empty()) {
      EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromStdString(item.keys)));
    }
  }
  return paths;
}

// The text of an HTML page between `from` and `to` (exclusive), tags dropped, "&gt;" and "&amp;" read, line breaks
// as blanks.
std::string page_text(const std::filesystem::path& page, const std::string& from, const std::string& to) {
  std::ifstream in(page);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string html = whole.str();
  const std::size_t a = html.find(from);
  EXPECT_NE(a, std::string::npos) << page << " has no " << from;
  if (a == std::string::npos) return {};
  const std::string part = html.substr(a, html.find(to, a + from.size()) - a);
  std::string text;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '<') {
      i = part.find('>', i);
      if (i == std::string::npos) break;
    } else if (part.compare(i, 4, "&gt;") == 0) {
      text += '>';
      i += 3;
    } else if (part.compare(i, 5, "&amp;") == 0) {
      text += '&';
      i += 4;
    } else {
      text += part[i] == '\n' ? ' ' : part[i];
    }
  }
  return text;
}

class EwRoad : public testing::ProgramWindow, public ::testing::WithParamInterface<Edition> {};

// The help page's road to an equivalent width (telk-fits: the continuum and the equivalent width roads; telk20t:
// its "Continuum - auto" section) names items of the menu bar, with their shortcuts.
TEST_P(EwRoad, TheHelpPageNamesItemsOfTheMenuBar) {
  const bool classic = GetParam() == Edition::Classic;
  start(GetParam());
  SpectrumWindowWidget* w = open({classic ? write_200("vega") : write_fits("vega.fits")});
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  const std::filesystem::path page = platform::program_dir() / NamesOf(GetParam()).help_file;
  const std::string text = classic ? page_text(page, "id=\"continuum-auto\"", "<h2")
                                   : page_text(page, "<li>Continuum:", "<li>Gaussian fit:");
  const std::vector<std::string> paths = check_items(w, named_items(text));
  const std::vector<std::string> expected =
      classic ? std::vector<std::string>{"Curve > Continuum - auto", "Calc > Equivalent Width",
                                         "Curve > Continuum Make", "Curve > Use Continuum > Current Order",
                                         "Curve > Set Divided > Current Order"}
              : std::vector<std::string>{"Curve > Continuum Make", "Curve > Use Continuum > Current Order",
                                         "Curve > Set Divided > Current Order", "Calc > Equivalent Width",
                                         "Calc > EW database", "Calc > Equivalent Width"};
  EXPECT_EQ(paths, expected) << text;
  // The drawn continuum's gesture that desktops leave alone.
  EXPECT_NE(text.find("Ctrl+Shift and"), std::string::npos) << text;
}

TEST_P(EwRoad, TheRefusalNamesItemsOfTheMenuBar) {
  const bool classic = GetParam() == Edition::Classic;
  start(GetParam());
  SpectrumWindowWidget* w = open({classic ? write_200("vega") : write_fits("vega.fits")});
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  const SpectrumRecord& r = w->logic().record();
  QAction* ew = item_at(w, {"Calc", "Equivalent Width"});
  ASSERT_NE(ew, nullptr);
  dialogs.clear();
  ew->trigger();
  QApplication::processEvents();
  EXPECT_EQ(r.Mode, "");
  ASSERT_EQ(dialogs.texts(), std::vector<std::string>{ContinuumNotUsedText(classic)});
  const std::string text = dialogs.texts().front();
  EXPECT_EQ(text.rfind("Continuum not used\r\n", 0), 0u);

  std::vector<std::string> paths = check_items(w, named_items(text));
  std::vector<std::string> expected = {"Curve > Continuum Make", "Curve > Use Continuum > Current Order",
                                       "Curve > Set Divided > Current Order", "Calc > Equivalent Width"};
  if (classic) expected.insert(expected.begin() + 1, "Curve > Continuum - auto");
  EXPECT_EQ(paths, expected);

  // Approach (F10) is the menu bar's item of the continuum mode.
  item_at(w, {"Curve", "Continuum Make"})->trigger();
  QApplication::processEvents();
  ASSERT_EQ(r.Mode, "MAKECONTINUUM");
  QAction* approach = item_at(w, {"Approach"});
  ASSERT_NE(approach, nullptr);
  EXPECT_TRUE(approach->isVisible());
  w->logic().modes().menuClose_Click();
  QApplication::processEvents();
  ASSERT_EQ(r.Mode, "");

  // A normalised order marked as divided is measured.
  item_at(w, {"Curve", "Set Divided", "Current Order"})->trigger();
  QApplication::processEvents();
  ew->trigger();
  QApplication::processEvents();
  EXPECT_EQ(r.Mode, "CALCEW") << dialogs.transcript();
}

INSTANTIATE_TEST_SUITE_P(Editions, EwRoad, ::testing::Values(Edition::Telk30, Edition::Classic),
                         [](const ::testing::TestParamInfo<Edition>& i) {
                           return i.param == Edition::Classic ? std::string("telk20t") : std::string("telk_fits");
                         });

class DrawnContinuum : public testing::ProgramWindow {
 protected:
  // A mouse event on the plot at pixel x, flux y with `modifiers` held.
  void mouse(SpectrumWindowWidget* w, QEvent::Type type, double x, double y, Qt::MouseButton button,
             Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    const platform::Canvas& c = w->canvas();
    const QPointF at(c.to_px_x(x), c.to_px_y(y));
    QMouseEvent e(type, at, w->plot_view()->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(w->plot_view(), &e);
    QApplication::processEvents();
  }
};

// An order at 1000 with an absorption line of depth 0.4 and sigma 3 px at pixel 100, 0.05 A a pixel: its EW is
// 0.4 x 3 sqrt(2 pi) x 0.05 A. A drag from (80, 1000) to (120, 1000) draws the continuum under it; the
// measurement opens the record prompt with the width in A. The order is not divided by a continuum.
TEST_F(DrawnContinuum, CtrlShiftDragOrAltDragMeasuresTheLine) {
  start(Edition::Telk30);
  const std::string bytes = telk::testing::float_image(
      200, 2,
      [](int k, int) {
        // A bump at pixel 180 keeps the plot's top above the continuum.
        return static_cast<float>(1000.0 * (1.0 - 0.4 * std::exp(-(k - 100) * (k - 100) / 18.0)) +
                                  (k == 180 ? 100.0 : 0.0));
      },
      {telk::testing::value_card("CRVAL1", "5000."), telk::testing::value_card("CDELT1", "0.05"),
       telk::testing::value_card("CRPIX1", "1."), "OBJECT  = 'VEGA'"});
  telk::testing::write_file(dir / "line.fits", bytes);
  SpectrumWindowWidget* w = open({dir / "line.fits"});
  ASSERT_NE(w, nullptr) << dialogs.transcript();
  const SpectrumRecord& r = w->logic().record();
  ASSERT_EQ(r.DividedFlags[1], 0);
  ASSERT_LT(r.PlotYMin, 1000.0);
  ASSERT_GT(r.PlotYMax, 1000.0);
  double sum = 0;
  for (int k = 80; k < 120; ++k) sum += 0.4 * std::exp(-(k - 100) * (k - 100) / 18.0);
  const double expected_A = 0.05 * sum;
  ASSERT_NEAR(expected_A, 0.4 * 3 * std::sqrt(2 * M_PI) * 0.05, 1e-5);

  for (const Qt::KeyboardModifiers held : {Qt::ControlModifier | Qt::ShiftModifier, Qt::KeyboardModifiers(Qt::AltModifier)}) {
    SCOPED_TRACE(held == Qt::AltModifier ? "Alt" : "Ctrl+Shift");
    mouse(w, QEvent::MouseButtonPress, 80, 1000, Qt::LeftButton, Qt::LeftButton, held);
    for (double x : {80.0, 90.0, 100.0, 110.0, 120.0}) {
      mouse(w, QEvent::MouseMove, x, 1000, Qt::NoButton, Qt::LeftButton, held);
    }
    mouse(w, QEvent::MouseButtonRelease, 120, 1000, Qt::LeftButton, Qt::NoButton, held);
    ASSERT_TRUE(w->write_frame()->isVisible()) << dialogs.transcript();
    auto* value = w->write_frame()->findChild<QLineEdit*>("Text1");
    ASSERT_NE(value, nullptr);
    EXPECT_NEAR(std::stod(value->text().toStdString()), expected_A, 1e-4) << value->text().toStdString();
    for (QPushButton* b : w->write_frame()->findChildren<QPushButton*>()) {
      if (b->text() == "esc") b->click();
    }
    QApplication::processEvents();
    EXPECT_FALSE(w->write_frame()->isVisible());
  }
}

}  // namespace
}  // namespace telk::specbench
