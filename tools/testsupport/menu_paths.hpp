#pragma once
// Menu items reached as a user reaches them (header only: the widget test programs link Qt Widgets and Qt Test).
//
// A path names an item by the captions a user reads on the way to it, mnemonics dropped: "Curve > Linearize >
// Current Order". `choose` opens the menu bar's menu with a click on its title, every submenu with a click on its
// item and clicks the item itself, each on the place where the open menu draws it: an item that is hidden, disabled
// or under a disabled or hidden menu is not there to click, and the step says which one it is. The tables of the
// reachability tests are paths and what each item does; the listing functions give every path a menu bar or popup
// offers now, so a table can be compared with what the program shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace telk::testing {

// The caption a user reads: "&File" -> "File", "&&" -> "&", surrounding blanks dropped, tab-separated shortcut
// text dropped.
inline std::string caption_of(const QAction* a) {
  QString t = a->text();
  if (const qsizetype tab = t.indexOf('\t'); tab >= 0) t.truncate(tab);
  t.replace("&&", QChar(0x1)).remove('&').replace(QChar(0x1), "&");
  return t.trimmed().toStdString();
}

inline std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = path.find(" > ", from);
    out.push_back(path.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 3;
  }
}

// Every item under `actions` that a user can click now (shown and enabled, under shown and enabled menus), by
// path; `prefix` is the path of the menu that holds them. Separators and the menus themselves are not items.
inline void shown_items(const QList<QAction*>& actions, const std::string& prefix, std::vector<std::string>& out) {
  for (QAction* a : actions) {
    if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
    const std::string path = prefix.empty() ? caption_of(a) : prefix + " > " + caption_of(a);
    if (QMenu* sub = a->menu()) {
      if (sub->isEnabled()) shown_items(sub->actions(), path, out);
    } else {
      out.push_back(path);
    }
  }
}
inline std::vector<std::string> shown_items(const QMenuBar* bar) {
  std::vector<std::string> out;
  shown_items(bar->actions(), "", out);
  return out;
}
inline std::vector<std::string> shown_items(const QMenu* popup) {
  std::vector<std::string> out;
  shown_items(popup->actions(), "", out);
  return out;
}

// The open popup menus, the one opened last at the end.
inline std::vector<QMenu*> open_menus() {
  std::vector<QMenu*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) out.push_back(m);
  return out;
}
inline void close_menus() {
  for (QMenu* m : open_menus()) m->hide();
  QApplication::processEvents();
}

// An item's action disconnected for a trial of the tables themselves (tools/menu-dead-items): while `dead_path()`
// names a path, the item at that path is triggered with its signals blocked instead of clicked (and its keys are
// pressed with its signals blocked), so that nothing of the program hears it, and its menu is closed as an Esc
// closes it, so that a popup run by QMenu::exec returns no item either; a check mark still flips, as Qt flips it
// before it signals. check_menu_table sets the path while it runs the rows of the item named by the environment
// variable TELK_DEAD_ITEM.
inline std::optional<std::string>& dead_path() {
  static std::optional<std::string> path;
  return path;
}
// Blocks the signals of `a`, the item at `path`, for as long as it lives when that item is the disconnected one.
class DeadItemBlock {
 public:
  DeadItemBlock(QObject* a, const std::string& path)
      : blocker_(dead_path() && *dead_path() == path ? a : nullptr) {}

 private:
  QSignalBlocker blocker_;
};

// The dead item's click, when `a` (at `path`) is the dead item: true when it took the click's place.
inline bool dead_click(QAction* a, const std::string& path) {
  if (!dead_path() || *dead_path() != path || a->menu()) return false;
  {
    const QSignalBlocker blocked(a);
    a->activate(QAction::Trigger);
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) m->hide();
  QApplication::processEvents();
  return true;
}

