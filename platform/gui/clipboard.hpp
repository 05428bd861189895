// The system clipboard as the windows' logic uses it: emptied and given plain text. The program wires the Qt
// clipboard (widgets/qt_clipboard.hpp); tests record the texts.
#pragma once

#include <string>

namespace telk::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Empties the clipboard and puts `text` on it as plain text.
  virtual void set_text(const std::string& text) = 0;
};

// A clipboard that keeps the last text (tests, and a build without a window system).
class MemoryClipboard : public Clipboard {
 public:
  void set_text(const std::string& text) override {
    text_ = text;
    ++writes_;
  }
  const std::string& text() const { return text_; }
  int writes() const { return writes_; }

 private:
  std::string text_;
  int writes_ = 0;
};

}  // namespace telk::platform
