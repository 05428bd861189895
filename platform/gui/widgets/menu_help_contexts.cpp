/*
 * Opens a help topic when F1 is pressed on a highlighted menu item. JoinHelpContexts stores each
 * number on the actions with the given object name, then puts one event filter on the window's
 * menu bars and menus. On F1 the filter reads the number back through HelpContextOf and hands it
 * to the callback. Only menus that exist at the time of the call are covered, so they must be
 * built first.
 */
#include "platform/gui/widgets/menu_help_contexts.hpp"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

namespace telk::platform {

namespace {

constexpr const char* kHelpContextProperty = "helpContext";

// Watches the menu bar and the menus of one window for F1.
class HelpKeyFilter : public QObject {
 public:
  HelpKeyFilter(QObject* parent, std::function<void(int)> open) : QObject(parent), open_(std::move(open)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
    QAction* active = nullptr;
    if (auto* menu = qobject_cast<QMenu*>(watched)) active = menu->activeAction();
    if (auto* bar = qobject_cast<QMenuBar*>(watched)) active = bar->activeAction();
    const int context = active ? HelpContextOf(*active) : 0;
    // Returning false passes F1 on to its normal handling when no item is active or the item has
    // no positive number.
    if (context <= 0) return false;
    open_(context);
    return true;
  }

 private:
  std::function<void(int)> open_;
};

}  // namespace

// An item without the property yields an invalid QVariant, which converts to 0.
int HelpContextOf(const QObject& item) { return item.property(kHelpContextProperty).toInt(); }

void JoinHelpContexts(QWidget& window, const std::vector<std::pair<std::string, int>>& items,
                      std::function<void(int context)> open) {
  for (const auto& [name, context] : items) {
    for (QAction* a : window.findChildren<QAction*>(QString::fromStdString(name))) a->setProperty(kHelpContextProperty, context);
  }
  // The window owns the filter, so whatever the callback captures must stay valid as long as the
  // window.
  auto* filter = new HelpKeyFilter(&window, std::move(open));
  for (QMenuBar* bar : window.findChildren<QMenuBar*>()) bar->installEventFilter(filter);
  for (QMenu* menu : window.findChildren<QMenu*>()) menu->installEventFilter(filter);
}

}  // namespace telk::platform