namespace detail {
// The item of `actions` with this caption that a user sees; a hidden one when none is shown; null when none.
inline QAction* item_named(const QList<QAction*>& actions, const std::string& caption) {
  QAction* hidden = nullptr;
  for (QAction* a : actions) {
    if (a->isSeparator() || caption_of(a) != caption) continue;
    if (a->isVisible()) return a;
    hidden = hidden ? hidden : a;
  }
  return hidden;
}
inline std::string why_not(const QAction* a, const std::string& at) {
  if (!a) return at + ": no such item";
  if (!a->isVisible()) return at + ": hidden";
  if (!a->isEnabled()) return at + ": disabled";
  if (a->menu() && !a->menu()->isEnabled()) return at + ": menu disabled";
  return {};
}
// Clicks `a` where `menu` draws it; a submenu must then be open. Empty when done, else what went wrong.
inline std::string click_in_menu(QMenu* menu, QAction* a, const std::string& at) {
  const QRect r = menu->actionGeometry(a);
  if (r.isEmpty() || !menu->rect().contains(r.center())) return at + ": not drawn in its menu";
  if (menu->actionAt(r.center()) != a) return at + ": another item is drawn there";
  if (dead_click(a, at)) return {};
  QTest::mouseMove(menu, r.center());
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, r.center());
  return {};
}
inline std::string open_submenu(QMenu* menu, QAction* a, const std::string& at) {
  if (std::string e = click_in_menu(menu, a, at); !e.empty()) return e;
  // A click on a submenu's item opens it after the menu's short delay (waited for up to 10 s, against a hang).
  if (!QTest::qWaitFor([a] { return a->menu()->isVisible(); }, 10000)) return at + ": did not open";
  return {};
}
// Goes down the open `menu` along steps[first..]: each step's item visible, enabled and drawn; the last one clicked,
// the others opened. `at` names the path before steps[first]. Closes every menu and says why on a failure.
inline std::string walk_open_menu(QMenu* menu, const std::vector<std::string>& steps, std::size_t first,
                                  std::string at) {
  for (std::size_t k = first; k < steps.size(); ++k) {
    at += (at.empty() ? "" : " > ") + steps[k];
    QAction* item = item_named(menu->actions(), steps[k]);
    std::string e = why_not(item, at);
    const bool last = k + 1 == steps.size();
    if (e.empty() && last != (item->menu() == nullptr)) e = at + (last ? ": a menu, not an item" : ": not a menu");
    if (e.empty()) e = last ? click_in_menu(menu, item, at) : open_submenu(menu, item, at);
    if (!e.empty()) {
      close_menus();
      return e;
    }
    if (!last) menu = item->menu();
  }
  QApplication::processEvents();
  return {};
}

}  // namespace detail

// Opens the menus along `path` from the menu bar and clicks its last item, as a user does. Empty when the item was
// clicked; otherwise the step that a user could not take (every open menu is closed then). A modal window the item
// opens is shown before this returns: wrap the call in the caller's handling of modal windows.
inline std::string choose(QMenuBar* bar, const std::string& path) {
  const std::vector<std::string> steps = split_path(path);
  std::string at = steps[0];
  if (!bar->isVisible()) return "the menu bar is not shown";
  QAction* a = detail::item_named(bar->actions(), steps[0]);
  if (std::string e = detail::why_not(a, at); !e.empty()) return e;
  const QRect r = bar->actionGeometry(a);
  if (r.isEmpty()) return at + ": not drawn in the menu bar";
  if (!dead_click(a, at)) QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, r.center());
  if (!a->menu()) return steps.size() == 1 ? std::string() : at + ": not a menu";
  QMenu* menu = a->menu();
  if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000)) return at + ": did not open";
  return detail::walk_open_menu(menu, steps, 1, at);
}

// The same in a popup menu that is open: `path` from its first level.
inline std::string choose(QMenu* popup, const std::string& path) {
  const std::vector<std::string> steps = split_path(path);
  if (!popup->isVisible()) return "the popup is not open";
  return detail::walk_open_menu(popup, steps, 0, "");
}

// The item at the path `steps` (from steps[k] on) under `actions` that a user sees (hidden ones are passed over),
// enabled or not; null when there is none.
inline QAction* find_shown_item(const QList<QAction*>& actions, const std::vector<std::string>& steps,
                                std::size_t k = 0) {
  for (QAction* a : actions) {
    if (a->isSeparator() || !a->isVisible() || caption_of(a) != steps[k]) continue;
    if (k + 1 == steps.size()) return a;
    if (a->menu()) return find_shown_item(a->menu()->actions(), steps, k + 1);
  }
  return nullptr;
}

// Every item a menu bar offers now (shown_items), its menus that fill or enable their items as they open filled
// first.
inline std::vector<std::string> offered_items(QMenuBar* bar) {
  for (QAction* a : bar->actions())
    if (!a->isSeparator() && a->isVisible() && a->isEnabled() && a->menu()) emit a->menu()->aboutToShow();
  return shown_items(bar);
}

