// The spectrum window's menu shortcuts and how they share the keyboard with the window's keys.
//
// Every item with a shortcut runs from the keyboard only while the focus is in its own window: the window takes
// the key first (ShortcutOverride) and decides itself, so two spectrum windows (or a spectrum window and a Common
// window) with the same shortcut never make it ambiguous, and the sub-window frame's own shortcuts (Ctrl+W closes
// a sub-window by default) never come before the window's items. The decision:
//  - a key the current mode's key table owns (a command of that mode which plain viewing does not have, such as W
//    in "MAKECCFMASK") goes to the key table, in that mode only;
//  - otherwise the item runs when the user could reach it through the menus now (it and every menu above it
//    enabled and shown);
//  - otherwise the key goes to the key table as any other key (in a measuring mode Ctrl+E still removes spikes).
// An item that ran takes the whole key press: its release does not reach the key table.
#include <algorithm>
#include <vector>

#include <QAction>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_keys.hpp"

namespace telk::specbench {

namespace {

// The shortcuts of items whose building code sets none itself: the measuring and marking modes, the telluric
// removal, the masks and the single-step Curve commands.
constexpr struct {
  const char* item;
  const char* keys;
} kItemShortcuts[] = {
    {"mode:CALCEW", "Ctrl+W"},         {"mode:CALCRV", "Ctrl+V"},
    {"mode:MAKECONTINUUM", "Ctrl+M"},  {"mode:MAKEDISHAND", "Ctrl+K"},
    {"mode:CUTBAD", "Ctrl+B"},         {"mode:SMOOTHING", "Ctrl+J"},
    {"mode:CONTI", "Ctrl+U"},          {"mode:RMTELLUR", "Ctrl+P"},
    {"mode:MAKESIMPLEMASK", "Ctrl+O"}, {"menuLinearizeCurrent", "Ctrl+L"},
    {"MenuCurveCutEdges", "Ctrl+E"},   {"menuCurveMergeOrdersActual", "Ctrl+S"},
    {"menuCurveMergeOrders", "Ctrl+Z"}, {"menuCurveRemoveTeLinQUICK", "Ctrl+T"},
    {"menuInitQuickRTL", "Ctrl+Q"},
};

void collect_shortcut_items(const QList<QAction*>& actions, std::vector<QAction*>& out) {
  for (QAction* a : actions) {
    if (QMenu* sub = a->menu()) {
      collect_shortcut_items(sub->actions(), out);
    } else if (!a->shortcut().isEmpty()) {
      out.push_back(a);
    }
  }
}

QKeySequence sequence_of(const QKeyEvent& e) {
  const Qt::KeyboardModifiers m =
      e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return QKeySequence(QKeyCombination(m, static_cast<Qt::Key>(e.key())));
}

}  // namespace

void SpectrumWindowWidget::install_shortcuts() {
  for (const auto& s : kItemShortcuts) {
    if (QAction* a = action(s.item)) a->setShortcut(QKeySequence(s.keys));
  }
  // Every item with a shortcut (also those other modules add to the menus) is left out of the main window's
  // shortcut map: the window itself dispatches the keys (see the file comment).
  for (QAction* a : shortcut_items()) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

std::vector<QAction*> SpectrumWindowWidget::shortcut_items() const {
  std::vector<QAction*> items;
  collect_shortcut_items(menu_bar_->actions(), items);
  return items;
}

QAction* SpectrumWindowWidget::shortcut_item(const QKeyEvent& event) const {
  if (event.key() == 0 || event.key() == Qt::Key_unknown) return nullptr;
  const QKeySequence pressed = sequence_of(event);
  for (QAction* a : shortcut_items()) {
    if (a->shortcut() == pressed) return a;
  }
  return nullptr;
}

bool SpectrumWindowWidget::reachable(const QAction* item) const {
  // Up the menus to the bar: every step enabled and shown.
  const QAction* a = item;
  while (a) {
    if (!a->isEnabled() || !a->isVisible()) return false;
    const QMenu* parent = nullptr;
    for (QObject* o : a->associatedObjects()) {
      if (auto* m = qobject_cast<QMenu*>(o)) parent = m;
    }
    if (!parent) return true;  // a bar item, or a menu of the bar
    if (!parent->isEnabled()) return false;
    a = parent->menuAction();
  }
  return true;
}

bool SpectrumWindowWidget::run_shortcut(const QKeyEvent& event) {
  QAction* item = shortcut_item(event);
  if (!item) return false;
  const auto [key, mask] = VirtualKeyOf(event);
  const Edition edition = context_.settings ? context_.settings->edition : Edition::Telk30;
  if (ModeOwnsKey(key, mask, logic_->record().Mode, edition) || !reachable(item)) return false;
  item->trigger();
  return true;
}

void SpectrumWindowWidget::drop_frame_shortcuts() {
  // The sub-window frame's system menu has shortcuts of its own (Ctrl+W closes it); the window's items win.
  if (!sub_ || !sub_->systemMenu()) return;
  const std::vector<QAction*> items = shortcut_items();
  for (QAction* frame_item : sub_->systemMenu()->actions()) {
    QList<QKeySequence> kept;
    for (const QKeySequence& k : frame_item->shortcuts()) {
      const bool taken =
          std::any_of(items.begin(), items.end(), [&k](const QAction* a) { return a->shortcut() == k; });
      if (!taken) kept.push_back(k);
    }
    if (kept.size() != frame_item->shortcuts().size()) frame_item->setShortcuts(kept);
  }
}

bool SpectrumWindowWidget::event(QEvent* event) {
  // The window takes its items' keys itself: accepted here, the press comes to keyPressEvent.
  if (event->type() == QEvent::ShortcutOverride && loaded_ && shortcut_item(*static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void SpectrumWindowWidget::close_later() {
  QPointer<QWidget> target = sub_ ? static_cast<QWidget*>(sub_) : static_cast<QWidget*>(this);
  QTimer::singleShot(0, target, [target] {
    if (target) target->close();
  });
}

}  // namespace telk::specbench
