// The header editor's questions and messages through the platform dialogs (Yes/No boxes, OK boxes).
#pragma once

#include <string>

#include "common/header_edit_model.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::platform {

class DialogHeaderEditPrompts : public HeaderEditPrompts {
 public:
  explicit DialogHeaderEditPrompts(Dialogs& dialogs) : dialogs_(dialogs) {}
  void message(const std::string& text) override { dialogs_.message(text); }
  bool ask_yes_no(const std::string& text, const std::string& title, bool default_no) override {
    return dialogs_.message(text, title, MessageButtons::YesNo, MessageIcon::None, default_no ? 2 : 1) == Answer::Yes;
  }

 private:
  Dialogs& dialogs_;
};

}  // namespace telk::platform