// Opens the popup of the right button at `at` in `area` as a user does and runs `walk` on it while it is open: a
// popup that blocks in its own event loop is walked by a timer once it is up, one that does not block once the
// click has returned. Every menu is closed afterwards. Empty when the popup opened, else why not.
inline std::string with_popup(QWidget* area, const QPoint& at, const std::function<void(QMenu*)>& walk) {
  close_menus();
  bool opened = false;
  QTimer::singleShot(100, area, [&] {
    const std::vector<QMenu*> open = open_menus();
    if (open.empty() || opened) return;
    opened = true;
    walk(open.back());
    close_menus();
  });
  QTest::mouseMove(area, at);
  QTest::mouseClick(area, Qt::RightButton, Qt::NoModifier, at);
  if (!opened && open_menus().empty()) {
    // The right button's press as the window system reports it for a context menu.
    QContextMenuEvent ask(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    QApplication::sendEvent(area, &ask);
  }
  return QTest::qWaitFor([&opened] { return opened; }, 10000) ? std::string() : "the popup did not open";
}

// Folders the tests' texts name by a word ("<dir>", "<program>") rather than by their place, which TMPDIR and the
// build folder move: while one lives its folders are named so in every message text WindowWatch notes, before the
// text is cut (a long place would otherwise push the words after it past the cut). A test's fixture holds one
// beside its scratch folder; the innermost one in force counts.
class NamedFolders {
 public:
  explicit NamedFolders(std::vector<std::pair<std::string, std::string>> names)
      : names_(std::move(names)), outer_(current()) {
    current() = this;
  }
  ~NamedFolders() { current() = outer_; }
  NamedFolders(const NamedFolders&) = delete;
  NamedFolders& operator=(const NamedFolders&) = delete;
  // `text` with every folder in force named by its word.
  static std::string applied(std::string text) {
    if (const NamedFolders* in_force = current())
      for (const auto& [folder, name] : in_force->names_)
        if (!folder.empty())
          for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), name);
    return text;
  }

 private:
  static const NamedFolders*& current() {
    static const NamedFolders* in_force = nullptr;
    return in_force;
  }
  std::vector<std::pair<std::string, std::string>> names_;
  const NamedFolders* outer_;
};

// The first line of a message as the tables compare it: its folders named (NamedFolders), then cut at 60 characters.
inline std::string message_line(std::string text) {
  text = NamedFolders::applied(text.substr(0, text.find_first_of("\r\n")));
  if (text.size() > 60) text = text.substr(0, 60) + "...";
  return text;
}

// The windows a command shows: modal ones are closed as they come up (`step` sees each first, may answer it and
// returns true when it did), windows left open afterwards are closed too (unless `keep_windows`: a program's start
// shows its main window); each is noted as "window <title>".
class WindowWatch {
 public:
  explicit WindowWatch(bool keep_windows = false) : keep_windows_(keep_windows) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) before_.insert(w);
  }
  std::vector<std::string> run(const std::function<void()>& action,
                               const std::function<bool(QWidget*)>& step = {}) {
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* m = QApplication::activeModalWidget();
      // A modal window up before the command (one the command is run in) is not the command's.
      if (!m || !m->isVisible() || qobject_cast<QMenu*>(m) || handled_.count(m) || before_.count(m)) return;
      handled_.insert(m);
      seen_.push_back("window " + title(m));
      // The step may close the window for good (a window deleted on close): it is then not touched again.
      const QPointer<QWidget> guard(m);
      if (step && step(m)) return;
      if (!guard) return;
      // Closed once this tick has returned: closing may ask a question of its own, a modal window in turn.
      QTimer::singleShot(0, m, [guard] {
        if (guard) dismiss(guard);
      });
    });
    timer.start(20);
    action();
    timer.stop();
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (keep_windows_) break;
      if (!w->isVisible() || before_.count(w) || handled_.count(w) || qobject_cast<QMenu*>(w)) continue;
      if (w->windowType() == Qt::ToolTip || w->inherits("QTipLabel")) continue;
      seen_.push_back("window " + title(w));
      const QPointer<QWidget> guard(w);
      if (step && step(w)) continue;
      if (guard) w->close();
    }
    QApplication::processEvents();
    return seen_;
  }

 private:
  // A message box is answered with its Yes or OK button (as the tests' scripted dialogs answer), other dialogs are
  // cancelled, other windows closed.
  static void dismiss(QWidget* m) {
    if (auto* box = qobject_cast<QMessageBox*>(m)) {
      for (QAbstractButton* b : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(b);
        if (role == QMessageBox::YesRole || role == QMessageBox::AcceptRole) {
          b->click();
          return;
        }
      }
    }
    if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
    else m->close();
  }
  // The title, and the first line of a message box's text.
  static std::string title(QWidget* w) {
    std::string t = w->windowTitle().toStdString();
    if (t.empty()) t = "<" + w->objectName().toStdString() + ">";
    if (auto* box = qobject_cast<QMessageBox*>(w)) t += ": " + message_line(box->text().toStdString());
    return t;
  }
  bool keep_windows_ = false;
  std::set<QWidget*> before_;
  std::set<QWidget*> handled_;
  std::vector<std::string> seen_;
};

