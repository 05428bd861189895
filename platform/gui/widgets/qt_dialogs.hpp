// QtDialogs: the Dialogs of the programs, shown with Qt Widgets (QMessageBox, QInputDialog, QFileDialog).
// QtProgress: the "Processing..." progress window.
#pragma once

#include <optional>

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "platform/gui/dialogs.hpp"

class QLabel;

namespace telk::platform {

// The Qt buttons of a set, the Qt button of an answer and back, the Qt icon of an icon.
QMessageBox::StandardButtons qt_buttons(MessageButtons buttons);
QMessageBox::StandardButton qt_button(Answer answer);
std::optional<Answer> answer_from_qt(QMessageBox::StandardButton button);
QMessageBox::Icon qt_icon(MessageIcon icon);
// Qt name filters ("BMP Files (*.bmp)") for filter entries. "*.*" becomes "*" (a name without a dot must
// match too); a description that already ends in its own pattern list in parentheses gets that list
// replaced, any other gets the list appended.
QStringList qt_name_filters(const std::vector<FileFilter>& filters);
// Texts with CR LF line breaks as Qt shows them (LF).
QString qt_text(const std::string& text);

class QtDialogs : public Dialogs {
 public:
  // Dialogs are centred on `parent` (may be null).
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void set_parent(QWidget* parent) { parent_ = parent; }

  Answer message(const MessageRequest& request) override;
  ChoiceAnswer choose(const ChoiceRequest& request) override;
  InputAnswer input(const InputRequest& request) override;
  FileAnswer open_file(const FileRequest& request) override;
  FileAnswer save_file(const FileRequest& request) override;
  std::filesystem::path choose_folder(const FolderRequest& request) override;
  using Dialogs::input;
  using Dialogs::message;

 private:
  FileAnswer file_dialog(const FileRequest& request, bool save);
  QPointer<QWidget> parent_;
};

// The "Processing..." window above the others: a caption, a text and the percentage picture drawn by
// DrawProgressPercent (white picture, dark blue bar, the text inverted where the bar covers it), centred on the
// screen.
class QtProgress : public Progress {
 public:
  explicit QtProgress(QWidget* owner = nullptr);
  ~QtProgress() override;
  void begin(const std::string& caption) override;
  void report(int percent, const std::string& text = {}) override;
  void set_caption(const std::string& caption) override;
  void end() override;
  // The window (for tests).
  QWidget* window() const { return window_; }
  int percent() const;

 private:
  QPointer<QWidget> window_;
  QLabel* label_ = nullptr;
  QLabel* picture_ = nullptr;
  int percent_ = 0;
};

}  // namespace telk::platform
