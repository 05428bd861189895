// The system clipboard through Qt.
#pragma once

#include "platform/gui/clipboard.hpp"

namespace telk::platform {

class QtClipboard : public Clipboard {
 public:
  void set_text(const std::string& text) override;
};

}  // namespace telk::platform