// Runs an item as a user does, `watch` noting the windows it shows (into `windows`; `step` as WindowWatch::run
// takes it): by its path from the menu bar `bar` or from the open `popup`, or (`by_keys`) by its shortcut pressed
// on the widget that has the focus (`fallback` when none has). Every menu is closed afterwards. Empty when the item
// ran, else what kept the user from it: "no shortcut", "no focus", or "unreachable: " and the step.
inline std::string run_item(WindowWatch& watch, QMenuBar* bar, QMenu* popup, const std::string& path,
                            const QAction* item, bool by_keys, QWidget* fallback, std::vector<std::string>& windows,
                            const std::function<bool(QWidget*)>& step = {}) {
  std::string failed;
  if (by_keys) {
    close_menus();
    if (!item || item->shortcut().isEmpty()) return "no shortcut";
    const QKeyCombination k = item->shortcut()[0];
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    if (!target) return "no focus";
    const DeadItemBlock dead(const_cast<QAction*>(item), path);
    windows = watch.run([&] { QTest::keyClick(target, k.key(), k.keyboardModifiers()); }, step);
  } else {
    windows = watch.run([&] { failed = bar ? choose(bar, path) : choose(popup, path); }, step);
  }
  close_menus();
  return failed.empty() ? std::string() : "unreachable: " + failed;
}

// Joins the lines of an effect: "a | b".
inline std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " | ") + p;
  return out;
}

// A row of a program's table: "<place>: <path>" (the place names the window or popup that holds the menus), what
// the item does, and the items chosen first, which give this one something to work on ("A then B": A, then B). A
// place "Step" names a user's step that is not a menu item (a click on the plot, a window minimised, a file put
// beside the spectrum), which the test program runs by its name: such a row records what the step does after the
// items before it, so that an item whose work shows only in the next step is seen. `unseen` says why the item's
// work cannot show in this program's state at all (it has no command, or its work shows in another test's table):
// the trial of disconnected items (check_dead_items) names such an item and passes over it, when every row of the
// item says so.
struct MenuRow {
  const char* item;
  const char* effect;
  const char* after = nullptr;
  const char* unseen = nullptr;
};
struct MenuPlace {
  std::string where;
  std::string path;
};
inline MenuPlace place_of(const std::string& row) {
  const std::size_t colon = row.find(": ");
  return {row.substr(0, colon), row.substr(colon + 2)};
}
// The items a row chooses first, in turn.
inline std::vector<std::string> after_items(const char* after) {
  std::vector<std::string> out;
  if (!after) return out;
  const std::string all = after;
  const std::string word = " then ";
  for (std::size_t from = 0;;) {
    const std::size_t at = all.find(word, from);
    out.push_back(all.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + word.size();
  }
}
inline bool is_step(const std::string& row) { return place_of(row).where == "Step"; }
// A row as the table's source writes it.
inline std::string row_text(const std::string& item, const std::string& effect, const char* after = nullptr) {
  auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
  };
  return "    {" + quoted(item) + ", " + quoted(effect) + (after ? ", " + quoted(after) : std::string()) + "},\n";
}

// Runs a row in a freshly started program: by its menus, or (`by_keys`) by its shortcut pressed on the window that
// has the focus; after `after` when given. Returns what the item did, or what kept the user from it; `shortcut`
// (may be null) receives the item's keys when a press of them should do the same.
using MenuRowRunner = std::function<std::string(const std::string& item, bool by_keys, const char* after,
                                                QKeySequence* shortcut)>;

// Checks every row of `table` by the menus and, for items with a shortcut, by the keys, and that every item in
// `shown` (what the program's menus offer) has a row. On a difference the rows as the program has them are listed.
inline void check_dead_items(const std::vector<MenuRow>& table, const MenuRowRunner& run, const std::string& which);
inline void check_menu_table(const std::vector<MenuRow>& table, const MenuRowRunner& run,
                             const std::vector<std::string>& shown) {
  if (const char* dead = std::getenv("TELK_DEAD_ITEM"); dead && *dead) return check_dead_items(table, run, dead);
  std::string listing;
  std::set<std::string> rows;
  for (const MenuRow& r : table) {
    SCOPED_TRACE(r.item);
    rows.insert(r.item);
    if (is_step(r.item)) {
      // A step has no menu, no keys and no row of its own among the items shown.
      const std::string got = run(r.item, false, r.after, nullptr);
      if (got != r.effect) listing += row_text(r.item, got, r.after);
      EXPECT_EQ(got, r.effect);
      continue;
    }
    EXPECT_NE(std::string(r.effect).rfind("unreachable", 0), 0u) << "every row is an item a user can reach";
    QKeySequence keys;
    const std::string got = run(r.item, false, r.after, &keys);
    if (got != r.effect) listing += row_text(r.item, got, r.after);
    EXPECT_EQ(got, r.effect);
    if (!keys.isEmpty()) {
      EXPECT_EQ(run(r.item, true, r.after, nullptr), got) << "by " << keys.toString().toStdString();
    }
  }
  for (const std::string& item : shown) {
    if (rows.count(item)) continue;
    ADD_FAILURE() << "no row for " << item;
    listing += row_text(item, run(item, false, nullptr, nullptr));
  }
  if (!listing.empty()) ADD_FAILURE() << "rows as the program has them:\n" << listing;
}

