// Dialogs: how a window's logic asks the user something. The programs pass a QtDialogs (widgets/qt_dialogs.hpp);
// tests pass a ScriptedDialogs (scripted_dialogs.hpp) that records what was shown and answers from a queue.
//
// Every call is modal from the logic's point of view: it returns the user's answer. Texts are passed and
// shown byte for byte (line breaks as "\r\n" or "\n").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace telk::platform {

// Button sets of the standard message box, by their usual numbers.
enum class MessageButtons : int {
  OK = 0,
  OKCancel = 1,
  AbortRetryIgnore = 2,
  YesNoCancel = 3,
  YesNo = 4,
  RetryCancel = 5,
};

// Icons of the standard message box, by their usual numbers.
enum class MessageIcon : int {
  None = 0,
  Critical = 16,
  Question = 32,
  Exclamation = 48,
  Information = 64,
};

// The button that answered a standard message box, by the usual return values.
enum class Answer : int {
  OK = 1,
  Cancel = 2,
  Abort = 3,
  Retry = 4,
  Ignore = 5,
  Yes = 6,
  No = 7,
};

// The buttons of a set, left to right (OK; OK, Cancel; Abort, Retry, Ignore; Yes, No, Cancel; Yes, No;
// Retry, Cancel).
std::vector<Answer> buttons_of(MessageButtons buttons);
// The answer of button `position` (1 = leftmost) of a set; a position outside the set means the first button,
// as the standard box treats a default button beyond its buttons.
Answer answer_at(MessageButtons buttons, int position);
// The answer a box gives when closed without a button (Escape or its close box): Cancel when the set has
// Cancel, OK for the lone OK button; sets without either (YesNo, AbortRetryIgnore) cannot be closed that way
// and give their default button.
Answer close_answer(MessageButtons buttons, int default_button);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No".
const char* answer_name(Answer answer);

struct MessageRequest {
  std::string text;
  std::string caption;  // window title; empty: the program's name
  MessageButtons buttons = MessageButtons::OK;
  MessageIcon icon = MessageIcon::None;
  int default_button = 1;  // 1 = leftmost
};

// A message box whose buttons carry the caller's own captions.
struct ChoiceRequest {
  std::string text;
  std::string caption;
  std::vector<std::string> buttons;  // captions left to right
  MessageIcon icon = MessageIcon::None;
  int default_button = 1;       // 1 = leftmost
  bool offer_dont_ask = false;  // show the unchecked "Don't ask me again" box
};

struct ChoiceAnswer {
  int button = 0;         // clicked button, 1 = leftmost; 0 when the box was closed without a button
  bool dont_ask = false;  // "Don't ask me again" was checked when the button was clicked
};

struct InputRequest {
  std::string prompt;
  std::string title;
  std::string default_text;
};

struct InputAnswer {
  std::string text;        // what the user typed; empty after Cancel
  bool cancelled = false;  // Cancel (or the close box) rather than OK with an empty text
};

// One filter entry of a file dialog: its description and its patterns ("*.fits", "*.*").
struct FileFilter {
  std::string description;
  std::vector<std::string> patterns;
};

// Splits a filter in the "Text|*.txt|All|*.*" form into its entries; patterns of one entry are separated by
// ";". A trailing description without patterns is dropped.
std::vector<FileFilter> parse_file_filter(const std::string& filter);

// The extension that a save dialog gives a name typed without one: that of the first pattern of entry `index`
// (1 = first) of `filter` when it is "*.ext" with a plain extension ("fits" for "*.fits;*.fit"); empty for "*.*",
// "*" and an index outside the filter.
std::string filter_extension(const std::string& filter, int index);

struct FileRequest {
  std::string title;
  std::filesystem::path folder;    // where the dialog starts; empty: the current folder
  std::string filter;              // "All Files (*.*)|*.*|BMP Files (*.bmp)|*.bmp"
  int filter_index = 1;            // preselected entry, 1 = first
  std::string default_name;        // proposed file name (may include a folder)
  bool must_exist = false;         // open: only existing files are accepted
  bool confirm_overwrite = false;  // save: ask before an existing file is replaced
};

struct FileAnswer {
  std::filesystem::path path;  // chosen file; empty on Cancel
  int filter_index = 1;        // the filter entry in force when the file was chosen
  bool cancelled() const { return path.empty(); }
};

struct FolderRequest {
  std::string title;
  std::filesystem::path folder;  // where the dialog starts
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual Answer message(const MessageRequest& request) = 0;
  virtual ChoiceAnswer choose(const ChoiceRequest& request) = 0;
  virtual InputAnswer input(const InputRequest& request) = 0;
  virtual FileAnswer open_file(const FileRequest& request) = 0;
  virtual FileAnswer save_file(const FileRequest& request) = 0;
  // The chosen folder; empty on Cancel.
  virtual std::filesystem::path choose_folder(const FolderRequest& request) = 0;

  // Shorthands.
  Answer message(const std::string& text, const std::string& caption = {},
                 MessageButtons buttons = MessageButtons::OK, MessageIcon icon = MessageIcon::None,
                 int default_button = 1) {
    return message(MessageRequest{text, caption, buttons, icon, default_button});
  }
  InputAnswer input(const std::string& prompt, const std::string& title, const std::string& default_text = {}) {
    return input(InputRequest{prompt, title, default_text});
  }
};

// Reports the progress of a long operation (the "Processing..." window with its bar and percentage).
class Progress {
 public:
  virtual ~Progress() = default;
  // Shows the progress window with this caption and 0 %.
  virtual void begin(const std::string& caption) = 0;
  // The new state: percent 0..100 (values outside are held at the ends) and an optional text.
  virtual void report(int percent, const std::string& text = {}) = 0;
  // Changes the caption while the operation runs.
  virtual void set_caption(const std::string& caption) = 0;
  // Hides the window.
  virtual void end() = 0;
};

}  // namespace telk::platform
