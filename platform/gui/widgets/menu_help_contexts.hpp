// Help topics of menu items: F1 pressed while an item of a window's menu bar or menus is highlighted opens the help
// at the topic (context number) the item carries.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace telk::platform {

// JoinHelpContexts - gives the items of `window`'s menus named in `items` (object name, context number) their topic,
// and makes F1 on a highlighted item with a topic call `open` with that number. Items not found are left alone.
void JoinHelpContexts(QWidget& window, const std::vector<std::pair<std::string, int>>& items,
                      std::function<void(int context)> open);

// The topic an item carries (0: none).
int HelpContextOf(const QObject& item);

}  // namespace telk::platform