// The trial of tools/menu-dead-items: each item of `table` named by `which` (an item's row name, or "*" for every
// item in turn; steps are not items) has its action disconnected while the rows that choose it (as their item or
// among the items chosen first) run; the item is caught when one of those rows then fails as check_menu_table checks
// it. Each item's outcome is printed as a line "dead item: <item>: caught by <row>" or "dead item: <item>: NOT
// CAUGHT", and an item not caught fails the test. TELK_DEAD_SHARD (below) splits the items of "*" among processes.
inline void check_dead_items(const std::vector<MenuRow>& table, const MenuRowRunner& run, const std::string& which) {
  std::vector<std::string> items;
  for (const MenuRow& r : table)
    if ((which == "*" || which == r.item) && !is_step(r.item) &&
        std::find(items.begin(), items.end(), r.item) == items.end())
      items.push_back(r.item);
  // TELK_DEAD_SHARD "k/n": only the items k, k + n, k + 2n, ... (from 0), so that n processes share a table.
  std::size_t shard = 0, shards = 1;
  if (const char* s = std::getenv("TELK_DEAD_SHARD"); s && std::sscanf(s, "%zu/%zu", &shard, &shards) == 2 && shards > 0) {
    std::vector<std::string> mine;
    for (std::size_t k = shard; k < items.size(); k += shards) mine.push_back(items[k]);
    items.swap(mine);
  }
  for (const std::string& item : items) {
    dead_path() = place_of(item).path;
    std::string caught;
    for (const MenuRow& r : table) {
      const std::vector<std::string> first = after_items(r.after);
      if (r.item != item && std::find(first.begin(), first.end(), item) == first.end()) continue;
      QKeySequence keys;
      const std::string got = run(r.item, false, r.after, &keys);
      bool fails = got != r.effect;
      if (!fails && !keys.isEmpty()) fails = run(r.item, true, r.after, nullptr) != got;
      if (fails) {
        caught = std::string(r.item) + (r.after ? std::string(" after ") + r.after : std::string()) + " (" + got + ")";
        break;
      }
    }
    dead_path().reset();
    // An item whose rows all say why its work cannot show here is named with that reason, not failed.
    std::string unseen;
    for (const MenuRow& r : table) {
      if (r.item != item) continue;
      if (!r.unseen) {
        unseen.clear();
        break;
      }
      if (unseen.empty()) unseen = r.unseen;
    }
    const std::string line = "dead item: " + item + ": " +
                             (!caught.empty()   ? "caught by " + caught
                              : unseen.empty() ? std::string("NOT CAUGHT")
                                               : "not seen here: " + unseen);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (caught.empty() && unseen.empty())
      ADD_FAILURE() << "every row of " << item << " still passes with its action disconnected";
  }
}

// Checks the table of a window with menus of its own (check_menu_table): every row runs in the window as
// `with_window` opens it afresh (it runs its argument on the open window and returns empty, or says why the window
// did not open), `run_in` running the row there.
using WindowOpener = std::function<std::string(const std::function<void(QWidget*)>& body)>;
using RowInWindow = std::function<std::string(QWidget* window, const std::string& item, bool by_keys,
                                              const char* after, QKeySequence* shortcut)>;
inline void check_window_table(const std::vector<MenuRow>& table, const std::vector<std::string>& shown,
                               const WindowOpener& with_window, const RowInWindow& run_in) {
  check_menu_table(
      table,
      [&](const std::string& item, bool by_keys, const char* after, QKeySequence* shortcut) {
        std::string got;
        const std::string why =
            with_window([&](QWidget* window) { got = run_in(window, item, by_keys, after, shortcut); });
        return why.empty() ? got : "unreachable: opening: " + why;
      },
      shown);
}

}  // namespace telk::testing
